/*
 * Builds the notify inbox's SQLite pools and keeps the schema at notifyInboxSchemaVersion. Only
 * the write pool's settings run ensureInboxSchema. That function compares the stored user_version
 * and, on any mismatch, drops and recreates the table inside one write transaction. The read pool
 * never touches the schema and gets the caller's open callback.
 */
#include "notify/NotifyInboxConnectionPool.h"

#include <functional>
#include <utility>

namespace brinkvault {

namespace notify_inbox_pool {
namespace {

namespace sqlite = platform::sqlite;

// CREATE TABLE has no IF NOT EXISTS, so if the drop before it failed, this statement fails and
// names the problem. The indexes can be created again safely.
constexpr const char* schemaScript = R"(CREATE TABLE notify_inbox (
    envelope_id TEXT PRIMARY KEY,
    thread_id TEXT NOT NULL,
    created_at REAL NOT NULL,
    archived_at REAL NOT NULL,
    origin TEXT NOT NULL,
    title TEXT NOT NULL DEFAULT '',
    subtitle TEXT,
    body TEXT NOT NULL DEFAULT '',
    source_id TEXT,
    source_name TEXT,
    source_line TEXT,
    provider_id TEXT,
    provider_display_name TEXT,
    group_id TEXT,
    icon_hint TEXT,
    category TEXT NOT NULL DEFAULT 'general',
    level TEXT,
    is_archive INTEGER NOT NULL DEFAULT 1,
    pairing_token TEXT,
    mailbox_record_name TEXT,
    delivered_via TEXT NOT NULL DEFAULT '[]',
    cold_ext TEXT
);
CREATE INDEX IF NOT EXISTS idx_ni_created ON notify_inbox(created_at DESC);
CREATE INDEX IF NOT EXISTS idx_ni_thread ON notify_inbox(thread_id);
CREATE INDEX IF NOT EXISTS idx_ni_category ON notify_inbox(category);
CREATE INDEX IF NOT EXISTS idx_ni_source ON notify_inbox(source_name);
CREATE INDEX IF NOT EXISTS idx_ni_provider ON notify_inbox(provider_id);
)";

// Only a row of the pragma gives a version: a failed read must not count as "old" and
// cost the inbox its rows (a busy or damaged file would otherwise be emptied).
std::int64_t readUserVersion(sqlite::Connection& connection) {
    sqlite::Statement statement;
    try {
        statement = connection.prepare("PRAGMA user_version");
    } catch (const sqlite::SQLiteError& error) {
        throw SQLiteStepFailure("read user_version: " + error.message());
    }
    // SQLITE_DONE with no row is read as version 0; any other code, such as busy, throws instead.
    const int result = statement.stepRaw();
    if (result == SQLITE_ROW) return statement.columnInt64(0);
    if (result == SQLITE_DONE) return 0;
    throw sqliteStepFailure(connection, "read user_version");
}

SQLiteConnectionSettings connectionSettings(bool ownsSchema, std::function<void()> connectionOpened = {}) {
    SQLiteConnectionSettings settings;
    // Waits up to 2000 ms on a locked database before an operation reports busy.
    settings.busyTimeoutMilliseconds = 2000;
    settings.setupStatements = standardSQLiteSetupStatements();
    settings.openFailureText = "Unable to open inbox database at ";
    // Rows hold pairing tokens.
    settings.restrictsToOwner = true;
    // Only the write pool gets the schema hook, so reads never start a schema rebuild.
    if (ownsSchema) settings.ensureSchema = ensureInboxSchema;
    settings.connectionOpened = std::move(connectionOpened);
    return settings;
}

} // namespace
} // namespace notify_inbox_pool

void ensureInboxSchema(platform::sqlite::Connection& connection) {
    using namespace notify_inbox_pool;
    // The version is read first, without a transaction, so an up-to-date database takes no write
    // lock.
    if (readUserVersion(connection) == notifyInboxSchemaVersion) return;
    SQLiteWriteTransaction transaction(connection, "schema v2");
    // Another connection may have made the schema while we waited for the write lock.
    if (readUserVersion(connection) == notifyInboxSchemaVersion) {
        transaction.commit();
        return;
    }
    try {
        // Any stored version other than the current one, older or newer, loses the table and all
        // its rows.
        connection.execute("DROP TABLE IF EXISTS notify_inbox");
    } catch (const platform::sqlite::SQLiteError&) {
        // The creation below reports what is wrong.
    }
    runSQLiteStep("create schema v2", [&] { connection.execute(schemaScript); });
    // user_version is set inside the same transaction, so a failed creation leaves the old version
    // and the next open retries.
    runSQLiteStep("set user_version",
                  [&] { connection.execute("PRAGMA user_version = " + std::to_string(notifyInboxSchemaVersion)); });
    transaction.commit();
}

// The callback goes only to the read pool; the write pool is built with the schema hook instead.
NotifyInboxConnectionPool::NotifyInboxConnectionPool(std::filesystem::path dbURL,
                                                     std::function<void()> readConnectionOpened)
    : dbURL_(std::move(dbURL)), read_(notify_inbox_pool::connectionSettings(false, std::move(readConnectionOpened))),
      write_(notify_inbox_pool::connectionSettings(true)) {}

} // namespace brinkvault
