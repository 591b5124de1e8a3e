/*
 * Tests how QuotaNotificationRouteResult goes through the platform JSON coder. When encoded, the
 * pairing token is dropped and the token prefix of the mailbox record name becomes "sha256:" plus
 * a digest. Decoding accepts both that masked form and one that still holds the token. Re-encoding
 * a masked result gives the same bytes. Missing or null required keys and wrongly typed values
 * throw DecodingError.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/SyncObservationRecorder.h"
#include "notifications/QuotaNotificationRouterResult.h"
#include "platform/JSON.h"

namespace brinkvault {
namespace notification_router_result_tests {

// A 32-character token that should never appear in encoded output; the test searches the JSON text
// for it.
constexpr const char* token = "0123456789abcdef0123456789abcdef";

// Sets every field. The record name embeds the token so the masking can be seen in the output.
QuotaNotificationRouteResult everywhereResult() {
    QuotaNotificationRouteResult result;
    result.envelopeID = "env-1";
    result.deliveredLocally = true;
    result.enqueuedSameAccount = true;
    result.sameAccountTransport = "kvs_fallback";
    result.sameAccountRateLimited = true;
    result.sameAccountRetryAfterSeconds = 2.5;
    result.enqueuedMailbox = true;
    result.mailboxRecordName = std::string(token) + ":notify:env-1";
    result.pairingToken = token;
    return result;
}

// Sets only the required fields and leaves every optional one absent.
QuotaNotificationRouteResult localResult() {
    QuotaNotificationRouteResult result;
    result.envelopeID = "env-2";
    result.deliveredLocally = true;
    return result;
}

// Sorted keys give a fixed key order, so tests can compare whole strings byte for byte.
std::string sortedJSON(const QuotaNotificationRouteResult& result) {
    platform::JSONEncoder encoder;
    encoder.sortedKeys = true;
    return encoder.encodeToString(result);
}

// The form that leaves the process holds no token, not even inside the record name.
TEST(NotificationRouteResult, JSONLeavesTheTokenOutAndMasksTheRecordName) {
    // The expected record name keeps ":notify:env-1" but swaps the token for "sha256:" plus its
    // digest. Neither expected string has a pairingToken key, and absent optionals, such as
    // sameAccountTransport in the local result, are omitted rather than written as null.
    const std::string masked = "sha256:" + observationIdentifierDigest(token);
    const struct {
        QuotaNotificationRouteResult result;
        std::string json;
    } cases[] = {
        {everywhereResult(),
         R"({"deliveredLocally":true,"enqueuedMailbox":true,"enqueuedSameAccount":true,"envelopeID":"env-1",)"
         R"("mailboxRecordName":")" + masked + R"(:notify:env-1","sameAccountRateLimited":true,)"
         R"("sameAccountRetryAfterSeconds":2.5,"sameAccountTransport":"kvs_fallback"})"},
        {localResult(),
         R"({"deliveredLocally":true,"enqueuedMailbox":false,"enqueuedSameAccount":false,"envelopeID":"env-2",)"
         R"("sameAccountRateLimited":false})"},
    };
    for (const auto& testCase : cases) {
        const std::string json = sortedJSON(testCase.result);
        EXPECT_EQ(json, testCase.json);
        // Beyond matching exactly, the raw token must not occur anywhere in the text.
        EXPECT_EQ(json.find(token), std::string::npos);
    }
    // Declaration order without sorting.
    EXPECT_EQ(platform::JSONEncoder().encodeToString(localResult()),
              R"({"envelopeID":"env-2","deliveredLocally":true,"enqueuedSameAccount":false,)"
              R"("sameAccountRateLimited":false,"enqueuedMailbox":false})");
}

// A form that still holds the token reads back equal to everywhereResult, and the unknown key is
// ignored. The masked form reads back without a token, and encoding it again gives identical
// bytes, so the already-masked name is not hashed twice.
TEST(NotificationRouteResult, DecodingReadsBothFormsAndEncodesToAFixedPoint) {
    const platform::JSONDecoder decoder;
    // A writer that kept the token: both keys are read back as written.
    const auto complete = decoder.decode<QuotaNotificationRouteResult>(
        R"({"envelopeID":"env-1","deliveredLocally":true,"enqueuedSameAccount":true,)"
        R"("sameAccountTransport":"kvs_fallback","sameAccountRateLimited":true,"sameAccountRetryAfterSeconds":2.5,)"
        R"("enqueuedMailbox":true,"mailboxRecordName":")" + std::string(token) + R"(:notify:env-1",)"
        R"("pairingToken":")" + token + R"(","unknown":[1,2]})");
    EXPECT_EQ(complete, everywhereResult());

    // The masked form reads back and writes the same bytes again: no second masking.
    const std::string maskedJSON = sortedJSON(everywhereResult());
    const auto masked = decoder.decode<QuotaNotificationRouteResult>(maskedJSON);
    EXPECT_FALSE(masked.pairingToken.has_value());
    EXPECT_EQ(sortedJSON(masked), maskedJSON);

    // A result with only required fields survives a full encode and decode unchanged.
    const auto local = decoder.decode<QuotaNotificationRouteResult>(sortedJSON(localResult()));
    EXPECT_EQ(local, localResult());
}

// Each required key is first removed and then set to null in the same parsed object, and both must
// throw. The wrong types tried are a number for a bool, a bool for a double, a number for a
// string, and an array instead of an object.
TEST(NotificationRouteResult, DecodingFailsWithoutARequiredKeyOrWithAWrongType) {
    const std::string required[] = {"envelopeID", "deliveredLocally", "enqueuedSameAccount", "sameAccountRateLimited",
                                    "enqueuedMailbox"};
    const platform::JSONDecoder decoder;
    for (const auto& key : required) {
        auto json = platform::JSONValue::parse(sortedJSON(localResult()));
        json.erase(key);
        EXPECT_THROW(decoder.decode<QuotaNotificationRouteResult>(json.dump()), platform::DecodingError) << key;
        json[key] = nullptr;
        EXPECT_THROW(decoder.decode<QuotaNotificationRouteResult>(json.dump()), platform::DecodingError) << key;
    }
    const char* wrongTypes[] = {
        R"({"envelopeID":"e","deliveredLocally":1,"enqueuedSameAccount":false,"sameAccountRateLimited":false,"enqueuedMailbox":false})",
        R"({"envelopeID":"e","deliveredLocally":true,"enqueuedSameAccount":false,"sameAccountRateLimited":false,"enqueuedMailbox":false,"sameAccountRetryAfterSeconds":true})",
        R"({"envelopeID":"e","deliveredLocally":true,"enqueuedSameAccount":false,"sameAccountRateLimited":false,"enqueuedMailbox":false,"pairingToken":7})",
        R"([])",
    };
    for (const char* json : wrongTypes) {
        EXPECT_THROW(decoder.decode<QuotaNotificationRouteResult>(json), platform::DecodingError) << json;
    }
    // Optional keys holding null read as absent.
    const auto withNulls = decoder.decode<QuotaNotificationRouteResult>(
        R"({"envelopeID":"env-2","deliveredLocally":true,"enqueuedSameAccount":false,"sameAccountRateLimited":false,)"
        R"("enqueuedMailbox":false,"sameAccountTransport":null,"mailboxRecordName":null,"pairingToken":null})");
    // Optional keys holding null read as absent, so the result equals the local one.
    EXPECT_EQ(withNulls, localResult());
}

} // namespace notification_router_result_tests
} // namespace brinkvault
