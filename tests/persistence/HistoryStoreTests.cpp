/*
 * Tests QuotaHistoryStore, which keeps quota snapshots as rows of a SQLite table snapshot_history.
 * Each row is keyed by the snapshot's whole second and trimmed source id, with the time stored as
 * seconds since 1970 and the JSON as a blob whose snapshot_encoding column tells how to read it.
 * The fixture gives each test a temporary home, a clock fixed at 2025-01-31T12:00:00Z and a store,
 * while insertRaw and openRaw reach the database file directly to plant or inspect rows the store
 * API would not write. The tests cover keying, retention and day windows, unreadable rows,
 * upgrading an old table, failures while encoding and a read SQLite breaks off.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "persistence/QuotaHistoryStore.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/compression/LZFSE.h"
#include "support/TemporaryHome.h"
#include "tests/persistence/PersistenceTestSupport.h"

namespace history_store_tests {

using namespace brinkvault;
using namespace brinkvault::testsupport;
using platform::Date;

// Members are built in declaration order, so the store is created after the temporary home and the
// clock exist.
class HistoryStoreTest : public ::testing::Test {
protected:
    TemporaryHome home;
    platform::ScopedManualClock clock{instant("2025-01-31T12:00:00Z")};
    QuotaSyncConfiguration configuration;
    QuotaHistoryStore store{configuration};

    std::filesystem::path file() const { return QuotaHistoryStore::databaseURL(configuration); }

    // Returns the instants in the order loadTimeline gives them.
    std::vector<Date> storedInstants() {
        std::vector<Date> instants;
        for (const auto& entry : store.loadTimeline().snapshots) instants.push_back(entry.generatedAt);
        return instants;
    }

    // Writes a row past the store; a nullopt encoding binds NULL, which COALESCE turns into
    // 'plain', so a real NULL needs a later UPDATE.
    void insertRaw(const std::string& id, double generatedAt1970, const platform::Data& bytes,
                   std::optional<std::string> encoding) {
        auto raw = openRaw(file());
        auto insert = raw.prepare(
            "INSERT INTO snapshot_history (id, source_id, generated_at, snapshot_json, snapshot_encoding) "
            "VALUES (?, '', ?, ?, COALESCE(?, 'plain'))");
        // SQLite parameter indices start at 1.
        insert.bind(1, std::string_view(id)).bind(2, generatedAt1970).bind(3, std::span<const std::uint8_t>(bytes));
        if (encoding) {
            insert.bind(4, std::string_view(*encoding));
        } else {
            insert.bindNull(4);
        }
        insert.step();
    }
};

// A default encoder with ISO 8601 dates: compact and with unsorted keys, the form the blob is
// expected to hold.
platform::Data compactJSON(const QuotaSnapshot& value) {
    platform::JSONEncoder encoder;
    encoder.dateEncodingStrategy = platform::DateCodingStrategy::iso8601;
    return encoder.encode(value);
}

TEST_F(HistoryStoreTest, RowsAreKeyedBySecondAndTrimmedSource) {
    struct Case {
        const char* name;
        std::optional<QuotaSnapshotSource> source;
        std::string id;
        std::string sourceID;
        std::string sourceName;
    };
    const std::vector<Case> cases = {
        {"padded source", snapshotSource(" mac-1 ", " Studio "), "2025-01-31T08:00:05Z_mac-1", "mac-1", "Studio"},
        {"no source", std::nullopt, "2025-01-31T08:00:05Z_unknown", "", "NULL"},
        {"blank source", snapshotSource("  ", " \n"), "2025-01-31T08:00:05Z_unknown", "", "NULL"},
        {"blank id, named", snapshotSource("\t", " Desk "), "2025-01-31T08:00:05Z_unknown", "", "Desk"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        store.clear();
        // Retention -1 skips the trim, as RetentionCountsBackFromTheAppendedSnapshot shows.
        store.append(snapshot(instant("2025-01-31T08:00:05Z", 0.25), entry.source), -1);

        auto raw = openRaw(file());
        auto row = raw.prepare("SELECT id, source_id, source_name, generated_at, snapshot_encoding FROM snapshot_history");
        ASSERT_TRUE(row.step());
        EXPECT_EQ(row.columnText(0), entry.id);
        // The id joins the ISO second and the trimmed source id, or "unknown" when that is blank;
        // source_id is then empty, and source_name is NULL when absent or blank, trimmed
        // otherwise.
        EXPECT_EQ(row.isNull(1) ? "NULL" : row.columnText(1), entry.sourceID);
        EXPECT_EQ(row.isNull(2) ? "NULL" : row.columnText(2), entry.sourceName);
        // Seconds since 1970 with the fraction, not since 2001.
        EXPECT_DOUBLE_EQ(row.columnDouble(3), 1738310405.25);
        EXPECT_EQ(row.columnText(4), "lzfse");
        EXPECT_FALSE(row.step());
    }
}

TEST_F(HistoryStoreTest, SnapshotOfTheSameSecondReplacesTheRowAndReadsBackInWholeSeconds) {
    store.append(snapshot(instant("2025-01-31T08:00:05Z", 0.2), snapshotSource("mac-1")), -1);
    // Same source and same second as the row above, so this append replaces it rather than adding
    // a row.
    const auto timeline = store.append(
        snapshot(instant("2025-01-31T08:00:05Z", 0.3), snapshotSource("mac-1"), {provider("codex", "Codex")}), -1);

    ASSERT_EQ(timeline.snapshots.size(), 1u);
    EXPECT_EQ(timeline.snapshots[0].providers[0].id, "codex");
    // The instant reads back cut to the whole second, while generated_at keeps the 0.3 of the last
    // write.
    EXPECT_EQ(timeline.snapshots[0].generatedAt, instant("2025-01-31T08:00:05Z"));
    auto raw = openRaw(file());
    EXPECT_EQ(column(raw, "SELECT generated_at FROM snapshot_history"), std::vector<std::string>{"1738310405.3"});
}

TEST_F(HistoryStoreTest, BlobHoldsCompactUnsortedJSONCompressed) {
    const QuotaSnapshot written = snapshot(instant("2025-01-31T08:00:05Z", 0.7), snapshotSource("mac-1"));
    store.append(written, -1);

    auto raw = openRaw(file());
    auto row = raw.prepare("SELECT snapshot_json FROM snapshot_history");
    ASSERT_TRUE(row.step());
    const platform::Data json = platform::compression::decompress(row.columnBlob(0));
    EXPECT_EQ(json, compactJSON(written));
    // The 0.7 fraction does not appear in the JSON, and keys follow declaration order, version
    // first.
    EXPECT_EQ(platform::stringFromData(json).rfind(R"({"version":1,"generatedAt":"2025-01-31T08:00:05Z",)", 0), 0u);
}

// The cutoff is the appended snapshot's instant minus the retention days, not now, and applies to
// every source.
TEST_F(HistoryStoreTest, RetentionCountsBackFromTheAppendedSnapshot) {
    const Date base = instant("2025-01-31T08:00:00Z");
    const auto daysFromBase = [&](double days) { return base.addingTimeInterval(days * 86400); };
    struct Case {
        const char* name;
        std::int64_t retentionDays;
        Date appendedAt;
        std::vector<Date> remaining;
    };
    const std::vector<Case> cases = {
        {"zero keeps only what is not older", 0, base, {base, daysFromBase(1)}},
        {"negative skips the trim", -1, base,
         {daysFromBase(-30), daysFromBase(-25), daysFromBase(-1), base, daysFromBase(1)}},
        {"old snapshot with seven days", 7, daysFromBase(-20),
         {daysFromBase(-25), daysFromBase(-20), daysFromBase(-1), daysFromBase(1)}},
        {"a day count beyond any range keeps everything", std::numeric_limits<std::int64_t>::max(), base,
         {daysFromBase(-30), daysFromBase(-25), daysFromBase(-1), base, daysFromBase(1)}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        store.clear();
        QuotaHistoryTimeline existing(1, {});
        for (double days : {-30.0, -25.0, -1.0, 1.0}) {
            // Other sources too: the retention is not per source.
            existing.snapshots.push_back(snapshot(daysFromBase(days), snapshotSource("other-" + std::to_string(days))));
        }
        store.saveTimeline(existing);

        const auto timeline = store.append(snapshot(entry.appendedAt, snapshotSource("mac-1")), entry.retentionDays);
        std::vector<Date> instants;
        for (const auto& kept : timeline.snapshots) instants.push_back(kept.generatedAt);
        EXPECT_EQ(instants, entry.remaining);
    }
}

TEST_F(HistoryStoreTest, DayWindowsCountFromNow) {
    const Date now = platform::Clock::now();
    // Rows lie 3 days and 1 s before now, 1 s before now, at now and 5 s after now.
    QuotaHistoryTimeline rows(1, {snapshot(now.addingTimeInterval(-3 * 86400 - 1), snapshotSource("a")),
                                  snapshot(now.addingTimeInterval(-1), snapshotSource("b")),
                                  snapshot(now, snapshotSource("c")),
                                  snapshot(now.addingTimeInterval(5), snapshotSource("d"))});
    store.saveTimeline(rows);

    struct Case {
        std::int64_t days;
        std::size_t loaded;
    };
    // Each window keeps rows at or after now minus days × 86400: 1 day keeps three rows and 4 days
    // all four; 0 and -3 both keep only now and now + 5 s, so a negative count acts like zero.
    for (const Case& entry : std::vector<Case>{{0, 2}, {-3, 2}, {1, 3}, {4, 4}, {std::numeric_limits<std::int64_t>::max(), 4}}) {
        SCOPED_TRACE(entry.days);
        EXPECT_EQ(store.loadTimeline(entry.days).snapshots.size(), entry.loaded);
    }

    // trimOlderThan measures from now as well.
    store.trimOlderThan(std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(store.loadTimeline().snapshots.size(), 4u);
    // One day drops only the row 3 days old; -2 then cuts at now, like zero, dropping the row 1 s
    // old.
    store.trimOlderThan(1);
    EXPECT_EQ(store.loadTimeline().snapshots.size(), 3u);
    store.trimOlderThan(-2);
    EXPECT_EQ(store.loadTimeline().snapshots.size(), 2u);
}

TEST_F(HistoryStoreTest, RowsAreReadByTheirEncodingAndUnreadableOnesSkipped) {
    store.walCheckpoint();
    const QuotaSnapshot sample = snapshot(instant("2025-01-31T08:00:05Z"), snapshotSource("mac-1"));
    const platform::Data json = compactJSON(sample);
    const platform::Data compressed = platform::compression::compress(json);
    struct Case {
        const char* id;
        platform::Data bytes;
        std::optional<std::string> encoding;
        bool readable;
    };
    // Only the exact value "lzfse" decompresses; any other value, "gzip" and capitalised "LZFSE"
    // included, is read as plain JSON, so compressed bytes under "LZFSE" fail.
    const std::vector<Case> cases = {
        {"plain json", json, "plain", true},
        {"unknown encoding is plain", json, "gzip", true},
        {"lzfse", compressed, "lzfse", true},
        {"capitalised lzfse is taken as plain", compressed, "LZFSE", false},
        {"damaged lzfse", platform::dataFromString("bvx2garbage"), "lzfse", false},
        {"not json", platform::dataFromString("{"), "plain", false},
        {"empty blob", {}, "plain", false},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.id);
        store.clear();
        // 1738310405 is 2025-01-31T08:00:05Z in seconds since 1970.
        insertRaw(entry.id, 1738310405, entry.bytes, entry.encoding);
        EXPECT_EQ(store.loadTimeline().snapshots.size(), entry.readable ? 1u : 0u);
        // Skipped rows are left where they are.
        auto raw = openRaw(file());
        EXPECT_EQ(count(raw, "snapshot_history"), 1);
    }
}

TEST_F(HistoryStoreTest, OldTableGainsTheEncodingColumnAndItsRowsReadAsPlain) {
    std::filesystem::create_directories(file().parent_path());
    const QuotaSnapshot sample = snapshot(instant("2025-01-31T08:00:05Z"), snapshotSource("mac-1"));
    {
        auto raw = openRaw(file());
        // The table as it stood before snapshot_encoding existed.
        raw.execute(R"(CREATE TABLE snapshot_history (
            id TEXT PRIMARY KEY, source_id TEXT NOT NULL DEFAULT '', source_name TEXT,
            generated_at REAL NOT NULL, snapshot_json BLOB NOT NULL))");
        // generated_at 1 is one second after 1970.
        auto insert = raw.prepare("INSERT INTO snapshot_history (id, generated_at, snapshot_json) VALUES ('old', 1, ?)");
        const platform::Data json = compactJSON(sample);
        insert.bind(1, std::span<const std::uint8_t>(json));
        insert.step();
    }

    // Opening the old table adds snapshot_encoding as its last column and gives the existing row
    // 'plain'.
    ASSERT_EQ(store.loadTimeline().snapshots.size(), 1u);
    auto raw = openRaw(file());
    const auto columns = column(raw, "SELECT name FROM pragma_table_info('snapshot_history')");
    EXPECT_EQ(columns.back(), "snapshot_encoding");
    EXPECT_EQ(column(raw, "SELECT snapshot_encoding FROM snapshot_history"), std::vector<std::string>{"plain"});

    // The upgraded column allows NULL; such a row still reads as plain JSON.
    insertRaw("null-encoding", 2, compactJSON(sample), std::nullopt);
    raw.execute("UPDATE snapshot_history SET snapshot_encoding = NULL WHERE id = 'null-encoding'");
    EXPECT_EQ(store.loadTimeline().snapshots.size(), 2u);
}

TEST_F(HistoryStoreTest, ClearReportsHowManyRowsWent) {
    // clear returns the number of rows deleted, 0 on an empty table.
    EXPECT_EQ(store.clear(), 0);
    for (int second = 0; second < 3; ++second) {
        store.append(snapshot(instant("2025-01-31T08:00:00Z").addingTimeInterval(second), snapshotSource("mac-1")), -1);
    }
    EXPECT_EQ(store.clear(), 3);
    EXPECT_TRUE(store.loadTimeline().snapshots.empty());
}

TEST_F(HistoryStoreTest, RemoveSnapshotsMatchesTheStoredSourceExactly) {
    store.append(snapshot(instant("2025-01-31T08:00:00Z"), snapshotSource(" mac-1 ")), -1);
    store.append(snapshot(instant("2025-01-31T08:00:01Z"), std::nullopt), -1);

    // Sources are stored trimmed, so " mac-1 " matches no row and both remain.
    EXPECT_EQ(store.removeSnapshots(" mac-1 ").snapshots.size(), 2u);
    // The sourceless row was stored with source_id "", so an empty string removes exactly it.
    EXPECT_EQ(store.removeSnapshots("").snapshots.size(), 1u);
    EXPECT_TRUE(store.removeSnapshots("mac-1").snapshots.empty());
}

TEST_F(HistoryStoreTest, SaveTimelineWritesInGenerationOrderAndKeepsOtherRows) {
    // Saving an empty timeline still creates the database file.
    store.saveTimeline(QuotaHistoryTimeline::empty());
    EXPECT_TRUE(platform::FileSystem::fileExists(file()));
    EXPECT_TRUE(store.loadTimeline().snapshots.empty());

    store.append(snapshot(instant("2025-01-30T00:00:00Z"), snapshotSource("kept")), -1);
    QuotaHistoryTimeline unsorted(1, {});
    // Same source and second: the later instant must win, whatever the given order.
    unsorted.snapshots = {snapshot(instant("2025-01-31T08:00:05Z", 0.3), snapshotSource("mac-1"), {provider("late", "Late")}),
                          snapshot(instant("2025-01-31T08:00:05Z", 0.2), snapshotSource("mac-1"), {provider("early", "Early")})};
    // saveTimeline adds its rows; the "kept" row from the earlier append is not deleted.
    store.saveTimeline(unsorted);

    const auto timeline = store.loadTimeline();
    ASSERT_EQ(timeline.snapshots.size(), 2u);
    // The 01-30 row sorts first, so index 1 is the merged row, and the later instant won.
    EXPECT_EQ(timeline.snapshots[1].providers[0].id, "late");
}

TEST_F(HistoryStoreTest, EncoderFailureWritesNothingOfThatSnapshot) {
    QuotaSnapshot unencodable = snapshot(instant("2025-01-31T08:00:01Z"), snapshotSource("mac-1"));
    // NaN cannot be encoded as JSON, so encoding this snapshot throws.
    unencodable.providers[0].creditsRemaining = std::numeric_limits<double>::quiet_NaN();

    EXPECT_THROW(store.append(unencodable, -1), platform::EncodingError);
    EXPECT_TRUE(store.loadTimeline().snapshots.empty());

    QuotaHistoryTimeline mixed(1, {snapshot(instant("2025-01-31T08:00:00Z"), snapshotSource("mac-1")), unencodable,
                                   snapshot(instant("2025-01-31T08:00:02Z"), snapshotSource("mac-1"))});
    EXPECT_THROW(store.saveTimeline(mixed), platform::EncodingError);
    // Rows are written in generation order, and the one before the failing snapshot stays; the
    // failing one and the later one are not written.
    EXPECT_EQ(storedInstants(), std::vector<Date>{instant("2025-01-31T08:00:00Z")});
}

TEST_F(HistoryStoreTest, LatestSnapshotIsTheNewest) {
    // Empty history gives nullopt.
    EXPECT_FALSE(store.latestSnapshot().has_value());
    store.append(snapshot(instant("2025-01-31T09:00:00Z"), snapshotSource("b")), -1);
    store.append(snapshot(instant("2025-01-31T08:00:00Z"), snapshotSource("a")), -1);
    // The newest by generatedAt wins, not the last appended.
    EXPECT_EQ(store.latestSnapshot()->generatedAt, instant("2025-01-31T09:00:00Z"));
}

// A read that SQLite breaks off must not pass for the whole history.
TEST_F(HistoryStoreTest, ReadBrokenOffPartWayFailsInsteadOfReturningPart) {
    QuotaHistoryTimeline many(1, {});
    // 200 rows make the read long enough for the progress handler below to fire during it.
    for (int second = 0; second < 200; ++second) {
        many.snapshots.push_back(
            snapshot(instant("2025-01-31T08:00:00Z").addingTimeInterval(second), snapshotSource("mac-1")));
    }
    store.saveTimeline(many);

    sqlite3* handle = store.connectionHolder()->connectionHandleForTesting();
    ASSERT_NE(handle, nullptr);
    int calls = 0;
    // The handler runs every 50 virtual-machine steps and returns non-zero from its 21st call,
    // which makes SQLite stop the statement as interrupted.
    sqlite3_progress_handler(
        handle, 50, [](void* counter) { return ++*static_cast<int*>(counter) > 20 ? 1 : 0; }, &calls);
    try {
        store.loadTimeline();
        FAIL() << "an interrupted read returned as if complete";
    } catch (const QuotaHistoryStoreError& error) {
        EXPECT_EQ(error.kind(), QuotaHistoryStoreError::Kind::sqliteFailure);
        EXPECT_EQ(error.message(), "execute loadTimeline: interrupted");
    }
    // loadTimelineOrEmpty swallows the same failure and returns nothing rather than the rows read
    // so far.
    EXPECT_TRUE(store.loadTimelineOrEmpty().snapshots.empty());
    // With the handler removed, the same store reads all 200 rows again.
    sqlite3_progress_handler(handle, 0, nullptr, nullptr);
    EXPECT_EQ(store.loadTimeline().snapshots.size(), 200u);
}

TEST_F(HistoryStoreTest, LocationFallsBackToApplicationSupport) {
    EXPECT_EQ(file(), *platform::FileSystem::appGroupContainer(configuration.appGroupID) / "quota-history.sqlite");

    QuotaSyncConfiguration noGroup;
    // An empty app group ID moves the database to the application support directory.
    noGroup.appGroupID = "";
    EXPECT_EQ(QuotaHistoryStore::databaseURL(noGroup),
              platform::FileSystem::applicationSupportDirectory() / "quota-history.sqlite");
    QuotaHistoryStore fallback(noGroup);
    fallback.append(snapshot(instant("2025-01-31T08:00:00Z"), std::nullopt), -1);
    EXPECT_TRUE(platform::FileSystem::fileExists(QuotaHistoryStore::databaseURL(noGroup)));
}

TEST(QuotaHistoryTimelineTest, ConstructorSortsStablyAndDecodingKeepsTheStoredOrder) {
    const Date early = instant("2025-01-31T08:00:00Z");
    const Date late = instant("2025-01-31T09:00:00Z");
    // The constructor sorts by generatedAt, keeping the given order among equal instants ("first"
    // before "second").
    const QuotaHistoryTimeline timeline(
        1, {snapshot(late, snapshotSource("x")), snapshot(early, snapshotSource("first")),
            snapshot(early, snapshotSource("second"))});
    ASSERT_EQ(timeline.snapshots.size(), 3u);
    EXPECT_EQ(timeline.snapshots[0].source->sourceID, "first");
    EXPECT_EQ(timeline.snapshots[1].source->sourceID, "second");
    EXPECT_EQ(timeline.snapshots[2].source->sourceID, "x");

    platform::JSONDecoder decoder;
    decoder.dateDecodingStrategy = platform::DateCodingStrategy::iso8601;
    const auto decoded = decoder.decode<QuotaHistoryTimeline>(std::string_view(
        R"({"version":2,"snapshots":[{"version":1,"generatedAt":"2025-01-31T09:00:00Z","providers":[]},)"
        R"({"version":1,"generatedAt":"2025-01-31T08:00:00Z","providers":[]}]})"));
    EXPECT_EQ(decoded.version, 2);
    // Decoding does not sort: the later snapshot stays first, as stored, and a missing version
    // fails.
    EXPECT_EQ(decoded.snapshots[0].generatedAt, late);
    EXPECT_THROW(decoder.decode<QuotaHistoryTimeline>(std::string_view(R"({"snapshots":[]})")), platform::DecodingError);
}

}  // namespace history_store_tests
