#include "persistence/SQLiteConnectionHolder.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"

namespace brinkvault {

namespace sqlite = platform::sqlite;

std::vector<SQLiteConnectionSettings::SetupStatement> standardSQLiteSetupStatements() {
    return {
        {"PRAGMA journal_mode=WAL", "set journal mode", true},
        {"PRAGMA synchronous=NORMAL", "set synchronous", false},
        {"PRAGMA mmap_size=268435456", "set mmap size", false},
    };
}

// MARK: Holder

namespace {

// The database and its log files readable by this user alone. Best effort: a file system
// without permissions (or a file of another owner) keeps what it has.
void restrictToOwner(const std::filesystem::path& location) {
    constexpr auto ownerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        // No look first: one that failed would leave the file as open as it was, and a
        // missing file only makes the change fail as any other failure does.
        std::error_code error;
        std::filesystem::permissions(location.string() + suffix, ownerOnly, std::filesystem::perm_options::replace,
                                     error);
    }
}

} // namespace

SQLiteConnectionHolder::SQLiteConnectionHolder(SQLiteConnectionSettings settings) : settings_(std::move(settings)) {}

SQLiteConnectionHolder::~SQLiteConnectionHolder() {
    std::lock_guard lock(dbLock_);
    db_.reset();
    didSetup_ = false;
}

sqlite::Connection& SQLiteConnectionHolder::readyConnectionLocked(const std::filesystem::path& location) {
    // A file removed or replaced since the last operation (the data clearing, another
    // process) takes no more writes: the path is opened and set up again.
    dropSpentConnectionLocked();
    if (!db_) {
        try {
            db_.emplace(sqlite::Connection::open(location, settings_.openFlags));
        } catch (const sqlite::SQLiteError& error) {
            // A read-only answer names itself after the store's text: it is no missing file.
            if (error.code() == SQLITE_READONLY) {
                throw SQLiteStepFailure(settings_.openFailureText + location.string() + ": " + error.message());
            }
            throw SQLiteStepFailure(settings_.openFailureText + location.string());
        }
        didSetup_ = false;
        if (settings_.restrictsToOwner) restrictToOwner(location);
    }
    if (!didSetup_) {
        try {
            runSetupLocked(*db_);
        } catch (...) {
            // The message was taken before closing; the next operation opens afresh.
            db_.reset();
            didSetup_ = false;
            throw;
        }
        didSetup_ = true;
        if (settings_.connectionOpened) settings_.connectionOpened();
    }
    return *db_;
}

void SQLiteConnectionHolder::dropUnwritableConnectionLocked() noexcept {
    if (db_ && db_->cannotWrite()) {
        db_.reset();
        didSetup_ = false;
    }
}

void SQLiteConnectionHolder::dropSpentConnectionLocked() noexcept {
    if (db_ && db_->isSpent()) {
        db_.reset();
        didSetup_ = false;
    }
}

void SQLiteConnectionHolder::runSetupLocked(sqlite::Connection& connection) {
    runSQLiteStep("set busy timeout", [&] { connection.setBusyTimeout(settings_.busyTimeoutMilliseconds); });
    for (const auto& statement : settings_.setupStatements) {
        runSQLiteStep(statement.stepText, [&] {
            if (statement.retriesWhileBusy) {
                connection.executeRetryingWhileBusy(statement.sql, settings_.busyTimeoutMilliseconds);
            } else {
                connection.execute(statement.sql);
            }
        });
    }
    if (settings_.ensureSchema) settings_.ensureSchema(connection);
}

sqlite3* SQLiteConnectionHolder::connectionHandleForTesting() {
    std::lock_guard lock(dbLock_);
    return db_ ? db_->handle() : nullptr;
}

bool SQLiteConnectionHolder::didSetupForTesting() {
    std::lock_guard lock(dbLock_);
    return didSetup_;
}

// MARK: Statement helpers

SQLiteStepFailure sqliteStepFailure(const sqlite::Connection& connection, std::string_view stepText) {
    return SQLiteStepFailure(std::string(stepText) + ": " + connection.errorMessage());
}

void runSQLiteStep(std::string_view stepText, const std::function<void()>& action) {
    try {
        action();
    } catch (const sqlite::SQLiteError& error) {
        throw SQLiteStepFailure(std::string(stepText) + ": " + error.message());
    }
}

CachedStatement::CachedStatement(sqlite::Connection& connection, std::string_view sql,
                                 std::string_view prepareStepText, FailureText failureText)
    : connection_(connection), sql_(sql), prepareStepText_(prepareStepText), failureText_(failureText) {
    try {
        statement_ = &connection.cached(sql);
    } catch (const sqlite::SQLiteError& error) {
        throw SQLitePrepareFailure(namedMessage(prepareStepText_, error.message()));
    }
}

void CachedStatement::rewind() {
    statement_->reset();
    statement_->clearBindings();
}

int CachedStatement::step() {
    const int result = statement_->stepRaw();
    if (result == SQLITE_ROW || result == SQLITE_DONE) {
        stepped_ = true;
        return result;
    }
    lastFailureMessage_ = connection_.errorMessage();
    if (!stepped_) {
        stepped_ = true;
        // SQLite recompiles a cached statement after a schema change; when that fails, a
        // statement prepared for this use would not have prepared at all.
        try {
            (void)connection_.prepare(sql_);
        } catch (const sqlite::SQLiteError& error) {
            throw SQLitePrepareFailure(namedMessage(prepareStepText_, error.message()));
        }
    }
    return result;
}

SQLiteStepFailure CachedStatement::failure(std::string_view stepText) const {
    return SQLiteStepFailure(namedMessage(stepText, lastFailureMessage_));
}

void CachedStatement::execute(std::string_view executeStepText) {
    if (step() != SQLITE_DONE) throw failure(executeStepText);
}

std::string CachedStatement::namedMessage(std::string_view stepText, const std::string& message) const {
    if (failureText_ == FailureText::bare) return std::string(stepText);
    return std::string(stepText) + ": " + message;
}

SQLiteWriteTransaction::SQLiteWriteTransaction(sqlite::Connection& connection, std::string_view operationName)
    : operationName_(operationName) {
    runSQLiteStep("begin " + operationName_,
                  [&] { transaction_.emplace(connection, sqlite::Transaction::Mode::immediate); });
}

void SQLiteWriteTransaction::commit() {
    runSQLiteStep("commit " + operationName_, [&] { transaction_->commit(); });
}

// MARK: Files

void ensureParentDirectory(const std::filesystem::path& fileLocation) {
    const std::filesystem::path folder = fileLocation.parent_path();
    if (folder.empty()) return;
    platform::FileSystem::createDirectory(folder, true);
}

namespace {

std::mutex ubiquityLookupMutex;
UbiquityContainerLookup installedUbiquityLookup;

std::optional<std::filesystem::path> ubiquityContainer(const std::string& identifier) {
    UbiquityContainerLookup lookup;
    {
        std::lock_guard lock(ubiquityLookupMutex);
        lookup = installedUbiquityLookup;
    }
    // No iCloud on this platform: without a test's lookup there is never a container.
    if (!lookup) return std::nullopt;
    return lookup(identifier);
}

// Copies `source` to `destination` through a temporary file in the destination's folder,
// so the destination is a whole database or nothing, and never replaces a file that
// appeared there meanwhile. Returns whether the copy landed.
bool copyIntoPlace(const std::filesystem::path& source, const std::filesystem::path& destination) {
    namespace FileSystem = platform::FileSystem;
    const std::filesystem::path temporary = destination.parent_path() / ("." + destination.filename().string() + ".copy");
    try {
        ensureParentDirectory(destination);
        FileSystem::writeAtomically(temporary, FileSystem::readFile(source), 0644);
        FileSystem::moveItem(temporary, destination);
        return true;
    } catch (const Error&) {
        try {
            if (FileSystem::fileExists(temporary)) FileSystem::removeItem(temporary);
        } catch (const Error&) {
        }
        return false;
    }
}

} // namespace

void setUbiquityContainerLookupForTesting(UbiquityContainerLookup lookup) {
    std::lock_guard lock(ubiquityLookupMutex);
    installedUbiquityLookup = std::move(lookup);
}

void migrateFromICloudIfNeeded(const std::filesystem::path& databaseURL, const QuotaSyncConfiguration& configuration,
                               const LegacyICloudDatabase& legacy) {
    namespace FileSystem = platform::FileSystem;
    const auto defaults = platform::UserDefaults::standard();
    if (!defaults) return;
    if (defaults->boolValue(legacy.migratedFlagKey)) return;

    const auto markDone = [&] { defaults->set(platform::PropertyListValue(true), legacy.migratedFlagKey); };
    if (FileSystem::fileExists(databaseURL)) {
        markDone();
        return;
    }
    const std::optional<std::filesystem::path> container =
        ubiquityContainer(platform::trimmed(configuration.cloudKitContainerID));
    if (!container) {
        markDone();
        return;
    }
    const std::filesystem::path legacyFile = *container / "Documents" / legacy.fileName;
    try {
        if (FileSystem::itemType(legacyFile, FileSystem::FollowLinks::yes) == FileSystem::ItemType::none) {
            markDone();
            return;
        }
    } catch (const Error&) {
        // A file that could not be looked at may be there: tried again, as a failed copy is.
        return;
    }
    // A copy that failed is tried again by the next operation rather than given up for good.
    if (copyIntoPlace(legacyFile, databaseURL)) markDone();
}

} // namespace brinkvault
