/*
 * Checks the store of progress records keyed by pairing token, each built from a manifest, and the
 * client sync status that joins such a record with a client's acknowledgement. Store rows go
 * through the shared fixture's checkOperation with an optional starting file, an operation, its
 * expected change and an optional expected list. Expected records are made through the same
 * fromManifest path used when recording, so rows compare whole records. The status test then
 * checks the join's state, times and suffixes, and its JSON round trip.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "sync/lan/LANSyncStoreTestSupport.h"
#include "sync/lan/QuotaLANSyncClientSyncStatus.h"
#include "sync/lan/QuotaLANSyncProgressStore.h"
#include "sync/lan/QuotaLANSyncWire.h"

namespace lan_sync_progress_store_tests {
using namespace brinkvault;
using testsupport::instant;

class LANSyncProgressStoreTests : public testsupport::LANSyncStoreTest<QuotaLANSyncProgressStore> {};

// Every field but the cursor is fixed, so records from two calls differ only by cursor.
QuotaLANSyncManifest manifest(std::string cursor) {
    QuotaLANSyncManifest result;
    result.schemaVersion = 1;
    result.generatedAt = instant("2026-03-04T05:06:07Z");
    result.sourceID = "mac-1";
    result.latestCursor = std::move(cursor);
    result.recordTypes = {"BVSnapshotHot"};
    result.recordIndex = {{"BVSnapshotHot:mac-1", "BVSnapshotHot", "mac-1", std::nullopt, std::nullopt, std::nullopt}};
    result.buildInfo = {"Brinkvault", "1.4.2", "87", "prod", "app_store", "com.brinkvault.mac"};
    return result;
}

// Expected records carry the manifest's source, record types, generation time and build summary
// exactly as fromManifest derives them, with the given token, cursor and update time.
QuotaLANSyncProgressRecord progress(std::string token, std::string cursor, const char* updatedAt) {
    return QuotaLANSyncProgressRecord::fromManifest(std::move(token), manifest(std::move(cursor)), instant(updatedAt));
}

// Seeds the starting file with the store-file encoder, so its text is in the form the store loads.
std::string fileOf(const QuotaLANSyncProgressList& list) {
    return QuotaLANSyncStoreFile::encoder().encodeToString(list);
}

TEST_F(LANSyncProgressStoreTests, RecordFromManifest) {
    const auto made = progress("tok", " cursor-0123456789 ", "2026-03-04T10:00:00Z");
    EXPECT_EQ(made.latestCursor, " cursor-0123456789 ");
    EXPECT_EQ(made.manifestGeneratedAt, instant("2026-03-04T05:06:07Z"));
    EXPECT_EQ(made.buildSummary, manifest("c").buildInfo.versionSummary());
    EXPECT_EQ(made.sourceID, "mac-1");
    EXPECT_EQ(made.recordTypes, std::vector<std::string>{"BVSnapshotHot"});
    // The cursor keeps its blanks, and cursorSuffix takes the last ten characters, trailing blank
    // included: " cursor-0123456789 " gives 123456789 followed by a space.
    EXPECT_EQ(made.cursorSuffix(), "123456789 ");
}

TEST_F(LANSyncProgressStoreTests, OperationsOnTheFile) {
    using Operation = std::function<QuotaLANSyncChange(const QuotaLANSyncProgressStore&)>;
    const auto applied = QuotaLANSyncChange::applied;
    const auto ignored = QuotaLANSyncChange::ignored;
    const auto t5 = "2026-03-04T05:00:00Z";
    const auto t10 = "2026-03-04T10:00:00Z";
    const auto t20 = "2026-03-04T20:00:00Z";
    struct Row {
        const char* label;
        std::optional<std::string> before;
        Operation operation;
        QuotaLANSyncChange outcome;
        std::optional<QuotaLANSyncProgressList> after;
    };
    // Rows fix the write rules. A blank token or cursor is ignored, and the token is trimmed while
    // the cursor is kept. After a write the list is sorted newest first, stably, so equal times
    // keep their order and an equal-time newcomer goes last. Only the first record of a token is
    // replaced: A at t20 becomes c3 at t5 and then sorts after the older copy at t10. The list's
    // leading number survives writes. Removing an absent token reports applied without sorting,
    // and with no file leaves an empty list led by 1.
    const Row rows[] = {
        {"blank cursor", std::nullopt,
         [&](auto& store) { return store.recordManifest("tok", manifest(" "), instant(t10)); }, ignored, std::nullopt},
        {"blank token", std::nullopt,
         [&](auto& store) { return store.recordManifest(" \n", manifest("c"), instant(t10)); }, ignored, std::nullopt},
        {"token trimmed, cursor kept with its blanks", std::nullopt,
         [&](auto& store) { return store.recordManifest(" tok\n", manifest(" c "), instant(t10)); }, applied,
         QuotaLANSyncProgressList{1, {progress("tok", " c ", t10)}}},
        {"newest first", fileOf({1, {progress("A", "c", t10)}}),
         [&](auto& store) { return store.recordManifest("B", manifest("c"), instant(t5)); }, applied,
         QuotaLANSyncProgressList{1, {progress("A", "c", t10), progress("B", "c", t5)}}},
        {"a second manifest replaces the record and moves it first",
         fileOf({7, {progress("A", "c", t10), progress("B", "c", t5)}}),
         [&](auto& store) { return store.recordManifest("B", manifest("c2"), instant(t20)); }, applied,
         QuotaLANSyncProgressList{7, {progress("B", "c2", t20), progress("A", "c", t10)}}},
        {"equal times keep their order", fileOf({1, {progress("A", "c", t10), progress("B", "c", t10)}}),
         [&](auto& store) { return store.recordManifest("C", manifest("c"), instant(t10)); }, applied,
         QuotaLANSyncProgressList{1, {progress("A", "c", t10), progress("B", "c", t10), progress("C", "c", t10)}}},
        {"only the first of two records of one token is replaced",
         fileOf({1, {progress("A", "c", t20), progress("A", "old", t10)}}),
         [&](auto& store) { return store.recordManifest("A", manifest("c3"), instant(t5)); }, applied,
         QuotaLANSyncProgressList{1, {progress("A", "old", t10), progress("A", "c3", t5)}}},
        {"remove keeps the rest unsorted", fileOf({2, {progress("A", "c", t5), progress("B", "c", t10)}}),
         [&](auto& store) { return store.removeRecords(" C "); }, applied,
         QuotaLANSyncProgressList{2, {progress("A", "c", t5), progress("B", "c", t10)}}},
        {"remove without a file", std::nullopt, [&](auto& store) { return store.removeRecords("A"); }, applied,
         QuotaLANSyncProgressList{1, {}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        checkOperation(row.before, row.operation, row.outcome, row.after);
    }
    // record() trims its argument, so the padded token finds nothing before the write and A's
    // record after it.
    EXPECT_EQ(store().load().record(" A\t"), std::nullopt);
    ASSERT_EQ(store().recordManifest("A", manifest("c"), instant(t5)), applied);
    EXPECT_EQ(store().load().record(" A\t"), progress("A", "c", t5));
}

// Builds an acknowledgement for a fixed token and client with a count of 3 and all three times
// equal; only the cursor, the time and the source vary.
QuotaLANSyncAckRecord ack(std::string cursor, const char* updatedAt, std::optional<std::string> sourceID) {
    return {"tok",    "phone", "iPhone", std::nullopt, std::move(sourceID), std::move(cursor),
            QuotaLANSyncChangeMode::records, true, instant(updatedAt), instant(updatedAt), instant(updatedAt), 3};
}

TEST_F(LANSyncProgressStoreTests, ClientSyncStatusJoinsProgressAndAcknowledgement) {
    using State = QuotaLANSyncClientSyncState;
    struct Row {
        const char* label;
        std::string latest;
        const char* progressAt;
        std::string ackCursor;
        const char* ackAt;
        std::optional<std::string> ackSource;
        State state;
        const char* updatedAt;
        std::optional<std::string> sourceID;
    };
    // Rows fix the join. The state is confirmed when the trimmed latest cursor equals the ack
    // cursor as it stands, so padding on the latest side matches while a leading blank on the ack
    // side does not. A blank latest stays pending even against an equal ack. updatedAt is the
    // later of the two times, e.g. the ack's 10:05 over the record's 10:00. The ack's source wins
    // over the manifest's mac-1, and latestCursor is reported untrimmed.
    const Row rows[] = {
        {"equal cursors", "c1", "2026-03-04T10:00:00Z", "c1", "2026-03-04T10:05:00Z", std::nullopt, State::confirmed,
         "2026-03-04T10:05:00Z", "mac-1"},
        {"latest with blanks", " c1 ", "2026-03-04T10:00:00Z", "c1", "2026-03-04T10:00:00Z", "mac-2", State::confirmed,
         "2026-03-04T10:00:00Z", "mac-2"},
        {"ack with a leading blank", "c1", "2026-03-04T10:05:00Z", " c1", "2026-03-04T10:00:00Z", std::nullopt,
         State::pending, "2026-03-04T10:05:00Z", "mac-1"},
        {"blank latest", "  ", "2026-03-04T10:00:00Z", "  ", "2026-03-04T10:00:00Z", std::nullopt, State::pending,
         "2026-03-04T10:00:00Z", "mac-1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const auto status =
            QuotaLANSyncClientSyncStatus::joining(progress("tok", row.latest, row.progressAt),
                                                  ack(row.ackCursor, row.ackAt, row.ackSource));
        EXPECT_EQ(status.state, row.state);
        EXPECT_EQ(status.isPending(), row.state != State::confirmed);
        EXPECT_EQ(status.updatedAt, instant(row.updatedAt));
        EXPECT_EQ(status.sourceID, row.sourceID);
        EXPECT_EQ(status.latestCursor, row.latest);
        EXPECT_EQ(status.ackCursor, row.ackCursor);
        EXPECT_EQ(status.ackCount, 3);
        // The id joins pairing token and client ID with a vertical bar.
        EXPECT_EQ(status.id(), "tok|phone");
    }

    auto status = QuotaLANSyncClientSyncStatus::joining(progress("tok", "abcdefghijkl", "2026-03-04T10:00:00Z"),
                                                        ack("xyz", "2026-03-04T10:00:00Z", std::nullopt));
    // Both suffixes keep the last ten characters: twelve letters give cdefghijkl, a three-letter
    // cursor stays whole, and an absent ack cursor gives nullopt.
    EXPECT_EQ(status.latestCursorSuffix(), "cdefghijkl");
    EXPECT_EQ(status.ackCursorSuffix(), "xyz");
    status.ackCursor.reset();
    EXPECT_EQ(status.ackCursorSuffix(), std::nullopt);
    // noAck counts as pending as well.
    status.state = State::noAck;
    EXPECT_TRUE(status.isPending());

    // Absent optionals leave their keys out and read back absent.
    status.mode.reset();
    status.payloadApplied.reset();
    status.acceptedAt.reset();
    status.sourceID.reset();
    status.clientBuildSummary.reset();
    const auto text = QuotaLANSyncWire::encoder().encodeToString(status);
    // Keys come in a fixed order and the state is written by its case name; a state spelled
    // otherwise, Pending here, fails to decode.
    EXPECT_EQ(text, R"({"pairingToken":"tok","clientID":"phone","clientName":"iPhone","latestCursor":"abcdefghijkl",)"
                    R"("ackCount":3,"state":"noAck","updatedAt":"2026-03-04T10:00:00Z"})");
    EXPECT_EQ(QuotaLANSyncWire::decoder().decode<QuotaLANSyncClientSyncStatus>(text), status);
    EXPECT_THROW((void)QuotaLANSyncWire::decoder().decode<QuotaLANSyncClientSyncStatus>(
                     testsupport::replacedText(text, "noAck", "Pending")),
                 platform::DecodingError);
}

} // namespace lan_sync_progress_store_tests
