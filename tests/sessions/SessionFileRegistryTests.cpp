// The session file registry on a real database file: rows, path form, filters, order,
// migrations of older files, and use from several threads and processes.

#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/sqlite/SQLite.h"
#include "sessions/QuotaSessionFileRegistry.h"
#include "support/FreshProcess.h"
#include "support/TemporaryHome.h"

namespace brinkvault {
namespace session_file_registry_tests {

using Mode = QuotaSessionContentCaptureMode;

platform::Date at1970(double seconds) { return platform::Date::fromTimeIntervalSince1970(seconds); }

// Builds a row whose key is path, source, provider and mode. lastOffset is fixed at 10 and
// parserVersion at 2, which the migration test relies on when it checks offset 10.
QuotaSessionFileRegistryEntry entryOf(std::string path, std::string sourceID = "mac-1", Mode mode = Mode::fullTranscript,
                                      double updatedAt = 1000, std::string providerID = "codex") {
    QuotaSessionFileRegistryEntry entry;
    entry.path = std::move(path);
    entry.sourceID = std::move(sourceID);
    entry.providerID = std::move(providerID);
    entry.captureMode = mode;
    entry.lastOffset = 10;
    entry.parserVersion = 2;
    entry.updatedAt = at1970(updatedAt);
    return entry;
}

// id() joins the four key parts with bars, e.g. "/a|mac-1|codex|fullTranscript", so expectations
// can list whole keys.
std::vector<std::string> idsOf(const std::vector<QuotaSessionFileRegistryEntry>& entries) {
    std::vector<std::string> ids;
    for (const auto& entry : entries) ids.push_back(entry.id());
    return ids;
}

// The file name must match file() below, so the test's second connection opens the same database.
QuotaSessionFileRegistry registryIn(const std::filesystem::path& folder) {
    return QuotaSessionFileRegistry(QuotaSyncConfiguration{}, "quota-session-file-registry.sqlite", folder);
}

// One of two processes sharing the registry in a folder (arguments: 0 for the writer, 1
// for the lister, then the folder): the writer upserts 200 files one by one while the
// lister lists them 200 times.
const testsupport::FreshProcessRole writerOrLister(
    "SessionFileRegistryTest.writerOrLister", [](const std::vector<std::string>& arguments) {
        // The writer upserts /p0 through /p199, one distinct path per round, which leaves 200
        // rows. The lister discards its results and only has to avoid throwing.
        const QuotaSessionFileRegistry own = registryIn(arguments.at(1));
        for (int round = 0; round < 200; ++round) {
            if (arguments.at(0) == "0") {
                own.upsert(entryOf("/p" + std::to_string(round)));
            } else {
                (void)own.list("codex", std::nullopt, std::nullopt);
            }
        }
        // A zero exit status is what allExited expects for each child.
        return 0;
    });

class SessionFileRegistryTest : public ::testing::Test {
protected:
    // Member initialisers run before this body, so registry already exists when the folder is
    // created. Construction must therefore not touch the file; later tests show the file is opened
    // on first use.
    SessionFileRegistryTest() { std::filesystem::create_directories(folder()); }

    std::filesystem::path folder() const { return home_.path() / "container"; }
    std::filesystem::path file() const { return folder() / "quota-session-file-registry.sqlite"; }
    QuotaSessionFileRegistry makeRegistry() const { return registryIn(folder()); }
    // A second connection for planting rows or building older files.
    void execute(const std::string& sql) const {
        auto connection = platform::sqlite::Connection::open(file());
        connection.setBusyTimeout(2000);
        connection.execute(sql);
    }
    std::vector<std::string> schema() const {
        auto connection = platform::sqlite::Connection::open(file());
        // Ordering by name makes positions stable, so tests can index into the list. Rows with
        // NULL sql, such as automatic indexes for the primary key, are left out.
        auto statement = connection.prepare("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY name");
        std::vector<std::string> statements;
        while (statement.step()) statements.push_back(statement.columnText(0));
        return statements;
    }

    // Declared before registry, so the folder's home is built first and destroyed last.
    testsupport::TemporaryHome home_;
    QuotaSessionFileRegistry registry = makeRegistry();
};

TEST_F(SessionFileRegistryTest, CreatesTheTableAndIndexes) {
    // removeAll forces the file and schema to be created before the schema is read.
    registry.removeAll();
    const auto statements = schema();
    ASSERT_EQ(statements.size(), 5u);
    EXPECT_NE(statements[1].find("(provider_id, updated_at DESC)"), std::string::npos);
    EXPECT_NE(statements[4].find("PRIMARY KEY (path, source_id, provider_id, capture_mode)"), std::string::npos);
    EXPECT_NE(statements[4].find("source_id TEXT NOT NULL DEFAULT ''"), std::string::npos);
    auto connection = platform::sqlite::Connection::open(file());
    auto mode = connection.prepare("PRAGMA journal_mode");
    ASSERT_TRUE(mode.step());
    // WAL mode is stored in the file, so a separate connection reports it too.
    EXPECT_EQ(mode.columnText(0), "wal");
}

TEST_F(SessionFileRegistryTest, RowsRoundTripAndTheSecondUpsertWins) {
    QuotaSessionFileRegistryEntry first = entryOf("/data/a.jsonl");
    first.sessionID = "s1";
    first.fileIdentifier = "-5:42";
    first.size = 4096;
    first.modifiedAt = at1970(1700000000.5);
    registry.upsert(first);
    // A load returns the whole entry, including the negative-device file identifier and the
    // fractional modification time.
    EXPECT_EQ(registry.load("/data/a.jsonl", "mac-1", "codex", Mode::fullTranscript), first);

    QuotaSessionFileRegistryEntry second = entryOf("/data/a.jsonl", "mac-1", Mode::fullTranscript, 2000);
    second.lastOffset = 99;
    registry.upsert(second);
    registry.upsert(entryOf("/data/a.jsonl", "mac-1", Mode::promptsOnly));
    // The same path under another mode or another source is a distinct key and adds a row. The
    // second full-transcript upsert replaced the first, so three rows remain.
    registry.upsert(entryOf("/data/a.jsonl", "mac-2"));

    EXPECT_EQ(registry.load("/data/a.jsonl", "mac-1", "codex", Mode::fullTranscript), second);
    EXPECT_EQ(registry.list(std::nullopt, std::nullopt, std::nullopt).size(), 3u);
}

TEST_F(SessionFileRegistryTest, PathsAreStandardisedLexically) {
    // The stored path is standardised, so a load by the clean form finds it.
    registry.upsert(entryOf("/data/sessions/x/../a.jsonl"));
    const auto found = registry.load("/data/sessions/a.jsonl", "mac-1", "codex", Mode::fullTranscript);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, "/data/sessions/a.jsonl");
    // Standardising is lexical: "." and repeated slashes go, ".." removes the previous part and
    // stops at the root ("/../a" becomes "/a"), a trailing slash is dropped, and relative paths
    // are joined to the current working directory.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/data//sessions/./a.jsonl", "/data/sessions/a.jsonl"},
        {"/data/sessions/", "/data/sessions"},
        {"/../a", "/a"},
        {"relative/b.jsonl", (std::filesystem::current_path() / "relative/b.jsonl").string()},
    };
    for (const auto& [given, expected] : cases) {
        EXPECT_EQ(QuotaSessionFileRegistry::standardizedPath(given), expected) << given;
    }
}

TEST_F(SessionFileRegistryTest, LoadAndRemoveWithAndWithoutASource) {
    registry.upsert(entryOf("/a", "mac-1"));
    registry.upsert(entryOf("/a", "mac-2"));
    registry.upsert(entryOf("/a", "mac-1", Mode::promptsOnly));

    EXPECT_FALSE(registry.load("/a", "mac-3", "codex", Mode::fullTranscript));
    // Without a source, a load matches a row from any source; with mac-3, no row matches.
    EXPECT_TRUE(registry.load("/a", std::nullopt, "codex", Mode::fullTranscript));

    registry.remove("/a", "mac-2", "codex", Mode::fullTranscript);
    EXPECT_EQ(idsOf(registry.list(std::nullopt, std::nullopt, std::nullopt)),
              (std::vector<std::string>{"/a|mac-1|codex|fullTranscript", "/a|mac-1|codex|promptsOnly"}));
    registry.upsert(entryOf("/a", "mac-2"));
    // Without a source, a remove deletes that path, provider and mode for every source, leaving
    // only the promptsOnly row.
    registry.remove("/a", std::nullopt, "codex", Mode::fullTranscript);
    EXPECT_EQ(idsOf(registry.list(std::nullopt, std::nullopt, std::nullopt)),
              (std::vector<std::string>{"/a|mac-1|codex|promptsOnly"}));
}

TEST_F(SessionFileRegistryTest, RemoveByProviderAndRemoveAll) {
    registry.upsert(entryOf("/a", "mac-1", Mode::fullTranscript, 1000, "codex"));
    registry.upsert(entryOf("/b", "mac-1", Mode::fullTranscript, 1000, "claude"));
    // Wrapping the argument in std::string picks the provider-wide remove rather than the
    // four-argument one.
    registry.remove(std::string("codex"));
    EXPECT_EQ(idsOf(registry.list(std::nullopt, std::nullopt, std::nullopt)),
              (std::vector<std::string>{"/b|mac-1|claude|fullTranscript"}));
    registry.removeAll();
    EXPECT_TRUE(registry.list(std::nullopt, std::nullopt, std::nullopt).empty());
}

TEST_F(SessionFileRegistryTest, RowsWithAnUnknownCaptureModeAreNeverReturned) {
    registry.upsert(entryOf("/a"));
    // The planted row has a later updated_at (5000), so it would sort first if it were returned;
    // its unknown mode keeps it out.
    execute("INSERT INTO session_file_registry (path, source_id, provider_id, capture_mode, last_offset, "
            "parser_version, updated_at) VALUES ('/b', 'mac-1', 'codex', 'everything', 0, 1, 5000)");
    EXPECT_EQ(idsOf(registry.list(std::nullopt, std::nullopt, std::nullopt)),
              (std::vector<std::string>{"/a|mac-1|codex|fullTranscript"}));
    EXPECT_EQ(registry.list(std::nullopt, std::nullopt, std::nullopt).size(), 1u);
}

TEST_F(SessionFileRegistryTest, ListFiltersAndOrdersNewestThenPathThenMode) {
    registry.upsert(entryOf("/b", "mac-1", Mode::fullTranscript, 1000));
    registry.upsert(entryOf("/a", "mac-1", Mode::promptsOnly, 1000));
    registry.upsert(entryOf("/a", "mac-1", Mode::fullTranscript, 1000));
    // Rows span three timestamps (3000, 2000, 1000), and three rows share 1000 so the tie-breakers
    // show.
    registry.upsert(entryOf("/c", "mac-2", Mode::fullTranscript, 3000));
    registry.upsert(entryOf("/d", "mac-1", Mode::fullTranscript, 2000, "claude"));

    // The order is newest first, then path ascending (/a before /b), then mode with fullTranscript
    // before promptsOnly. Filters combine, so provider, mode and source together leave one row.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"none",
         {"/c|mac-2|codex|fullTranscript", "/d|mac-1|claude|fullTranscript", "/a|mac-1|codex|fullTranscript",
          "/a|mac-1|codex|promptsOnly", "/b|mac-1|codex|fullTranscript"}},
        {"mode", {"/c|mac-2|codex|fullTranscript", "/d|mac-1|claude|fullTranscript", "/a|mac-1|codex|fullTranscript",
                  "/b|mac-1|codex|fullTranscript"}},
        {"provider+source", {"/a|mac-1|codex|fullTranscript", "/a|mac-1|codex|promptsOnly", "/b|mac-1|codex|fullTranscript"}},
        {"provider+mode+source", {"/a|mac-1|codex|promptsOnly"}},
        {"source", {"/c|mac-2|codex|fullTranscript"}},
    };
    const auto listed = [&](const std::string& name) {
        if (name == "none") return registry.list(std::nullopt, std::nullopt, std::nullopt);
        if (name == "mode") return registry.list(std::nullopt, Mode::fullTranscript, std::nullopt);
        if (name == "provider+source") return registry.list("codex", std::nullopt, "mac-1");
        if (name == "provider+mode+source") return registry.list("codex", Mode::promptsOnly, "mac-1");
        // Any other name filters by source alone; mac-2 owns only /c.
        return registry.list(std::nullopt, std::nullopt, "mac-2");
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(idsOf(listed(name)), expected) << name;
}

// The table layout and one row of a registry file written before the current key.
struct OlderRegistryFile {
    std::string name;
    std::string createStatement;
    std::string insertStatement;
};

TEST_F(SessionFileRegistryTest, OlderFilesAreMigratedKeepingEveryRow) {
    const std::vector<OlderRegistryFile> cases{
        {"key without source",
         "CREATE TABLE session_file_registry (path TEXT NOT NULL, source_id TEXT NOT NULL DEFAULT '', provider_id TEXT "
         "NOT NULL, capture_mode TEXT NOT NULL, session_id TEXT, file_identifier TEXT, size INTEGER, modified_at REAL, "
         "last_offset INTEGER NOT NULL, parser_version INTEGER NOT NULL, updated_at REAL NOT NULL, PRIMARY KEY (path, "
         "provider_id, capture_mode))",
         "INSERT INTO session_file_registry (path, source_id, provider_id, capture_mode, last_offset, parser_version, "
         "updated_at) VALUES ('/a', 'mac-1', 'codex', 'fullTranscript', 10, 2, 1000)"},
        {"no source or session columns",
         "CREATE TABLE session_file_registry (path TEXT NOT NULL, provider_id TEXT NOT NULL, capture_mode TEXT NOT "
         "NULL, file_identifier TEXT, size INTEGER, modified_at REAL, last_offset INTEGER NOT NULL, parser_version "
         "INTEGER NOT NULL, updated_at REAL NOT NULL, PRIMARY KEY (path, provider_id, capture_mode))",
         "INSERT INTO session_file_registry (path, provider_id, capture_mode, last_offset, parser_version, updated_at) "
         "VALUES ('/a', 'codex', 'fullTranscript', 10, 2, 1000)"},
        {"NULL sources",
         "CREATE TABLE session_file_registry (path TEXT NOT NULL, source_id TEXT, provider_id TEXT NOT NULL, "
         "capture_mode TEXT NOT NULL, session_id TEXT, file_identifier TEXT, size INTEGER, modified_at REAL, "
         "last_offset INTEGER NOT NULL, parser_version INTEGER NOT NULL, updated_at REAL NOT NULL, PRIMARY KEY (path, "
         "provider_id, capture_mode))",
         "INSERT INTO session_file_registry (path, source_id, provider_id, capture_mode, last_offset, parser_version, "
         "updated_at) VALUES ('/a', NULL, 'codex', 'fullTranscript', 10, 2, 1000)"},
    };
    // Each case starts from an empty folder, writes the older layout through a second connection,
    // and builds a fresh registry that migrates on first use.
    for (const auto& older : cases) {
        std::filesystem::remove_all(folder());
        std::filesystem::create_directories(folder());
        execute(older.createStatement + ";" + older.insertStatement);
        const QuotaSessionFileRegistry fresh = makeRegistry();
        const auto rows = fresh.list(std::nullopt, std::nullopt, std::nullopt);
        ASSERT_EQ(rows.size(), 1u) << older.name;
        // Only the first layout had a source to keep. A missing column or NULL source becomes the
        // empty string.
        const std::string expectedSource = older.name == "key without source" ? "mac-1" : "";
        EXPECT_EQ(rows[0].id(), "/a|" + expectedSource + "|codex|fullTranscript") << older.name;
        EXPECT_EQ(rows[0].lastOffset, 10) << older.name;
        // The table sorts last by name here, so its statement carries the new four-part key.
        EXPECT_NE(schema().back().find("PRIMARY KEY (path, source_id, provider_id, capture_mode)"), std::string::npos)
            << older.name;
        // The new key keeps sources apart.
        fresh.upsert(entryOf("/a", "mac-9"));
        EXPECT_EQ(fresh.list(std::nullopt, std::nullopt, std::nullopt).size(), 2u) << older.name;
    }
}

TEST_F(SessionFileRegistryTest, AFailedMigrationIsRolledBackAndRetried) {
    // This layout's primary key is path alone and last_offset is nullable, unlike the current
    // table.
    execute("CREATE TABLE session_file_registry (path TEXT NOT NULL, source_id TEXT, provider_id TEXT NOT NULL, "
            "capture_mode TEXT NOT NULL, session_id TEXT, file_identifier TEXT, size INTEGER, modified_at REAL, "
            "last_offset INTEGER, parser_version INTEGER NOT NULL, updated_at REAL NOT NULL, PRIMARY KEY (path))");
    // A NULL offset cannot enter the new table's NOT NULL column.
    execute("INSERT INTO session_file_registry (path, provider_id, capture_mode, parser_version, updated_at) VALUES "
            "('/a', 'codex', 'fullTranscript', 1, 1000)");
    // The first call tries to migrate, and copying the NULL offset fails inside the migration.
    try {
        registry.list(std::nullopt, std::nullopt, std::nullopt);
        FAIL() << "no failure";
    } catch (const QuotaSessionFileRegistryError& error) {
        EXPECT_EQ(error.kind(), QuotaSessionFileRegistryError::Kind::sqliteFailure);
        EXPECT_EQ(error.text().rfind("migrate source scoped registry: ", 0), 0u) << error.text();
    }
    // After the failure the registry drops its connection, so the next call reopens the file and
    // runs the migration again.
    EXPECT_EQ(registry.connectionHolder()->connectionHandleForTesting(), nullptr);
    execute("UPDATE session_file_registry SET last_offset = 0");
    // Once the offset is set, the retry succeeds and the old row is still there, so the failed
    // attempt left the file unchanged.
    EXPECT_EQ(registry.list(std::nullopt, std::nullopt, std::nullopt).size(), 1u);
}

TEST_F(SessionFileRegistryTest, WithoutAContainerEveryOperationFailsAndTheCheckpointIsQuiet) {
    QuotaSyncConfiguration configuration;
    // An empty app group ID gives the registry no container to hold its file.
    configuration.appGroupID = "";
    const QuotaSessionFileRegistry orphan(configuration);
    const std::vector<std::pair<std::string, std::function<void()>>> operations{
        {"upsert", [&] { orphan.upsert(entryOf("/a")); }},
        {"load", [&] { orphan.load("/a", std::nullopt, "codex", Mode::fullTranscript); }},
        {"remove", [&] { orphan.remove("/a", std::nullopt, "codex", Mode::fullTranscript); }},
        {"remove provider", [&] { orphan.remove(std::string("codex")); }},
        {"remove all", [&] { orphan.removeAll(); }},
        {"list", [&] { orphan.list(std::nullopt, std::nullopt, std::nullopt); }},
    };
    for (const auto& [name, operation] : operations) {
        try {
            operation();
            ADD_FAILURE() << name << ": no failure";
        } catch (const QuotaSessionFileRegistryError& error) {
            // Every operation reports the missing container as its own error kind rather than a
            // SQLite failure.
            EXPECT_EQ(error.kind(), QuotaSessionFileRegistryError::Kind::missingAppGroupContainer) << name;
        }
    }
    // A checkpoint without a container does not throw.
    EXPECT_NO_THROW(orphan.walCheckpoint());
}

TEST_F(SessionFileRegistryTest, AnUnopenableFileFailsWithItsPathAndTheNextCallRetries) {
    // A directory in the database file's place cannot be opened as a database.
    std::filesystem::create_directories(file());
    try {
        registry.removeAll();
        FAIL() << "no failure";
    } catch (const QuotaSessionFileRegistryError& error) {
        EXPECT_EQ(error.text(), "Unable to open registry database at " + file().string());
    }
    std::filesystem::remove(file());
    // The earlier failure is not remembered: once the directory is gone, the next call opens and
    // creates the file.
    EXPECT_NO_THROW(registry.removeAll());
}

TEST_F(SessionFileRegistryTest, CheckpointEmptiesTheLog) {
    // Twenty separate upserts leave pages in the write-ahead log for the checkpoint to move.
    for (int index = 0; index < 20; ++index) registry.upsert(entryOf("/f" + std::to_string(index)));
    registry.walCheckpoint();
    // After the checkpoint the -wal file is truncated to zero bytes, not just marked as copied.
    EXPECT_EQ(std::filesystem::file_size(file().string() + "-wal"), 0u);
}

TEST(SessionFileIdentifierTests, DeviceAndInodeOrNothing) {
    testsupport::TemporaryHome home;
    const auto path = home.path() / "session.jsonl";
    std::ofstream(path) << "{}";
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The identifier is the device number cast to 32 bits, read as signed, then a colon and the
    // inode. This is how a device can appear negative, as in "-5:42" above.
    EXPECT_EQ(QuotaSessionFileRegistry::fileIdentifier(path),
              std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(status.st_dev))) + ":" +
                  std::to_string(status.st_ino));
    // A file that cannot be examined has no identifier at all, not an empty string.
    EXPECT_EQ(QuotaSessionFileRegistry::fileIdentifier(home.path() / "missing"), std::nullopt);
}

TEST_F(SessionFileRegistryTest, CopiesShareTheConnectionAcrossThreads) {
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 8; ++thread) {
        // Each thread works on its own copy of the registry, and all copies use the same database
        // at once.
        threads.emplace_back([copy = registry, thread] {
            for (int index = 0; index < 25; ++index) {
                copy.upsert(entryOf("/t" + std::to_string(thread) + "/" + std::to_string(index)));
                (void)copy.list("codex", std::nullopt, std::nullopt);
                (void)copy.load("/t0/0", std::nullopt, "codex", Mode::fullTranscript);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Eight threads each upsert 25 distinct paths, so 8 × 25 = 200 rows must survive with none
    // lost.
    EXPECT_EQ(registry.list(std::nullopt, std::nullopt, std::nullopt).size(), 200u);
}

TEST_F(SessionFileRegistryTest, AnotherProcessWritesWhileThisOneLists) {
    // Opening here first creates the file and schema before the two child processes open it.
    registry.removeAll();
    const auto statuses = testsupport::runInFreshProcesses(2, 60, writerOrLister, {folder().string()});
    EXPECT_EQ(statuses, testsupport::allExited(2));
    // Only the writer adds rows, so its 200 distinct paths are the whole count the parent sees
    // afterwards.
    EXPECT_EQ(registry.list(std::nullopt, std::nullopt, std::nullopt).size(), 200u);
}

}  // namespace session_file_registry_tests
} // namespace brinkvault
