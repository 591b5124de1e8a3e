/*
 * Checks the pure record-building and signing helpers of the same-account push service without any
 * cloud traffic. makeRecords takes a source snapshot plus descriptors, tombstone IDs and
 * transcript bundles, and these tests pin which of them are kept for the snapshot's source and in
 * what order. Each expected record is built with the record codec, so the service and the codec
 * must agree. descriptorTombstoneIDs is tested on its own for trimming, filtering and ordering.
 * recordSignature is pinned to a golden SHA-256 text and then probed for which edits change it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "SameAccountRecordTestSupport.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2PushService.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"

namespace brinkvault {
namespace same_account_push_records_tests {

namespace ck = platform::cloudkit;
using Codec = QuotaSameAccountSyncV2RecordCodec;
using Push = QuotaSameAccountSyncV2PushService;
using namespace testsupport;

// Starts from the shared test descriptor so every other field stays valid, then overrides only the
// session and source, the two fields makeRecords filters on.
QuotaSessionDescriptor descriptorOf(std::string sessionID, std::string sourceID) {
    QuotaSessionDescriptor descriptor = recordDescriptor();
    descriptor.id = std::move(sessionID);
    descriptor.sourceID = std::move(sourceID);
    return descriptor;
}

// Same pattern as descriptorOf for transcript bundles; the sourceID is stored exactly as given, so
// a padded value stays padded.
QuotaSessionTranscriptBundle bundleOf(std::string sessionID, std::string sourceID) {
    QuotaSessionTranscriptBundle bundle = recordBundle();
    bundle.id = std::move(sessionID);
    bundle.sourceID = std::move(sourceID);
    return bundle;
}

// Renders each record as "type name" so a whole sequence, order included, can be compared with one
// EXPECT_EQ and printed readably on failure.
std::vector<std::string> names(const std::vector<ck::Record>& records) {
    std::vector<std::string> result;
    for (const ck::Record& record : records) {
        result.push_back(record.recordType() + " " + record.recordID().recordName);
    }
    return result;
}

std::string nameOf(const ck::Record& record) { return record.recordType() + " " + record.recordID().recordName; }

// An entry is kept only if, after trimming, it starts with exactly "src|" and has something after
// the bar. Survivors are deduplicated and sorted by byte value. So "src||" follows "src|a|b"
// because '|' sorts after 'a', and "src|B" precedes "src|b".
TEST(SameAccountPushTombstoneIDs, KeepsTheSourcesOwnTrimmedUniqueAndSorted) {
    struct Case {
        const char* what;
        std::vector<std::string> given;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"blanks trimmed, duplicates, bare prefix and other sources dropped",
         {" src|b\n", "src|a", "src|", "other|b", " src|a "},
         {"src|a", "src|b"}},
        {"nothing given", {}, {}},
        {"prefix must match exactly, case included", {"SRC|a", "src2|a", "sr|c|a", "src |a"}, {}},
        {"further bars belong to the session", {"src||", "src|a|b"}, {"src|a|b", "src||"}},
        {"code-point order, not locale order", {"src|b", "src|B", "src|\xC3\xA9", "src|z"},
         {"src|B", "src|b", "src|z", "src|\xC3\xA9"}},
    };
    // The case description is streamed into the failure message so a broken case is named.
    for (const Case& testCase : cases) {
        EXPECT_EQ(Push::descriptorTombstoneIDs(testCase.given, "src"), testCase.expected) << testCase.what;
    }
}

// The only descriptor and the "other|" tombstone belong to another source, and "mac-studio|" has
// an empty session part. The bundle's padded sourceID does not match either, so only the device
// and hot-snapshot records remain.
TEST(SameAccountPushRecords, SourceRecordsOnlyWhenNothingElseBelongsToTheSource) {
    const std::vector<ck::Record> records =
        Push::makeRecords(snapshotRecord(), {descriptorOf("s1", "other")}, {"other|s1", "mac-studio|"},
                          {bundleOf("s1", " mac-studio")}, recordEpoch);
    ASSERT_EQ(records.size(), 2u);
    // Name equality alone would pass a record with wrong fields, so content equality with the
    // codec-built device record is checked next.
    EXPECT_EQ(nameOf(records[0]), nameOf(Codec::makeSourceDeviceRecord(snapshotRecord(), recordEpoch, std::nullopt,
                                                                       "mac", false)));
    EXPECT_TRUE(records[0].hasSameContent(
        Codec::makeSourceDeviceRecord(snapshotRecord(), recordEpoch, std::nullopt, "mac", false)));
    EXPECT_TRUE(records[1].hasSameContent(Codec::makeHotSnapshotRecord(snapshotRecord(), recordEpoch)));
    EXPECT_EQ(*records[0].get("deviceKind")->asText(), "mac");
    EXPECT_EQ(*records[0].get("isTombstoned")->asInt64(), 0);
    // With no app version passed, the field is left out entirely rather than written empty.
    EXPECT_FALSE(records[0].contains("appVersion"));
}

// Descriptors keep their given order, s2 before s1, while tombstones are trimmed, deduplicated and
// sorted, t1 before t2. The "other" entries and the bundle whose sourceID has a trailing space are
// dropped, giving seven records.
TEST(SameAccountPushRecords, OrdersDeviceSnapshotDescriptorsTombstonesBundles) {
    // Tombstone records are stamped with the current time, so the clock is pinned to the same
    // instant used to build the expected tombstones.
    platform::ScopedManualClock clock(instant("2026-03-05T10:00:00Z", 0.125));
    // The snapshot record's identifier is "mac-studio" (trimmed from " mac-studio\n").
    const std::vector<ck::Record> records = Push::makeRecords(
        snapshotRecord(), {descriptorOf("s2", "mac-studio"), descriptorOf("x", "other"), descriptorOf("s1", "mac-studio")},
        {"mac-studio|t2", " mac-studio|t1 ", "mac-studio|t2", "other|t3"},
        {bundleOf("s2", "mac-studio"), bundleOf("s3", "mac-studio ")}, recordEpoch);

    const platform::Date now = instant("2026-03-05T10:00:00Z", 0.125);
    const std::vector<std::string> expected{
        nameOf(Codec::makeSourceDeviceRecord(snapshotRecord(), recordEpoch, std::nullopt, "mac", false)),
        nameOf(Codec::makeHotSnapshotRecord(snapshotRecord(), recordEpoch)),
        nameOf(Codec::makeSessionDescriptorRecord(descriptorOf("s2", "mac-studio"), recordEpoch, false)),
        nameOf(Codec::makeSessionDescriptorRecord(descriptorOf("s1", "mac-studio"), recordEpoch, false)),
        nameOf(Codec::makeSessionDescriptorTombstoneRecord("mac-studio|t1", recordEpoch, now)),
        nameOf(Codec::makeSessionDescriptorTombstoneRecord("mac-studio|t2", recordEpoch, now)),
        nameOf(Codec::makeTranscriptBundleRecord(bundleOf("s2", "mac-studio"), recordEpoch, false)),
    };
    EXPECT_EQ(names(records), expected);
    ASSERT_EQ(records.size(), expected.size());
    // Full content equality for one tombstone, then single fields, show that tombstones carry the
    // pinned time and the tombstone flag while descriptors do not.
    EXPECT_TRUE(records[4].hasSameContent(Codec::makeSessionDescriptorTombstoneRecord("mac-studio|t1", recordEpoch, now)));
    EXPECT_EQ(*records[5].get("updatedAt")->asDate(), now);
    EXPECT_TRUE(Codec::flagValue(records[5], Codec::Field::isTombstoned));
    EXPECT_FALSE(Codec::flagValue(records[2], Codec::Field::isTombstoned));
    // Every kind of record is stamped with the epoch passed in and placed in the codec's zone.
    for (const ck::Record& record : records) {
        EXPECT_EQ(*record.get("syncEpoch")->asText(), recordEpoch) << nameOf(record);
        EXPECT_EQ(record.recordID().zoneID, Codec::zoneID()) << nameOf(record);
    }
}

TEST(SameAccountPushRecords, SyncIdentifierFallsBackToTheRecordID) {
    // A present but blank sourceID wins over the snapshot source, and trims to nothing.
    const QuotaSourceSnapshotRecord blank = snapshotRecord(std::string("  "));
    // The descriptor whose sourceID is blank is dropped. That leaves four records: device,
    // snapshot, the s1 descriptor and the "record-1|t" tombstone, with "record-1" taken from the
    // snapshot record's ID.
    const std::vector<ck::Record> records =
        Push::makeRecords(blank, {descriptorOf("s1", "record-1"), descriptorOf("s2", "  ")}, {"record-1|t"}, {},
                          recordEpoch);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(*records[0].get("sourceID")->asText(), "record-1");
    EXPECT_EQ(*records[2].get("sessionID")->asText(), "s1");
}

// A NaN cost makes the codec throw. makeRecords must let that exception out with the identical
// message, neither wrapping nor swallowing it.
TEST(SameAccountPushRecords, AMakerFailurePassesThroughUnchanged) {
    QuotaSessionDescriptor broken = descriptorOf("s1", "mac-studio");
    broken.tokenUsage.exactCostUSD = std::numeric_limits<double>::quiet_NaN();
    EXPECT_ANY_THROW(Push::makeRecords(snapshotRecord(), {broken}, {}, {}, recordEpoch));
    std::string direct;
    std::string viaPush;
    try {
        Codec::makeSessionDescriptorRecord(broken, recordEpoch, false);
    } catch (const std::exception& error) {
        direct = error.what();
    }
    try {
        Push::makeRecords(snapshotRecord(), {broken}, {}, {}, recordEpoch);
    } catch (const std::exception& error) {
        viaPush = error.what();
    }
    EXPECT_FALSE(direct.empty());
    EXPECT_EQ(viaPush, direct);
}

// Holds one field of each value kind the signature encodes: text, integer, fractional and whole
// doubles, a date with sub-millisecond digits, bytes, two lists and a reference.
ck::Record signedRecord() {
    ck::Record record("BVTest", ck::RecordID("name:1", Codec::zoneID()));
    record.set("syncEpoch", "v2-1");
    record.set("schemaVersion", 2);
    record.set("isTombstoned", 1);
    record.set("ratio", 0.5);
    record.set("whole", 21.0);
    record.set("lastSeenAt", instant("2024-06-01T08:30:00Z", 0.1239));
    record.set("payloadBlob", platform::dataFromString("abc"));
    record.set("tags", std::vector<ck::FieldValue>{ck::FieldValue("a"), ck::FieldValue("b")});
    record.set("stamps", std::vector<ck::FieldValue>{ck::FieldValue(std::int64_t{1}), ck::FieldValue(2.5)});
    record.set("parent", ck::Reference{ck::RecordID("source:9", Codec::zoneID())});
    return record;
}

// The signed text is frozen: keys in code-point order, each kind's encoding.
TEST(SameAccountPushSignature, GoldenTextOfEveryKind) {
    // Dates keep milliseconds only, truncated, so 30.1239 s becomes .123. A whole double prints as
    // "21", the reference contributes just its record name, list elements are joined by commas,
    // and bytes appear as 64 hex digits.
    const std::string expectedText =
        "BVTest|name:1"
        "|isTombstoned=num:1"
        "|lastSeenAt=date:2024-06-01T08:30:00.123Z"
        "|parent=any:source:9"
        "|payloadBlob=data:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
        "|ratio=num:0.5"
        "|schemaVersion=num:2"
        "|stamps=arr:1,2.5"
        "|syncEpoch=str:v2-1"
        "|tags=arr:a,b"
        "|whole=num:21";
    // The signature is the lowercase hex SHA-256 of this text, so any change to the encoding makes
    // every previously recorded signature stale.
    EXPECT_EQ(Push::recordSignature(signedRecord()), platform::sha256Hex(expectedText));
}

TEST(SameAccountPushSignature, ChangesWithContentOnly) {
    // Same content must always hash the same, and the result is 64 lowercase hex digits.
    const std::string base = Push::recordSignature(signedRecord());
    EXPECT_EQ(base.size(), 64u);
    EXPECT_EQ(base.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(Push::recordSignature(signedRecord()), base);

    struct Case {
        const char* what;
        void (*change)(ck::Record&);
        bool changesSignature;
    };
    // Each case edits a fresh copy of signedRecord and states whether the digest must move. Text
    // "1" differs from number 1 because the kind prefix is hashed. 30.1231 s truncates to the same
    // .123 as 30.1239, so it does not move the digest. The server's change tag and timestamps are
    // not part of the text.
    const std::vector<Case> cases{
        {"a field value", [](ck::Record& r) { r.set("syncEpoch", "v2-2"); }, true},
        {"a new field", [](ck::Record& r) { r.set("extra", ""); }, true},
        {"a removed field", [](ck::Record& r) { r.remove("ratio"); }, true},
        {"one byte of a payload", [](ck::Record& r) { r.set("payloadBlob", platform::dataFromString("abd")); }, true},
        {"the milliseconds of a date",
         [](ck::Record& r) { r.set("lastSeenAt", instant("2024-06-01T08:30:00Z", 0.124)); }, true},
        {"a number kept as text", [](ck::Record& r) { r.set("isTombstoned", "1"); }, true},
        {"a list element", [](ck::Record& r) {
             r.set("tags", std::vector<ck::FieldValue>{ck::FieldValue("a"), ck::FieldValue("c")});
         }, true},
        {"a fraction below a millisecond",
         [](ck::Record& r) { r.set("lastSeenAt", instant("2024-06-01T08:30:00Z", 0.1231)); }, false},
        {"the server's system fields",
         [](ck::Record& r) { r.applyServerState("tag-7", instant("2025-01-01T00:00:00Z"), instant("2025-01-02T00:00:00Z")); },
         false},
    };
    for (const Case& testCase : cases) {
        ck::Record record = signedRecord();
        testCase.change(record);
        EXPECT_EQ(Push::recordSignature(record) != base, testCase.changesSignature) << testCase.what;
    }
}

// Copies the fields under a new type or ID. The record name and type feed the signature but the
// zone does not, so the same record in another zone signs identically.
TEST(SameAccountPushSignature, NameAndTypeCountTheZoneDoesNot) {
    const ck::Record base = signedRecord();
    const auto copyAs = [&base](std::string type, ck::RecordID id) {
        ck::Record copy(std::move(type), std::move(id));
        for (const auto& [key, value] : base.fields()) {
            copy.set(key, value);
        }
        return copy;
    };
    const std::string signature = Push::recordSignature(base);
    EXPECT_EQ(Push::recordSignature(copyAs("BVTest", ck::RecordID("name:1", Codec::zoneID()))), signature);
    EXPECT_EQ(Push::recordSignature(copyAs("BVTest", ck::RecordID("name:1", ck::ZoneID("Other", "someone")))),
              signature);
    EXPECT_NE(Push::recordSignature(copyAs("BVTest", ck::RecordID("name:2", Codec::zoneID()))), signature);
    EXPECT_NE(Push::recordSignature(copyAs("BVOther", ck::RecordID("name:1", Codec::zoneID()))), signature);
}

} // namespace same_account_push_records_tests
} // namespace brinkvault
