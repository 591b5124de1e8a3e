/*
 * Pins down QuotaSourceSnapshotRecord, a received snapshot together with the identity of its
 * sender and the channel it came by, and the registry that lists such records. Small builders make
 * records and snapshots from plain values, with dates given as seconds from the 2001 reference
 * date. Table tests then check channel text, the key by which source lists are collapsed, which
 * duplicate wins, pairing detection and the same-account ID fallback. The last tests cover strict
 * ISO 8601 JSON coding of records and registries.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "persistence/QuotaSourceSnapshotRecord.h"
#include "persistence/QuotaSourceSnapshotRegistry.h"
#include "platform/Locale.h"

namespace quota_source_snapshot_record_tests {

using namespace brinkvault;
using platform::Date;
using platform::DecodingError;

using Channel = QuotaSourceSyncChannel;
using Text = std::optional<std::string>;
constexpr std::nullopt_t none = std::nullopt;

// Date takes seconds from the reference date, so snapshot(0) is generated at 2001-01-01T00:00:00Z,
// as the sparse encoding test shows.
QuotaSnapshot snapshot(double generatedAt, std::optional<QuotaSnapshotSource> source = std::nullopt) {
    return QuotaSnapshot(1, Date(generatedAt), std::move(source), {});
}

QuotaSourceSnapshotRecord record(std::string id, Text sourceID, std::string sourceName, Text hostName,
                                 Text platformLabel, Text pairingToken, Channel channel) {
    return QuotaSourceSnapshotRecord(std::move(id), std::move(sourceID), std::move(sourceName), std::move(hostName),
                                     std::move(platformLabel), std::move(pairingToken), channel, snapshot(0),
                                     Date(0));
}

// Builds kvs records that differ only in generation and receipt times, for the replacement rules.
QuotaSourceSnapshotRecord received(double generatedAt, double receivedAt) {
    return QuotaSourceSnapshotRecord("r", none, "Mac", none, none, none, Channel::kvs, snapshot(generatedAt),
                                     Date(receivedAt));
}

platform::JSONDecoder isoDecoder() {
    platform::JSONDecoder decoder;
    decoder.dateDecodingStrategy = platform::DateCodingStrategy::iso8601;
    return decoder;
}

platform::JSONEncoder isoEncoder() {
    platform::JSONEncoder encoder;
    // Sorted keys make the encoded text comparable as a fixed string.
    encoder.sortedKeys = true;
    encoder.dateEncodingStrategy = platform::DateCodingStrategy::iso8601;
    return encoder;
}

constexpr const char* snapshotJSON = R"({"version":1,"generatedAt":"2024-05-01T10:00:00Z","providers":[]})";

// Wraps the given record fields with a minimal valid snapshot; `fields` must not end with a comma.
std::string recordJSON(const std::string& fields) {
    return std::string("{") + fields + R"(,"snapshot":)" + snapshotJSON + "}";
}

TEST(QuotaSourceSnapshotRecordTests, ChannelTextsAndTitles) {
    EXPECT_EQ(toString(Channel::kvs), "kvs");
    EXPECT_EQ(toString(Channel::pairing), "pairing");
    EXPECT_EQ(title(Channel::kvs), "iCloud");
    EXPECT_EQ(title(Channel::pairing), "QR Pairing");
    // Parsing is exact and case-sensitive. On failure fromString returns false and leaves the
    // channel as it was.
    for (const char* text : {"KVS", "Pairing", "", " kvs", "icloud"}) {
        Channel channel = Channel::pairing;
        EXPECT_FALSE(fromString(text, channel)) << text;
        EXPECT_EQ(channel, Channel::pairing);
    }
    Channel channel = Channel::kvs;
    EXPECT_TRUE(fromString("pairing", channel));
    EXPECT_EQ(channel, Channel::pairing);
}

// The widget and the stores collapse source lists by this key; every branch matters.
TEST(QuotaSourceSnapshotRecordTests, DisplayDeduplicationKey) {
    struct Case {
        const char* what;
        QuotaSourceSnapshotRecord record;
        std::string key;
    };
    // On kvs, a record whose label is missing or reads like "macOS 14.5" or "MACOS Sonoma" is
    // keyed by its trimmed, lowercased host, else by its name. Every other record, and a Mac with
    // neither, falls back in turn to sourceID, pairing token and record ID, each with its own
    // prefix. A blank ID still gives "record:".
    const Case cases[] = {
        {"mac by host", record("r1", "S1", "Office Mac", " Studio.local\n", "macOS 14.5", none, Channel::kvs),
         "kvs-host:studio.local"},
        {"mac by name", record("r1", "S1", "Office Mac", none, "macOS 14.5", none, Channel::kvs),
         "kvs-source:office mac"},
        {"blank host falls to name", record("r1", "S1", " Office Mac ", "  ", "macOS", none, Channel::kvs),
         "kvs-source:office mac"},
        {"no label counts as a mac", record("r1", "S1", "Office Mac", "Studio", none, none, Channel::kvs),
         "kvs-host:studio"},
        {"label case ignored", record("r1", "S1", "Mac", "Studio", "MACOS Sonoma", none, Channel::kvs),
         "kvs-host:studio"},
        {"iOS is no mac", record("r1", " S1 ", "Phone", "Studio", "iOS", none, Channel::kvs), "source:s1"},
        {"empty label is no mac", record("r1", "S1", "Mac", "Studio", "", none, Channel::kvs), "source:s1"},
        {"mac without host or name", record("r1", "S1", "  ", none, "macOS", none, Channel::kvs), "source:s1"},
        {"pairing ignores host and name", record("r1", "S1", "Office Mac", "Studio", "macOS", none, Channel::pairing),
         "source:s1"},
        {"pairing blank source, no token", record(" Desk-1 ", "  ", "Mac", "Studio", "macOS", none, Channel::pairing),
         "record:desk-1"},
        {"token when no source", record("r1", none, "Phone", none, "iOS", " Tok-EN\t", Channel::kvs), "pairing:tok-en"},
        {"blank token", record("R-2", none, "Phone", none, "iOS", " ", Channel::pairing), "record:r-2"},
        {"blank id", record("  ", none, "Phone", none, "iOS", none, Channel::pairing), "record:"},
        {"full case mapping", record("r1", "STRASSE-İ", "x", none, "iOS", none, Channel::kvs),
         "source:strasse-i\u0307"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.record.displayDeduplicationKey(), testCase.key) << testCase.what;
    }
}

TEST(QuotaSourceSnapshotRecordTests, ShouldReplaceDisplayDuplicate) {
    struct Case {
        double generatedAt, receivedAt;            // this record
        double otherGeneratedAt, otherReceivedAt;  // the one it may replace
        bool replaces;
    };
    // The record replaces the other when its snapshot is newer, or when the generation times tie
    // and it was received no earlier.
    const Case cases[] = {
        {200, 10, 100, 50, true},   // newer snapshot wins however early it arrived
        {100, 999, 200, 10, false}, // an older snapshot replaces nothing
        {100, 50, 100, 40, true},   // same snapshot time: the later receipt wins
        {100, 40, 100, 50, false},
        {100, 50, 100, 50, true},   // a full tie answers true
    };
    for (const auto& testCase : cases) {
        const auto self = received(testCase.generatedAt, testCase.receivedAt);
        const auto other = received(testCase.otherGeneratedAt, testCase.otherReceivedAt);
        EXPECT_EQ(self.shouldReplaceDisplayDuplicate(other), testCase.replaces)
            << testCase.generatedAt << "/" << testCase.receivedAt << " vs " << testCase.otherGeneratedAt << "/"
            << testCase.otherReceivedAt;
    }
    // Both ways on a tie.
    EXPECT_TRUE(received(5, 5).shouldReplaceDisplayDuplicate(received(5, 5)));
}

TEST(QuotaSourceSnapshotRecordTests, IsPairingSource) {
    // A pairing token, even an empty one, or the pairing channel makes a record a pairing source;
    // a kvs record without a token is not one.
    EXPECT_TRUE(record("r", none, "n", none, none, "", Channel::kvs).isPairingSource());
    EXPECT_TRUE(record("r", none, "n", none, none, "tok", Channel::kvs).isPairingSource());
    EXPECT_TRUE(record("r", none, "n", none, none, none, Channel::pairing).isPairingSource());
    EXPECT_FALSE(record("r", "S1", "n", "h", "macOS", none, Channel::kvs).isPairingSource());
}

TEST(QuotaSourceSnapshotRecordTests, SameAccountSyncSourceID) {
    // One usable snapshot source and one whose ID is blank, to test the fallback past the record's
    // own sourceID.
    const QuotaSnapshotSource usable{"SNAP-1", "Mac", "host", "macOS"};
    const QuotaSnapshotSource blank{"  ", "Mac", "host", "macOS"};
    struct Case {
        const char* what;
        std::string id;
        Text sourceID;
        std::optional<QuotaSnapshotSource> snapshotSource;
        std::string expected;
    };
    // Tries the record's trimmed sourceID, then the snapshot source's ID, then the trimmed record
    // ID. A blank sourceID goes straight to the record ID as stored, and an ID that trims to
    // nothing comes back unchanged.
    const Case cases[] = {
        {"own identity trimmed", "r1", " A1 ", usable, "A1"},
        {"blank identity gives the id", " r1 ", "   ", usable, " r1 "},
        {"snapshot source when none", "r1", none, usable, "SNAP-1"},
        {"blank snapshot source gives the id", "r1", none, blank, "r1"},
        {"id trimmed when nothing else", " r1 ", none, none, "r1"},
        {"blank id kept as stored", "  ", none, none, "  "},
    };
    for (const auto& testCase : cases) {
        QuotaSourceSnapshotRecord value(testCase.id, testCase.sourceID, "n", none, none, none, Channel::kvs,
                                        snapshot(0, testCase.snapshotSource), Date(0));
        EXPECT_EQ(value.sameAccountSyncSourceID(), testCase.expected) << testCase.what;
    }
}

TEST(QuotaSourceSnapshotRecordTests, JSONRoundTripLeavesAbsentFieldsOut) {
    const QuotaSourceSnapshotRecord full("r1", "S1", "Office Mac", "studio.local", "macOS", "tok", Channel::pairing,
                                         snapshot(platform::ISO8601::parse("2024-05-01T10:00:00Z")
                                                      ->timeIntervalSinceReferenceDate()),
                                         *platform::ISO8601::parse("2024-05-01T10:05:00Z"));
    // Keys come out sorted, and every optional that is present is written.
    const std::string encoded = isoEncoder().encodeToString(full);
    EXPECT_EQ(encoded, std::string(R"({"channel":"pairing","hostName":"studio.local","id":"r1","pairingToken":"tok",)"
                                   R"("platformLabel":"macOS","receivedAt":"2024-05-01T10:05:00Z",)"
                                   R"("snapshot":{"generatedAt":"2024-05-01T10:00:00Z","providers":[],"version":1},)"
                                   R"("sourceID":"S1","sourceName":"Office Mac"})"));
    // Decoding and then re-encoding must reproduce the same text.
    const auto decoded = isoDecoder().decode<QuotaSourceSnapshotRecord>(encoded);
    EXPECT_EQ(isoEncoder().encodeToString(decoded), encoded);

    const QuotaSourceSnapshotRecord sparse("r2", none, "Phone", none, none, none, Channel::kvs, snapshot(0), Date(0));
    // Absent optionals are left out rather than written as null, and Date(0) appears as the
    // reference date.
    EXPECT_EQ(isoEncoder().encodeToString(sparse),
              R"({"channel":"kvs","id":"r2","receivedAt":"2001-01-01T00:00:00Z",)"
              R"("snapshot":{"generatedAt":"2001-01-01T00:00:00Z","providers":[],"version":1},"sourceName":"Phone"})");
}

TEST(QuotaSourceSnapshotRecordTests, DecodingIsStrictAboutRequiredKeys) {
    const std::string receivedAt = R"("receivedAt":"2024-05-01T10:05:00Z")";
    // Explicit nulls decode as absent, and an unknown key is ignored.
    const auto decoded = isoDecoder().decode<QuotaSourceSnapshotRecord>(
        recordJSON(R"("id":"r","sourceID":null,"hostName":null,"sourceName":"n","channel":"kvs","extra":1,)" +
                   receivedAt));
    EXPECT_FALSE(decoded.sourceID.has_value());
    EXPECT_FALSE(decoded.hostName.has_value());
    EXPECT_EQ(decoded.channel, Channel::kvs);

    // Each of these must throw: a missing required key, a channel in the wrong case, a
    // fractional-second date, a sourceID of the wrong type, or no snapshot.
    const std::string failures[] = {
        recordJSON(R"("id":"r","channel":"kvs",)" + receivedAt),                       // no sourceName
        recordJSON(R"("id":"r","sourceName":"n",)" + receivedAt),                      // no channel
        recordJSON(R"("id":"r","sourceName":"n","channel":"KVS",)" + receivedAt),      // channel case
        recordJSON(R"("sourceName":"n","channel":"kvs",)" + receivedAt),               // no id
        recordJSON(R"("id":"r","sourceName":"n","channel":"kvs")"),                     // no receivedAt
        recordJSON(R"("id":"r","sourceName":"n","channel":"kvs","receivedAt":"2024-05-01T10:05:00.5Z")"),
        recordJSON(R"("id":"r","sourceName":"n","channel":"kvs","sourceID":7,)" + receivedAt),
        std::string(R"({"id":"r","sourceName":"n","channel":"kvs",)") + receivedAt + "}", // no snapshot
    };
    for (const auto& json : failures) {
        EXPECT_THROW(isoDecoder().decode<QuotaSourceSnapshotRecord>(json), DecodingError) << json;
    }
}

TEST(QuotaSourceSnapshotRecordTests, RegistryCodingAndEmpty) {
    // empty() has version 1 and no entries, and it returns the same object on every call.
    EXPECT_EQ(QuotaSourceSnapshotRegistry::empty().version, 1);
    EXPECT_TRUE(QuotaSourceSnapshotRegistry::empty().entries.empty());
    EXPECT_EQ(&QuotaSourceSnapshotRegistry::empty(), &QuotaSourceSnapshotRegistry::empty());

    const std::string good = R"({"version":3,"entries":[)" +
                             recordJSON(R"("id":"b","sourceName":"n","channel":"kvs","receivedAt":"2024-05-01T10:05:00Z")") +
                             "," +
                             recordJSON(R"("id":"a","sourceName":"n","channel":"pairing","receivedAt":"2024-05-01T10:05:00Z")") +
                             "]}";
    const auto registry = isoDecoder().decode<QuotaSourceSnapshotRegistry>(good);
    EXPECT_EQ(registry.version, 3);
    ASSERT_EQ(registry.entries.size(), 2u);
    // Entries keep the order they were given in; they are not sorted by ID.
    EXPECT_EQ(registry.entries[0].id, "b"); // the given order
    EXPECT_EQ(registry.entries[1].id, "a");

    // Both version and entries are required in a registry.
    EXPECT_THROW(isoDecoder().decode<QuotaSourceSnapshotRegistry>(R"({"entries":[]})"), DecodingError);
    EXPECT_THROW(isoDecoder().decode<QuotaSourceSnapshotRegistry>(R"({"version":1})"), DecodingError);
    // One bad entry fails the whole registry.
    const std::string bad = R"({"version":1,"entries":[)" +
                            recordJSON(R"("id":"b","sourceName":"n","channel":"cloud","receivedAt":"2024-05-01T10:05:00Z")") +
                            "]}";
    // An unknown channel in a single entry makes the whole registry fail to decode.
    EXPECT_THROW(isoDecoder().decode<QuotaSourceSnapshotRegistry>(bad), DecodingError);
}

}  // namespace quota_source_snapshot_record_tests
