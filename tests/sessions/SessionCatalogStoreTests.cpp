/*
 * Runs the quota session catalog store against a real SQLite file in a temporary home. It covers
 * where the file lives and when it is created, the schema and the migrations and backfills done on
 * first use, and how rows are trimmed, timestamped, compressed and replaced per source. It also
 * covers how pages, folding, counts and summaries read back. Most tests act through the store,
 * then read or tamper with the raw rows through side(), whose connection is separate from the
 * store's: its BEGIN IMMEDIATE locks the store out. The fixture's clock fixes insertion times, so
 * exact timestamps can be compared.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <span>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/compression/LZFSE.h"
#include "sessions/QuotaSessionCatalogStore.h"
#include "support/Fixtures.h"
#include "support/TemporaryHome.h"
#include "tests/persistence/PersistenceTestSupport.h"
#include "tests/sessions/CatalogStoreTestSupport.h"

namespace session_catalog_store_tests {

using namespace brinkvault;
using namespace brinkvault::testsupport;
using platform::Date;
using Kind = QuotaSessionCatalogStoreError::Kind;

namespace FileSystem = platform::FileSystem;

// Insertion time of the first row written while the fixture clock is untouched. Later rows of the
// same batch sit one microsecond apart from it, as the staggering and summary tests check.
constexpr double batchTime = catalogClockStart1970;

using SessionCatalogStoreTest = CatalogStoreFixture;

// MARK: Location and set-up

TEST_F(SessionCatalogStoreTest, EmptyBatchAndInvalidPagesOpenNothing) {
    // An empty batch, a zero-size page and a negative offset all return before the database is
    // opened. So does a source that trims to empty. Afterwards the file must not exist and the
    // shared holder must still have no handle.
    store.upsertBatch({}, "mac-a");
    EXPECT_TRUE(store.loadDescriptors(std::nullopt, 0, 0).empty());
    EXPECT_TRUE(store.loadDescriptors(std::nullopt, 10, -1).empty());
    // Unlike upsert, where a blank source falls back to unknown, a replacement whose source trims
    // to empty does nothing, even with a non-empty incoming set.
    store.replaceDescriptorsForSource(" \n", {descriptorOf("s1", "")});
    EXPECT_FALSE(FileSystem::fileExists(file));
    EXPECT_EQ(store.connectionHolder()->connectionHandleForTesting(), nullptr);
}

TEST_F(SessionCatalogStoreTest, WithoutContainerWritesFailAndReadsFallBack) {
    QuotaSyncConfiguration noGroup = configuration;
    // A group ID with no container behind it; both write errors carry the ID exactly as given.
    noGroup.appGroupID = "../escape";
    const QuotaSessionCatalogStore orphan(noGroup);
    // Without a container, the static location falls back to the temporary directory, yet the
    // store never creates a file there.
    EXPECT_EQ(QuotaSessionCatalogStore::databaseURL(noGroup),
              FileSystem::temporaryDirectory() / "quota-session-catalog.sqlite");
    EXPECT_EQ(errorText([&] { orphan.upsert(descriptorOf("s1", "mac-a"), "mac-a"); }, Kind::missingAppGroupContainer),
              "../escape");
    EXPECT_EQ(errorText([&] { orphan.replaceDescriptorsForSource("mac-a", {}); }, Kind::missingAppGroupContainer),
              "../escape");
    // Reads and the checkpoint absorb the missing container and return empty or zero values
    // instead of throwing.
    EXPECT_TRUE(orphan.loadAllDescriptors(std::nullopt).empty());
    EXPECT_EQ(orphan.totalCount(std::nullopt), 0);
    EXPECT_TRUE(orphan.descriptorCountsBySourceID().empty());
    EXPECT_EQ(orphan.storageSummary(std::nullopt), QuotaSessionCatalogStorageSummary{});
    orphan.walCheckpoint();
    EXPECT_FALSE(FileSystem::fileExists(FileSystem::temporaryDirectory() / "quota-session-catalog.sqlite"));
}

TEST_F(SessionCatalogStoreTest, BaseFolderIsCreatedOnFirstUseAndIgnoredByTheStaticLocation) {
    const auto folder = home.path() / "a" / "b";
    // Both nested folders are missing until the first write creates them under the given base
    // folder.
    const QuotaSessionCatalogStore elsewhere(configuration, folder);
    // The static location takes only the configuration, so it still names the fixture's default
    // file.
    EXPECT_EQ(QuotaSessionCatalogStore::databaseURL(configuration), file);
    elsewhere.upsert(descriptorOf("s1", "mac-a"), "");
    EXPECT_TRUE(FileSystem::fileExists(folder / "quota-session-catalog.sqlite"));
    EXPECT_FALSE(FileSystem::fileExists(file));
}

TEST_F(SessionCatalogStoreTest, SchemaIsTheDocumentedLayout) {
    // The checkpoint makes the store open and set up the file, so the schema exists before side()
    // inspects it.
    store.walCheckpoint();
    auto connection = side();
    const auto objects = column(connection, "SELECT name FROM sqlite_master ORDER BY name");
    EXPECT_EQ(objects, (std::vector<std::string>{"idx_sd_ended", "idx_sd_folded_id", "idx_sd_inserted",
                                                 "idx_sd_provider", "idx_sd_started", "idx_sd_updated",
                                                 "idx_sm_inserted", "idx_sm_session",
                                                 "idx_sm_updated", "session_descriptors", "session_messages",
                                                 "sqlite_autoindex_session_descriptors_1",
                                                 "sqlite_autoindex_session_messages_1",
                                                 "sqlite_autoindex_sync_watermarks_1", "sqlite_sequence",
                                                 "sync_watermarks"}));
    // WAL mode is recorded in the database file itself, so a separate connection reports it too.
    EXPECT_EQ(column(connection, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    // Each column renders as name, type, not-null flag, default (a dash when none) and primary-key
    // position. Source_id at 1 and id at 2 make the key (source_id, id) in that order.
    EXPECT_EQ(column(connection, "SELECT group_concat(name || ' ' || type || ' ' || \"notnull\" || ' ' || "
                                 "coalesce(dflt_value, '-') || ' ' || pk, ', ') FROM pragma_table_info("
                                 "'session_descriptors')"),
              std::vector<std::string>{
                  "id TEXT 1 - 2, source_id TEXT 1 - 1, provider_id TEXT 1 - 0, provider_name TEXT 0 - 0, "
                  "project_path TEXT 0 - 0, title TEXT 0 - 0, started_at REAL 0 - 0, ended_at REAL 0 - 0, "
                  "message_count INTEGER 0 0 0, prompt_count INTEGER 0 0 0, total_tokens INTEGER 0 0 0, "
                  "sync_mode TEXT 1 'lite' 0, inserted_at REAL 1 - 0, updated_at REAL 1 - 0, "
                  "descriptor_data BLOB 1 - 0, descriptor_encoding TEXT 1 'plain' 0"});
}

// A file whose month-read index matched copies by their id and provider columns as
// written gets the index that matches them by the folded id instead.
TEST_F(SessionCatalogStoreTest, TheColumnMatchedSessionIndexIsReplacedOnFirstUse) {
    // The first upsert builds the current schema; the block below then swaps in the older index by
    // hand.
    store.upsert(descriptorOf("s1", "mac-a"), "");
    {
        auto connection = side();
        connection.execute("DROP INDEX idx_sd_folded_id");
        connection.execute("CREATE INDEX idx_sd_session ON session_descriptors(id, provider_id)");
    }
    // A new store value runs set-up again. That drops the hand-made idx_sd_session and recreates
    // idx_sd_folded_id; of the other idx_sd_s prefixes only idx_sd_started remains.
    const QuotaSessionCatalogStore reopened(configuration);
    EXPECT_EQ(ids(reopened.loadAllDescriptors(std::nullopt)), std::vector<std::string>{"s1"});
    auto connection = side();
    EXPECT_EQ(column(connection, "SELECT name FROM sqlite_master WHERE name LIKE 'idx_sd_s%' OR name LIKE "
                                 "'idx_sd_f%' ORDER BY name"),
              (std::vector<std::string>{"idx_sd_folded_id", "idx_sd_started"}));
}

TEST_F(SessionCatalogStoreTest, OldLayoutIsMigratedAndBackfilledOnFirstUse) {
    {
        ensureParentDirectory(file);
        auto connection = side();
        // The fixture script builds the older tables and rows, and its content fixes the expected
        // ids and times below.
        const platform::Data script = readFixture("sessions/catalog-old-layout.sql");
        connection.execute(std::string(script.begin(), script.end()));
    }
    // Read by a store value that has never opened the file.
    const auto loaded = store.loadAllDescriptors("mac-a");
    // Newest first by the backfilled times, so by-updated (…900) comes before by-ended (…500) and
    // by-started (…000).
    EXPECT_EQ(ids(loaded), (std::vector<std::string>{"by-updated", "by-ended", "by-started"}));

    auto connection = side();
    // Each row's inserted_at is backfilled from the time its id names, truncated to whole seconds
    // here by the cast.
    EXPECT_EQ(column(connection, "SELECT id || '=' || CAST(inserted_at AS INTEGER) FROM session_descriptors "
                                 "WHERE id <> 'by-now' ORDER BY id"),
              (std::vector<std::string>{"by-ended=1700000500", "by-started=1700000000", "by-updated=1700000900"}));
    // No usable time: the wall-clock time of the set-up, whole seconds.
    const double backfilledNow = real("SELECT inserted_at FROM session_descriptors WHERE id = 'by-now'");
    // Any current wall-clock time exceeds 1.7e9 seconds since 1970, and the integer round trip
    // shows no fraction was kept.
    EXPECT_GT(backfilledNow, 1.7e9);
    EXPECT_EQ(backfilledNow, double(std::int64_t(backfilledNow)));
    // Migrated rows get plain JSON blobs, so every encoding is plain and the data column holds a
    // blob, not text.
    EXPECT_EQ(column(connection, "SELECT DISTINCT descriptor_encoding FROM session_descriptors"),
              std::vector<std::string>{"plain"});
    EXPECT_EQ(column(connection, "SELECT typeof(descriptor_data) FROM session_descriptors LIMIT 1"),
              std::vector<std::string>{"blob"});
    // Message rows get an updated_at backfilled by the migration, listed in seq order.
    EXPECT_EQ(column(connection, "SELECT CAST(updated_at AS INTEGER) FROM session_messages ORDER BY seq"),
              (std::vector<std::string>{"1700000100", "1700000200", "1700000350"}));
    // The migration adds both indexes and the watermark table, so all three names are present.
    EXPECT_EQ(column(connection, "SELECT count(*) FROM sqlite_master WHERE name IN ('idx_sd_inserted', "
                                 "'idx_sm_updated', 'sync_watermarks')"),
              std::vector<std::string>{"3"});

    // The added encoding column may hold NULL, which reads as plain JSON.
    connection.execute("UPDATE session_descriptors SET descriptor_encoding = NULL WHERE id = 'by-ended'");
    // A page of one at offset one picks the second newest row, so the NULL-encoded row still
    // decodes.
    EXPECT_EQ(ids(store.loadDescriptors("mac-a", 1, 1)), std::vector<std::string>{"by-ended"});
}

TEST_F(SessionCatalogStoreTest, MigrationLeavesRowsThatAlreadyHaveABlob) {
    {
        ensureParentDirectory(file);
        auto connection = side();
        const platform::Data script = readFixture("sessions/catalog-old-layout.sql");
        connection.execute(std::string(script.begin(), script.end()));
        // Adding descriptor_data by hand means the migration finds the column present. The single
        // byte 00 on one row is not a valid descriptor.
        connection.execute("ALTER TABLE session_descriptors ADD COLUMN descriptor_data BLOB;"
                           "UPDATE session_descriptors SET descriptor_data = X'00' WHERE id = 'by-updated'");
    }
    // by-updated keeps its byte, fails to decode and drops out of the read. The other rows
    // received blobs from the backfill.
    EXPECT_EQ(ids(store.loadAllDescriptors(std::nullopt)), (std::vector<std::string>{"by-ended", "by-started"}));
    auto connection = side();
    EXPECT_EQ(column(connection, "SELECT hex(descriptor_data) FROM session_descriptors WHERE id = 'by-updated'"),
              std::vector<std::string>{"00"});
}

TEST_F(SessionCatalogStoreTest, FailedSetUpClosesTheConnectionAndIsRepeated) {
    {
        ensureParentDirectory(file);
        auto connection = side();
        // A view by the table's name: the schema batch keeps it, then cannot index it.
        connection.execute("CREATE VIEW session_descriptors AS SELECT 1 AS id");
    }
    // The error text starts with the failing step, and the holder drops its connection rather than
    // keeping a half-set-up one.
    EXPECT_EQ(errorText([&] { store.upsert(descriptorOf("s1", "mac-a"), ""); }, Kind::sqliteFailure),
              "ensure schema: views may not be indexed");
    EXPECT_EQ(store.connectionHolder()->connectionHandleForTesting(), nullptr);
    // Reads report zero instead of throwing when set-up fails.
    EXPECT_EQ(store.totalCount(std::nullopt), 0);

    // Once the view is gone, the same store value repeats the whole set-up, because a failed
    // attempt is not recorded as done.
    side().execute("DROP VIEW session_descriptors");
    store.upsert(descriptorOf("s1", "mac-a"), "");
    EXPECT_EQ(store.totalCount(std::nullopt), 1);
    EXPECT_TRUE(store.connectionHolder()->didSetupForTesting());
}

TEST_F(SessionCatalogStoreTest, BackfillsRunAtTheFirstUseOfEveryStoreValue) {
    // An end time of 1000 gives the backfill a value to restore later.
    store.upsert(descriptorOf("s1", "mac-a", at1970(1000)), "");
    // Rows as an older program sharing the file writes them.
    side().execute("UPDATE session_descriptors SET inserted_at = 0;"
                   "INSERT INTO session_messages (session_id, source_id, role, inserted_at, updated_at) "
                   "VALUES ('s1', 'mac-a', 'user', 700, 0)");
    // This store value has already set up, so the read runs no backfill and the zeroed inserted_at
    // stays.
    EXPECT_EQ(store.totalCount(std::nullopt), 1);
    EXPECT_EQ(real("SELECT inserted_at FROM session_descriptors"), 0);

    // A fresh store value runs its own set-up on the same file. It restores inserted_at from the
    // end time 1000 and the message's updated_at from its inserted_at 700.
    const QuotaSessionCatalogStore fresh(configuration);
    EXPECT_EQ(fresh.totalCount(std::nullopt), 1);
    EXPECT_EQ(real("SELECT inserted_at FROM session_descriptors"), 1000);
    EXPECT_EQ(real("SELECT updated_at FROM session_messages"), 700);
}

TEST_F(SessionCatalogStoreTest, ColumnInspectionAcceptsOnlyTheCatalogTables) {
    store.walCheckpoint();
    auto connection = side();
    EXPECT_TRUE(QuotaSessionCatalogStore::columnExists(connection, "session_messages", "updated_at"));
    EXPECT_FALSE(QuotaSessionCatalogStore::columnExists(connection, "session_descriptors", "descriptor_json"));
    // A table name outside the catalog's own tables is refused with SQLiteStepFailure.
    EXPECT_THROW(QuotaSessionCatalogStore::columnExists(connection, "sync_watermarks); DROP TABLE x; --", "id"),
                 SQLiteStepFailure);
}

TEST_F(SessionCatalogStoreTest, LinkInPlaceOfTheFileIsNotFollowed) {
    const auto target = home.path() / "elsewhere.sqlite";
    { auto connection = openRaw(target); }
    ensureParentDirectory(file);
    std::filesystem::create_symlink(target, file);
    // The store refuses to open through the symbolic link, and the target ends with no schema
    // objects at all.
    EXPECT_EQ(errorText([&] { store.upsert(descriptorOf("s1", "mac-a"), ""); }, Kind::sqliteFailure),
              "Unable to open catalog database at " + file.string());
    auto connection = openRaw(target);
    EXPECT_EQ(column(connection, "SELECT count(*) FROM sqlite_master"), std::vector<std::string>{"0"});
}

// MARK: Writing rows

TEST_F(SessionCatalogStoreTest, RowsAreTrimmedAndStaggeredByWrittenRowsOnly) {
    // Ids, sources, provider fields and the project path are trimmed, and fields that trim to
    // empty are stored as NULL. The title is kept exactly as written, spaces included.
    QuotaSessionDescriptor first = descriptorOf(" s1 ", "");
    first.provider = {" claude\n", "  "};
    first.projectPath = " \t";
    first.title = "  keep  ";
    // An id that trims to empty is skipped and does not use up a time step.
    QuotaSessionDescriptor blank = descriptorOf("   ", "");
    // The descriptor's own trimmed source wins over the batch argument.
    QuotaSessionDescriptor third = descriptorOf("s3", "  mac-b ");
    third.projectPath = " /src ";
    store.upsertBatch({first, blank, third}, " mac-a ");

    auto connection = side();
    EXPECT_EQ(column(connection, "SELECT id || '|' || source_id || '|' || provider_id || '|' || "
                                 "coalesce(provider_name, 'NULL') || '|' || coalesce(project_path, 'NULL') || '|' || "
                                 "title || '|' || sync_mode || '|' || total_tokens FROM session_descriptors "
                                 "ORDER BY id"),
              (std::vector<std::string>{"s1|mac-a|claude|NULL|NULL|  keep  |lite|100",
                                        "s3|mac-b|claude|Claude|/src|Title|lite|100"}));
    // s3 is the second row actually written, so it sits one microsecond after the batch time
    // rather than two.
    EXPECT_EQ(real("SELECT inserted_at FROM session_descriptors WHERE id = 's1'"), batchTime);
    EXPECT_EQ(real("SELECT inserted_at FROM session_descriptors WHERE id = 's3'"), batchTime + 0.000001);
    // No content time: updated_at falls back to the row's own insertion time.
    EXPECT_EQ(real("SELECT updated_at FROM session_descriptors WHERE id = 's3'"), batchTime + 0.000001);
}

TEST_F(SessionCatalogStoreTest, SourceOfTheRow) {
    struct Case {
        std::string descriptorSource;
        std::string argument;
        std::string stored;
    };
    // The stored source is the descriptor's own source when non-blank, else the trimmed argument,
    // else unknown.
    const std::vector<Case> cases = {
        {"", " mac-a ", "mac-a"},
        {"", " ", "unknown"},
        {" mac-b", "mac-a", "mac-b"},
    };
    for (const Case& testCase : cases) {
        // Ids derived from the expected source keep each case's row apart in the shared table.
        const std::string id = "s-" + testCase.stored;
        store.upsert(descriptorOf(id, testCase.descriptorSource), testCase.argument);
        auto connection = side();
        EXPECT_EQ(column(connection, "SELECT source_id FROM session_descriptors WHERE id = '" + id + "'"),
                  std::vector<std::string>{testCase.stored})
            << "descriptor source '" << testCase.descriptorSource << "', argument '" << testCase.argument << "'";
    }
}

TEST_F(SessionCatalogStoreTest, BlobIsCompressedJSONWithDatesSince2001) {
    // ended_at keeps 1700000000 seconds since 1970. The JSON inside the blob counts from 2001
    // instead: 1700000000 − 978307200 = 721692800.
    QuotaSessionDescriptor tiny = descriptorOf("s1", "mac-a", at1970(1700000000));
    store.upsert(tiny, "");
    auto connection = side();
    auto row = connection.prepare("SELECT descriptor_data, descriptor_encoding, ended_at FROM session_descriptors");
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.columnText(1), "lzfse");
    EXPECT_EQ(row.columnDouble(2), 1700000000.0);
    // The blob decompresses to exactly the encoder's JSON, so nothing else is packed around it.
    const platform::Data json = platform::compression::decompress(row.columnBlob(0));
    EXPECT_EQ(std::string(json.begin(), json.end()), encoded(tiny));
    EXPECT_NE(encoded(tiny).find("\"endedAt\":721692800"), std::string::npos);
}

TEST_F(SessionCatalogStoreTest, NulInsideATitleIsKept) {
    QuotaSessionDescriptor descriptor = descriptorOf("s1", "mac-a");
    // The explicit length of 12 keeps the embedded NUL and the five bytes after it, which a
    // C-string constructor would cut off.
    descriptor.title = std::string("before\0after", 12);
    store.upsert(descriptor, "");
    auto connection = side();
    // Casting to BLOB makes length count bytes instead of stopping at the NUL, so 12 shows the
    // full value was stored.
    EXPECT_EQ(column(connection, "SELECT length(CAST(title AS BLOB)) FROM session_descriptors"),
              std::vector<std::string>{"12"});
    const auto loaded = store.loadDescriptors(std::nullopt, 1, 0);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].title, descriptor.title);
}

TEST_F(SessionCatalogStoreTest, UpdatedAtMovesOnlyWhenTheContentChanges) {
    struct Case {
        const char* name;
        std::optional<Date> transcriptUpdatedAt;
        std::optional<Date> endedAt;
        std::optional<Date> startedAt;
        double expectedAfterTitleChange; // seconds since 1970
    };
    const double later = batchTime + 60;
    // After a content change, updated_at is the first present of transcript update, end and start
    // time. With none of these, it is the clock at the write; for example, the ended case expects
    // 400.
    const std::vector<Case> cases = {
        {"transcript", at1970(500), at1970(400), at1970(300), 500},
        {"ended", std::nullopt, at1970(400), at1970(300), 400},
        {"started", std::nullopt, std::nullopt, at1970(300), 300},
        {"none", std::nullopt, std::nullopt, std::nullopt, later},
    };
    for (const Case& testCase : cases) {
        // Each case restarts the clock, so insertion times are comparable across cases.
        clock.set(at1970(batchTime));
        QuotaSessionDescriptor descriptor = descriptorOf(testCase.name, "mac-a", testCase.endedAt);
        descriptor.startedAt = testCase.startedAt;
        descriptor.transcriptUpdatedAt = testCase.transcriptUpdatedAt;
        store.upsert(descriptor, "");
        const std::string where = std::string(" FROM session_descriptors WHERE id = '") + testCase.name + "'";
        const double insertedAt = real("SELECT inserted_at" + where);
        const double updatedAt = real("SELECT updated_at" + where);
        // With no content time, the first write's updated_at equals its own insertion time.
        if (!testCase.transcriptUpdatedAt && !testCase.endedAt && !testCase.startedAt) {
            EXPECT_EQ(updatedAt, insertedAt) << testCase.name;
        }

        // Writing an identical descriptor a minute later leaves both times as they were.
        clock.set(at1970(later));
        store.upsert(descriptor, "");
        EXPECT_EQ(real("SELECT inserted_at" + where), insertedAt) << testCase.name;
        EXPECT_EQ(real("SELECT updated_at" + where), updatedAt) << testCase.name;

        // A title change counts as a content change. updated_at is recomputed while inserted_at
        // stays; the none case therefore takes the later clock value.
        descriptor.title = "Renamed";
        store.upsert(descriptor, "");
        EXPECT_EQ(real("SELECT inserted_at" + where), insertedAt) << testCase.name;
        EXPECT_EQ(real("SELECT updated_at" + where), testCase.expectedAfterTitleChange) << testCase.name;
    }
}

TEST_F(SessionCatalogStoreTest, UnencodableDescriptorRollsTheBatchBack) {
    QuotaSessionDescriptor broken = descriptorOf("s2", "mac-a");
    // An infinite date cannot be encoded, so the second descriptor fails after the first was
    // written in the same transaction.
    broken.endedAt = Date(std::numeric_limits<double>::infinity());
    EXPECT_EQ(errorText([&] { store.upsertBatch({descriptorOf("s1", "mac-a"), broken}, ""); }, Kind::encodeFailure),
              "Unable to encode session descriptor");
    // No rows remain, so the first descriptor was rolled back together with the failing one.
    EXPECT_EQ(store.totalCount(std::nullopt), 0);
}

TEST_F(SessionCatalogStoreTest, WriterHoldingTheLockMakesTheBatchFail) {
    store.walCheckpoint();
    auto writer = side();
    writer.setBusyTimeout(0);
    // BEGIN IMMEDIATE takes the write lock, so the store's own begin reports the database as
    // locked.
    writer.execute("BEGIN IMMEDIATE");
    EXPECT_EQ(errorText([&] { store.upsertBatch({descriptorOf("s1", "mac-a")}, ""); }, Kind::sqliteFailure),
              "begin upsertBatch: database is locked");
    // After the rollback the same store value writes normally, so the failure left no transaction
    // open.
    writer.execute("ROLLBACK");
    store.upsertBatch({descriptorOf("s1", "mac-a")}, "");
    EXPECT_EQ(store.totalCount(std::nullopt), 1);
}

// MARK: Replacing a source

TEST_F(SessionCatalogStoreTest, ReplacementKeepsExactlyTheIncomingRowsOfTheSource) {
    store.upsertBatch({descriptorOf("old1", "mac-a"), descriptorOf("d1", "mac-a"), descriptorOf("b1", "mac-b")}, "");
    // mac-a rows missing from the incoming set are deleted and the incoming ones are upserted
    // under the trimmed source. The blank id is skipped, and mac-b is untouched.
    store.replaceDescriptorsForSource(" mac-a ", {descriptorOf("d1", ""), descriptorOf(" ", ""),
                                                  descriptorOf("d2", "")});
    auto connection = side();
    EXPECT_EQ(column(connection, "SELECT source_id || '/' || id FROM session_descriptors ORDER BY 1"),
              (std::vector<std::string>{"mac-a/d1", "mac-a/d2", "mac-b/b1"}));
    EXPECT_EQ(column(connection, "SELECT count(*) FROM temp.sqlite_master"), std::vector<std::string>{"0"});

    // An empty incoming set deletes every row of the source, so its key disappears from the
    // counts.
    store.replaceDescriptorsForSource("mac-a", {});
    EXPECT_EQ(store.descriptorCountsBySourceID(), (std::map<std::string, std::int64_t>{{"mac-b", 1}}));
}

TEST_F(SessionCatalogStoreTest, ReplacementFailingPartWayLeavesTheSourceAsItWas) {
    store.upsertBatch({descriptorOf("a1", "mac-a"), descriptorOf("a2", "mac-a")}, "");
    // The trigger aborts any delete, which makes the step that removes rows missing from the
    // incoming set fail.
    side().execute("CREATE TRIGGER refuse BEFORE DELETE ON session_descriptors "
                   "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    QuotaSessionDescriptor changed = descriptorOf("a1", "");
    changed.title = "Changed";
    EXPECT_EQ(errorText([&] { store.replaceDescriptorsForSource("mac-a", {changed, descriptorOf("a3", "")}); },
                        Kind::sqliteFailure),
              "execute deleteDescriptorsMissingFromIncomingSet: refused");
    auto connection = side();
    // Neither the title change nor a3 survived, so the whole replacement was rolled back.
    EXPECT_EQ(column(connection, "SELECT id || ':' || title FROM session_descriptors ORDER BY id"),
              (std::vector<std::string>{"a1:Title", "a2:Title"}));

    // The incoming set is emptied on the failing path too: a later replacement sees only its own ids.
    side().execute("DROP TRIGGER refuse");
    store.replaceDescriptorsForSource("mac-a", {descriptorOf("a2", "")});
    EXPECT_EQ(ids(store.loadDescriptors("mac-a", 10, 0)), std::vector<std::string>{"a2"});
}

// MARK: Reading

TEST_F(SessionCatalogStoreTest, PagesAreNewestFirstAndSkipUnreadableRows) {
    // Rows with an end come newest end first, and the one without an end comes last.
    store.upsertBatch({descriptorOf("old", "mac-a", at1970(100)), descriptorOf("open", "mac-a"),
                       descriptorOf("new", "mac-a", at1970(300)), descriptorOf("mid", "mac-b", at1970(200))},
                      "");
    EXPECT_EQ(ids(store.loadDescriptors(std::nullopt, 10, 0)),
              (std::vector<std::string>{"new", "mid", "old", "open"}));
    // The source is trimmed, and offset 1 skips new, leaving old and open.
    EXPECT_EQ(ids(store.loadDescriptors(" mac-a", 2, 1)), (std::vector<std::string>{"old", "open"}));
    // A source that trims to empty matches no rows rather than all of them.
    EXPECT_TRUE(store.loadDescriptors("  ", 10, 0).empty());

    auto connection = side();
    // mid gets bytes that are not a valid compressed payload, and old claims lzfse over plain
    // bytes, so neither decodes.
    connection.execute("UPDATE session_descriptors SET descriptor_data = X'62767832FFFF' WHERE id = 'mid';"
                       "UPDATE session_descriptors SET descriptor_encoding = 'lzfse', descriptor_data = "
                       "CAST('{}' AS BLOB) WHERE id = 'old'");
    // Undecodable rows are dropped from within the page: a page of 3 over new, mid and old yields
    // only new, and the total still counts all 4.
    EXPECT_EQ(ids(store.loadDescriptors(std::nullopt, 3, 0)), std::vector<std::string>{"new"});
    EXPECT_EQ(store.totalCount(std::nullopt), 4);
}

TEST_F(SessionCatalogStoreTest, AnyOtherEncodingReadsAsJSON) {
    store.upsert(descriptorOf("s1", "mac-a"), "");
    auto connection = side();
    auto update = connection.prepare("UPDATE session_descriptors SET descriptor_data = ?, descriptor_encoding = "
                                     "'something' WHERE id = 's1'");
    // The JSON is stored uncompressed under an unknown encoding tag.
    const std::string json = encoded(descriptorOf("s1", "mac-a"));
    update.bind(1, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
    update.step();
    // Any tag other than lzfse is read as plain JSON, so the row still loads.
    EXPECT_EQ(ids(store.loadDescriptors(std::nullopt, 5, 0)), std::vector<std::string>{"s1"});
}

TEST_F(SessionCatalogStoreTest, ReadAllFoldsTheSameSessionOfTwoSources) {
    // The same id from two sources appears once. The copy with the later end (mac-b, 200) wins and
    // keeps its place ahead of s2 (50).
    QuotaSessionDescriptor fromA = descriptorOf("s1", "mac-a", at1970(100));
    QuotaSessionDescriptor fromB = descriptorOf("s1", "mac-b", at1970(200));
    store.upsertBatch({fromA, fromB, descriptorOf("s2", "mac-a", at1970(50))}, "");
    const auto all = store.loadAllDescriptors(std::nullopt);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].sourceID, "mac-b");
    EXPECT_EQ(all[1].id, "s2");
    // Limiting the read to one source leaves nothing to fold, so both mac-a rows come back.
    EXPECT_EQ(store.loadAllDescriptors("mac-a").size(), 2u);
}

TEST(SessionCatalogDeduplication, LaterOrRicherDescriptorReplacesInPlace) {
    // Dates given directly in seconds; only their order matters here.
    const Date ten = Date(3600 * 10), nine = Date(3600 * 9);
    // Every descriptor shares id 1, so only the provider id separates copies; end, counts and
    // title vary per case.
    const auto make = [](std::string provider, std::optional<Date> ended, std::int64_t messages, std::int64_t tokens,
                         std::string title) {
        QuotaSessionDescriptor descriptor = sessionDescriptor("1", ended);
        descriptor.provider.id = std::move(provider);
        descriptor.messageCount = messages;
        descriptor.tokenUsage = usage(tokens);
        descriptor.title = std::move(title);
        return descriptor;
    };
    struct Case {
        const char* name;
        std::vector<QuotaSessionDescriptor> input;
        std::vector<std::string> expectedTitles;
    };
    // Copies match on id and provider, case-sensitively. A later end wins, then more messages,
    // then more tokens, and a tie keeps the first. The winner takes the first copy's place: in
    // "any date beats none", B replaces A ahead of C.
    const std::vector<Case> cases = {
        {"more messages at the same end", {make("p", ten, 3, 5, "A"), make("p", ten, 4, 5, "B"), make("q", ten, 1, 1, "C")},
         {"B", "C"}},
        {"earlier end loses", {make("p", ten, 3, 5, "A"), make("p", nine, 9, 9, "B"), make("q", ten, 1, 1, "C")},
         {"A", "C"}},
        {"more tokens at the same end", {make("p", ten, 3, 5, "A"), make("p", ten, 2, 6, "B")}, {"B"}},
        {"equal keeps the first", {make("p", ten, 3, 5, "A"), make("p", ten, 3, 5, "B")}, {"A"}},
        {"any date beats none", {make("p", std::nullopt, 9, 9, "A"), make("q", ten, 1, 1, "C"), make("p", nine, 1, 1, "B")},
         {"B", "C"}},
        {"key is case-sensitive", {make("p", ten, 3, 5, "A"), make("P", ten, 3, 5, "B")}, {"A", "B"}},
    };
    for (const Case& testCase : cases) {
        std::vector<std::string> titles;
        for (const auto& descriptor : QuotaSessionCatalogStore::dedupedDescriptors(testCase.input)) {
            titles.push_back(descriptor.title);
        }
        EXPECT_EQ(titles, testCase.expectedTitles) << testCase.name;
    }
}

TEST_F(SessionCatalogStoreTest, FiguresPerSourceAndLatestChange) {
    QuotaSessionDescriptor a1 = descriptorOf("a1", "mac-a", at1970(1000));
    QuotaSessionDescriptor a2 = descriptorOf("a2", "mac-a", at1970(3000));
    QuotaSessionDescriptor b1 = descriptorOf("b1", "mac-b", at1970(2000));
    store.upsertBatch({a1, a2, b1}, "");
    EXPECT_EQ(store.descriptorCountsBySourceID(), (std::map<std::string, std::int64_t>{{"mac-a", 2}, {"mac-b", 1}}));
    // Source arguments are trimmed, and an empty one matches no row rather than all.
    EXPECT_EQ(store.totalCount(" mac-b "), 1);
    EXPECT_EQ(store.totalCount(""), 0);
    // With no transcript time, updated_at comes from the end times, so the latest is a2's 3000
    // overall and b1's 2000 for mac-b.
    EXPECT_EQ(store.latestDescriptorUpdatedAt(std::nullopt), at1970(3000));
    EXPECT_EQ(store.latestDescriptorUpdatedAt("mac-b"), at1970(2000));
    EXPECT_EQ(store.latestDescriptorUpdatedAt("mac-c"), std::nullopt);
}

TEST_F(SessionCatalogStoreTest, EmptyCatalogHasTheAllZeroSummary) {
    const QuotaSessionCatalogStorageSummary summary = store.storageSummary(std::nullopt);
    EXPECT_EQ(summary, QuotaSessionCatalogStorageSummary{});
    // The derived times are absent while every stored time is absent.
    EXPECT_EQ(summary.earliestStoredAt(), std::nullopt);
    EXPECT_EQ(summary.latestStoredAt(), std::nullopt);
    EXPECT_EQ(summary.latestUpdatedAt(), std::nullopt);
    EXPECT_EQ(store.countSessionMessages(std::nullopt), 0);
}

TEST_F(SessionCatalogStoreTest, SummaryAndMessageCensus) {
    store.upsertBatch({descriptorOf("s1", "mac-a", at1970(batchTime + 10)), descriptorOf("s2", "mac-a")}, "");
    // Five messages: two for s1 on mac-a, two for s1 on mac-b, and one for gone on mac-a, which
    // has no descriptor.
    side().execute("INSERT INTO session_messages (session_id, source_id, seq, role, inserted_at, updated_at) VALUES "
                   "('s1', 'mac-a', 0, 'user', 100, 150), ('s1', 'mac-a', 1, 'user', 200, 900),"
                   "('s1', 'mac-b', 0, 'user', 300, 300), ('s1', 'mac-b', 1, 'user', 400, 400),"
                   "('gone', 'mac-a', 0, 'user', 500, 500)");
    EXPECT_EQ(store.countSessionMessages(std::nullopt), 5);
    EXPECT_EQ(store.countSessionMessages(" mac-b"), 2);
    // Sessions count per source and id, giving three distinct pairs. Two are orphaned: (s1, mac-b)
    // and (gone, mac-a) have no matching descriptor.
    EXPECT_EQ(store.countDistinctMessageSessions(), 3);
    EXPECT_EQ(store.countOrphanedMessageSessions(), 2);

    const QuotaSessionCatalogStorageSummary summary = store.storageSummary("mac-a");
    // For mac-a: 2 descriptors and 3 messages, descriptor times from the batch, and message times
    // 100, 500 and 900 taken from the three mac-a rows.
    const QuotaSessionCatalogStorageSummary expected{
        2, 3, at1970(batchTime), at1970(batchTime + 0.000001), at1970(batchTime + 10), at1970(100), at1970(500),
        at1970(900)};
    EXPECT_EQ(summary, expected);
    // The derived times take the extreme across descriptors and messages. Earliest is the
    // message's 100 and latest stored is batchTime plus one microsecond; latest update is
    // batchTime + 10, which outranks the message's 900.
    EXPECT_EQ(summary.earliestStoredAt(), at1970(100));
    EXPECT_EQ(summary.latestStoredAt(), at1970(batchTime + 0.000001));
    EXPECT_EQ(summary.latestUpdatedAt(), at1970(batchTime + 10));
}

TEST_F(SessionCatalogStoreTest, CopiesShareOneConnection) {
    // A copy shares the holder, so the copy's write opens the connection that the original then
    // reports.
    const QuotaSessionCatalogStore copy = store;
    copy.upsert(descriptorOf("s1", "mac-a"), "");
    EXPECT_EQ(copy.connectionHolder(), store.connectionHolder());
    EXPECT_NE(store.connectionHolder()->connectionHandleForTesting(), nullptr);
    // A store built anew from the same configuration gets its own holder but reads the same file.
    const QuotaSessionCatalogStore separate(configuration);
    EXPECT_EQ(separate.totalCount(std::nullopt), 1);
    EXPECT_NE(separate.connectionHolder(), store.connectionHolder());
}

TEST_F(SessionCatalogStoreTest, CopiesAndSeparateStoresWriteFromSeveralThreads) {
    store.walCheckpoint();
    const QuotaSessionCatalogStore separate(configuration);
    std::vector<std::thread> writers;
    for (int thread = 0; thread < 4; ++thread) {
        // Even threads use copies of store and odd ones copies of separate. Writes therefore
        // contend both inside one holder and across two connections.
        const QuotaSessionCatalogStore writer = thread % 2 == 0 ? store : separate;
        // The lambda captures the store by value, so each thread owns its copy while sharing that
        // copy's holder.
        writers.emplace_back([writer, thread] {
            for (int batch = 0; batch < 10; ++batch) {
                writer.upsertBatch({descriptorOf("t" + std::to_string(thread) + "-" + std::to_string(batch), "mac-a")},
                                   "");
                EXPECT_GE(writer.totalCount("mac-a"), 1);
            }
        });
    }
    for (std::thread& writer : writers) writer.join();
    // 4 threads × 10 batches, each with one unique id, give 40 rows.
    EXPECT_EQ(store.loadAllDescriptors("mac-a").size(), 40u);
}

}  // namespace session_catalog_store_tests
