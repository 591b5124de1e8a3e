/*
 * Pins the JSON form of the two pairing payloads. The full payload always holds a snapshot and may
 * add a billing archive, a session catalog and a transcript envelope. The snapshot payload holds a
 * snapshot and an optional catalog time. Every test uses the shared encoder and decoder from
 * PairingTestSupport, so the output bytes, key order and date rules are fixed here. The reading
 * tables list JSON that must decode and JSON that must throw DecodingError.
 */
#include <gtest/gtest.h>

#include "sync/PairingTestSupport.h"
#include "sync/pairing/QuotaCloudPairingPayload.h"
#include "sync/pairing/QuotaCloudPairingSnapshotPayload.h"

namespace brinkvault {
namespace cloud_pairing_payload_tests {

using testsupport::isoDate;
using testsupport::makeSnapshot;
using testsupport::pairingDecoder;
using testsupport::pairingEncoder;
using testsupport::snapshotJSON;

// The smallest billing archive these tests decode: version 3 with an empty preferences object.
std::string billingJSON() {
    return R"({"version":3,"exportedAt":"2025-03-01T08:00:00Z","preferences":{}})";
}

// The encoder leaves out absent optionals rather than writing null, so the top-level object has
// exactly one key. The output is compact on one line, and dates are whole-second UTC ISO 8601.
TEST(CloudPairingPayloadTests, SnapshotOnlyPayloadWritesOneKeyAndReadsBackWithAbsentExtras) {
    const QuotaCloudPairingPayload payload(makeSnapshot("2025-03-01T08:30:00Z", "mac-1"));
    const std::string json = pairingEncoder().encodeToString(payload);
    const auto tree = platform::JSONDecoder::parse(json);
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_TRUE(tree.contains("snapshot"));
    EXPECT_EQ(json.find('\n'), std::string::npos);
    EXPECT_NE(json.find("\"generatedAt\":\"2025-03-01T08:30:00Z\""), std::string::npos);

    const auto decoded = pairingDecoder().decode<QuotaCloudPairingPayload>(json);
    EXPECT_EQ(decoded.snapshot.generatedAt, isoDate("2025-03-01T08:30:00Z"));
    ASSERT_TRUE(decoded.snapshot.source);
    EXPECT_EQ(decoded.snapshot.source->sourceID, "mac-1");
    EXPECT_FALSE(decoded.billingArchive);
    EXPECT_FALSE(decoded.sessionCatalog);
    EXPECT_FALSE(decoded.transcriptEnvelope);
}

// Keys follow member declaration order: snapshot, billingArchive, sessionCatalog,
// transcriptEnvelope. Every present extra survives decoding.
TEST(CloudPairingPayloadTests, FullPayloadKeepsDeclarationOrderAndRoundTrips) {
    auto archive = pairingDecoder().decode<QuotaBillingConfigurationArchive>(billingJSON());
    QuotaSessionCatalog catalog;
    catalog.updatedAt = isoDate("2025-03-01T07:00:00Z");
    const QuotaCloudPairingPayload payload(makeSnapshot("2025-03-01T08:30:00Z"), archive, catalog,
                                           QuotaSessionTranscriptEnvelope(1, isoDate("2025-03-01T06:00:00Z"), {}));
    const std::string json = pairingEncoder().encodeToString(payload);
    // Key order is a property of the encoded bytes, so positions in the string are compared rather
    // than the parsed tree.
    const auto snapshotAt = json.find("\"snapshot\"");
    const auto billingAt = json.find("\"billingArchive\"");
    const auto catalogAt = json.find("\"sessionCatalog\"");
    const auto transcriptAt = json.find("\"transcriptEnvelope\"");
    EXPECT_LT(snapshotAt, billingAt);
    EXPECT_LT(billingAt, catalogAt);
    EXPECT_LT(catalogAt, transcriptAt);

    const auto decoded = pairingDecoder().decode<QuotaCloudPairingPayload>(json);
    ASSERT_TRUE(decoded.billingArchive);
    EXPECT_EQ(decoded.billingArchive->version, 3);
    ASSERT_TRUE(decoded.sessionCatalog);
    EXPECT_EQ(decoded.sessionCatalog->updatedAt, isoDate("2025-03-01T07:00:00Z"));
    ASSERT_TRUE(decoded.transcriptEnvelope);
    // One byte form: encoding what was read gives the same bytes again.
    EXPECT_EQ(pairingEncoder().encodeToString(decoded), json);
}

// reads says whether decoding succeeds, and hasBilling whether the decoded archive is present.
struct PayloadReadCase {
    const char* name;
    std::string json;
    bool reads;
    bool hasBilling;
};

// A null optional reads as absent, keys may come in any order, and unknown keys are ignored. The
// snapshot is required and may not be null. An extra of the wrong type fails the whole payload
// instead of being dropped. A snapshot date with fractional seconds fails, and so does a top level
// that is not an object.
TEST(CloudPairingPayloadTests, FullPayloadReadingTable) {
    const std::string snapshot = snapshotJSON("2025-03-01T08:30:00Z");
    const PayloadReadCase cases[] = {
        {"null archive is absent", R"({"snapshot":)" + snapshot + R"(,"billingArchive":null})", true, false},
        {"keys in another order and extra keys",
         R"({"extra":[1,2],"billingArchive":)" + billingJSON() + R"(,"snapshot":)" + snapshot + "}", true, true},
        {"missing snapshot fails even with valid extras",
         R"({"billingArchive":)" + billingJSON() + R"(,"sessionCatalog":null,"transcriptEnvelope":null})", false,
         false},
        {"null snapshot fails", R"({"snapshot":null})", false, false},
        {"archive of the wrong shape fails", R"({"snapshot":)" + snapshot + R"(,"billingArchive":"x"})", false,
         false},
        {"snapshot with a fractional date fails",
         R"({"snapshot":)" + snapshotJSON("2025-03-01T08:30:00.500Z") + "}", false, false},
        {"not an object", "[]", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Failing rows check only the exception type and skip the value check.
        if (!c.reads) {
            EXPECT_THROW(pairingDecoder().decode<QuotaCloudPairingPayload>(c.json), platform::DecodingError);
            continue;
        }
        const auto decoded = pairingDecoder().decode<QuotaCloudPairingPayload>(c.json);
        EXPECT_EQ(decoded.billingArchive.has_value(), c.hasBilling);
    }
}

// catalogUpdatedAt is omitted when absent. A time with a fraction is written truncated, so
// 08:00:00.75 is written as 08:00:00Z and reads back as that whole second, not the original value.
TEST(CloudPairingPayloadTests, SnapshotPayloadWritesCatalogTimeOnlyWhenPresentAtWholeSeconds) {
    const auto snapshot = makeSnapshot("2025-03-01T08:30:00Z");
    const std::string without = pairingEncoder().encodeToString(QuotaCloudPairingSnapshotPayload(snapshot));
    EXPECT_EQ(without.find("catalogUpdatedAt"), std::string::npos);

    const auto withFraction = platform::Date(isoDate("2025-03-01T08:00:00Z").timeIntervalSinceReferenceDate() + 0.75);
    const std::string with = pairingEncoder().encodeToString(QuotaCloudPairingSnapshotPayload(snapshot, withFraction));
    EXPECT_NE(with.find("\"catalogUpdatedAt\":\"2025-03-01T08:00:00Z\""), std::string::npos);
    const auto decoded = pairingDecoder().decode<QuotaCloudPairingSnapshotPayload>(with);
    EXPECT_EQ(decoded.catalogUpdatedAt, isoDate("2025-03-01T08:00:00Z"));
}

// Null reads as absent. An offset time is converted to UTC, so 10:00:00+02:00 equals 08:00:00Z.
// Fractional seconds and numeric times fail, and the snapshot is still mandatory.
TEST(CloudPairingPayloadTests, SnapshotPayloadReadingTable) {
    const std::string snapshot = snapshotJSON("2025-03-01T08:30:00Z");
    struct Case {
        const char* name;
        std::string json;
        bool reads;
        std::optional<platform::Date> catalogUpdatedAt;
    };
    const Case cases[] = {
        {"null time is absent", R"({"catalogUpdatedAt":null,"snapshot":)" + snapshot + "}", true, std::nullopt},
        {"offset time", R"({"snapshot":)" + snapshot + R"(,"catalogUpdatedAt":"2025-03-01T10:00:00+02:00"})", true,
         isoDate("2025-03-01T08:00:00Z")},
        {"fractional seconds fail", R"({"snapshot":)" + snapshot + R"(,"catalogUpdatedAt":"2025-03-01T08:00:00.250Z"})",
         false, std::nullopt},
        {"number time fails", R"({"snapshot":)" + snapshot + R"(,"catalogUpdatedAt":12})", false, std::nullopt},
        {"missing snapshot fails", R"({"catalogUpdatedAt":"2025-03-01T08:00:00Z"})", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.reads) {
            EXPECT_THROW(pairingDecoder().decode<QuotaCloudPairingSnapshotPayload>(c.json), platform::DecodingError);
            continue;
        }
        EXPECT_EQ(pairingDecoder().decode<QuotaCloudPairingSnapshotPayload>(c.json).catalogUpdatedAt,
                  c.catalogUpdatedAt);
    }
}

}  // namespace cloud_pairing_payload_tests
} // namespace brinkvault
