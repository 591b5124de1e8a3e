#include "platform/sqlite/SQLite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace brinkvault::platform::sqlite {
namespace {

std::string joined(const std::string& context, const std::string& message) {
    return context.empty() ? message : context + ": " + message;
}

std::string messageOf(sqlite3* database, int code) {
    if (database) return sqlite3_errmsg(database);
    return sqlite3_errstr(code);
}

// A short form of a statement's text for error contexts; whole statements can be
// long scripts.
std::string abbreviated(std::string_view sql) {
    std::size_t limit = 120;
    if (sql.size() <= limit) return std::string(sql);
    // Never cut a UTF-8 sequence in half.
    while (limit > 0 && (static_cast<unsigned char>(sql[limit]) & 0xC0) == 0x80) --limit;
    return std::string(sql.substr(0, limit)) + "…";
}

bool fitsInt(std::size_t size) { return size <= static_cast<std::size_t>(std::numeric_limits<int>::max()); }

// A log's header: magic, version, page size, checkpoint sequence, salts and checksum. A
// log started anew gets new salts, so two equal headers are one log's.
using LogHeader = std::array<unsigned char, 32>;

// The header of the log this connection has open, read through SQLite's own file.
std::optional<LogHeader> openLogHeader(sqlite3* database) {
    sqlite3_file* log = nullptr;
    if (sqlite3_file_control(database, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || !log ||
        !log->pMethods) {
        return std::nullopt;
    }
    LogHeader header{};
    if (log->pMethods->xRead(log, header.data(), static_cast<int>(header.size()), 0) != SQLITE_OK) return std::nullopt;
    return header;
}

// The header of the log at `databasePath`: a regular file, opened without following a
// link or waiting on a FIFO.
std::optional<LogHeader> logHeaderAt(const char* databasePath) {
    const std::string logPath = std::string(databasePath) + "-wal";
    const int descriptor = ::open(logPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    std::optional<LogHeader> header;
    struct stat info {};
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) {
        LogHeader bytes{};
        if (::pread(descriptor, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size())) header = bytes;
    }
    ::close(descriptor);
    return header;
}

// Whether the log at the connection's path is still the one it wrote. Only then do its
// pages lie where the next opener of the path reads them. Another connection that opened
// the new file has a log of its own there (SQLite removes a log beside an empty file), and
// may share the shared-memory index with this one: a checkpoint here would reset that
// index and hide its writes.
bool logAtThePathIsItsOwn(sqlite3* database) {
    const auto own = openLogHeader(database);
    if (!own) return false;
    const char* path = sqlite3_db_filename(database, "main");
    return path && *path && logHeaderAt(path) == own;
}

// Records a refusal for want of write access; whatever the step, the connection is spent.
void note(const LostWriteAccess& lostWriteAccess, int result) {
    if (lostWriteAccess && (result & 0xFF) == SQLITE_READONLY) lostWriteAccess->store(true);
}

} // namespace

SQLiteError::SQLiteError(int code, std::string message, std::string context)
    : Error(joined(context, message)), code_(code), message_(std::move(message)), context_(std::move(context)) {}

std::string SQLiteError::description() const { return joined(context_, message_); }

// MARK: Statement

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement::Statement(Statement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)), lostWriteAccess_(std::move(other.lostWriteAccess_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(statement_);
        statement_ = std::exchange(other.statement_, nullptr);
        lostWriteAccess_ = std::move(other.lostWriteAccess_);
    }
    return *this;
}

void Statement::checkBind(int result, int index, const char* kind) {
    if (result == SQLITE_OK) return;
    sqlite3* database = statement_ ? sqlite3_db_handle(statement_) : nullptr;
    throw SQLiteError(result, messageOf(database, result),
                      "bind " + std::string(kind) + " to parameter " + std::to_string(index) + " of " +
                          abbreviated(sql()));
}

void Statement::throwIntegerTooLarge(int index) const {
    throw SQLiteError(SQLITE_RANGE, "integer beyond the 64-bit signed range",
                      "bind integer to parameter " + std::to_string(index) + " of " + abbreviated(sql()));
}

Statement& Statement::bind(int index, std::int64_t value) {
    checkBind(sqlite3_bind_int64(statement_, index, value), index, "integer");
    return *this;
}

Statement& Statement::bind(int index, int value) {
    checkBind(sqlite3_bind_int(statement_, index, value), index, "integer");
    return *this;
}

Statement& Statement::bind(int index, double value) {
    checkBind(sqlite3_bind_double(statement_, index, value), index, "real");
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    // A null pointer would bind NULL; an empty view must still bind "".
    const char* bytes = text.data() ? text.data() : "";
    checkBind(sqlite3_bind_text64(statement_, index, bytes, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8), index,
              "text");
    return *this;
}

Statement& Statement::bind(int index, std::span<const std::uint8_t> blob) {
    const int result = blob.empty() ? sqlite3_bind_zeroblob(statement_, index, 0)
                                    : sqlite3_bind_blob64(statement_, index, blob.data(), blob.size(), SQLITE_TRANSIENT);
    checkBind(result, index, "blob");
    return *this;
}

Statement& Statement::bindNull(int index) {
    checkBind(sqlite3_bind_null(statement_, index), index, "null");
    return *this;
}

int Statement::parameterIndex(const char* name) const { return sqlite3_bind_parameter_index(statement_, name); }

bool Statement::step() {
    const int result = stepRaw();
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    sqlite3* database = statement_ ? sqlite3_db_handle(statement_) : nullptr;
    throw SQLiteError(result, messageOf(database, result), "step " + abbreviated(sql()));
}

int Statement::stepRaw() {
    if (!statement_) return SQLITE_MISUSE;
    const int result = sqlite3_step(statement_);
    if (result != SQLITE_ROW && result != SQLITE_DONE) note(lostWriteAccess_, result);
    return result;
}

void Statement::reset() { sqlite3_reset(statement_); }

void Statement::clearBindings() { sqlite3_clear_bindings(statement_); }

int Statement::columnCount() const { return sqlite3_column_count(statement_); }

int Statement::columnType(int column) const { return sqlite3_column_type(statement_, column); }

bool Statement::isNull(int column) const { return columnType(column) == SQLITE_NULL; }

std::int64_t Statement::columnInt64(int column) const { return sqlite3_column_int64(statement_, column); }

double Statement::columnDouble(int column) const { return sqlite3_column_double(statement_, column); }

std::string Statement::columnText(int column) const {
    // Text first, then its length: asking for the bytes first may convert the value.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    if (!text) return {};
    const int length = sqlite3_column_bytes(statement_, column);
    return std::string(text, static_cast<std::size_t>(length > 0 ? length : 0));
}

platform::Data Statement::columnBlob(int column) const {
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
    if (!bytes) return {};
    const int length = sqlite3_column_bytes(statement_, column);
    if (length <= 0) return {};
    return platform::Data(bytes, bytes + length);
}

std::string Statement::columnName(int column) const {
    const char* name = sqlite3_column_name(statement_, column);
    return name ? name : "";
}

std::string Statement::sql() const {
    const char* text = statement_ ? sqlite3_sql(statement_) : nullptr;
    return text ? text : "";
}

// MARK: Connection

Connection Connection::open(const std::filesystem::path& path, int flags) {
    // A database name that is a symbolic link is refused, never followed: a planted link
    // must not make a store create or change a database elsewhere. The folders on the way
    // are resolved first, since SQLite refuses a link anywhere in the path and a home
    // reached through a linked folder is the user's own choice.
    std::filesystem::path resolved = path;
    if (path != ":memory:" && path.has_parent_path()) {
        std::error_code error;
        const auto folder = std::filesystem::weakly_canonical(path.parent_path(), error);
        if (!error) resolved = folder / path.filename();
    }
    sqlite3* database = nullptr;
    const int result = sqlite3_open_v2(resolved.c_str(), &database, flags | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (result != SQLITE_OK || !database) {
        std::string message = messageOf(database, result);
        // SQLite usually hands back a handle even on failure; it must still be closed.
        sqlite3_close_v2(database);
        throw SQLiteError(result, std::move(message), "open " + path.string());
    }
    // SQLite opens the file for reading only when its read-write open fails, even once
    // (EIO, EACCES): kept, such a connection would fail every later write of the process
    // though the fault has passed. Refused, the caller's next operation opens it again.
    if ((flags & SQLITE_OPEN_READWRITE) != 0 && sqlite3_db_readonly(database, "main") == 1) {
        sqlite3_close_v2(database);
        throw SQLiteError(SQLITE_READONLY, readOnlyOpenMessage, "open " + path.string());
    }
    Connection connection(database);
    if ((flags & SQLITE_OPEN_READWRITE) != 0) connection.lostWriteAccess_ = std::make_shared<std::atomic<bool>>(false);
    return connection;
}

Connection Connection::openInMemory() { return open(":memory:"); }

Connection::~Connection() { close(); }

Connection::Connection(Connection&& other) noexcept
    : database_(std::exchange(other.database_, nullptr)), lostWriteAccess_(std::move(other.lostWriteAccess_)),
      cache_(std::move(other.cache_)) {
    other.cache_.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        database_ = std::exchange(other.database_, nullptr);
        lostWriteAccess_ = std::move(other.lostWriteAccess_);
        cache_ = std::move(other.cache_);
        other.cache_.clear();
    }
    return *this;
}

void Connection::close() noexcept {
    // Cached statements go first so the connection closes at once rather than
    // lingering as a zombie until they are finalized.
    cache_.clear();
    if (database_ && fileHasMoved() && logAtThePathIsItsOwn(database_)) {
        // Best effort and without waiting: a log that another connection to the same file
        // still reads stays as it is, for the last of them to empty.
        sqlite3_busy_timeout(database_, 0);
        (void)sqlite3_wal_checkpoint_v2(database_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    }
    sqlite3_close_v2(database_);
    database_ = nullptr;
}

bool Connection::fileHasMoved() const {
    if (!database_) return false;
    int moved = 0;
    // A database without a file (in memory, temporary) does not answer, and has not moved.
    if (sqlite3_file_control(database_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK) return false;
    return moved != 0;
}

void Connection::execute(std::string_view sql) {
    const std::string text(sql);
    char* errorText = nullptr;
    const int result = sqlite3_exec(database_, text.c_str(), nullptr, nullptr, &errorText);
    if (result == SQLITE_OK) return;
    note(lostWriteAccess_, result);
    std::string message = errorText ? errorText : messageOf(database_, result);
    sqlite3_free(errorText);
    throw SQLiteError(result, std::move(message), "execute " + abbreviated(sql));
}

Statement Connection::prepare(std::string_view sql) const {
    const std::string context = "prepare " + abbreviated(sql);
    if (!fitsInt(sql.size())) throw SQLiteError(SQLITE_TOOBIG, "statement too long", context);
    sqlite3_stmt* handle = nullptr;
    const char* tail = nullptr;
    const char* text = sql.data() ? sql.data() : "";
    const int result = sqlite3_prepare_v2(database_, text, static_cast<int>(sql.size()), &handle, &tail);
    Statement statement(handle, lostWriteAccess_);
    if (result != SQLITE_OK) throw SQLiteError(result, messageOf(database_, result), context);
    if (!statement.handle()) throw SQLiteError(SQLITE_MISUSE, "no statement in the text", context);

    // Whatever follows must be only white space and comments: those prepare to nothing.
    const char* end = text + sql.size();
    if (tail && tail < end) {
        sqlite3_stmt* following = nullptr;
        const int rest = sqlite3_prepare_v2(database_, tail, static_cast<int>(end - tail), &following, nullptr);
        const bool anotherStatement = following != nullptr;
        sqlite3_finalize(following);
        if (rest != SQLITE_OK || anotherStatement) {
            throw SQLiteError(SQLITE_MISUSE, "more than one statement in the text", context);
        }
    }
    return statement;
}

Statement& Connection::cached(std::string_view sql) {
    auto found = cache_.find(std::string(sql));
    if (found == cache_.end()) {
        found = cache_.emplace(std::string(sql), prepare(sql)).first;
    } else {
        found->second.reset();
        found->second.clearBindings();
    }
    return found->second;
}

void Connection::setBusyTimeout(int milliseconds) {
    const int result = sqlite3_busy_timeout(database_, milliseconds);
    if (result != SQLITE_OK) throw SQLiteError(result, messageOf(database_, result), "set busy timeout");
}

void Connection::executeRetryingWhileBusy(std::string_view sql, int milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (true) {
        try {
            execute(sql);
            return;
        } catch (const SQLiteError& error) {
            const bool busy = (error.code() & 0xFF) == SQLITE_BUSY || (error.code() & 0xFF) == SQLITE_LOCKED;
            if (!busy || std::chrono::steady_clock::now() >= deadline) throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::int64_t Connection::lastInsertRowID() const { return sqlite3_last_insert_rowid(database_); }

int Connection::changes() const { return sqlite3_changes(database_); }

std::string Connection::errorMessage() const { return messageOf(database_, SQLITE_MISUSE); }

int Connection::errorCode() const { return database_ ? sqlite3_errcode(database_) : SQLITE_MISUSE; }

bool Connection::isAutocommit() const { return database_ && sqlite3_get_autocommit(database_) != 0; }

// MARK: Transaction

namespace {

const char* beginStatement(Transaction::Mode mode) {
    switch (mode) {
    case Transaction::Mode::deferred: return "BEGIN DEFERRED";
    case Transaction::Mode::immediate: return "BEGIN IMMEDIATE";
    case Transaction::Mode::exclusive: return "BEGIN EXCLUSIVE";
    }
    return "BEGIN IMMEDIATE";
}

} // namespace

Transaction::Transaction(Connection& connection, Mode mode) : connection_(connection) {
    connection_.execute(beginStatement(mode));
}

Transaction::~Transaction() {
    if (finished_) return;
    // Some failures (a full disk, an interrupt) already rolled the transaction back;
    // a second ROLLBACK would only fail.
    if (connection_.isAutocommit()) return;
    sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    if (finished_) throw SQLiteError(SQLITE_MISUSE, "the transaction has already ended", "commit");
    connection_.execute("COMMIT");
    finished_ = true;
}

void Transaction::rollback() {
    if (finished_) throw SQLiteError(SQLITE_MISUSE, "the transaction has already ended", "rollback");
    finished_ = true;
    if (!connection_.isAutocommit()) connection_.execute("ROLLBACK");
}

} // namespace brinkvault::platform::sqlite
