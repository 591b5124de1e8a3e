/*
 * Tests the acknowledgement store, which keeps the accepted sync acks of paired clients in one
 * file. A table drives recordAck and removeRecords against a seeded file, or no file, and compares
 * both the returned change and the list written afterwards. Other tests cover the list's lookup
 * and derived values, and show that an undecodable file is copied aside only when a write follows.
 * They also show that an encoding or read failure throws and leaves the file untouched.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "core/QuotaSnapshotStoreError.h"
#include "platform/FileQuarantine.h"
#include "sync/lan/LANSyncStoreTestSupport.h"
#include "sync/lan/QuotaLANSyncAckStore.h"

namespace lan_sync_ack_store_tests {
using namespace brinkvault;
using testsupport::instant;
using testsupport::replacedText;

// The fixture comes from the shared store-test base, which supplies writeFile, fileText, fileURL,
// observations, a fileManager that can be told to fail, and checkOperation.
class LANSyncAckStoreTests : public testsupport::LANSyncStoreTest<QuotaLANSyncAckStore> {};

// Builds an ack request in records mode with the payload marked applied. Tests pass padded or
// blank text here to exercise trimming and defaults.
QuotaLANSyncAckRequest request(std::string cursor, std::optional<std::string> clientID = std::nullopt,
                               std::optional<std::string> clientName = std::nullopt,
                               platform::Date appliedAt = instant("2026-03-04T05:00:00Z")) {
    QuotaLANSyncAckRequest result;
    result.cursor = std::move(cursor);
    result.clientID = std::move(clientID);
    result.clientName = std::move(clientName);
    result.mode = QuotaLANSyncChangeMode::records;
    result.payloadApplied = true;
    result.appliedAt = appliedAt;
    return result;
}

// Builds the record the store is expected to write. The client name is fixed, the two optional
// texts are absent, and the request time is fixed. The given acceptance time fills both of the
// record's later time fields.
QuotaLANSyncAckRecord record(std::string token, std::string clientID, std::string cursor, const char* acceptedAt,
                             std::int64_t ackCount = 1) {
    return {std::move(token), std::move(clientID), "iPhone", std::nullopt, std::nullopt, std::move(cursor),
            QuotaLANSyncChangeMode::records, true, instant("2026-03-04T05:00:00Z"), instant(acceptedAt),
            instant(acceptedAt), ackCount};
}

// Encodes a list with the store file's own encoder, so seeded text matches what the store itself
// writes.
std::string fileOf(const QuotaLANSyncAckList& list) {
    return QuotaLANSyncStoreFile::encoder().encodeToString(list);
}

TEST_F(LANSyncAckStoreTests, OperationsOnTheFile) {
    using Operation = std::function<QuotaLANSyncChange(const QuotaLANSyncAckStore&)>;
    const auto applied = QuotaLANSyncChange::applied;
    const auto ignored = QuotaLANSyncChange::ignored;
    const auto t10 = "2026-03-04T10:00:00Z";
    const auto t11 = "2026-03-04T11:00:00Z";
    const auto maximum = std::numeric_limits<std::int64_t>::max();
    // The expected result of fullRequest on top of the seeded "tok"/"phone" record: every field
    // comes from the new request, trimmed, and the count goes from 1 to 2.
    auto replaced = record("tok", "phone", "c2", t11, 2);
    replaced.clientName = "Ada";
    replaced.clientBuildSummary = "build 9";
    replaced.sourceID = "mac-1";
    replaced.mode = QuotaLANSyncChangeMode::fullPayload;
    replaced.payloadApplied = false;
    replaced.appliedAt = instant("2026-03-04T10:59:00Z");
    // Spaces, a tab and a newline around each text show that every stored text is trimmed,
    // sourceID included.
    auto fullRequest = request(" c2 ", " phone ", " Ada ", instant("2026-03-04T10:59:00Z"));
    fullRequest.clientBuildSummary = " build 9 ";
    fullRequest.sourceID = "\tmac-1\n";
    fullRequest.mode = QuotaLANSyncChangeMode::fullPayload;
    fullRequest.payloadApplied = false;
    // Optional texts that are blank or empty after trimming are stored as absent, not as empty
    // strings.
    auto blankOptionals = request("c");
    blankOptionals.clientBuildSummary = "  ";
    blankOptionals.sourceID = "";

    struct Row {
        const char* label;
        std::optional<std::string> before;
        Operation operation;
        QuotaLANSyncChange outcome;
        std::optional<QuotaLANSyncAckList> after; // none: no file
    };
    // Rows that are ignored write no file. Records are ordered by acceptance time, latest first. A
    // new record goes after existing records with the same time. Records are keyed by token and
    // client id together. The leading number of the list is carried over from the file, and is 1
    // when there is no file.
    const Row rows[] = {
        {"blank token", std::nullopt, [&](auto& store) { return store.recordAck(" \n", request("c"), instant(t10)); },
         ignored, std::nullopt},
        {"blank cursor", std::nullopt, [&](auto& store) { return store.recordAck("tok", request(" \t"), instant(t10)); },
         ignored, std::nullopt},
        {"applied before 1970", std::nullopt,
         [&](auto& store) {
             // An applied-at time before 1970 makes the ack ignored, even with a valid token and
             // cursor.
             return store.recordAck("tok", request("c", "p", "n", instant("1969-12-31T23:59:59Z")), instant(t10));
         },
         ignored, std::nullopt},
        {"applied after 9999", std::nullopt,
         [&](auto& store) {
             // The time given here is one the row's label places after the year 9999, and it is
             // ignored the same way.
             return store.recordAck("tok", request("c", "p", "n", platform::Date::fromTimeIntervalSince1970(253402300800.0)),
                                    instant(t10));
         },
         ignored, std::nullopt},
        {"first ack takes the defaults", std::nullopt,
         [&](auto& store) { return store.recordAck(" tokABCDEFGH12 ", request(" c1 ", " "), instant(t10)); }, applied,
         QuotaLANSyncAckList{1, {record("tokABCDEFGH12", "ios-CDEFGH12", "c1", t10)}}},
        {"short token's whole text", std::nullopt,
         [&](auto& store) { return store.recordAck("abc", request("c1"), instant(t10)); }, applied,
         QuotaLANSyncAckList{1, {record("abc", "ios-abc", "c1", t10)}}},
        {"blank optional texts are absent", std::nullopt,
         [&](auto& store) { return store.recordAck("abc", blankOptionals, instant(t10)); }, applied,
         QuotaLANSyncAckList{1, {record("abc", "ios-abc", "c", t10)}}},
        {"a second ack replaces every field and moves first",
         fileOf({7, {record("other", "x", "c", t10), record("tok", "phone", "c1", "2026-03-04T09:00:00Z")}}),
         [&](auto& store) { return store.recordAck("tok", fullRequest, instant(t11)); }, applied,
         QuotaLANSyncAckList{7, {replaced, record("other", "x", "c", t10)}}},
        {"a defaulted client id matches an explicit one",
         fileOf({1, {record("abc", "ios-abc", "c1", t10)}}),
         [&](auto& store) { return store.recordAck("abc", request("c2", "ios-abc"), instant(t11)); }, applied,
         QuotaLANSyncAckList{1, {record("abc", "ios-abc", "c2", t11, 2)}}},
        {"equal acceptance times keep their order",
         fileOf({1, {record("a", "x", "c", t10), record("b", "x", "c", t10)}}),
         [&](auto& store) { return store.recordAck("c", request("c", "x"), instant(t10)); }, applied,
         QuotaLANSyncAckList{1, {record("a", "x", "c", t10), record("b", "x", "c", t10), record("c", "x", "c", t10)}}},
        {"a second client of the token stands beside the first",
         fileOf({1, {record("tok", "one", "c", t10)}}),
         [&](auto& store) { return store.recordAck("tok", request("c", "two"), instant(t11)); }, applied,
         QuotaLANSyncAckList{1, {record("tok", "two", "c", t11), record("tok", "one", "c", t10)}}},
        {"the count stops at the largest value",
         fileOf({1, {record("tok", "phone", "c", t10, maximum)}}),
         [&](auto& store) { return store.recordAck("tok", request("c", "phone"), instant(t11)); }, applied,
         QuotaLANSyncAckList{1, {record("tok", "phone", "c", t11, maximum)}}},
        {"remove trims and keeps the order of the rest",
         fileOf({3, {record("b", "x", "c", t10), record("tok", "x", "c", t11), record("a", "x", "c", t11)}}),
         [&](auto& store) { return store.removeRecords(" tok "); }, applied,
         QuotaLANSyncAckList{3, {record("b", "x", "c", t10), record("a", "x", "c", t11)}}},
        {"remove is case-sensitive", fileOf({1, {record("tok", "x", "c", t10)}}),
         [&](auto& store) { return store.removeRecords("TOK"); }, applied,
         QuotaLANSyncAckList{1, {record("tok", "x", "c", t10)}}},
        {"remove without a file writes an empty one", std::nullopt,
         [&](auto& store) { return store.removeRecords("tok"); }, applied, QuotaLANSyncAckList{1, {}}},
        {"remove with a blank token", std::nullopt, [&](auto& store) { return store.removeRecords("  "); }, ignored,
         std::nullopt},
    };
    // checkOperation receives each row under its label, so a failure names the row.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        checkOperation(row.before, row.operation, row.outcome, row.after);
    }
}

TEST_F(LANSyncAckStoreTests, RecordsLookupAndDerivedValues) {
    QuotaLANSyncAckList list{1, {record("tok", "a", "c", "2026-03-04T10:00:00Z"), record("other", "b", "c",
                                                                                           "2026-03-04T10:00:00Z"),
                                 record("tok", "c", "c", "2026-03-04T09:00:00Z")}};
    // The lookup trims the asked token but compares case-sensitively, so "Tok" finds nothing.
    EXPECT_EQ(list.recordsFor(" tok\n").size(), 2u);
    EXPECT_EQ(list.recordsFor("Tok").size(), 0u);

    auto ack = record("tok", "phone", "abcdefghijkl", "2026-03-04T10:00:00Z");
    // The id joins the token and the client id with a bar.
    EXPECT_EQ(ack.id(), "tok|phone");
    // The suffix is the cursor's last ten characters: "abcdefghijkl" gives "cdefghijkl".
    EXPECT_EQ(ack.cursorSuffix(), "cdefghijkl");
    EXPECT_EQ(ack.ackAgeSeconds(instant("2026-03-04T10:00:30Z")), 30.0);
    // Age is counted from the acceptance time and does not go below zero: 30 seconds later gives
    // 30, and an hour earlier gives 0.
    EXPECT_EQ(ack.ackAgeSeconds(instant("2026-03-04T09:00:00Z")), 0.0);

    using State = QuotaLANSyncClientSyncState;
    struct Row {
        std::optional<std::string> latest;
        State state;
    };
    // The state is confirmed only when the latest cursor, once trimmed, equals the ack's cursor
    // exactly. An absent, empty, blank or differently cased cursor stays pending.
    const Row rows[] = {{std::nullopt, State::pending}, {"", State::pending},          {"  ", State::pending},
                        {" abcdefghijkl\n", State::confirmed}, {"ABCDEFGHIJKL", State::pending}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.latest.value_or("<none>"));
        EXPECT_EQ(ack.syncState(row.latest), row.state);
    }
}

TEST_F(LANSyncAckStoreTests, UndecodableFileIsSetAsideBeforeTheWrite) {
    // Fractional seconds in a time make the otherwise valid file fail to decode.
    const std::string fractional =
        replacedText(fileOf({1, {record("tok", "x", "c", "2026-03-04T10:00:00Z")}}), "10:00:00Z", "10:00:00.5Z");
    writeFile(fractional);
    // An undecodable file loads as the empty list instead of throwing.
    EXPECT_EQ(store().load(), QuotaLANSyncAckList::empty());
    EXPECT_EQ(store().recordAck("new", request("c", "x"), instant("2026-03-04T11:00:00Z")), QuotaLANSyncChange::applied);
    EXPECT_EQ(store().load(), (QuotaLANSyncAckList{1, {record("new", "x", "c", "2026-03-04T11:00:00Z")}}));
    const auto copies = platform::FileQuarantine::copiesOf(fileURL());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(platform::stringFromData(platform::FileSystem::readFile(copies[0])), fractional);
    // Only one observation is expected, so the two plain loads set nothing aside; only the write
    // did.
    const auto seen = observations();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].action, "store_quarantined");
    EXPECT_EQ(seen[0].caller, "recordAck");
    EXPECT_EQ(seen[0].details.at("store"), "lan_acknowledgements");
}

TEST_F(LANSyncAckStoreTests, FailuresLeaveTheFileAsItWas) {
    const auto before = fileOf({1, {record("tok", "x", "c", "2026-03-04T10:00:00Z")}});
    writeFile(before);
    // An acceptance time whose text would not read back is not written.
    EXPECT_THROW(store().recordAck("tok", request("c2", "x"), platform::Date::fromTimeIntervalSince1970(253402300800.0)),
                 platform::EncodingError);
    EXPECT_EQ(fileText(), before);
    // A read that fails for another reason than a missing file writes nothing.
    fileManager->fail(platform::FileManagerOperation::contents);
    EXPECT_ANY_THROW(store().recordAck("tok", request("c2", "x"), instant("2026-03-04T11:00:00Z")));
    EXPECT_ANY_THROW(store().removeRecords("tok"));
    // Passing false turns the injected failure off again, so the file can be read for the check
    // below.
    fileManager->fail(platform::FileManagerOperation::contents, false);
    EXPECT_EQ(fileText(), before);
    // A failed read does not count as undecodable, so no quarantine copy is made.
    EXPECT_TRUE(platform::FileQuarantine::copiesOf(fileURL()).empty());
}

} // namespace lan_sync_ack_store_tests
