/*
 * Tests the record makers of the same-account codec: a golden dump of every maker and tombstone
 * form, the plain-versus-compressed payload choice, the JSON format, derived fields such as
 * updatedAt, sort keys, counts and token totals, and the trimming, fallback and refusal rules.
 * Inputs come from shared builders with fixed values, so each test is independent. Three small
 * helpers read typed field values and throw when a field is absent, so a missing field fails the
 * test with its name.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/QuotaCloudBlobCodec.h"
#include "platform/compression/LZFSE.h"
#include "SameAccountRecordTestSupport.h"
#include "support/Fixtures.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"

namespace brinkvault {
namespace same_account_record_maker_tests {

namespace ck = platform::cloudkit;
using Codec = QuotaSameAccountSyncV2RecordCodec;
using CodecError = QuotaSameAccountSyncV2RecordCodecError;
using namespace testsupport;

// The helper throws instead of returning null, so an absent field stops the test with the field's
// name rather than dereferencing nothing.
const ck::FieldValue& field(const ck::Record& record, const std::string& name) {
    const ck::FieldValue* value = record.get(name);
    if (!value) throw std::runtime_error("no field " + name);
    return *value;
}
// text and integer unwrap the typed view directly, so use them only for fields whose kind the test
// already knows.
std::string text(const ck::Record& record, const std::string& name) { return *field(record, name).asText(); }
std::int64_t integer(const ck::Record& record, const std::string& name) { return *field(record, name).asInt64(); }

// Every maker and tombstone form from fixed inputs, in one document: a change to any
// name, kind, value or write order shows up as a line of the diff.
TEST(SameAccountRecordMakers, GoldenDumpOfEveryForm) {
    const platform::Date tombstoneDate = instant("2026-03-02T07:00:00Z", 0.5);
    // The list covers both tombstone overloads, the row-ID form and the two-ID form, with padded
    // inputs, so every trimming rule appears in the dump.
    const std::vector<ck::Record> records{
        Codec::makeSourceDeviceRecord(snapshotRecord(), recordEpoch, std::string(" 4.2.1 "), "mac", false),
        Codec::makeSourceDeviceTombstoneRecord(" mac-studio ", std::nullopt, recordEpoch, "mac", tombstoneDate),
        Codec::makeSourceDeviceTombstoneRecord("mac-studio", std::string(" Studio "), recordEpoch, "mac",
                                               tombstoneDate),
        Codec::makeHotSnapshotRecord(snapshotRecord(), recordEpoch),
        Codec::makeSessionDescriptorRecord(recordDescriptor(), recordEpoch, false),
        Codec::makeSessionDescriptorTombstoneRecord(" mac-studio | session-7 ", recordEpoch, tombstoneDate),
        Codec::makeSessionDescriptorTombstoneRecord(" mac-studio", "session-7 ", std::nullopt, recordEpoch,
                                                    tombstoneDate),
        Codec::makeTranscriptBundleRecord(recordBundle(), recordEpoch, false),
        Codec::makeTranscriptBundleTombstoneRecord("mac-studio|session-7", recordEpoch, tombstoneDate),
        Codec::makeTranscriptBundleTombstoneRecord("mac-studio", "session-7", std::string(" other|row "), recordEpoch,
                                                   tombstoneDate),
        Codec::makeNotifyEventRecord(recordEnvelope(), recordEpoch, false),
        Codec::makeNotifyEventRecord(recordEnvelope(), recordEpoch, true),
        Codec::makeNotifyEventTombstoneRecord(" Env-42 ", recordEpoch, instant("2026-03-01T08:00:00Z"), tombstoneDate),
    };
    // Each record takes one line, and the result is compared whole with the fixture, so an
    // intended change to any maker needs the fixture updated in step.
    std::string dump;
    for (const auto& record : records) dump += dumpRecord(record) + "\n";
    EXPECT_EQ(dump, platform::stringFromData(readFixture("same-account-records/makers.txt")));
}

TEST(SameAccountRecordMakers, PayloadsBelowTheMinimumStayPlain) {
    // Grows the snapshot one provider name character at a time until its JSON is exactly 1023 bytes.
    const platform::JSONEncoder encoder = Codec::makePayloadEncoder();
    QuotaSourceSnapshotRecord source = snapshotRecord();
    source.snapshot.providers = {recordProvider("p", "")};
    // The base size is measured with an empty display name. Each ASCII 'n' then adds one byte, so
    // a base of 400 would need 623 characters to reach 1023.
    const std::size_t base = encoder.encode(source.snapshot).size();
    ASSERT_LT(base, 1023u);
    source.snapshot.providers[0].displayName = std::string(1023 - base, 'n');
    ASSERT_EQ(encoder.encode(source.snapshot).size(), 1023u);

    // At 1023 bytes the payload stays plain, and both byte counts equal the JSON size because
    // nothing is compressed.
    const ck::Record record = Codec::makeHotSnapshotRecord(source, recordEpoch);
    EXPECT_EQ(text(record, "payloadEncoding"), "plain");
    EXPECT_EQ(integer(record, "payloadOriginalBytes"), 1023);
    EXPECT_EQ(integer(record, "payloadStoredBytes"), 1023);
    EXPECT_EQ(*field(record, "payloadBlob").asBytes(), encoder.encode(source.snapshot));
}

// 120 identical providers give long, repetitive JSON that lzfse shrinks well.
TEST(SameAccountRecordMakers, RepetitivePayloadsAreCompressedAndHashedBeforeCompression) {
    QuotaSourceSnapshotRecord source = snapshotRecord();
    source.snapshot.providers.clear();
    for (int index = 0; index < 120; ++index) source.snapshot.providers.push_back(recordProvider("claude", "Claude"));
    const platform::Data json = Codec::makePayloadEncoder().encode(source.snapshot);
    ASSERT_GT(json.size(), 8000u);

    const ck::Record record = Codec::makeHotSnapshotRecord(source, recordEpoch);
    EXPECT_EQ(text(record, "payloadEncoding"), "lzfse");
    EXPECT_EQ(integer(record, "payloadOriginalBytes"), static_cast<std::int64_t>(json.size()));
    const platform::Data& blob = *field(record, "payloadBlob").asBytes();
    EXPECT_EQ(integer(record, "payloadStoredBytes"), static_cast<std::int64_t>(blob.size()));
    // The stored blob must be under a quarter of the JSON size, which confirms that compression
    // actually ran.
    EXPECT_LT(blob.size() * 4, json.size());
    EXPECT_EQ(platform::compression::decompress(blob), json);
    // The hash covers the uncompressed JSON, so a reader checks it after decompressing, and it
    // stays the same whichever encoding was chosen.
    EXPECT_EQ(text(record, "payloadHash"), platform::sha256Hex(std::span<const std::uint8_t>(json)));
    EXPECT_EQ(integer(record, "providerCount"), 120);
}

// The JSON has no newlines, escapes slashes as "\/", sorts keys, and writes dates in whole
// seconds.
TEST(SameAccountRecordMakers, PayloadJSONIsCompactSortedWithEscapedSlashesAndWholeSeconds) {
    QuotaSessionDescriptor descriptor = recordDescriptor();
    descriptor.startedAt = instant("2026-02-28T09:00:00Z", 0.75);
    const ck::Record record = Codec::makeSessionDescriptorRecord(descriptor, recordEpoch, false);
    const std::string json = platform::stringFromData(*field(record, "descriptorBlob").asBytes());
    EXPECT_EQ(json.find('\n'), std::string::npos);
    EXPECT_NE(json.find("\" \\/Users\\/me\\/project \""), std::string::npos) << json;
    EXPECT_NE(json.find("\"startedAt\":\"2026-02-28T09:00:00Z\""), std::string::npos) << json;
    // Sorted keys put "endedAt" before "id".
    EXPECT_LT(json.find("\"endedAt\""), json.find("\"id\""));
    // The record field keeps the full instant; only the JSON drops the fraction.
    EXPECT_EQ(*field(record, "startedAt").asDate(), instant("2026-02-28T09:00:00Z", 0.75));
}

// updatedAt takes the first present date in the order transcriptUpdatedAt, endedAt, startedAt, and
// the field is left out when all three are absent. startedAt and endedAt are written only when
// present.
TEST(SameAccountRecordMakers, DescriptorUpdatedAtIsTheFirstKnownDate) {
    const platform::Date started = instant("2026-01-01T00:00:00Z");
    const platform::Date ended = instant("2026-01-01T01:00:00Z");
    const platform::Date transcript = instant("2026-01-01T02:00:00Z");
    struct Case {
        std::optional<platform::Date> transcriptUpdatedAt, endedAt, startedAt, expected;
    };
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, started, started},
        {std::nullopt, ended, started, ended},
        {transcript, ended, started, transcript},
        {transcript, std::nullopt, std::nullopt, transcript},
    };
    for (const auto& c : cases) {
        QuotaSessionDescriptor descriptor = recordDescriptor();
        descriptor.transcriptUpdatedAt = c.transcriptUpdatedAt;
        descriptor.endedAt = c.endedAt;
        descriptor.startedAt = c.startedAt;
        const ck::Record record = Codec::makeSessionDescriptorRecord(descriptor, recordEpoch, false);
        const ck::FieldValue* updatedAt = record.get("updatedAt");
        // The assert stops this case before a null updatedAt could be dereferenced.
        ASSERT_EQ(updatedAt != nullptr, c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(*updatedAt->asDate(), *c.expected);
        }
        EXPECT_EQ(record.contains("startedAt"), c.startedAt.has_value());
        EXPECT_EQ(record.contains("endedAt"), c.endedAt.has_value());
    }
}

// The flag is written as 1. Descriptor and bundle records keep their payloads and counts when
// tombstoned.
TEST(SameAccountRecordMakers, TombstoneFlagKeepsPayloadsExceptOnNotifyEvents) {
    const ck::Record descriptor = Codec::makeSessionDescriptorRecord(recordDescriptor(), recordEpoch, true);
    EXPECT_EQ(integer(descriptor, "isTombstoned"), 1);
    for (const char* name : {"descriptorBlob", "descriptorHash", "messageCount", "promptCount", "totalTokenCount"}) {
        EXPECT_TRUE(descriptor.contains(name)) << name;
    }
    const ck::Record bundle = Codec::makeTranscriptBundleRecord(recordBundle(), recordEpoch, true);
    EXPECT_TRUE(bundle.contains("payloadBlob"));

    // A tombstoned notify event keeps only its header fields, written in this order, with no
    // payload fields.
    const ck::Record event = Codec::makeNotifyEventRecord(recordEnvelope(), recordEpoch, true);
    EXPECT_EQ(fieldNames(event),
              (std::vector<std::string>{"schemaVersion", "syncEpoch", "envelopeID", "createdAt", "updatedAt", "sortKey",
                                        "targetFamily", "targetDeviceKey", "title", "sourceID", "deviceName",
                                        "providerID", "category", "level", "isTombstoned"}));
    EXPECT_EQ(text(event, "targetFamily"), "ios");
}

// The envelope ID is trimmed before it is written and before the record ID is hashed. The sort key
// uses the lower-cased ID.
TEST(SameAccountRecordMakers, NotifyEnvelopeIDsAreTrimmedAndMustNotBeBlank) {
    QuotaNotifyEnvelope envelope = recordEnvelope();
    const ck::Record record = Codec::makeNotifyEventRecord(envelope, recordEpoch, false);
    EXPECT_EQ(text(record, "envelopeID"), "Env-42");
    EXPECT_EQ(record.recordID(), Codec::notifyEventRecordID("Env-42"));
    EXPECT_EQ(text(record, "sortKey"), "00000001772352000000:env-42");

    // A blank ID is refused whether or not the record is tombstoned.
    envelope.id = " \n";
    for (const bool tombstoned : {false, true}) {
        EXPECT_THROW((void)Codec::makeNotifyEventRecord(envelope, recordEpoch, tombstoned), CodecError);
    }
    try {
        (void)Codec::makeNotifyEventTombstoneRecord("\u00A0", recordEpoch, platform::Date(0), platform::Date(0));
        ADD_FAILURE();
    } catch (const CodecError& error) {
        EXPECT_EQ(error, CodecError::emptyEnvelopeID());
    }
}

// With no target device key, no targetDeviceKey field is written and the target family becomes
// "all".
TEST(SameAccountRecordMakers, NotifyCategoryComesOnlyFromTheEnvelopesOwnField) {
    QuotaNotifyEnvelope envelope = recordEnvelope();
    envelope.category.reset();
    envelope.title = "Approval needed"; // would infer a category; none is written
    envelope.targetDeviceKey.reset();
    const ck::Record record = Codec::makeNotifyEventRecord(envelope, recordEpoch, false);
    EXPECT_FALSE(record.contains("category"));
    EXPECT_FALSE(record.contains("targetDeviceKey"));
    EXPECT_EQ(text(record, "targetFamily"), "all");
}

// The key is milliseconds since 1970, rounded, clamped to the int64 range, zero-padded to 20
// digits, then ':' and the lower-cased ID. For example, 1700000000 s gives 1700000000000 ms. A
// negative time or NaN clamps to 0, and 1e300 clamps to the 19-digit int64 maximum padded to 20.
TEST(SameAccountRecordMakers, SortKeysAreZeroPaddedMillisecondsThenLowerCaseID) {
    struct Case {
        platform::Date createdAt;
        std::string id;
        std::string expected;
    };
    const std::vector<Case> cases{
        {instant("1969-12-31T23:59:59Z"), "Env", "00000000000000000000:env"},
        {instant("1970-01-01T00:00:01Z"), "Env", "00000000000000001000:env"},
        {platform::Date::fromTimeIntervalSince1970(1700000000), "ABC-1", "00000001700000000000:abc-1"},
        // Half a millisecond rounds away from zero (62.5 ms is exact in binary).
        {platform::Date::fromTimeIntervalSince1970(0.0625), "x", "00000000000000000063:x"},
        {platform::Date::fromTimeIntervalSince1970(std::numeric_limits<double>::quiet_NaN()), "x",
         "00000000000000000000:x"},
        {platform::Date::fromTimeIntervalSince1970(1e300), "x", "09223372036854775807:x"},
        // Unicode lower case, not ASCII only.
        {instant("1970-01-01T00:00:01Z"), "ÄÖ-Σ", "00000000000000001000:äö-σ"},
    };
    for (const auto& c : cases) EXPECT_EQ(Codec::notifySortKey(c.createdAt, c.id), c.expected) << c.id;
}

// The row ID " mac | s1 | part " trims to "mac | s1 | part" and splits at the first bar into "mac
// " and " s1 | part". Each part is trimmed, and the stored row ID is rebuilt as "mac|s1 | part".
// The record ID hashes the parsed parts.
TEST(SameAccountRecordMakers, SessionTombstonesFromARowIDUseTheNormalizedForm) {
    const ck::Record record =
        Codec::makeTranscriptBundleTombstoneRecord(" mac | s1 | part ", recordEpoch, platform::Date(0));
    EXPECT_EQ(text(record, "sourceID"), "mac");
    EXPECT_EQ(text(record, "sessionID"), "s1 | part");
    EXPECT_EQ(text(record, "rowID"), "mac|s1 | part");
    EXPECT_EQ(record.recordID(), Codec::transcriptBundleRecordID("mac", "s1 | part"));

    // Row IDs that cannot be parsed throw an error carrying the original text, and no record is
    // made.
    for (const std::string bad : {"no-bar", " |s1", "mac| "}) {
        try {
            (void)Codec::makeSessionDescriptorTombstoneRecord(bad, recordEpoch, platform::Date(0));
            ADD_FAILURE() << bad;
        } catch (const CodecError& error) {
            EXPECT_EQ(error, CodecError::invalidSessionDescriptorRowID(bad));
        }
    }
}

// Both IDs are trimmed. A given row ID is trimmed and written as is, without parsing, even when it
// names another row. An absent or blank row ID falls back to "source|session".
TEST(SameAccountRecordMakers, SessionTombstonesFromTwoIDsTakeAGivenRowIDAsIs) {
    struct Case {
        std::optional<std::string> rowID;
        std::string expected;
    };
    const std::vector<Case> cases{
        {std::nullopt, "mac|s1"},
        {std::string(" \n"), "mac|s1"},
        {std::string(" other|row "), "other|row"},
        {std::string("unparsable"), "unparsable"},
    };
    for (const auto& c : cases) {
        const ck::Record record =
            Codec::makeSessionDescriptorTombstoneRecord(" mac", "s1\n", c.rowID, recordEpoch, platform::Date(0));
        EXPECT_EQ(text(record, "rowID"), c.expected);
        EXPECT_EQ(text(record, "sourceID"), "mac");
        EXPECT_EQ(text(record, "sessionID"), "s1");
        EXPECT_EQ(record.recordID(), Codec::sessionDescriptorRecordID("mac", "s1"));
    }
    // Blank IDs are not refused.
    const ck::Record blank =
        Codec::makeSessionDescriptorTombstoneRecord(" ", "", std::nullopt, recordEpoch, platform::Date(0));
    // Both IDs trim to empty, so the fallback row ID is a bare "|".
    EXPECT_EQ(text(blank, "rowID"), "|");
}

// The record makers replace only an empty name with the source ID; a name of one space is written
// unchanged. Both decoders read back exactly what was written.
TEST(SameAccountRecordMakers, DeviceNameFallsBackToTheSourceID) {
    struct Case {
        std::string sourceName;
        std::string expected;
    };
    // A source without a display name would write an empty required text that no decoder
    // accepts; the ID stands in. Any other name is written unchanged.
    const std::vector<Case> cases{{"", "mac-studio"}, {" ", " "}, {" Studio ", " Studio "}};
    for (const auto& c : cases) {
        const QuotaSourceSnapshotRecord source = snapshotRecord(std::string("mac-studio"), c.sourceName);
        const ck::Record device = Codec::makeSourceDeviceRecord(source, recordEpoch, std::nullopt, "mac", false);
        const ck::Record hot = Codec::makeHotSnapshotRecord(source, recordEpoch);
        EXPECT_EQ(text(device, "deviceName"), c.expected);
        EXPECT_EQ(text(hot, "deviceName"), c.expected);
        EXPECT_EQ(Codec::decodeSourceDevice(device).deviceName, c.expected);
        EXPECT_EQ(Codec::decodeHotSnapshot(hot).record.sourceName, c.expected);
    }
    // The tombstone maker trims the source ID " mac " to "mac". It falls back to that ID both when
    // the name is absent and when the name is only whitespace.
    for (const std::optional<std::string>& name : {std::optional<std::string>(), std::optional<std::string>(" \t")}) {
        const ck::Record tombstone =
            Codec::makeSourceDeviceTombstoneRecord(" mac ", name, recordEpoch, "mac", platform::Date(0));
        EXPECT_EQ(text(tombstone, "deviceName"), "mac");
    }
}

// Host name, platform label and app version that are blank after trimming are left unset on both
// record kinds, including a no-break space alone.
TEST(SameAccountRecordMakers, BlankOptionalTextsLeaveTheirFieldsUnset) {
    QuotaSourceSnapshotRecord source = snapshotRecord(std::string("mac"), "Mac", std::string(" \n "));
    source.platformLabel = std::string("\u00A0");
    const ck::Record device = Codec::makeSourceDeviceRecord(source, recordEpoch, std::string(" "), "mac", false);
    const ck::Record hot = Codec::makeHotSnapshotRecord(source, recordEpoch);
    for (const char* name : {"hostName", "platformLabel", "appVersion"}) {
        EXPECT_FALSE(device.contains(name)) << name;
        EXPECT_FALSE(hot.contains(name)) << name;
    }
    // The source ID is the record's identity: from the snapshot's source when the record has none.
    source.sourceID.reset();
    // The snapshot's source ID is trimmed before use.
    source.snapshot.source = QuotaSnapshotSource{" snap-source ", "Snap", "", ""};
    EXPECT_EQ(text(Codec::makeHotSnapshotRecord(source, recordEpoch), "sourceID"), "snap-source");
}

// These counts come from the shared bundle builder, so changing that builder changes them.
TEST(SameAccountRecordMakers, TranscriptCountsMessagesAndPrompts) {
    const ck::Record record = Codec::makeTranscriptBundleRecord(recordBundle(), recordEpoch, false);
    EXPECT_EQ(integer(record, "messageCount"), 5);
    EXPECT_EQ(integer(record, "promptCount"), 2);
}

// The token total clamps at the int64 maximum instead of overflowing: (max − 1) + 1 + 1 + 1 gives
// max. Negative parts still add normally: −5 + 2 = −3.
TEST(SameAccountRecordMakers, TokenTotalSaturates) {
    QuotaSessionDescriptor descriptor = recordDescriptor();
    const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    descriptor.tokenUsage = QuotaSessionTokenUsage{largest - 1, 1, 1, 1, 0};
    EXPECT_EQ(integer(Codec::makeSessionDescriptorRecord(descriptor, recordEpoch, false), "totalTokenCount"), largest);
    descriptor.tokenUsage = QuotaSessionTokenUsage{-5, 2, 0, 0, 0};
    EXPECT_EQ(integer(Codec::makeSessionDescriptorRecord(descriptor, recordEpoch, false), "totalTokenCount"), -3);
}

TEST(SameAccountRecordMakers, EncodingFailuresMakeNoRecord) {
    // A year outside 0000-9999 has no ISO text that reads back, so the encoder refuses it.
    QuotaNotifyEnvelope envelope = recordEnvelope();
    // 1e12 seconds after 1970 falls beyond year 9999, so the JSON encoder throws EncodingError and
    // no record is returned.
    envelope.createdAt = platform::Date::fromTimeIntervalSince1970(1e12);
    EXPECT_THROW((void)Codec::makeNotifyEventRecord(envelope, recordEpoch, false), platform::EncodingError);
    // With the flag set no JSON is made, so nothing can fail.
    EXPECT_NO_THROW((void)Codec::makeNotifyEventRecord(envelope, recordEpoch, true));
}

} // namespace same_account_record_maker_tests
} // namespace brinkvault
