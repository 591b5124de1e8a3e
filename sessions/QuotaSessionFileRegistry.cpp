/*
 * Keeps a SQLite table of session files already read, with one row per standardized path, source,
 * provider and capture mode. Each row records the file's size, modification time, device-and-inode
 * identifier, read offset and parser version. Every public method standardizes the path it is
 * given and then runs through withConnection. withConnection finds the database in the override
 * folder or the app-group container, makes its folder, and runs the body on the shared connection
 * holder. The holder's settings carry WAL journaling and ensureRegistrySchema.
 */
#include "sessions/QuotaSessionFileRegistry.h"

#include <algorithm>
#include <sys/stat.h>

#include <cstdint>
#include <exception>
#include <system_error>
#include <utility>

#include "platform/FileSystem.h"

namespace brinkvault {
namespace session_file_registry {
namespace {

namespace sqlite = platform::sqlite;

// The primary key has four parts, so one file may have a row for each source, provider and capture
// mode. source_id defaults to '', so rows added without a source still meet NOT NULL and the key.
constexpr std::string_view registryColumns = R"(path TEXT NOT NULL,
    source_id TEXT NOT NULL DEFAULT '',
    provider_id TEXT NOT NULL,
    capture_mode TEXT NOT NULL,
    session_id TEXT,
    file_identifier TEXT,
    size INTEGER,
    modified_at REAL,
    last_offset INTEGER NOT NULL,
    parser_version INTEGER NOT NULL,
    updated_at REAL NOT NULL,
    PRIMARY KEY (path, source_id, provider_id, capture_mode))";

// ifNotExists is true for the live table, so opening an existing database leaves that table alone.
// The migration passes false, so an existing session_file_registry_v2 makes the script fail and
// roll back.
std::string registryCreateTableStatement(std::string_view name, bool ifNotExists) {
    return std::string("CREATE TABLE ") + (ifNotExists ? "IF NOT EXISTS " : "") + std::string(name) + " (\n    " +
           std::string(registryColumns) + "\n)";
}

constexpr std::string_view registryAllColumns = "path, source_id, provider_id, capture_mode, session_id, file_identifier, "
                                        "size, modified_at, last_offset, parser_version, updated_at";

// Rebuilds the table under the new key in one IMMEDIATE transaction, which takes the write lock at
// once. It copies every row into session_file_registry_v2, turning a NULL source_id into '', then
// drops the old table and renames the new one. SQLite cannot change a primary key in place. DROP
// TABLE also drops the old table's indexes.
std::string registryMigrationScript() {
    return "BEGIN IMMEDIATE;\n" + registryCreateTableStatement("session_file_registry_v2", false) +
           ";\nINSERT INTO session_file_registry_v2 (" + std::string(registryAllColumns) +
           ")\nSELECT path, COALESCE(source_id, ''), provider_id, capture_mode, session_id, file_identifier, size, "
           "modified_at, last_offset, parser_version, updated_at FROM session_file_registry;\n"
           "DROP TABLE session_file_registry;\n"
           "ALTER TABLE session_file_registry_v2 RENAME TO session_file_registry;\n"
           "COMMIT;";
}

struct RegistryIndex {
    std::string_view sql;
    std::string_view stepText;
};

// Each entry pairs its SQL with the step text reported if it fails. Every statement uses IF NOT
// EXISTS, so running them on each schema check leaves existing indexes as they are.
constexpr RegistryIndex registryIndexes[] = {
    {"CREATE INDEX IF NOT EXISTS idx_session_file_registry_provider_updated_at ON session_file_registry "
     "(provider_id, updated_at DESC)",
     "ensure provider_updated_at index"},
    {"CREATE INDEX IF NOT EXISTS idx_session_file_registry_source_provider_updated_at ON session_file_registry "
     "(source_id, provider_id, updated_at DESC)",
     "ensure source_provider_updated_at index"},
    {"CREATE INDEX IF NOT EXISTS idx_session_file_registry_file_identifier ON session_file_registry "
     "(file_identifier)",
     "ensure file_identifier index"},
    {"CREATE INDEX IF NOT EXISTS idx_session_file_registry_session_id ON session_file_registry (session_id)",
     "ensure session_id index"},
};

// Placeholders 1 to 11 follow this column list, which differs from the select order below. On a
// key conflict every non-key column is overwritten and the key columns stay as they are.
constexpr std::string_view registryUpsertStatement =
    "INSERT INTO session_file_registry (path, source_id, provider_id, capture_mode, session_id, file_identifier, "
    "size, modified_at, last_offset, parser_version, updated_at)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT(path, source_id, provider_id, capture_mode) DO UPDATE SET\n"
    "session_id = excluded.session_id, file_identifier = excluded.file_identifier, size = excluded.size, "
    "modified_at = excluded.modified_at, last_offset = excluded.last_offset, "
    "parser_version = excluded.parser_version, updated_at = excluded.updated_at";

// decodedRegistryRow reads by position, so this order (provider_id at 7, capture_mode at 8) must
// stay in step with it.
constexpr std::string_view registrySelectColumns =
    "SELECT path, source_id, session_id, file_identifier, size, modified_at, last_offset, provider_id, "
    "capture_mode, parser_version, updated_at\nFROM session_file_registry";

// Placeholders 4 and 5 both take the source. When the source is NULL the condition holds for every
// source, so a load without one returns a row from any source, and a remove without one deletes
// the path's rows for all sources.
constexpr std::string_view registryPathMatch =
    "WHERE path = ? AND provider_id = ? AND capture_mode = ?\nAND (? IS NULL OR source_id = ?)";

struct RegistryTableColumn {
    std::string name;
    std::int64_t primaryKeyPosition = 0;
};

std::vector<RegistryTableColumn> registryTableColumns(sqlite::Connection& connection, const std::string& stepText) {
    std::vector<RegistryTableColumn> columns;
    runSQLiteStep(stepText, [&] {
        sqlite::Statement info = connection.prepare("PRAGMA table_info(session_file_registry)");
        while (info.step()) columns.push_back({info.columnText(1), info.columnInt64(5)});
    });
    return columns;
}

bool registryHasColumn(const std::vector<RegistryTableColumn>& columns, std::string_view name) {
    for (const auto& column : columns) {
        if (column.name == name) return true;
    }
    return false;
}

void ensureRegistrySchema(sqlite::Connection& connection) {
    // A new database gets the full current schema here, and the checks below then find nothing to
    // do.
    runSQLiteStep("ensure schema", [&] { connection.execute(registryCreateTableStatement("session_file_registry", true)); });

    const std::string columnStep = "inspect table info for session_file_registry";
    const std::vector<RegistryTableColumn> columns = registryTableColumns(connection, columnStep);
    // Older tables lack these columns. Adding them first matters because the migration's SELECT
    // reads session_id and source_id.
    if (!registryHasColumn(columns, "session_id")) {
        runSQLiteStep("add column session_id",
                      [&] { connection.execute("ALTER TABLE session_file_registry ADD COLUMN session_id TEXT"); });
    }
    if (!registryHasColumn(columns, "source_id")) {
        runSQLiteStep("add column source_id", [&] {
            connection.execute("ALTER TABLE session_file_registry ADD COLUMN source_id TEXT NOT NULL DEFAULT ''");
        });
    }

    std::vector<RegistryTableColumn> keyColumns;
    // Reads the table info again, since the ALTERs above may have changed it. An older key of
    // (path, provider_id, capture_mode), for example, differs from the expected four names and
    // triggers the migration.
    for (auto& column : registryTableColumns(connection, "inspect primary key for session_file_registry")) {
        if (column.primaryKeyPosition >= 1) keyColumns.push_back(std::move(column));
    }
    // Sorting by key position makes order count as well: the same four names in another order also
    // trigger the migration.
    std::stable_sort(keyColumns.begin(), keyColumns.end(),
                     [](const auto& left, const auto& right) { return left.primaryKeyPosition < right.primaryKeyPosition; });
    std::vector<std::string> keyNames;
    for (const auto& column : keyColumns) keyNames.push_back(column.name);
    if (keyNames != std::vector<std::string>{"path", "source_id", "provider_id", "capture_mode"}) {
        try {
            connection.execute(registryMigrationScript());
        } catch (const sqlite::SQLiteError& error) {
            // The old table stays as it was.
            try {
                // Ends the open transaction. A failing ROLLBACK, as when no transaction is open,
                // is ignored so that the migration's own error is the one thrown.
                connection.execute("ROLLBACK");
            } catch (const sqlite::SQLiteError&) {
            }
            throw SQLiteStepFailure("migrate source scoped registry: " + error.message());
        }
    }

    // The indexes come last, so they are built on the table as migrated; the migration's DROP
    // TABLE would have removed any made earlier.
    for (const auto& index : registryIndexes) {
        runSQLiteStep(index.stepText, [&] { connection.execute(index.sql); });
    }
}

SQLiteConnectionSettings registrySettings() {
    SQLiteConnectionSettings settings;
    // Opens read-write, creates the file if it is absent, and uses SQLite's serialized threading
    // mode. A wait for a lock gives up after 2000 milliseconds.
    settings.openFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    settings.busyTimeoutMilliseconds = 2000;
    // No memory map for this file, unlike the other stores.
    settings.setupStatements = {
        {"PRAGMA journal_mode=WAL", "set journal mode", true},
        {"PRAGMA synchronous=NORMAL", "set synchronous", false},
    };
    settings.ensureSchema = ensureRegistrySchema;
    settings.openFailureText = "Unable to open registry database at ";
    return settings;
}

// A missing optional is bound as SQL NULL, so an absent sourceID in bindRegistryPathMatch takes
// the IS NULL branch.
void bindOptionalRegistryText(sqlite::Statement& statement, int index, const std::optional<std::string>& text) {
    if (text) {
        statement.bind(index, std::string_view(*text));
    } else {
        statement.bindNull(index);
    }
}

// Columns in the select order; nothing for a capture mode this build does not know.
std::optional<QuotaSessionFileRegistryEntry> decodedRegistryRow(sqlite::Statement& row) {
    // A row whose capture mode is NULL or unknown is skipped: list leaves it out and load returns
    // nothing for it.
    QuotaSessionContentCaptureMode captureMode;
    if (row.isNull(8) || !fromString(row.columnText(8), captureMode)) return std::nullopt;
    QuotaSessionFileRegistryEntry entry;
    entry.path = row.isNull(0) ? "" : row.columnText(0);
    entry.sourceID = row.isNull(1) ? "" : row.columnText(1);
    if (!row.isNull(2)) entry.sessionID = row.columnText(2);
    if (!row.isNull(3)) entry.fileIdentifier = row.columnText(3);
    if (!row.isNull(4)) entry.size = row.columnInt64(4);
    if (!row.isNull(5)) entry.modifiedAt = platform::Date::fromTimeIntervalSince1970(row.columnDouble(5));
    entry.lastOffset = row.columnInt64(6);
    entry.providerID = row.isNull(7) ? "" : row.columnText(7);
    entry.captureMode = captureMode;
    entry.parserVersion = row.columnInt64(9);
    entry.updatedAt = platform::Date::fromTimeIntervalSince1970(row.columnDouble(10));
    return entry;
}

void bindRegistryPathMatch(sqlite::Statement& statement, const std::string& path, const std::optional<std::string>& sourceID,
                   const std::string& providerID, QuotaSessionContentCaptureMode captureMode) {
    // The placeholder numbers follow registryPathMatch: path, provider and capture mode, then the
    // source twice.
    statement.bind(1, std::string_view(path));
    statement.bind(2, std::string_view(providerID));
    statement.bind(3, toString(captureMode));
    bindOptionalRegistryText(statement, 4, sourceID);
    bindOptionalRegistryText(statement, 5, sourceID);
}

} // namespace
} // namespace session_file_registry

using namespace session_file_registry;

QuotaSessionFileRegistry::QuotaSessionFileRegistry(QuotaSyncConfiguration configuration, std::string databaseFilename,
                                                   std::optional<std::filesystem::path> containerURLOverride)
    : configuration_(std::move(configuration)), databaseFilename_(std::move(databaseFilename)),
      containerURLOverride_(std::move(containerURLOverride)),
      connectionHolder_(std::make_shared<SQLiteConnectionHolder>(registrySettings())) {}

std::filesystem::path QuotaSessionFileRegistry::databaseURL() const {
    // Resolved on each call. A missing container throws QuotaSessionFileRegistryError before any
    // database work.
    if (containerURLOverride_) return *containerURLOverride_ / databaseFilename_;
    const auto container = platform::FileSystem::appGroupContainer(configuration_.appGroupID);
    if (!container) throw QuotaSessionFileRegistryError::missingAppGroupContainer(configuration_.appGroupID);
    return *container / databaseFilename_;
}

template <typename Body>
auto QuotaSessionFileRegistry::withConnection(Body&& body) const {
    const std::filesystem::path location = databaseURL();
    // The folder is made before opening, because SQLite can create the file but not a missing
    // folder.
    ensureParentDirectory(location);
    try {
        return connectionHolder_->withDatabase(location, std::forward<Body>(body));
    } catch (const SQLiteStepFailure& failure) {
        throw QuotaSessionFileRegistryError::sqliteFailure(failure.message());
    }
}

std::string QuotaSessionFileRegistry::standardizedPath(const std::string& path) {
    // A relative path is resolved against the current directory, and the path is kept as given if
    // that fails. Example: "/tmp/a/../b/" normalizes to "/tmp/b/", and the loop strips it to
    // "/tmp/b". "/" stays "/" because of the size check. Every method that takes a path goes
    // through this, so different spellings of one file meet in one row.
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) absolute = path;
    std::string text = absolute.lexically_normal().string();
    // A file URL's path carries no trailing separator.
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

void QuotaSessionFileRegistry::upsert(const QuotaSessionFileRegistryEntry& entry) const {
    const std::string path = standardizedPath(entry.path);
    withConnection([&](sqlite::Connection& connection) {
        CachedStatement statement(connection, registryUpsertStatement, "prepare upsert");
        statement->bind(1, std::string_view(path));
        statement->bind(2, std::string_view(entry.sourceID));
        statement->bind(3, std::string_view(entry.providerID));
        statement->bind(4, toString(entry.captureMode));
        bindOptionalRegistryText(*statement, 5, entry.sessionID);
        bindOptionalRegistryText(*statement, 6, entry.fileIdentifier);
        // An unknown size or modification time is stored as NULL, not 0, and reads back as an
        // empty optional.
        if (entry.size) {
            statement->bind(7, *entry.size);
        } else {
            statement->bindNull(7);
        }
        if (entry.modifiedAt) {
            statement->bind(8, entry.modifiedAt->timeIntervalSince1970());
        } else {
            statement->bindNull(8);
        }
        statement->bind(9, entry.lastOffset);
        statement->bind(10, entry.parserVersion);
        statement->bind(11, entry.updatedAt.timeIntervalSince1970());
        statement.execute("execute upsert");
    });
}

std::optional<QuotaSessionFileRegistryEntry> QuotaSessionFileRegistry::load(
    const std::string& path, const std::optional<std::string>& sourceID, const std::string& providerID,
    QuotaSessionContentCaptureMode captureMode) const {
    const std::string standardized = standardizedPath(path);
    return withConnection([&](sqlite::Connection& connection) -> std::optional<QuotaSessionFileRegistryEntry> {
        CachedStatement statement(connection,
                                  std::string(registrySelectColumns) + "\n" + std::string(registryPathMatch) + "\nLIMIT 1",
                                  "prepare load");
        bindRegistryPathMatch(*statement, standardized, sourceID, providerID, captureMode);
        // A stepping error reads as no row.
        if (statement.step() != SQLITE_ROW) return std::nullopt;
        return decodedRegistryRow(*statement);
    });
}

void QuotaSessionFileRegistry::remove(const std::string& path, const std::optional<std::string>& sourceID,
                                      const std::string& providerID, QuotaSessionContentCaptureMode captureMode) const {
    const std::string standardized = standardizedPath(path);
    withConnection([&](sqlite::Connection& connection) {
        CachedStatement statement(connection, "DELETE FROM session_file_registry\n" + std::string(registryPathMatch),
                                  "prepare remove");
        bindRegistryPathMatch(*statement, standardized, sourceID, providerID, captureMode);
        statement.execute("execute remove");
    });
}

// Deletes the provider's rows for every path, source and capture mode.
void QuotaSessionFileRegistry::remove(const std::string& providerID) const {
    withConnection([&](sqlite::Connection& connection) {
        CachedStatement statement(connection, "DELETE FROM session_file_registry WHERE provider_id = ?",
                                  "prepare provider remove");
        statement->bind(1, std::string_view(providerID));
        statement.execute("execute provider remove");
    });
}

void QuotaSessionFileRegistry::removeAll() const {
    withConnection([&](sqlite::Connection& connection) {
        runSQLiteStep("remove all", [&] { connection.execute("DELETE FROM session_file_registry"); });
    });
}

std::vector<QuotaSessionFileRegistryEntry> QuotaSessionFileRegistry::list(
    const std::optional<std::string>& providerID, const std::optional<QuotaSessionContentCaptureMode>& captureMode,
    const std::optional<std::string>& sourceID) const {
    // Only the filters that are given become conditions. Each one is pushed with its binding, so
    // condition and placeholder numbers stay aligned. Example: a provider and a source with no
    // capture mode give "provider_id = ? AND source_id = ?", bound at 1 and 2.
    std::string sql(registrySelectColumns);
    std::vector<std::string> conditions;
    std::vector<std::string> bindings;
    if (providerID) {
        conditions.emplace_back("provider_id = ?");
        bindings.push_back(*providerID);
    }
    if (captureMode) {
        conditions.emplace_back("capture_mode = ?");
        bindings.emplace_back(toString(*captureMode));
    }
    if (sourceID) {
        conditions.emplace_back("source_id = ?");
        bindings.push_back(*sourceID);
    }
    if (!conditions.empty()) {
        sql += "\nWHERE ";
        for (std::size_t index = 0; index < conditions.size(); ++index) {
            if (index > 0) sql += " AND ";
            sql += conditions[index];
        }
    }
    // Newest updated_at comes first. Path and capture mode break ties, so rows with equal times
    // list in a fixed order.
    sql += "\nORDER BY updated_at DESC, path ASC, capture_mode ASC";

    return withConnection([&](sqlite::Connection& connection) {
        CachedStatement statement(connection, sql, "prepare list");
        for (std::size_t index = 0; index < bindings.size(); ++index) {
            statement->bind(static_cast<int>(index) + 1, std::string_view(bindings[index]));
        }
        std::vector<QuotaSessionFileRegistryEntry> entries;
        // A stepping error ends the list with the rows read so far.
        while (statement.step() == SQLITE_ROW) {
            if (auto entry = decodedRegistryRow(*statement)) entries.push_back(std::move(*entry));
        }
        return entries;
    });
}

void QuotaSessionFileRegistry::walCheckpoint() const {
    try {
        // TRUNCATE copies the WAL into the database and empties the WAL file. Its result code is
        // discarded.
        withConnection([](sqlite::Connection& connection) {
            (void)sqlite3_wal_checkpoint_v2(connection.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                            nullptr);
        });
    } catch (const std::exception&) {
        // A checkpoint is housekeeping: nothing to report.
    }
}

// Identifies a file by device and inode, as in "16777220:1234567", so a renamed file keeps its
// identifier. Returns nothing when stat fails, for example for a missing file. The device number
// is printed as a signed 32-bit value.
std::optional<std::string> QuotaSessionFileRegistry::fileIdentifier(const std::filesystem::path& url) {
    struct stat status {};
    if (::stat(url.c_str(), &status) != 0) return std::nullopt;
    const auto device = static_cast<std::int32_t>(static_cast<std::uint32_t>(status.st_dev));
    return std::to_string(device) + ":" + std::to_string(static_cast<std::uint64_t>(status.st_ino));
}

} // namespace brinkvault
