/*
 * Checks how the pairing JSON coders read and write remote push device registrations and push
 * envelopes. withKey changes, nulls or removes one top-level key of a known good document, so each
 * case breaks exactly one field. The tests check that enum names are spelled exactly and listed in
 * a fixed order, and that lists keep their repeats and order through a round trip. Output must
 * keep key order, write empty arrays and leave out a null optional. Missing or malformed keys are
 * refused, while an unknown "version" key is accepted.
 */
#include <gtest/gtest.h>

#include "sync/PairingTestSupport.h"
#include "sync/pairing/QuotaRemotePushDeviceRegistration.h"
#include "sync/pairing/QuotaRemotePushEnvelope.h"

namespace brinkvault {
namespace remote_push_record_tests {

using testsupport::pairingDecoder;
using testsupport::pairingEncoder;

// The repeated "s1" and "resetImminent" show that decoding removes no duplicates. The whole-second
// dates let the encoder's output equal this text byte for byte.
constexpr const char* registrationJSON =
    R"({"id":"reg-1","platform":"macOS","deviceName":"Studio","apnsToken":"abc","sourceIDs":["s1","s1","s0"],)"
    R"("enabledEvents":["resetImminent","thresholdCrossed","resetImminent"],)"
    R"("createdAt":"2025-03-01T08:00:00Z","updatedAt":"2025-03-02T08:00:00Z"})";

// The value "<remove>" erases the key, and any other value is parsed as JSON. So "null" stores a
// JSON null, while R"("macos")" stores a string.
std::string withKey(const char* json, const std::string& key, const std::string& value) {
    auto tree = platform::JSONDecoder::parse(json);
    if (value == "<remove>") {
        tree.erase(key);
    } else {
        tree[key] = platform::JSONValue::parse(value);
    }
    return tree.dump();
}

TEST(RemotePushRecordTests, EnumerationsAreExactAndListedInOrder) {
    // allCases must list iOS before macOS, and the list must hold exactly these two cases.
    EXPECT_EQ(allCases<QuotaRemotePushPlatform>(),
              (std::array{QuotaRemotePushPlatform::iOS, QuotaRemotePushPlatform::macOS}));
    EXPECT_EQ(toString(QuotaRemotePushEventKind::billingRenewal), "billingRenewal");
    QuotaRemotePushEventKind kind{};
    // Parsing is case-sensitive: "ThresholdCrossed" and "macos" are both rejected.
    EXPECT_FALSE(fromString("ThresholdCrossed", kind));
    QuotaRemotePushPlatform platform{};
    EXPECT_FALSE(fromString("macos", platform));
    EXPECT_TRUE(fromString("macOS", platform));
    EXPECT_EQ(platform, QuotaRemotePushPlatform::macOS);
}

TEST(RemotePushRecordTests, RegistrationRoundTripsKeepingRepeatsAndOrder) {
    const auto registration = pairingDecoder().decode<QuotaRemotePushDeviceRegistration>(registrationJSON);
    EXPECT_EQ(registration.platform, QuotaRemotePushPlatform::macOS);
    EXPECT_EQ(registration.sourceIDs, (std::vector<std::string>{"s1", "s1", "s0"}));
    ASSERT_EQ(registration.enabledEvents.size(), 3u);
    EXPECT_EQ(registration.enabledEvents[2], QuotaRemotePushEventKind::resetImminent);
    // An exact string compare, so the encoder must write the keys in this same order and with no
    // whitespace.
    EXPECT_EQ(pairingEncoder().encodeToString(registration), registrationJSON);

    // The inner withKey result is a temporary that stays alive for the whole expression, so
    // passing its c_str() to the outer call is valid.
    const std::string empty = withKey(withKey(registrationJSON, "sourceIDs", "[]").c_str(), "enabledEvents", "[]");
    const auto emptyLists = pairingDecoder().decode<QuotaRemotePushDeviceRegistration>(empty);
    EXPECT_TRUE(emptyLists.sourceIDs.empty());
    const std::string written = pairingEncoder().encodeToString(emptyLists);
    // Empty lists are written out as [], not dropped.
    EXPECT_NE(written.find(R"("sourceIDs":[],"enabledEvents":[])"), std::string::npos);
}

TEST(RemotePushRecordTests, RegistrationRefusesEveryMissingOrMalformedKey) {
    // Each case removes a key, nulls it, gives it the wrong type, or uses a wrong enum spelling.
    // The createdAt case with ".5Z" shows that only whole-second dates decode.
    const std::pair<const char*, const char*> cases[] = {
        {"enabledEvents", "<remove>"},           {"enabledEvents", R"(["ThresholdCrossed"])"},
        {"platform", R"("macos")"},               {"platform", "null"},
        {"id", "<remove>"},                       {"deviceName", "7"},
        {"apnsToken", "null"},                    {"sourceIDs", R"(["a",1])"},
        {"createdAt", R"("2025-03-01T08:00:00.5Z")"}, {"updatedAt", "<remove>"},
    };
    for (const auto& [key, value] : cases) {
        SCOPED_TRACE(std::string(key) + " = " + value);
        EXPECT_THROW(pairingDecoder().decode<QuotaRemotePushDeviceRegistration>(withKey(registrationJSON, key, value)),
                     platform::DecodingError);
    }
    // An extra key the type does not know is ignored.
    EXPECT_NO_THROW(pairingDecoder().decode<QuotaRemotePushDeviceRegistration>(
        withKey(registrationJSON, "version", "2")));
}

// The envelope embeds a full snapshot document from snapshotJSON, and a new string is built on
// each call.
std::string envelopeJSON() {
    return std::string(R"({"eventID":"e1","eventKind":"resetCompleted","createdAt":"2025-03-01T08:00:00Z",)") +
           R"("sourceID":"s1","snapshot":)" + testsupport::snapshotJSON("2025-03-01T07:00:00Z") +
           R"(,"preferences":{},"thresholdEvents":[80,95,80]})";
}

TEST(RemotePushRecordTests, EnvelopeReadsAndWritesItsKeys) {
    const auto envelope = pairingDecoder().decode<QuotaRemotePushEnvelope>(envelopeJSON());
    EXPECT_EQ(envelope.eventKind, QuotaRemotePushEventKind::resetCompleted);
    EXPECT_EQ(envelope.sourceID, "s1");
    EXPECT_EQ(envelope.thresholdEvents, (std::vector<std::int64_t>{80, 95, 80}));
    const std::string written = pairingEncoder().encodeToString(envelope);
    const auto tree = platform::JSONDecoder::parse(written);
    std::vector<std::string> keys;
    // The keys are collected in the order the encoder wrote them.
    for (const auto& item : tree.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"eventID", "eventKind", "createdAt", "sourceID", "snapshot",
                                              "preferences", "thresholdEvents"}));

    // A null sourceID decodes to an empty optional, and encoding it again drops the key rather
    // than writing null.
    auto withoutSource = pairingDecoder().decode<QuotaRemotePushEnvelope>(withKey(envelopeJSON().c_str(), "sourceID", "null"));
    EXPECT_FALSE(withoutSource.sourceID);
    EXPECT_EQ(pairingEncoder().encodeToString(withoutSource).find("sourceID"), std::string::npos);

    const auto emptyThresholds =
        pairingDecoder().decode<QuotaRemotePushEnvelope>(withKey(envelopeJSON().c_str(), "thresholdEvents", "[]"));
    // Empty thresholds are written as [], unlike the null sourceID, which is left out.
    EXPECT_NE(pairingEncoder().encodeToString(emptyThresholds).find(R"("thresholdEvents":[])"), std::string::npos);
    EXPECT_NO_THROW(pairingDecoder().decode<QuotaRemotePushEnvelope>(withKey(envelopeJSON().c_str(), "version", "4")));
}

TEST(RemotePushRecordTests, EnvelopeRefusesMalformedKeys) {
    // Thresholds must be whole numbers, snapshot must be a complete snapshot and not {}, and
    // preferences may be empty but must be present.
    const std::pair<const char*, const char*> cases[] = {
        {"thresholdEvents", "[80.5]"},  {"thresholdEvents", "[true]"},  {"thresholdEvents", "null"},
        {"eventKind", R"("ResetCompleted")"}, {"snapshot", "{}"},        {"preferences", "<remove>"},
        {"createdAt", "<remove>"},      {"sourceID", "5"},
    };
    for (const auto& [key, value] : cases) {
        SCOPED_TRACE(std::string(key) + " = " + value);
        EXPECT_THROW(pairingDecoder().decode<QuotaRemotePushEnvelope>(withKey(envelopeJSON().c_str(), key, value)),
                     platform::DecodingError);
    }
}

}  // namespace remote_push_record_tests
} // namespace brinkvault
