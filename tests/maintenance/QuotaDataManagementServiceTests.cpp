/*
 * Tests QuotaDataManagementService, which measures and removes the app's stored state in the app
 * group container and in the bridge database under Application Support. A fixture pins the clock,
 * locale and home. It writes files whose distinct sizes show in each reported total which files
 * were counted, and it seeds the stores' SQLite databases with rows at known offsets from the
 * fixed now. Tests cover report sums and saturation, which files each removal leaves, stopping at
 * the first failing step, trimming by days and WAL checkpoints. They also check that no walk, size
 * count or delete passes through a symbolic link, and a fresh process shows what a later run reads
 * from disk.
 */
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/QuotaSnapshot.h"
#include "core/QuotaSnapshotStoreError.h"
#include "core/QuotaSourceSyncChannel.h"
#include "maintenance/QuotaDataManagementService.h"
#include "maintenance/StateContainerFixture.h"
#include "notify/QuotaNotifyInboxStore.h"
#include "persistence/QuotaHistoryStore.h"
#include "persistence/QuotaSessionTokenLedger.h"
#include "persistence/QuotaSourceSnapshotStore.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Locale.h"
#include "platform/Text.h"
#include "platform/sqlite/SQLite.h"
#include "sessions/QuotaSessionCatalogStore.h"
#include "sessions/QuotaSessionFileRegistry.h"
#include "sessions/QuotaSessionFileRegistryEntry.h"
#include "support/FreshProcess.h"
#include "support/TemporaryHome.h"

namespace brinkvault {
namespace quota_data_management_service_tests {

using namespace maintenance_test_support;
using Report = QuotaDataManagementService::StorageReport;

// 2026-03-10T12:00:00Z
const platform::Date fixedNow = platform::Date::fromTimeIntervalSince1970(1773144000);

class DataManagement : public ::testing::Test {
protected:
    testsupport::TemporaryHome home;
    platform::ScopedLocaleOverride locale{"en_US", "UTC", {"en-US"}};
    // A fixed now, so the trim cutoffs and the seeded row times line up exactly on every run.
    platform::ScopedManualClock clock{fixedNow};
    QuotaSyncConfiguration configuration;
    // Dereferences the optional, so the app group container must resolve; under TemporaryHome it
    // lies inside the test's home.
    fs::path container = *platform::FileSystem::appGroupContainer(configuration.appGroupID);
    fs::path outside = home.path() / "outside";
    // The bridge database lies outside the container, under Application Support, and is reported
    // and cleared on its own.
    fs::path bridge = platform::FileSystem::applicationSupportDirectory() /
                      QuotaDataManagementService::bridgeDatabaseRelativePath;

    // Builds a new service from the current configuration on each call, so tests that change
    // configuration fields see the change.
    QuotaDataManagementService service() const { return QuotaDataManagementService(configuration); }

    // Every measured file at a size that shows where it was counted, beside files that
    // count nowhere: hidden items, links, a FIFO and look-alike names.
    void writeMeasuredContainer() {
        // The sizes are chosen so each store's total shows which companions were counted: 1000 +
        // 100 + 10 = 1110 for the ledger, 2000 + 200 = 2200 for the history, 3000 + 30 = 3030 for
        // the catalog.
        writeSized(container / "quota-token-ledger.sqlite", 1000);
        writeSized(container / "quota-token-ledger.sqlite-wal", 100);
        writeSized(container / "quota-token-ledger.sqlite-shm", 10);
        writeSized(container / "quota-history.sqlite", 2000);
        writeSized(container / "quota-history.sqlite-wal", 200);
        writeSized(container / "quota-session-catalog.sqlite", 3000);
        writeSized(container / "quota-session-catalog.sqlite-shm", 30);
        writeSized(container / "quota-notify-inbox.sqlite", 4000);
        writeSized(container / "quota-preferences.json", 500);
        writeSized(container / "quota-preferences.json-wal", 7); // a plain file has no companions
        // 600 + 60 + 6 = 666 for the bridge database with its -wal and -shm.
        writeSized(bridge, 600);
        writeSized(fs::path(bridge.string() + "-wal"), 60);
        writeSized(fs::path(bridge.string() + "-shm"), 6);

        // One file each, sizes 1, 2, 4, … in the order of the list.
        const std::vector<std::string> sessionFiles = {
            "quota-snapshot.json", "quota-session-catalog.json", "quota-paired-sources.json",
            "quota-lan-sync-status.json", "quota-lan-sync-acks.json", "quota-lan-sync-progress.json",
            "metadata-refresh-state.json", "provider_metadata_catalog.cached.json",
            "model_metadata_catalog.cached.json", "quota-session-import-checkpoints.json",
            "quota-same-account-sync-v2-mirror.json", "quota-same-account-sync-v2-engine-shadow.json",
            "quota-same-account-sync-v2-push-outbox.json", "quota-same-account-sync-v2-notify-outbox.json"};
        // Each file gets its own bit, 2^index. The fourteen sum to 16383, and any total shows
        // exactly which of them were counted.
        for (std::size_t index = 0; index < sessionFiles.size(); ++index) {
            writeSized(container / sessionFiles[index], std::size_t{1} << index);
        }
        // The acknowledgement file (16) is a link to a large file, the refresh state (64) a
        // FIFO: neither holds bytes of ours, and neither is followed or opened.
        writeSized(outside / "large.bin", 50000);
        // Both names were written by the loop above, so they are removed before a link and a FIFO
        // take their places.
        fs::remove(container / "quota-lan-sync-acks.json");
        fs::create_symlink(outside / "large.bin", container / "quota-lan-sync-acks.json");
        fs::remove(container / "metadata-refresh-state.json");
        makeFIFO(container / "metadata-refresh-state.json");

        // 20000 + 2000 + 200 + 30000 = 52200. These databases are counted under session files, not
        // as stores of their own.
        writeSized(container / "quota-source-snapshots.sqlite", 20000);
        writeSized(container / "quota-source-snapshots.sqlite-wal", 2000);
        writeSized(container / "quota-source-snapshots.sqlite-shm", 200);
        writeSized(container / "quota-session-file-registry.sqlite", 30000);

        // Transcripts 700 + 70 and archive 7 give 777. The hidden file, the hidden folder, the
        // empty folder and both links add nothing.
        writeSized(container / "quota-session-transcripts/a/b/deep.txt", 700);
        writeSized(container / "quota-session-transcripts/top.txt", 70);
        writeSized(container / "quota-session-transcripts/.hidden", 99999);
        writeSized(container / "quota-session-transcripts/.cache/inner.txt", 88888);
        fs::create_directories(container / "quota-session-transcripts/empty");
        fs::create_symlink(outside / "large.bin", container / "quota-session-transcripts/link-to-file");
        writeSized(outside / "folder/file.bin", 77777);
        fs::create_directory_symlink(outside / "folder", container / "quota-session-transcripts/link-to-folder");
        writeSized(container / "quota-session-archive/x/y.bin", 7);

        // Notification state is matched by prefix: 900 + 90 = 990. The "x"-prefixed look-alike
        // does not match.
        writeSized(container / "quota-notify-delivery-state-1", 900);
        writeSized(container / "quota-notify-cloud-event-cursor-abc", 90);
        writeSized(container / "xquota-notify-delivery-state-1", 55555);

        // Present, but counted nowhere.
        writeSized(container / "quota-same-account-sync-v2-notify-backfill.json", 11111);
        writeSized(container / "quota-notify-archive.json", 22222);
        writeSized(container / "quota-source-snapshots.json", 33333);
        writeSized(container / "quota-history.json", 44444);
        writeSized(container / "quota-notify-inbox.json", 1234);
    }

    // The stores' own databases with rows at known times, and the state files around them.
    void seedDatabases() {
        (void)QuotaHistoryStore(configuration).clear();
        // Opening the stores creates their databases and tables, so the raw INSERTs below find
        // their schemas.
        QuotaSessionCatalogStore(configuration).clearAll();
        QuotaSessionTokenLedger(configuration).clear();
        (void)QuotaNotifyInboxStore(configuration).clear();
        (void)QuotaSourceSnapshotStore(configuration).load();
        // Empties the registry, which also leaves its database file present.
        QuotaSessionFileRegistry(configuration).removeAll();
        const double now = fixedNow.timeIntervalSince1970();
        int row = 0;
        // Ten days back, one hour back and one hour ahead of the fixed now. Every trim case below
        // is measured against these three rows.
        for (const double offset : {-10 * 86400.0, -3600.0, 3600.0}) {
            const std::string at = platform::cFormat("%f", now + offset); // a point in SQL whatever the locale
            // Quoted SQL literals 'r1', 'r2' and 'r3', one per offset.
            const std::string id = "'r" + std::to_string(++row) + "'";
            execute(container / "quota-history.sqlite",
                    "INSERT INTO snapshot_history (id, generated_at, snapshot_json) VALUES (" + id + ", " + at +
                        ", x'00')");
            execute(container / "quota-session-catalog.sqlite",
                    "INSERT INTO session_descriptors (id, source_id, provider_id, ended_at, inserted_at, "
                    "updated_at, descriptor_data) VALUES (" + id + ", 'mac', 'codex', " + at + ", 0, 0, x'00')");
            execute(container / "quota-session-catalog.sqlite",
                    "INSERT INTO session_messages (session_id, source_id, seq, role, timestamp, inserted_at, "
                    "updated_at) VALUES ('s', 'mac', " + std::to_string(row) + ", 'user', " + at + ", 0, 0)");
            execute(container / "quota-notify-inbox.sqlite",
                    "INSERT INTO notify_inbox (envelope_id, thread_id, created_at, archived_at, origin) VALUES (" +
                        id + ", 't', " + at + ", " + at + ", 'local')");
            // Row 2 (one hour back) belongs to source B, and the other two belong to source A.
            execute(container / "quota-source-snapshots.sqlite",
                    "INSERT INTO source_snapshots (id, source_id, source_name, channel, received_at, snapshot_data) "
                    "VALUES (" + id + ", " + (row == 2 ? "'B'" : "'A'") + ", 'Mac', 'iCloud', " + at + ", x'00')");
        }
        // Ledger day keys: one well before the fixed now's day, the day before, that day itself
        // and the day after.
        for (const char* day : {"2026-02-28", "2026-03-09", "2026-03-10", "2026-03-11"}) {
            execute(container / "quota-token-ledger.sqlite",
                    std::string("INSERT INTO provider_token_snapshot (id, source_id, provider_id, day_key, "
                                "recorded_at) VALUES ('") + day + "', 'mac', 'codex', '" + day + "', 0)");
        }
    }

    struct RowCounts {
        std::int64_t history, descriptors, messages, ledger, inbox, sourceSnapshots;
        // A defaulted == lets a whole set of counts be compared in one expectation.
        bool operator==(const RowCounts&) const = default;
    };
    RowCounts rowCounts() const {
        return {rowCount(container / "quota-history.sqlite", "snapshot_history"),
                rowCount(container / "quota-session-catalog.sqlite", "session_descriptors"),
                rowCount(container / "quota-session-catalog.sqlite", "session_messages"),
                rowCount(container / "quota-token-ledger.sqlite", "provider_token_snapshot"),
                rowCount(container / "quota-notify-inbox.sqlite", "notify_inbox"),
                rowCount(container / "quota-source-snapshots.sqlite", "source_snapshots")};
    }

    // The container's items, with the live databases' own "-wal"/"-shm" left out: whether
    // SQLite keeps them between connections is its business.
    std::set<std::string> remaining() const {
        std::set<std::string> names;
        for (const auto& name : listing(container)) {
            // A -wal/-shm is left out only when the name it extends exists and ends in .sqlite.
            // The -wal beside the preferences JSON, and logs whose database was removed, stay
            // listed.
            if (name.ends_with("-wal") || name.ends_with("-shm")) {
                const auto database = name.substr(0, name.size() - 4);
                if (fs::exists(container / database) && database.ends_with(".sqlite")) continue;
            }
            names.insert(name);
        }
        return names;
    }
};

TEST_F(DataManagement, StorageReportCountsEachListedFileOnceAndNothingElse) {
    writeMeasuredContainer();
    // Sum of every category: 1110 + 2200 + 3030 + 4000 + 500 + 70270 + 666 = 81776.
    const Report report = service().storageReport();
    EXPECT_EQ(report.tokenLedgerBytes, 1110);
    EXPECT_EQ(report.historyStoreBytes, 2200);
    EXPECT_EQ(report.catalogStoreBytes, 3030);
    // The inbox has neither -wal nor -shm on disk, so it reports its main file alone.
    EXPECT_EQ(report.inboxStoreBytes, 4000);
    EXPECT_EQ(report.preferencesBytes, 500);
    // 16383 less the link (16) and the FIFO (64); 22200 + 30000; 700 + 70 + 7; 900 + 90.
    EXPECT_EQ(report.sessionFilesBytes, 16303 + 52200 + 777 + 990);
    EXPECT_EQ(report.bridgeStoreBytes, 666);
    EXPECT_EQ(report.totalBytes, 1110 + 2200 + 3030 + 4000 + 500 + 70270 + 666);
}

TEST_F(DataManagement, EmptyContainerAndMissingContainerReport) {
    // Without any files, every category and the total are zero.
    EXPECT_EQ(service().storageReport(), QuotaDataManagementService::zeroReport);

    writeMeasuredContainer();
    auto manager = std::make_shared<platform::FailingFileManager>();
    // The manager now reports that no container exists, although the files written above remain on
    // disk.
    manager->setHasNoContainer();
    const QuotaDataManagementService withoutContainer(configuration, manager);
    const Report report = withoutContainer.storageReport();
    EXPECT_EQ(report, Report(0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(report.totalBytes, 0);

    const auto before = listing(container);
    // Of these operations, only removeStoreFiles reports the missing container, with the app group
    // ID as its value; the other four return quietly.
    try {
        withoutContainer.removeStoreFiles();
        ADD_FAILURE() << "removed without a container";
    } catch (const QuotaSnapshotStoreError& error) {
        EXPECT_EQ(error.kind(), QuotaSnapshotStoreError::Kind::missingAppGroupContainer);
        EXPECT_EQ(error.value(), configuration.appGroupID);
    }
    withoutContainer.walCheckpointAll();
    withoutContainer.cleanupLegacyFiles();
    withoutContainer.clearPreferences();
    // None of the operations touched the real container.
    EXPECT_EQ(listing(container), before);
}

TEST_F(DataManagement, ReportTotalsSaturateAndUnreadableSizesCountZero) {
    constexpr auto maximum = std::numeric_limits<std::int64_t>::max();
    // The total stops at the signed 64-bit maximum instead of wrapping to a negative number.
    EXPECT_EQ(Report(maximum, 1, 0, 0, 0, 0, 0).totalBytes, maximum);
    EXPECT_EQ(Report(1, 2, 3, 4, 5, 6, 7).totalBytes, 28);

    writeMeasuredContainer();
    auto manager = std::make_shared<platform::FailingFileManager>();
    // With every size lookup failing, each file counts zero, so the whole report equals the zero
    // report.
    manager->fail(platform::FileManagerOperation::attributesOfItem);
    EXPECT_EQ(QuotaDataManagementService(configuration, manager).storageReport(), QuotaDataManagementService::zeroReport);
}

TEST_F(DataManagement, RemoveStoreFilesLeavesOnlyWhatIsNotState) {
    writeMeasuredContainer();
    writeSized(container / "quota-session-file-registry.sqlite-journal", 3);
    writeSized(container / "quota-paired-sources.json.corrupt-20260301T000000Z", 3);
    // Remaining afterwards: the four store databases with their logs, three legacy JSON files, the
    // -wal beside the preferences file and the "x" look-alike. Everything else goes: the
    // preferences file, the session JSON files, the registry and source-snapshot databases with
    // their -journal, the set-aside copy, the link, the FIFO, both session folders and the
    // notification files.
    service().removeStoreFiles();
    EXPECT_EQ(listing(container),
              (std::set<std::string>{"quota-history.json", "quota-history.sqlite", "quota-history.sqlite-wal",
                                     "quota-notify-inbox.json", "quota-notify-inbox.sqlite",
                                     "quota-preferences.json-wal", "quota-session-catalog.sqlite",
                                     "quota-session-catalog.sqlite-shm", "quota-source-snapshots.json",
                                     "quota-token-ledger.sqlite", "quota-token-ledger.sqlite-shm",
                                     "quota-token-ledger.sqlite-wal", "xquota-notify-delivery-state-1"}));
    // A link goes, never what it points at.
    EXPECT_EQ(fs::file_size(outside / "large.bin"), 50000u);
    EXPECT_EQ(listing(outside / "folder"), std::set<std::string>{"file.bin"});
}

TEST_F(DataManagement, ARemovalOrALookThatFailsEndsRemoveStoreFilesWithItsError) {
    const struct {
        const char* name;
        platform::FileManagerOperation failing;
        const char* kept;
    } cases[] = {
        {"removal", platform::FileManagerOperation::removeItem, "quota-snapshot.json"},
        // Taken for "nothing there", the look would leave a copy that may hold a token.
        {"look at a set-aside copy", platform::FileManagerOperation::attributesOfItem,
         "quota-paired-sources.json.corrupt-20260301T000000Z"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Starting each case clean matters because writeMeasuredContainer's create_symlink throws
        // if the link already exists.
        fs::remove_all(container);
        fs::remove_all(outside);
        writeMeasuredContainer();
        writeSized(container / "quota-paired-sources.json.corrupt-20260301T000000Z", 3);
        auto manager = std::make_shared<platform::FailingFileManager>();
        manager->fail(testCase.failing);
        // The failing operation's FileError propagates unchanged, and the file it was working on
        // stays.
        EXPECT_THROW(QuotaDataManagementService(configuration, manager).removeStoreFiles(), platform::FileError);
        EXPECT_TRUE(fs::exists(container / testCase.kept));
    }
}

TEST_F(DataManagement, ClearAllEmptiesTheStoresAndRemovesEveryStateFile) {
    writeMeasuredContainer();
    // The sized placeholder files are not databases, so they are removed and seedDatabases lets
    // the stores create real ones.
    for (const auto& name : {"quota-token-ledger.sqlite", "quota-history.sqlite", "quota-session-catalog.sqlite",
                             "quota-notify-inbox.sqlite", "quota-source-snapshots.sqlite",
                             "quota-session-file-registry.sqlite"}) {
        for (const std::string suffix : {"", "-wal", "-shm"}) fs::remove(container / (name + suffix));
    }
    seedDatabases();
    // A set-aside copy of the preferences file and a file no operation knows about.
    writeSized(container / "quota-preferences.json.corrupt-20260301T000000Z", 3);
    writeSized(container / "unrelated.txt", 3);

    service().clearAll();
    for (const auto& [database, table] : std::vector<std::pair<std::string, std::string>>{
             {"quota-history.sqlite", "snapshot_history"},
             {"quota-session-catalog.sqlite", "session_descriptors"},
             {"quota-session-catalog.sqlite", "session_messages"},
             {"quota-token-ledger.sqlite", "provider_token_snapshot"},
             {"quota-notify-inbox.sqlite", "notify_inbox"}}) {
        // The store databases stay in place, emptied row by row.
        EXPECT_EQ(rowCount(container / database, table), 0) << table;
    }
    // The source-snapshot and registry databases are gone by name; the remaining databases are
    // kept but empty.
    EXPECT_EQ(remaining(), (std::set<std::string>{"quota-history.sqlite", "quota-notify-inbox.sqlite",
                                                  "quota-preferences.json-wal", "quota-session-catalog.sqlite",
                                                  // only clearPreferences() takes the legacy list
                                                  "quota-source-snapshots.json",
                                                  "quota-token-ledger.sqlite", "unrelated.txt",
                                                  "xquota-notify-delivery-state-1"}));
    // clearAll also removes the bridge database outside the container.
    EXPECT_FALSE(fs::exists(bridge));
    EXPECT_EQ(service().storageReport().sessionFilesBytes, 0);
}

// In another process, as a later run of an app would: the source ids of the source
// snapshot database, then the paths of the session file registry, each joined by spaces.
int printRemovedStoresAtTheirPaths(const std::vector<std::string>&) {
    // A default configuration, as a later run of the app would build it.
    const QuotaSyncConfiguration configuration;
    std::string sources;
    for (const auto& record : QuotaSourceSnapshotStore(configuration).load().entries) {
        // A record without a source ID prints as "none".
        sources += (sources.empty() ? "" : " ") + record.sourceID.value_or("none");
    }
    std::string paths;
    for (const auto& entry : QuotaSessionFileRegistry(configuration).list(std::nullopt, std::nullopt, std::nullopt)) {
        paths += (paths.empty() ? "" : " ") + entry.path;
    }
    // Two lines: the source IDs first, then the registry paths.
    std::cout << sources << "\n" << paths << std::endl;
    return 0;
}
// Registered under this name so that FreshProcess can start it in a child process.
const testsupport::FreshProcessRole removedStoresAtTheirPaths("DataManagement.removedStoresAtTheirPaths",
                                                              printRemovedStoresAtTheirPaths);

// The two databases clearAll() removes by name, kept open by store objects of this
// process across it: their next writes reach the files made again at the paths.
TEST_F(DataManagement, StoresKeptAcrossClearAllStoreTheirNextWritesAtTheirPaths) {
    // Both stores are opened before clearAll and kept alive across it.
    const QuotaSourceSnapshotStore snapshots(configuration);
    const QuotaSessionFileRegistry registry(configuration);
    // Each write stores a snapshot whose source ID is the given name, and a registry entry whose
    // path contains that name.
    const auto write = [&](const std::string& name) {
        snapshots.upsert(QuotaSnapshot(1, fixedNow, QuotaSnapshotSource{name, "Studio", "studio", "macOS 14.5"}, {}),
                         std::nullopt, QuotaSourceSyncChannel::kvs);
        QuotaSessionFileRegistryEntry entry;
        entry.path = "/sessions/" + name + ".jsonl";
        entry.sourceID = "mac-1";
        entry.providerID = "codex";
        entry.updatedAt = fixedNow;
        registry.upsert(entry);
    };
    write("w1");
    service().clearAll();
    write("w2");

    // The child process reads only what the files at the paths hold. Seeing w2 alone means w1 left
    // with the old files and w2 reached the new ones.
    testsupport::FreshProcess reader(removedStoresAtTheirPaths, {}, 60);
    EXPECT_EQ(reader.readLine(), "w2");
    EXPECT_EQ(reader.readLine(), "/sessions/w2.jsonl");
    EXPECT_EQ(reader.wait(), 0);
}

TEST_F(DataManagement, ClearAllStopsAtTheFirstFailingStore) {
    seedDatabases();
    writeSized(container / "quota-snapshot.json", 1);
    // The trigger aborts any delete from session_descriptors, so the catalog step fails.
    execute(container / "quota-session-catalog.sqlite",
            "CREATE TRIGGER keep BEFORE DELETE ON session_descriptors BEGIN SELECT RAISE(ABORT, 'kept'); END");
    // Error is the shared base type, so any failing step satisfies the check.
    EXPECT_THROW(service().clearAll(), Error);
    const RowCounts counts = rowCounts();
    EXPECT_EQ(counts.history, 0);     // step 1 ran
    // The catalog's delete rolls back as a unit, keeping all three seeded descriptors.
    EXPECT_EQ(counts.descriptors, 3); // step 2 rolled back
    EXPECT_EQ(counts.ledger, 4);      // later steps never ran
    // File removal comes after the database steps, so it never runs.
    EXPECT_TRUE(fs::exists(container / "quota-snapshot.json"));
}

TEST_F(DataManagement, AFailingLedgerLeavesTheHistory) {
    seedDatabases();
    execute(container / "quota-token-ledger.sqlite",
            "CREATE TRIGGER keep BEFORE DELETE ON provider_token_snapshot BEGIN SELECT RAISE(ABORT, 'kept'); END");
    // The history is left untouched when the ledger step fails.
    EXPECT_THROW(service().clearTrends(), Error);
    EXPECT_EQ(rowCounts().history, 3);

    execute(container / "quota-token-ledger.sqlite", "DROP TRIGGER keep");
    // With the trigger gone, the same call empties both tables.
    service().clearTrends();
    EXPECT_EQ(rowCounts().history, 0);
    EXPECT_EQ(rowCounts().ledger, 0);
}

TEST_F(DataManagement, ClearSessionsRemovesSessionStateOnly) {
    writeMeasuredContainer();
    // The placeholders are removed so that the catalog store creates a real database, into which a
    // message row is inserted.
    fs::remove(container / "quota-session-catalog.sqlite");
    fs::remove(container / "quota-session-catalog.sqlite-shm");
    fs::remove(container / "quota-session-file-registry.sqlite");
    QuotaSessionCatalogStore(configuration).clearAll();
    execute(container / "quota-session-catalog.sqlite",
            "INSERT INTO session_messages (session_id, source_id, role, inserted_at, updated_at) "
            "VALUES ('s', 'mac', 'user', 0, 0)");
    const auto before = remaining();

    service().clearSessions();
    EXPECT_EQ(rowCount(container / "quota-session-catalog.sqlite", "session_messages"), 0);
    std::set<std::string> expected;
    for (const auto& name : before) {
        // Only these names count as session state; every other item present before must remain.
        const bool sessionState = name == "quota-session-catalog.json" ||
                                  name == "quota-session-import-checkpoints.json" ||
                                  name.starts_with("quota-session-transcripts") ||
                                  name.starts_with("quota-session-archive");
        if (!sessionState) expected.insert(name);
    }
    expected.insert("quota-session-file-registry.sqlite"); // emptied, not removed
    EXPECT_EQ(remaining(), expected);
    // Preferences and paired sources are not session state, so clearSessions keeps them.
    EXPECT_TRUE(fs::exists(container / "quota-preferences.json"));
    EXPECT_TRUE(fs::exists(container / "quota-paired-sources.json"));
}

TEST_F(DataManagement, ClearNotificationsRemovesPrefixedFilesAndTheArchive) {
    writeMeasuredContainer();
    // The placeholder inbox is removed so that the inbox store can create a real, empty database.
    fs::remove(container / "quota-notify-inbox.sqlite");
    const auto before = remaining();
    service().clearNotifications();
    std::set<std::string> expected;
    for (const auto& name : before) {
        // Names starting with either prefix go, as does the archive file. Matching is at the start
        // of the name, so the "x" look-alike stays.
        if (!name.starts_with("quota-notify-delivery-state-") && !name.starts_with("quota-notify-cloud-event-cursor-") &&
            name != "quota-notify-archive.json") {
            expected.insert(name);
        }
    }
    expected.insert("quota-notify-inbox.sqlite"); // made by the inbox, empty
    EXPECT_EQ(remaining(), expected);
    EXPECT_TRUE(fs::exists(container / "xquota-notify-delivery-state-1"));
}

TEST_F(DataManagement, ClearBridgeTakesTheDatabaseWithItsLogs) {
    writeMeasuredContainer();
    // A -journal beside the bridge database goes too, along with its -wal and -shm.
    writeSized(fs::path(bridge.string() + "-journal"), 5);
    service().clearBridge();
    EXPECT_EQ(service().storageReport().bridgeStoreBytes, 0);
    // Nothing is left in the bridge folder, though the folder itself remains.
    EXPECT_TRUE(listing(bridge.parent_path()).empty());
    // Clearing again finds nothing to remove and still succeeds.
    service().clearBridge(); // nothing left is no error
}

TEST_F(DataManagement, ClearPreferencesAndLegacyCleanupIgnoreMissingFiles) {
    // On an empty container both calls find nothing and raise no error.
    service().clearPreferences();
    service().cleanupLegacyFiles();

    writeMeasuredContainer();
    service().clearPreferences();
    // clearPreferences also takes the legacy source-snapshot JSON.
    EXPECT_FALSE(fs::exists(container / "quota-preferences.json"));
    EXPECT_FALSE(fs::exists(container / "quota-source-snapshots.json"));
    service().cleanupLegacyFiles();
    for (const auto& name : {"quota-history.json", "quota-notify-inbox.json", "quota-session-catalog.json",
                             "quota-notify-archive.json"}) {
        EXPECT_FALSE(fs::exists(container / name)) << name;
    }
}

TEST_F(DataManagement, TrimCountsWholeDaysBackAndANegativeCountAsZero) {
    // Each case gives a day count and the rows expected to remain, in RowCounts order.
    struct Case {
        std::int64_t days;
        RowCounts left;
    };
    // Rows at −10 days, −1 hour and +1 hour; ledger days 02-28, 03-09, 03-10, 03-11;
    // source A at −10 days and +1 hour, source B at −1 hour (kept as B's newest).
    const std::vector<Case> cases = {
        {36500, {3, 3, 3, 4, 3, 3}},
        {3, {2, 2, 2, 3, 2, 2}},
        {0, {1, 1, 1, 2, 1, 2}},
        {-5, {1, 1, 1, 2, 1, 2}},
    };
    // Example: with 3 days the cutoff is now − 259200 seconds. The row ten days back (−864000) is
    // removed, and the row one hour back stays. With 0 the cutoff is now itself, and that row goes
    // too. The ledger keeps the day keys of today and later, and source B keeps its only, newest
    // row. A negative count acts as 0.
    for (const Case& testCase : cases) {
        // Each case starts from an empty container and freshly seeded rows.
        for (const auto& name : listing(container)) fs::remove_all(container / name);
        seedDatabases();
        service().trimOlderThan(testCase.days);
        EXPECT_EQ(rowCounts(), testCase.left) << testCase.days;
    }
    // The seconds of the largest day count stop at the 64-bit maximum instead of wrapping
    // into a cutoff in the future.
    for (const auto& name : listing(container)) fs::remove_all(container / name);
    seedDatabases();
    service().trimOlderThan(std::numeric_limits<std::int64_t>::max());
    const RowCounts left = rowCounts();
    // Every timed table keeps all three rows.
    EXPECT_EQ(left.history, 3);
    EXPECT_EQ(left.messages, 3);
    EXPECT_EQ(left.inbox, 3);
    EXPECT_EQ(left.sourceSnapshots, 3);
}

TEST_F(DataManagement, AFailedTrimStepStopsBeforeTheCheckpoint) {
    seedDatabases();
    writeSized(container / "quota-notify-archive.json", 1);
    // The trigger makes the message trim fail, after the history has already been trimmed.
    execute(container / "quota-session-catalog.sqlite",
            "CREATE TRIGGER keep BEFORE DELETE ON session_messages BEGIN SELECT RAISE(ABORT, 'kept'); END");
    EXPECT_THROW(service().trimOlderThan(0), Error);
    EXPECT_EQ(rowCounts().history, 1);
    // The ledger step comes later and never ran, and the archive file that a later step would
    // remove is still there.
    EXPECT_EQ(rowCounts().ledger, 4); // later steps never ran
    EXPECT_TRUE(fs::exists(container / "quota-notify-archive.json"));
}

TEST_F(DataManagement, CheckpointEmptiesARealLogAndCreatesNothing) {
    (void)QuotaHistoryStore(configuration).clear();
    const fs::path history = container / "quota-history.sqlite";
    const fs::path log = history.string() + "-wal";
    // A side connection keeps the database open, so its log stays behind with rows in it.
    auto side = platform::sqlite::Connection::open(history);
    // Turning off automatic checkpoints keeps all twenty inserts in the log.
    side.execute("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0");
    for (int row = 0; row < 20; ++row) {
        side.execute("INSERT INTO snapshot_history (id, generated_at, snapshot_json) VALUES ('r" +
                     std::to_string(row) + "', 0, x'00')");
    }
    // Precondition: the log really holds data before the service runs.
    ASSERT_GT(fs::file_size(log), 0u);
    const auto before = listing(container);

    service().walCheckpointAll();
    // The checkpoint moves the log's pages into the database and leaves the log empty.
    EXPECT_EQ(fs::file_size(log), 0u);
    EXPECT_EQ(listing(container), before);
    // All twenty rows survive in the database itself.
    EXPECT_EQ(rowCount(history, "snapshot_history"), 20);
}

TEST_F(DataManagement, CheckpointSkipsFilesThatAreNoDatabase) {
    // A 10-byte file that is not a database, and a FIFO in place of the inbox database.
    writeSized(container / "quota-token-ledger.sqlite", 10);
    makeFIFO(container / "quota-notify-inbox.sqlite");
    const auto before = listing(container);
    service().walCheckpointAll();
    // An unchanged listing shows that no -wal or -shm was created beside either file.
    EXPECT_EQ(listing(container), before);
    EXPECT_EQ(fs::file_size(container / "quota-token-ledger.sqlite"), 10u);
}

TEST_F(DataManagement, ConfiguredNamesThatAreNoSinglePathComponentAreSkipped) {
    writeMeasuredContainer();
    // An empty name, a parent reference, a path leading out of the container and a nested path are
    // each refused as a file name.
    for (const std::string name : {"", "..", "../outside/large.bin", "a/b"}) {
        configuration.localSnapshotFilename = name;
        configuration.metadataProviderCacheFilename = name;
        configuration.metadataModelCacheFilename = name;
        // 16303 less the three configured files (1, 128, 256).
        EXPECT_EQ(service().storageReport().sessionFilesBytes, 16303 - 385 + 52200 + 777 + 990) << name;
    }
    // Configured as "..", the snapshot name would point at the container itself. The container
    // must survive, and the default snapshot file, which is no longer the configured one, stays.
    configuration.localSnapshotFilename = "..";
    service().removeStoreFiles();
    EXPECT_TRUE(fs::is_directory(container));
    EXPECT_TRUE(fs::exists(container / "quota-snapshot.json"));
    EXPECT_EQ(fs::file_size(outside / "large.bin"), 50000u);
}

// ---- Links: deletes, walks and size counts never pass through one ----

// A folder outside the device home, gone with the object.
struct OutsideFolder {
    // mkdtemp creates a uniquely named folder under the system temp directory, outside the test
    // home, so anything deleted through a link shows up there.
    fs::path path = [] {
        std::string pattern = (fs::temp_directory_path() / "bv-outside-XXXXXX").string();
        return fs::path(::mkdtemp(pattern.data()));
    }();
    // The error_code overload keeps a failed cleanup from throwing out of a destructor.
    ~OutsideFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

TEST_F(DataManagement, ClearBridgeAndClearAllNeverDeleteThroughALinkedFolder) {
    // Application Support's "Brinkvault" is a link to a folder outside the home.
    const OutsideFolder elsewhere;
    const fs::path database = elsewhere.path / "AgentBridge" / "bridge-state.sqlite";
    writeSized(database, 600);
    for (const std::string suffix : {"-wal", "-shm", "-journal"}) writeSized(database.string() + suffix, 6);
    const auto outsideBefore = listing(elsewhere.path);
    // The Brinkvault folder under Application Support is replaced by a link to the outside folder,
    // so the bridge database is reached only through that link.
    const fs::path linked = platform::FileSystem::applicationSupportDirectory() / "Brinkvault";
    fs::remove_all(linked);
    fs::create_directory_symlink(elsewhere.path, linked);

    service().clearBridge();
    EXPECT_EQ(listing(elsewhere.path), outsideBefore);
    // The database behind the link keeps its full 600 bytes.
    EXPECT_EQ(fs::file_size(database), 600u);
    service().clearAll();
    EXPECT_EQ(listing(elsewhere.path), outsideBefore);
    // clearAll leaves the link itself in place too.
    EXPECT_TRUE(fs::is_symlink(linked));

    // A link at the end of the path goes as a link, never what it points at.
    fs::remove(linked);
    fs::create_directories(bridge.parent_path());
    // Now the bridge path itself is the link, pointing at the outside database.
    fs::create_symlink(database, bridge);
    service().clearBridge();
    // The link is removed, and the database it pointed at stays.
    EXPECT_FALSE(fs::is_symlink(bridge));
    EXPECT_EQ(listing(elsewhere.path), outsideBefore);
}

TEST_F(DataManagement, RemovalsNeverPassThroughALinkedContainer) {
    // The container itself is a link to a folder outside the home.
    const OutsideFolder elsewhere;
    writeSized(elsewhere.path / "quota-snapshot.json", 10);
    writeSized(elsewhere.path / "quota-paired-sources.json", 10);
    writeSized(elsewhere.path / "quota-paired-sources.json.corrupt-20260301T000000Z", 3);
    writeSized(elsewhere.path / "quota-notify-delivery-state-1", 9);
    writeSized(elsewhere.path / "quota-session-transcripts/mac/s.json", 7);
    writeSized(elsewhere.path / "quota-session-archive/x.bin", 7);
    const auto outsideBefore = listing(elsewhere.path);
    fs::remove_all(container);
    // The container path becomes a link, so every operation meets the link first.
    fs::create_directory_symlink(elsewhere.path, container);

    service().removeStoreFiles();
    service().clearNotifications();
    service().clearPreferences();
    service().cleanupLegacyFiles();
    // Every outside item survives all four removal operations.
    for (const auto& name : outsideBefore) EXPECT_TRUE(fs::exists(elsewhere.path / name)) << name;
    // No sizes are counted through the linked container.
    EXPECT_EQ(service().storageReport().sessionFilesBytes, 0);
}

TEST_F(DataManagement, StorageReportNeverWalksIntoLinkedFolders) {
    writeMeasuredContainer();
    // The archive links to a folder outside the home, the transcripts to the home itself,
    // and Application Support's "Brinkvault" to a folder holding a bridge database.
    const OutsideFolder elsewhere;
    writeSized(elsewhere.path / "archive/a.bin", 4000);
    writeSized(elsewhere.path / "bridge/AgentBridge/bridge-state.sqlite", 5000);
    fs::remove_all(container / "quota-session-archive");
    // The archive points outside, and the transcripts point at the home that holds the container,
    // so following that link would walk back into the container.
    fs::create_directory_symlink(elsewhere.path / "archive", container / "quota-session-archive");
    fs::remove_all(container / "quota-session-transcripts");
    fs::create_directory_symlink(home.path(), container / "quota-session-transcripts");
    // The folder two levels above the bridge database becomes a link to a folder that holds a
    // bridge database of its own.
    const fs::path linked = bridge.parent_path().parent_path();
    fs::remove_all(linked);
    fs::create_directory_symlink(elsewhere.path / "bridge", linked);

    const Report report = service().storageReport();
    // As in StorageReportCountsEachListedFileOnceAndNothingElse, less both folders (777).
    EXPECT_EQ(report.sessionFilesBytes, 16303 + 52200 + 990);
    // The outside bridge database's 5000 bytes are not counted.
    EXPECT_EQ(report.bridgeStoreBytes, 0);
    // Categories outside the linked folders keep their usual totals.
    EXPECT_EQ(report.tokenLedgerBytes, 1110);
}

TEST_F(DataManagement, ALinkToTheFileSystemRootCountsNothing) {
    // Both session folders point at the root; following them would walk the whole file system.
    fs::create_directory_symlink("/", container / "quota-session-transcripts");
    fs::create_directory_symlink("/", container / "quota-session-archive");
    EXPECT_EQ(service().storageReport().sessionFilesBytes, 0);
}

}  // namespace quota_data_management_service_tests
} // namespace brinkvault
