#pragma once
// The one SQLite connection of a database store: opened on first use, set up once
// (busy timeout, pragmas, schema), closed when the last store copy lets go of it.
// Thread-safe: every operation runs under the holder's non-recursive lock, so copies of
// a store may be used from several threads. A body must never call back into the same
// store (it would wait for itself).

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/QuotaSyncConfiguration.h"
#include "platform/Error.h"
#include "platform/sqlite/SQLite.h"

namespace brinkvault {

// A failed step of a store operation. The message is the whole payload of the store's
// sqliteFailure: usually a step text, ": " and SQLite's message ("prepare upsert: no
// such table"). Stores turn it into their own error type at their boundary.
class SQLiteStepFailure : public Error {
public:
    explicit SQLiteStepFailure(std::string message) : Error(message), message_(std::move(message)) {}
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

// A statement that SQLite would not prepare; its message names the prepare step.
class SQLitePrepareFailure : public SQLiteStepFailure {
public:
    using SQLiteStepFailure::SQLiteStepFailure;
};

// What one store runs on a fresh connection, in order.
struct SQLiteConnectionSettings {
    struct SetupStatement {
        std::string sql;      // run exactly as written, without a callback
        std::string stepText; // names the statement in a failure message
        // Retried for up to the busy timeout while the file is busy: switching the
        // journal mode answers "busy" at once, without the busy handler, while another
        // connection opens the same file.
        bool retriesWhileBusy = false;
    };

    int openFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    int busyTimeoutMilliseconds = 2000;
    // After the busy timeout.
    std::vector<SetupStatement> setupStatements;
    // Creates the tables and runs upgrades; throws SQLiteStepFailure with its own texts.
    std::function<void(platform::sqlite::Connection&)> ensureSchema;
    // Followed immediately by the file's path ("Unable to open history database at ").
    std::string openFailureText;
    // For files that hold secrets (pairing tokens): the file is made 0600 as soon as it
    // is opened, before anything is written, and SQLite gives its log files the same mode.
    bool restrictsToOwner = false;
    // Runs once a new connection is set up, under the holder's lock: for what an owner
    // keeps from the reads of one connection (a cache keyed by its data_version), which a
    // new connection, perhaps to another file at the path, must not answer.
    std::function<void()> connectionOpened;
};

// The common set-up statements of the stores: journal mode, synchronous, memory map.
std::vector<SQLiteConnectionSettings::SetupStatement> standardSQLiteSetupStatements();

class SQLiteConnectionHolder {
public:
    explicit SQLiteConnectionHolder(SQLiteConnectionSettings settings);
    // Closes the connection under the lock.
    ~SQLiteConnectionHolder();

    SQLiteConnectionHolder(const SQLiteConnectionHolder&) = delete;
    SQLiteConnectionHolder& operator=(const SQLiteConnectionHolder&) = delete;

    // Runs `body` on the open, set-up connection for the file at `location` and returns
    // what it returns. Opens the file and runs the set-up when there is no ready
    // connection, or when the file of the ready one is no longer at its path (removed or
    // replaced: its writes would be lost); a failed set-up closes the connection so the
    // next call starts over. Throws SQLiteStepFailure for a failed open or set-up, and
    // whatever `body` throws (the connection then stays open and set up, unless SQLite
    // showed that it cannot write: it is then closed, so the next call opens the file
    // anew). An open connection is reused whatever `location` says.
    template <typename Body>
    std::invoke_result_t<Body&, platform::sqlite::Connection&> withDatabase(const std::filesystem::path& location,
                                                                           Body&& body) {
        std::lock_guard lock(dbLock_);
        platform::sqlite::Connection& connection = readyConnectionLocked(location);
        const DropUnwritableConnection dropUnwritable{*this};
        return body(connection);
    }

    // Runs `body` under the lock only when a set-up connection is open and its file is
    // still at its path (one that is not is closed); opens nothing. Returns whether it ran.
    template <typename Body>
    bool withOpenDatabase(Body&& body) {
        std::lock_guard lock(dbLock_);
        dropSpentConnectionLocked();
        if (!db_ || !didSetup_) return false;
        const DropUnwritableConnection dropUnwritable{*this};
        body(*db_);
        return true;
    }

    // The raw handle of the current connection, or null; for tests that inspect or
    // disturb the connection between operations.
    sqlite3* connectionHandleForTesting();
    bool didSetupForTesting();

private:
    // Closes the connection when the body is done with it (whether it returned or threw)
    // if SQLite showed that it cannot write. Caller holds the lock.
    class DropUnwritableConnection {
    public:
        explicit DropUnwritableConnection(SQLiteConnectionHolder& holder) : holder_(holder) {}
        ~DropUnwritableConnection() { holder_.dropUnwritableConnectionLocked(); }
        DropUnwritableConnection(const DropUnwritableConnection&) = delete;
        DropUnwritableConnection& operator=(const DropUnwritableConnection&) = delete;

    private:
        SQLiteConnectionHolder& holder_;
    };

    platform::sqlite::Connection& readyConnectionLocked(const std::filesystem::path& location);
    void runSetupLocked(platform::sqlite::Connection& connection);
    void dropUnwritableConnectionLocked() noexcept;
    // Closes a connection that can no longer be used: unable to write, or its file no
    // longer the one at its path.
    void dropSpentConnectionLocked() noexcept;

    const SQLiteConnectionSettings settings_;
    std::mutex dbLock_;
    std::optional<platform::sqlite::Connection> db_;
    bool didSetup_ = false;
};

// MARK: Helpers for the bodies of store operations

// stepText + ": " + the connection's current error message.
SQLiteStepFailure sqliteStepFailure(const platform::sqlite::Connection& connection, std::string_view stepText);

// Runs `action`; an SQLiteError it throws becomes SQLiteStepFailure(stepText + ": " + message).
void runSQLiteStep(std::string_view stepText, const std::function<void()>& action);

// One use of a statement prepared once per connection: handed out reset with cleared
// bindings, and reset again when the use ends, so a query read only in part never keeps
// its read snapshot (and the log checkpoint waiting on it) alive.
// Reusing the statement saves its preparation; failures are still reported as if it had
// been prepared for this use: a statement that no longer compiles (another connection
// dropped its table) fails with the prepare step text, not at its step.
class CachedStatement {
public:
    enum class FailureText {
        withMessage, // the step text, ": " and SQLite's message
        bare,        // the step text alone
    };

    // Throws SQLitePrepareFailure(prepareStepText + ": " + message) when SQLite refuses the text.
    CachedStatement(platform::sqlite::Connection& connection, std::string_view sql, std::string_view prepareStepText,
                    FailureText failureText = FailureText::withMessage);
    ~CachedStatement() { statement_->reset(); }
    CachedStatement(const CachedStatement&) = delete;
    CachedStatement& operator=(const CachedStatement&) = delete;

    platform::sqlite::Statement& operator*() { return *statement_; }
    platform::sqlite::Statement* operator->() { return statement_; }

    // Resets the statement and clears its bindings, for the next item of a list.
    void rewind();
    // Steps once and returns SQLite's result. When the first step of this use fails and
    // the text no longer prepares, throws that SQLitePrepareFailure instead.
    int step();
    // The failure of the last step, named by `stepText`.
    SQLiteStepFailure failure(std::string_view stepText) const;
    // Steps a write once; anything but SQLITE_DONE throws failure(executeStepText).
    void execute(std::string_view executeStepText);

private:
    std::string namedMessage(std::string_view stepText, const std::string& message) const;

    platform::sqlite::Connection& connection_;
    platform::sqlite::Statement* statement_;
    std::string sql_;
    std::string prepareStepText_;
    FailureText failureText_;
    bool stepped_ = false;
    std::string lastFailureMessage_;
};

// BEGIN IMMEDIATE … COMMIT around a store operation, rolled back unless committed.
// Failures to begin or commit are reported with "begin <name>" and "commit <name>".
class SQLiteWriteTransaction {
public:
    SQLiteWriteTransaction(platform::sqlite::Connection& connection, std::string_view operationName);
    void commit();

private:
    std::string operationName_;
    std::optional<platform::sqlite::Transaction> transaction_;
};

// MARK: Files

// Creates the folder that is to hold `fileLocation`, with intermediate folders; an
// existing folder is fine. Throws the file system's FileError otherwise.
void ensureParentDirectory(const std::filesystem::path& fileLocation);

// The platform's lookup of the iCloud (ubiquity) container of an identifier (empty: the
// default container). This platform has no iCloud container, so the lookup answers
// nothing unless a test installs its own (nullptr restores the built-in answer).
using UbiquityContainerLookup = std::function<std::optional<std::filesystem::path>(const std::string& identifier)>;
void setUbiquityContainerLookupForTesting(UbiquityContainerLookup lookup);

// The one database file a store may have left in the iCloud container's "Documents"
// folder in earlier versions, and the standard-defaults flag that marks it handled.
struct LegacyICloudDatabase {
    std::string migratedFlagKey; // "quota.historyStore.migratedFromICloud"
    std::string fileName;        // "quota-history.sqlite"
};

// Copies the legacy database to `databaseURL` once, when no database exists there yet.
// The copy lands atomically (a temporary file renamed into place, never over an existing
// file), its folder created first; the flag is set once nothing is left to do: a
// database already present, no container, no legacy file, or a copy that succeeded. A
// failed copy leaves the flag unset so the next operation tries again. Never throws.
void migrateFromICloudIfNeeded(const std::filesystem::path& databaseURL, const QuotaSyncConfiguration& configuration,
                               const LegacyICloudDatabase& legacy);

} // namespace brinkvault
