#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "persistence/QuotaHistoryStore.h"
#include "persistence/QuotaSessionTokenLedger.h"
#include "persistence/SQLiteConnectionHolder.h"
#include "platform/FileSystem.h"
#include "platform/UserDefaults.h"
#include "platform/sqlite/SQLite.h"
#include "support/FailingStatusChecks.h"
#include "support/FaultInjectingVFS.h"
#include "support/FreshProcess.h"
#include "support/TemporaryHome.h"
#include "tests/persistence/PersistenceTestSupport.h"

namespace sq_lite_connection_holder_tests {

using namespace brinkvault;
using namespace brinkvault::testsupport;

namespace FileSystem = platform::FileSystem;

// Runs a pragma on the holder's own connection and returns its first value.
std::string pragma(sqlite3* handle, const std::string& name) {
    // Returns an empty string when prepare fails or no row comes back. sqlite3_finalize is a no-op
    // on a null statement, so it can run on every path.
    sqlite3_stmt* statement = nullptr;
    std::string value;
    const std::string sql = "PRAGMA " + name;
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        if (const unsigned char* text = sqlite3_column_text(statement, 0)) value = reinterpret_cast<const char*>(text);
    }
    sqlite3_finalize(statement);
    return value;
}

void writeFile(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    // Creates the parent folders first, so a test can put a file deep inside the temporary home in
    // one call.
    FileSystem::writeAtomically(path, platform::dataFromString(text));
}

// Returns the message of a QuotaHistoryStoreError, or "no failure" when the operation returns
// normally. Any other exception type passes through and fails the test.
std::string failureMessage(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const QuotaHistoryStoreError& error) {
        return error.message();
    }
    return "no failure";
}

// Each test gets its own temporary home and a default configuration, so the history file starts
// out absent.
class SQLiteConnectionHolderTest : public ::testing::Test {
protected:
    TemporaryHome home;
    QuotaSyncConfiguration configuration;

    // The path the store itself derives from the configuration, so the tests touch the same file
    // the store opens.
    std::filesystem::path historyFile() const { return QuotaHistoryStore::databaseURL(configuration); }
};

TEST_F(SQLiteConnectionHolderTest, FirstOperationSetsUpOnceForEveryCopy) {
    QuotaHistoryStore store(configuration);
    // Building the store must open no connection and create no file; only the first operation
    // does.
    EXPECT_EQ(store.connectionHolder()->connectionHandleForTesting(), nullptr);
    EXPECT_FALSE(FileSystem::fileExists(historyFile()));

    store.clear();
    sqlite3* handle = store.connectionHolder()->connectionHandleForTesting();
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(FileSystem::fileExists(historyFile()));
    EXPECT_EQ(pragma(handle, "journal_mode"), "wal");
    EXPECT_EQ(pragma(handle, "synchronous"), "1");
    EXPECT_EQ(pragma(handle, "mmap_size"), "268435456");
    EXPECT_EQ(pragma(handle, "busy_timeout"), "2000");

    // Disturb a set-up value: a second set-up would put it back.
    pragma(handle, "synchronous=FULL");
    // The copy shares the holder, so loadTimeline on it must reuse the handle that is already open
    // and must not run set-up again.
    const QuotaHistoryStore copy = store;
    copy.loadTimeline();
    EXPECT_EQ(copy.connectionHolder()->connectionHandleForTesting(), handle);
    EXPECT_EQ(pragma(handle, "synchronous"), "2");
}

TEST_F(SQLiteConnectionHolderTest, FailedSetUpKeepsNoConnectionAndIsRetried) {
    writeFile(historyFile(), "this is no database, only some text that fills more than a header would");
    QuotaHistoryStore store(configuration);

    // The open succeeds, and the failure surfaces at the journal-mode step of set-up, prefixed
    // with that step's name.
    EXPECT_EQ(failureMessage([&] { store.loadTimeline(); }), "set journal mode: file is not a database");
    EXPECT_EQ(store.connectionHolder()->connectionHandleForTesting(), nullptr);
    // After a failed set-up, the holder keeps neither a handle nor a set-up flag, so the next
    // operation starts from scratch.
    EXPECT_FALSE(store.connectionHolder()->didSetupForTesting());

    // With the bad file gone, the same store object opens a new, empty database and completes
    // set-up.
    FileSystem::removeItem(historyFile());
    EXPECT_TRUE(store.loadTimeline().snapshots.empty());
    EXPECT_TRUE(store.connectionHolder()->didSetupForTesting());
}

TEST_F(SQLiteConnectionHolderTest, UnopenablePathReportsTheStoresOpenText) {
    std::filesystem::create_directories(historyFile());
    QuotaHistoryStore store(configuration);

    // The open failure message names the path and carries no SQLite detail after it.
    EXPECT_EQ(failureMessage([&] { store.clear(); }), "Unable to open history database at " + historyFile().string());
    EXPECT_EQ(store.connectionHolder()->connectionHandleForTesting(), nullptr);

    std::filesystem::remove(historyFile());
    // Once the directory is gone, the same store opens a new file, and clear reports that it
    // removed no rows.
    EXPECT_EQ(store.clear(), 0);
}

// SQLite answers a read-write open that failed once (EIO, EACCES) with a read-only
// connection, on which the set-up passes: kept, it would fail every later write of the
// process. The open fails instead, and the next operation opens the file again.
TEST_F(SQLiteConnectionHolderTest, AReadOnlyOpenIsNotKeptAndTheNextWriteIsStored) {
    const ScopedFaultInjectingVFS vfs;
    QuotaHistoryStore(configuration).walCheckpoint(); // the file exists, as after any earlier run
    QuotaHistoryStore store(configuration);

    // Arms exactly one fault: the next read-write open is answered as read-only.
    FaultInjectingVFS::openNextReadOnly(1);
    EXPECT_EQ(failureMessage([&] { store.append(snapshot(instant("2025-01-31T08:00:00Z"), snapshotSource("a")), -1); }),
              "Unable to open history database at " + historyFile().string() + ": " +
                  platform::sqlite::readOnlyOpenMessage);
    // The single armed fault was consumed by the failing append, so the second append meets a
    // normal open.
    EXPECT_EQ(FaultInjectingVFS::pendingReadOnlyOpens(), 0);
    EXPECT_EQ(store.connectionHolder()->connectionHandleForTesting(), nullptr);

    store.append(snapshot(instant("2025-01-31T09:00:00Z"), snapshotSource("b")), -1);
    EXPECT_EQ(QuotaHistoryStore(configuration).loadTimeline().snapshots.size(), 1u);
}

// The log is opened at the connection's first read, after the file: when its read-write
// open fails once (EIO, or EMFILE at the descriptor limit) while another connection keeps
// it in place, SQLite opens it for reading only, the file still reports itself writable
// and the set-up passes. The write that meets that connection fails and drops it; the next
// write opens the file again and is stored.
TEST_F(SQLiteConnectionHolderTest, AConnectionWhoseLogOpenedReadOnlyIsDroppedAndTheNextWriteIsStored) {
    const ScopedFaultInjectingVFS vfs;
    // This store keeps its connection, and so the log, open for the whole loop. That lets SQLite
    // fall back to a read-only log open for the other store.
    QuotaHistoryStore other(configuration);
    other.append(snapshot(instant("2025-01-31T07:00:00Z"), snapshotSource("held open")), -1);
    // Each errno is tried on a new store object, so a connection dropped in one round does not
    // carry into the next.
    for (const int error : {EIO, EMFILE}) {
        SCOPED_TRACE(error);
        QuotaHistoryStore store(configuration);
        FaultInjectingVFS::failNextReadWriteOpensOf("-wal", 1, error);
        const std::string failure =
            failureMessage([&] { store.append(snapshot(instant("2025-01-31T08:00:00Z"), snapshotSource("a")), -1); });
        // The fault was consumed by the first append's log open, not left armed for the retry.
        EXPECT_EQ(FaultInjectingVFS::pendingReadWriteOpenFaults(), 0);
        EXPECT_NE(failure.find("attempt to write a readonly database"), std::string::npos) << failure;
        EXPECT_EQ(store.connectionHolder()->connectionHandleForTesting(), nullptr);

        // The source ID carries the errno so each successful retry writes a distinct row.
        store.append(snapshot(instant("2025-01-31T09:00:00Z"), snapshotSource("b-" + std::to_string(error))), -1);
        EXPECT_NE(store.connectionHolder()->connectionHandleForTesting(), nullptr);
    }
    // Three rows: "held open" plus one retried write per errno. Both "a" appends failed and stored
    // nothing.
    EXPECT_EQ(other.loadTimeline().snapshots.size(), 3u);
}

TEST_F(SQLiteConnectionHolderTest, StatementFailureLeavesTheConnectionReady) {
    QuotaHistoryStore store(configuration);
    // A checkpoint is enough to open, set up and create the schema, giving the test a live handle
    // to damage.
    store.walCheckpoint();
    sqlite3* handle = store.connectionHolder()->connectionHandleForTesting();
    // Dropped behind the store's back on its own connection. Set-up does not run again, so the
    // table stays missing.
    ASSERT_EQ(sqlite3_exec(handle, "DROP TABLE snapshot_history", nullptr, nullptr, nullptr), SQLITE_OK);

    // A statement error names the operation and SQLite's message. It is a plain error, not an open
    // or set-up failure.
    EXPECT_EQ(failureMessage([&] { store.loadTimeline(); }), "prepare loadTimeline: no such table: snapshot_history");
    EXPECT_EQ(store.connectionHolder()->connectionHandleForTesting(), handle);
    // The statement failure leaves the same handle in place and set-up marked done, so the
    // connection is not reopened.
    EXPECT_TRUE(store.connectionHolder()->didSetupForTesting());
}

// In another process, as a later run of an app would: the sources of the history file at
// the store's path, in order and joined by spaces, then what SQLite's integrity check says.
int printHistoryAtThePath(const std::vector<std::string>&) {
    // A default configuration in the child resolves to the same path as the parent test, because
    // the child runs in the same temporary home.
    const QuotaSyncConfiguration configuration;
    std::string sources;
    for (const auto& stored : QuotaHistoryStore(configuration).loadTimeline().snapshots) {
        sources += (sources.empty() ? "" : " ") + stored.source->sourceID;
    }
    std::cout << sources << std::endl;
    // A raw connection, separate from the store's, so the integrity check reads the file as it
    // sits on disk.
    auto raw = openRaw(QuotaHistoryStore::databaseURL(configuration));
    std::cout << column(raw, "PRAGMA integrity_check").at(0) << std::endl;
    return 0;
}
// Registers the role under a fixed name, so FreshProcess can start this function in a child
// process.
const FreshProcessRole historyAtThePath("SQLiteConnectionHolderTests.historyAtThePath", printHistoryAtThePath);

void removeWithCompanions(const std::filesystem::path& database) {
    // std::filesystem::remove returns false for a missing file rather than throwing, so each
    // suffix may already be absent.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(database.string() + suffix);
}

// SQLite in WAL mode never notices that its file was removed or replaced at its path: a
// kept connection would go on writing into a file nobody opens again, every write reported
// as stored. Each fault comes between two writes of one store object (or, in the last
// case, before the object goes and a new one writes); what a new process finds at the path
// must be the writes made after it, and a new file's own rows, whole.
TEST_F(SQLiteConnectionHolderTest, WritesAfterItsFileWasRemovedOrReplacedAreStoredAtThePath) {
    // A second configuration whose database lives at a different path. It builds a whole file that
    // can later be renamed over the store's file.
    QuotaSyncConfiguration elsewhere = configuration;
    elsewhere.appGroupID = "group.com.example.elsewhere";
    const auto writeTheirs = [&](const QuotaSyncConfiguration& where) {
        QuotaHistoryStore(where).append(snapshot(instant("2025-01-31T07:00:00Z"), snapshotSource("theirs")), -1);
    };
    // Holds the store opened by the fourth case until that case's check is done; reset at the end
    // of each round.
    std::optional<QuotaHistoryStore> bystander;
    struct Case {
        const char* name;
        std::function<void()> fault;
        bool newStoreObject;
        const char* expected;
    };
    // In every case "w1" is written before the fault, so it must never show up at the path
    // afterwards. The expected text lists only rows in the file that is there now.
    const Case cases[] = {
        {"removed, its log and shared memory left", [&] { std::filesystem::remove(historyFile()); }, false, "w2 w3"},
        {"removed with its log and shared memory", [&] { removeWithCompanions(historyFile()); }, false, "w2 w3"},
        {"removed, and a new file made there by another store",
         [&] {
             removeWithCompanions(historyFile());
             writeTheirs(configuration);
         },
         false, "theirs w2 w3"},
        // A store of this process that opened the new file before the kept one looked:
        // closing the kept connection must take none of its writes with it.
        {"removed, its log left, and a new file made there by a store still open",
         [&] {
             std::filesystem::remove(historyFile());
             bystander.emplace(configuration);
             bystander->append(snapshot(instant("2025-01-31T07:00:00Z"), snapshotSource("theirs")), -1);
         },
         false, "theirs w2 w3"},
        {"another database of the store renamed over it",
         [&] {
             writeTheirs(elsewhere);
             std::filesystem::rename(QuotaHistoryStore::databaseURL(elsewhere), historyFile());
         },
         false, "theirs w2 w3"},
        // The object that goes must not leave its log over the file now at the path.
        {"another database renamed over it, and the store object dropped",
         [&] {
             writeTheirs(elsewhere);
             std::filesystem::rename(QuotaHistoryStore::databaseURL(elsewhere), historyFile());
         },
         true, "theirs w2 w3"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each round starts with no database, log or shared-memory file at the path.
        removeWithCompanions(historyFile());
        auto store = std::make_unique<QuotaHistoryStore>(configuration);
        store->append(snapshot(instant("2025-01-31T08:00:00Z"), snapshotSource("w1")), -1);
        testCase.fault();
        // Replacing the unique_ptr destroys the store that wrote w1 right after the fault, before
        // the new object writes.
        if (testCase.newStoreObject) store = std::make_unique<QuotaHistoryStore>(configuration);
        store->append(snapshot(instant("2025-01-31T09:00:00Z"), snapshotSource("w2")), -1);
        store->append(snapshot(instant("2025-01-31T10:00:00Z"), snapshotSource("w3")), -1);

        // The child reads the path as a later run of the app would. Its first line is the sources
        // and its second the integrity check, which must say "ok".
        FreshProcess reader(historyAtThePath, {}, 60);
        EXPECT_EQ(reader.readLine(), testCase.expected);
        EXPECT_EQ(reader.readLine(), "ok");
        EXPECT_EQ(reader.wait(), 0);
        // Closing the bystander here keeps its connection from reaching into the next case's file.
        bystander.reset();
    }
}

TEST_F(SQLiteConnectionHolderTest, LastCopyClosesTheConnectionAndANewStoreSetsUpAgain) {
    // SQLite names the write-ahead log after the database file with "-wal" added.
    const std::filesystem::path wal = historyFile().string() + "-wal";
    {
        QuotaHistoryStore store(configuration);
        // The copy shares the connection, so it must outlive the append for the log to still be
        // open inside this block.
        const QuotaHistoryStore copy = store;
        store.append(snapshot(instant("2025-01-31T08:00:00Z"), snapshotSource("mac-1")), -1);
        EXPECT_TRUE(FileSystem::fileExists(wal));
    }
    // SQLite removes the log when the last connection to the file closes.
    EXPECT_FALSE(FileSystem::fileExists(wal));

    // A new store after every copy is gone gets a new holder, which opens and sets up again.
    QuotaHistoryStore fresh(configuration);
    EXPECT_EQ(fresh.loadTimeline().snapshots.size(), 1u);
    EXPECT_EQ(pragma(fresh.connectionHolder()->connectionHandleForTesting(), "synchronous"), "1");
}

TEST_F(SQLiteConnectionHolderTest, CopiesOnSeveralThreadsShareOneConnectionSafely) {
    const QuotaHistoryStore store(configuration);
    constexpr int threadCount = 4;
    constexpr int appendsPerThread = 40;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < threadCount; ++thread) {
        // Capturing store by value gives each thread its own copy, and all copies share one holder
        // and one connection.
        threads.emplace_back([store, thread] {
            for (int index = 0; index < appendsPerThread; ++index) {
                store.append(snapshot(instant("2025-01-31T08:00:00Z").addingTimeInterval(index),
                                      snapshotSource("mac-" + std::to_string(thread))),
                             -1);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // 4 threads times 40 appends makes 160 rows; none may be lost or fail under concurrent use.
    EXPECT_EQ(store.loadTimeline().snapshots.size(), std::size_t(threadCount * appendsPerThread));
}

TEST_F(SQLiteConnectionHolderTest, CheckpointCreatesTheDatabaseOrQuietlyDoesNothing) {
    QuotaHistoryStore store(configuration);
    // A checkpoint on a store whose file does not exist creates the file and the whole schema,
    // indexes included.
    store.walCheckpoint();
    auto raw = openRaw(historyFile());
    EXPECT_EQ(column(raw, "SELECT name FROM sqlite_master ORDER BY name"),
              (std::vector<std::string>{"idx_sh_generated_at", "idx_sh_source_id", "snapshot_history",
                                        "sqlite_autoindex_snapshot_history_1"}));

    QuotaSyncConfiguration noGroup;
    noGroup.appGroupID = "../escape";
    // An app group ID that climbs out of the containers gives the ledger no usable path. The test
    // only needs the checkpoint to return without throwing.
    QuotaSessionTokenLedger(noGroup).walCheckpoint();
}

TEST_F(SQLiteConnectionHolderTest, ParentDirectoryIsCreatedWithIntermediates) {
    const std::filesystem::path nested = home.path() / "a" / "b" / "c" / "file.sqlite";
    ensureParentDirectory(nested);
    EXPECT_TRUE(FileSystem::isDirectory(nested.parent_path()));
    // A second call on a directory that already exists must not throw.
    ensureParentDirectory(nested);

    writeFile(home.path() / "blocker", "a file where a folder should be");
    // A regular file where a folder in the chain should be makes the call throw FileError.
    EXPECT_THROW(ensureParentDirectory(home.path() / "blocker" / "file.sqlite"), platform::FileError);
}

// MARK: Legacy iCloud copy

class LegacyMigrationTest : public SQLiteConnectionHolderTest {
protected:
    // The defaults key that marks the migration as done, and the legacy file name looked for in
    // the container's Documents folder.
    const LegacyICloudDatabase legacy{"quota.historyStore.migratedFromICloud", "quota-history.sqlite"};
    std::filesystem::path container = home.path() / "Ubiquity";
    std::filesystem::path legacyFile = container / "Documents" / "quota-history.sqlite";
    std::vector<std::string> lookups;
    bool hasContainer = true;

    void SetUp() override {
        // Replaces the ubiquity-container lookup. Each identifier asked for is recorded, and the
        // answer is the fixture's container unless hasContainer is cleared.
        setUbiquityContainerLookupForTesting([this](const std::string& identifier) -> std::optional<std::filesystem::path> {
            lookups.push_back(identifier);
            if (!hasContainer) return std::nullopt;
            return container;
        });
    }
    // Removes the hook so later tests see the normal lookup.
    void TearDown() override { setUbiquityContainerLookupForTesting(nullptr); }

    // Reads the migrated flag from the standard defaults, the same store the migration writes.
    bool flag() { return platform::UserDefaults::standard()->boolValue(legacy.migratedFlagKey); }
};

TEST_F(LegacyMigrationTest, RunsOnceAndLeavesExistingDatabasesAlone) {
    const std::filesystem::path target = home.path() / "group" / "quota-history.sqlite";
    writeFile(legacyFile, "legacy bytes");

    struct Case {
        const char* name;
        bool flagBefore;
        bool databaseBefore;
        std::vector<std::string> expectedLookups;
        bool copied;
    };
    // Only the last case reaches the container lookup, and it uses the identifier from the default
    // configuration. A set flag or an existing database skips the lookup entirely.
    const std::vector<Case> cases = {
        {"flag already set", true, false, {}, false},
        {"database already present", false, true, {}, false},
        {"copied into a missing folder", false, false, {"iCloud.com.example.brinkvault"}, true},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        lookups.clear();
        // Removing the target's folder makes the copying case also create the missing parent
        // directory.
        std::filesystem::remove_all(target.parent_path());
        platform::UserDefaults::standard()->set(platform::PropertyListValue(entry.flagBefore), legacy.migratedFlagKey);
        if (entry.databaseBefore) writeFile(target, "current database");

        migrateFromICloudIfNeeded(target, configuration, legacy);

        EXPECT_EQ(lookups, entry.expectedLookups);
        // The flag ends up set in every case, even when nothing was copied.
        EXPECT_TRUE(flag());
        if (entry.copied) {
            EXPECT_EQ(platform::stringFromData(FileSystem::readFile(target)), "legacy bytes");
        } else if (entry.databaseBefore) {
            EXPECT_EQ(platform::stringFromData(FileSystem::readFile(target)), "current database");
        } else {
            EXPECT_FALSE(FileSystem::fileExists(target));
        }
    }
}

TEST_F(LegacyMigrationTest, NothingToCopyStillSetsTheFlag) {
    const std::filesystem::path target = home.path() / "group" / "quota-history.sqlite";
    struct Case {
        const char* name;
        std::string containerID;
        bool hasContainer;
        std::string expectedLookup;
    };
    // In the second case the identifier is only whitespace. It is asked for as an empty string,
    // which the lookup treats as the default container.
    const std::vector<Case> cases = {
        {"no container", "iCloud.x", false, "iCloud.x"},
        {"blank identifier asks for the default container", " \n", true, ""},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        lookups.clear();
        platform::UserDefaults::standard()->removeObject(legacy.migratedFlagKey);
        // Read by the lookup hook when the migration asks, so it applies to this case only.
        hasContainer = entry.hasContainer;
        QuotaSyncConfiguration custom;
        custom.cloudKitContainerID = entry.containerID;

        migrateFromICloudIfNeeded(target, custom, legacy);

        // Exactly one lookup per case: the migration asks once and, when nothing is found, does
        // not retry.
        EXPECT_EQ(lookups, std::vector<std::string>{entry.expectedLookup});
        EXPECT_TRUE(flag());
        EXPECT_FALSE(FileSystem::fileExists(target));
    }
}

TEST_F(LegacyMigrationTest, AFailedCopyOrLookIsTriedAgain) {
    const std::filesystem::path target = home.path() / "group" / "quota-history.sqlite";
    struct Case {
        const char* name;
        bool folderInPlace; // a folder where the legacy file should be cannot be read as a file
        int failingLooks;   // a legacy file that could not be looked at may well be there
    };
    // One case puts a folder where the file should be, so the copy fails. The other lets one
    // status check on the legacy path fail while the file is there.
    const std::vector<Case> cases = {{"folder in place of the file", true, 0}, {"look that fails", false, 1}};
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        std::filesystem::remove_all(target.parent_path());
        std::filesystem::remove_all(legacyFile);
        platform::UserDefaults::standard()->removeObject(legacy.migratedFlagKey);
        if (entry.folderInPlace) {
            std::filesystem::create_directories(legacyFile);
        } else {
            writeFile(legacyFile, "legacy bytes");
        }

        {
            // The failing checks last only for this block, so the retry below runs with normal
            // status checks.
            FailingStatusChecks failingLooks(legacyFile, 0, entry.failingLooks);
            migrateFromICloudIfNeeded(target, configuration, legacy);
        }
        // A failed copy or look leaves the flag unset, so the next run tries again.
        EXPECT_FALSE(flag());
        EXPECT_FALSE(FileSystem::fileExists(target));
        // If the parent folder was created, it must be empty: no half-written copy may remain
        // under the target.
        if (std::filesystem::exists(target.parent_path())) {
            EXPECT_TRUE(FileSystem::contentsOfDirectory(target.parent_path()).empty())
                << "a temporary copy was left behind";
        }

        // The folder case needs its folder replaced by a real file before the retry can succeed.
        std::filesystem::remove_all(legacyFile);
        writeFile(legacyFile, "legacy bytes");
        migrateFromICloudIfNeeded(target, configuration, legacy);
        EXPECT_TRUE(flag());
        EXPECT_EQ(platform::stringFromData(FileSystem::readFile(target)), "legacy bytes");
    }
}

TEST_F(LegacyMigrationTest, HistoryStoreOpensTheCopiedLegacyDatabase) {
    {
        QuotaSyncConfiguration elsewhere;
        // A different app group gives the old database its own path, so it can be built and then
        // copied as if it came from the legacy container.
        elsewhere.appGroupID = "group.legacy";
        {
            // Closed before copying, so everything is in the main file.
            QuotaHistoryStore legacyStore(elsewhere);
            legacyStore.append(snapshot(instant("2025-01-31T08:00:00Z"), snapshotSource("old-mac")), -1);
        }
        std::filesystem::create_directories(legacyFile.parent_path());
        std::filesystem::copy_file(QuotaHistoryStore::databaseURL(elsewhere), legacyFile);
    }
    // With the flag cleared, the default store finds the legacy file through the fixture's lookup
    // and copies it before reading.
    platform::UserDefaults::standard()->removeObject(legacy.migratedFlagKey);

    QuotaHistoryStore store(configuration);
    const auto timeline = store.loadTimeline();
    ASSERT_EQ(timeline.snapshots.size(), 1u);
    EXPECT_EQ(timeline.snapshots[0].source->sourceID, "old-mac");
    // Opening the store performed the migration and set the flag.
    EXPECT_TRUE(flag());
}

}  // namespace sq_lite_connection_holder_tests
