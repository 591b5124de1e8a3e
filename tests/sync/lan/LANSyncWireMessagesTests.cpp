/*
 * Tests the LAN sync wire messages by decoding JSON fixtures with QuotaLANSyncWire's decoder and
 * encoding them again with its encoder. Three helper templates wrap that pair: reencoded decodes
 * and then encodes, decodes reports whether decoding throws a DecodingError, and membersOf lists
 * the top-level keys a message is written with. The tests check byte-exact round trips, which
 * members are written, a table of fixtures edited by one replacement that must decode or fail,
 * identity and equality rules, and the date range the encoder accepts.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/JSON.h"
#include "support/Fixtures.h"
#include "sync/lan/QuotaLANSyncAck.h"
#include "sync/lan/QuotaLANSyncChangeEnvelope.h"
#include "sync/lan/QuotaLANSyncManifest.h"
#include "sync/lan/QuotaLANSyncRecordBundle.h"
#include "sync/lan/QuotaLANSyncRecordReference.h"
#include "sync/lan/QuotaLANSyncRecordsResponse.h"
#include "sync/lan/QuotaLANSyncWire.h"

namespace lan_sync_wire_messages_tests {
using namespace brinkvault;

// Every wire fixture lives under the "lan/" folder.
std::string fixtureText(const std::string& name) {
    return platform::stringFromData(testsupport::readFixture("lan/" + name));
}

template <typename Message>
std::string reencoded(const std::string& text) {
    // The output matches the input only if the encoder's key order and formatting match the
    // fixture exactly.
    return QuotaLANSyncWire::encoder().encodeToString(QuotaLANSyncWire::decoder().decode<Message>(text));
}

template <typename Message>
bool decodes(const std::string& text) {
    // Only DecodingError counts as false. Any other exception propagates and fails the test
    // instead.
    try {
        (void)QuotaLANSyncWire::decoder().decode<Message>(text);
        return true;
    } catch (const platform::DecodingError&) {
        return false;
    }
}

// Encodes the message and parses it back. Keys are listed in the order items() yields them, which
// the expected strings treat as the written order, and absent optional members do not appear.
template <typename Message>
std::string membersOf(const Message& message) {
    std::string keys;
    const auto parsed = platform::JSONDecoder::parse(QuotaLANSyncWire::encoder().encodeToString(message));
    // Puts a comma before every key except the first; for example, keys a and b give "a,b".
    for (const auto& [key, value] : parsed.items()) keys += (keys.empty() ? "" : ",") + key;
    return keys;
}

// Each fixture decodes, writes back byte for byte, and (where the type has equality)
// decodes to an equal value again.
TEST(LANSyncWireMessagesTests, FixturesRoundTripByteExactly) {
    // Each row holds a fixture name, the decode-and-encode function for its type, and a way to
    // compare two texts.
    struct Row {
        const char* fixture;
        std::function<std::string(const std::string&)> roundTrip;
        std::function<bool(const std::string&, const std::string&)> decodedEqual;
    };
    // The null pointer argument is there only to deduce T. The lambda returns a comparator that
    // decodes both texts as T and compares them with ==.
    const auto equalAs = []<typename T>(T*) {
        return [](const std::string& left, const std::string& right) {
            const auto decoder = QuotaLANSyncWire::decoder();
            return decoder.decode<T>(left) == decoder.decode<T>(right);
        };
    };
    // Used for types compared by text only. Since the written text already equals the original
    // text, these rows add no further check.
    const auto sameBytes = [](const std::string& left, const std::string& right) { return left == right; };
    const Row rows[] = {
        {"manifest-minimal.json", reencoded<QuotaLANSyncManifest>, equalAs((QuotaLANSyncManifest*)nullptr)},
        {"manifest-full.json", reencoded<QuotaLANSyncManifest>, equalAs((QuotaLANSyncManifest*)nullptr)},
        {"reference-minimal.json", reencoded<QuotaLANSyncRecordReference>,
         equalAs((QuotaLANSyncRecordReference*)nullptr)},
        {"bundle-no-payload.json", reencoded<QuotaLANSyncRecordBundle>, sameBytes},
        {"bundle-two-payloads.json", reencoded<QuotaLANSyncRecordBundle>, sameBytes},
        {"envelope-minimal.json", reencoded<QuotaLANSyncChangeEnvelope>, sameBytes},
        {"records-response.json", reencoded<QuotaLANSyncRecordsResponse>, sameBytes},
        {"ack-request.json", reencoded<QuotaLANSyncAckRequest>, sameBytes},
        {"ack-response.json", reencoded<QuotaLANSyncAckResponse>, equalAs((QuotaLANSyncAckResponse*)nullptr)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fixture);
        const auto text = fixtureText(row.fixture);
        const auto written = row.roundTrip(text);
        EXPECT_EQ(written, text);
        EXPECT_TRUE(row.decodedEqual(written, text));
    }
}

TEST(LANSyncWireMessagesTests, MembersWrittenAndPayloadsCarried) {
    const auto decoder = QuotaLANSyncWire::decoder();
    // The minimal manifest writes exactly these six keys, so each of its optional members is left
    // out when absent.
    EXPECT_EQ(membersOf(decoder.decode<QuotaLANSyncManifest>(fixtureText("manifest-minimal.json"))),
              "schemaVersion,generatedAt,latestCursor,recordTypes,recordIndex,buildInfo");
    EXPECT_EQ(membersOf(decoder.decode<QuotaLANSyncRecordReference>(fixtureText("reference-minimal.json"))),
              "recordName,recordType");
    EXPECT_EQ(membersOf(decoder.decode<QuotaLANSyncRecordBundle>(fixtureText("bundle-no-payload.json"))),
              "reference,cursor,generatedAt");
    EXPECT_EQ(membersOf(decoder.decode<QuotaLANSyncChangeEnvelope>(fixtureText("envelope-minimal.json"))),
              "schemaVersion,generatedAt,mode,toCursor,manifest,records");

    const auto bundle = decoder.decode<QuotaLANSyncRecordBundle>(fixtureText("bundle-two-payloads.json"));
    // Only the sourceDevice and snapshotHot payloads are set in this fixture; the other three must
    // stay empty.
    ASSERT_TRUE(bundle.sourceDevice && bundle.snapshotHot);
    EXPECT_EQ(bundle.sourceDevice->hostName, "studio.local");
    EXPECT_FALSE(bundle.sessionDescriptor || bundle.transcriptBundle || bundle.notifyEnvelope);
    EXPECT_EQ(bundle.id(), "BVSourceDevice:mac-1");

    const auto response = decoder.decode<QuotaLANSyncRecordsResponse>(fixtureText("records-response.json"));
    EXPECT_EQ(response.missingRecordNames,
              (std::vector<std::string>{"BVTranscriptBundle:mac-1:s-9", "BVNotifyEvent:e-1"}));
    // The third index entry carries an envelopeID, which the full manifest inside the response
    // keeps.
    ASSERT_EQ(response.manifest.recordIndex.size(), 3u);
    EXPECT_EQ(response.manifest.recordIndex[2].envelopeID, "e-1");
    // recordTypes must equal currentRecordTypes element for element and in the same order.
    EXPECT_EQ(response.manifest.recordTypes,
              std::vector<std::string>(QuotaLANSyncManifest::currentRecordTypes.begin(),
                                       QuotaLANSyncManifest::currentRecordTypes.end()));

    // An empty fromCursor is a cursor, not an absent one.
    auto envelope = decoder.decode<QuotaLANSyncChangeEnvelope>(fixtureText("envelope-minimal.json"));
    // Setting fromCursor to an empty string is enough to make it appear among the written members,
    // placed between mode and toCursor.
    envelope.fromCursor = "";
    EXPECT_EQ(membersOf(envelope), "schemaVersion,generatedAt,mode,fromCursor,toCursor,manifest,records");
}

// `text` with its first `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto position = text.find(from);
    // Throwing here makes a row whose target text is missing fail loudly, instead of quietly
    // testing the unchanged fixture.
    if (position == std::string::npos) throw std::runtime_error("not in the fixture: " + from);
    return text.replace(position, from.size(), to);
}

// Each row edits one fixture with replaced and states whether decoding must succeed. Renaming a
// required key acts as removing it. Null optionals, unknown keys, schema version 2 and unknown
// record types are accepted; fractional seconds, a wrong-case mode, a numeric flag, a null
// required field or a bad nested payload reject the whole message.
TEST(LANSyncWireMessagesTests, DecodingFailsAsAWholeOrTakesTheValueUnchanged) {
    const auto manifest = fixtureText("manifest-full.json");
    const auto envelope = fixtureText("envelope-minimal.json");
    const auto response = fixtureText("records-response.json");
    const auto request = fixtureText("ack-request.json");
    struct Row {
        const char* label;
        std::string text;
        std::function<bool(const std::string&)> decodes;
        bool expected;
    };
    // The raw strings contain no spaces after colons, so they match only the compact wire
    // fixtures; an edit aimed at a spaced format would throw in replaced.
    const Row rows[] = {
        {"manifest without recordIndex", replaced(manifest, R"("recordIndex":[)", R"("recordIndeX":[)"),
         decodes<QuotaLANSyncManifest>, false},
        {"manifest without latestCursor", replaced(manifest, R"("latestCursor")", R"("latest")"),
         decodes<QuotaLANSyncManifest>, false},
        {"manifest without buildInfo", replaced(manifest, R"("buildInfo")", R"("build")"),
         decodes<QuotaLANSyncManifest>, false},
        {"manifest with schema 2 and odd record types",
         replaced(replaced(manifest, R"("schemaVersion":1)", R"("schemaVersion":2)"), R"("BVSnapshotHot",)",
                  R"("BVSomethingElse",)"),
         decodes<QuotaLANSyncManifest>, true},
        {"manifest with a fractional date",
         replaced(manifest, R"("generatedAt":"2026-03-04T05:06:07Z")", R"("generatedAt":"2026-03-04T05:06:07.5Z")"),
         decodes<QuotaLANSyncManifest>, false},
        {"reference with a null sessionID",
         replaced(manifest, R"("sessionID":"s-9")", R"("sessionID":null)"), decodes<QuotaLANSyncManifest>, true},
        {"reference with a null recordName",
         replaced(manifest, R"("recordName":"BVNotifyEvent:e-1")", R"("recordName":null)"),
         decodes<QuotaLANSyncManifest>, false},
        {"envelope with mode UpToDate", replaced(envelope, R"("upToDate")", R"("UpToDate")"),
         decodes<QuotaLANSyncChangeEnvelope>, false},
        {"envelope with a null fromCursor", replaced(envelope, R"("mode")", R"("fromCursor":null,"mode")"),
         decodes<QuotaLANSyncChangeEnvelope>, true},
        {"envelope with an unknown key", replaced(envelope, R"("mode")", R"("future":{"x":1},"mode")"),
         decodes<QuotaLANSyncChangeEnvelope>, true},
        {"envelope without records", replaced(envelope, R"(,"records":[])", ""), decodes<QuotaLANSyncChangeEnvelope>,
         false},
        {"response without missingRecordNames",
         replaced(response, R"(,"missingRecordNames":["BVTranscriptBundle:mac-1:s-9","BVNotifyEvent:e-1"])", ""),
         decodes<QuotaLANSyncRecordsResponse>, false},
        {"response with an empty missingRecordNames",
         replaced(response, R"("BVTranscriptBundle:mac-1:s-9","BVNotifyEvent:e-1"])", "]"),
         decodes<QuotaLANSyncRecordsResponse>, true},
        {"response whose bundle has a bad payload", replaced(response, R"("channel":"pairing")", R"("channel":"cloud")"),
         decodes<QuotaLANSyncRecordsResponse>, false},
        {"request without the optional texts",
         R"({"schemaVersion":1,"cursor":"c","mode":"records","payloadApplied":false,"appliedAt":"2026-03-04T05:06:10Z"})",
         decodes<QuotaLANSyncAckRequest>, true},
        {"request without payloadApplied", replaced(request, R"("payloadApplied":true,)", ""),
         decodes<QuotaLANSyncAckRequest>, false},
        {"request without mode", replaced(request, R"("mode":"records",)", ""), decodes<QuotaLANSyncAckRequest>, false},
        {"request with a numeric payload flag", replaced(request, R"("payloadApplied":true)", R"("payloadApplied":1)"),
         decodes<QuotaLANSyncAckRequest>, false},
    };
    // SCOPED_TRACE names the failing row because all rows share one assertion.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.decodes(row.text), row.expected);
    }
}

TEST(LANSyncWireMessagesTests, IdentityAndEquality) {
    const auto decoder = QuotaLANSyncWire::decoder();
    const auto manifest = decoder.decode<QuotaLANSyncManifest>(fixtureText("manifest-full.json"));
    // A copy with a different recordType keeps the same id() but compares unequal: id() ignores
    // recordType, while == includes it.
    auto otherType = manifest.recordIndex[0];
    otherType.recordType = "BVSnapshotHot";
    EXPECT_EQ(otherType.id(), manifest.recordIndex[0].id());
    EXPECT_NE(otherType, manifest.recordIndex[0]);

    auto reordered = manifest;
    // Swapping two index entries makes the manifests unequal, so recordIndex order is part of
    // equality.
    std::swap(reordered.recordIndex[0], reordered.recordIndex[1]);
    EXPECT_NE(reordered, manifest);

    // fromString is case-sensitive and does not trim spaces. It returns false on failure and sets
    // mode only when the text matches.
    QuotaLANSyncChangeMode mode{};
    EXPECT_FALSE(fromString("Records", mode));
    EXPECT_FALSE(fromString(" records", mode));
    ASSERT_TRUE(fromString("fullPayload", mode));
    EXPECT_EQ(mode, QuotaLANSyncChangeMode::fullPayload);
}

TEST(LANSyncWireMessagesTests, DatesOutsideTheWritableYearsFailTheEncode) {
    auto response = QuotaLANSyncWire::decoder().decode<QuotaLANSyncAckResponse>(fixtureText("ack-response.json"));
    // This instant lies past the last four-digit year, so the encoder must throw EncodingError
    // rather than write the date.
    response.acceptedAt = platform::Date::fromTimeIntervalSince1970(253402300800.0); // 10000-01-01
    EXPECT_THROW((void)QuotaLANSyncWire::encoder().encode(response), platform::EncodingError);
}

} // namespace lan_sync_wire_messages_tests
