#pragma once
// A thin RAII face of the SQLite C API: a connection that closes itself, statements
// that finalize themselves, a transaction guard that rolls back unless committed.
// Not thread-safe: one Connection (and its statements) is used by one thread at a
// time; stores that share a connection between threads hold their own lock around it.

#include <sqlite3.h>

#include <atomic>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "platform/Data.h"
#include "platform/Error.h"

namespace brinkvault::platform::sqlite {

// A failing SQLite call: SQLite's result code and message, and what we were doing
// (the context, such as "prepare upsert" or "step INSERT INTO …").
class SQLiteError : public brinkvault::Error {
public:
    SQLiteError(int code, std::string message, std::string context);

    int code() const { return code_; }
    const std::string& message() const { return message_; }
    const std::string& context() const { return context_; }

    // context + ": " + message (just the message when there is no context).
    std::string description() const override;

private:
    int code_;
    std::string message_;
    std::string context_;
};

class Connection;

// Set once a statement of a connection opened for writing fails because SQLite has only
// read access: shared by the connection and the statements it prepared.
using LostWriteAccess = std::shared_ptr<std::atomic<bool>>;

// A prepared statement; move-only, finalized in the destructor.
// Parameter and column indexes are SQLite's: parameters from 1, columns from 0.
class Statement {
public:
    // An empty statement (handle() is null); only assignable.
    Statement() = default;
    // Takes ownership of a statement prepared elsewhere.
    explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
    ~Statement();

    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Each bind throws SQLiteError when SQLite refuses it (an index out of range, a
    // value too big), so a mistyped index never silently leaves a NULL behind.
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value);
    Statement& bind(int index, double value);
    // Every other integer type (std::size_t, long long, bool, …), which would
    // otherwise be ambiguous between the two above; an unsigned value beyond the
    // 64-bit signed range throws rather than wrapping.
    template <std::integral Integer>
        requires(!std::same_as<Integer, int> && !std::same_as<Integer, std::int64_t> && !std::same_as<Integer, char>)
    Statement& bind(int index, Integer value) {
        if constexpr (std::is_unsigned_v<Integer> && sizeof(Integer) >= sizeof(std::int64_t)) {
            if (value > static_cast<Integer>(INT64_MAX)) throwIntegerTooLarge(index);
        }
        return bind(index, static_cast<std::int64_t>(value));
    }
    // Bound with its explicit length (embedded NULs kept) and copied by SQLite.
    Statement& bind(int index, std::string_view text);
    // Copied by SQLite; an empty span binds a zero-length blob, never NULL, so NOT
    // NULL blob columns accept empty payloads.
    Statement& bind(int index, std::span<const std::uint8_t> blob);
    Statement& bindNull(int index);

    // 0 when the statement has no parameter of that name (":name", "?1", "@name").
    int parameterIndex(const char* name) const;

    // True when a row is ready, false when the statement has run to completion;
    // anything else throws SQLiteError with the statement's text as context.
    bool step();
    // The raw result code of sqlite3_step; never throws.
    int stepRaw();

    void reset();
    void clearBindings();

    int columnCount() const;
    int columnType(int column) const;
    bool isNull(int column) const;
    std::int64_t columnInt64(int column) const;
    double columnDouble(int column) const;
    // The column's text with its exact length; NULL reads as "".
    std::string columnText(int column) const;
    // NULL (and a zero-length blob) read as empty bytes.
    platform::Data columnBlob(int column) const;
    std::string columnName(int column) const;

    // The statement's SQL text, "" for an empty statement.
    std::string sql() const;
    sqlite3_stmt* handle() const { return statement_; }

private:
    friend class Connection;
    Statement(sqlite3_stmt* statement, LostWriteAccess lostWriteAccess)
        : statement_(statement), lostWriteAccess_(std::move(lostWriteAccess)) {}

    void checkBind(int result, int index, const char* kind);
    [[noreturn]] void throwIntegerTooLarge(int index) const;

    sqlite3_stmt* statement_ = nullptr;
    LostWriteAccess lostWriteAccess_;
};

// The message of an open for writing that SQLite could only make for reading.
inline constexpr const char* readOnlyOpenMessage = "opened read-only: the read-write open of the file failed";

// One database connection; move-only, closed in the destructor. A connection whose file
// is no longer at its path, and whose log still is, checkpoints that log into its file and
// empties it before closing: SQLite skips that checkpoint for such a file, and the log,
// which stays with the path, would otherwise lay the old file's pages over a database
// renamed there.
class Connection {
public:
    // Opens (by default creates) the database at `path`. Throws SQLiteError with
    // the context "open <path>" when SQLite cannot open it, when `path` itself is
    // a symbolic link (SQLITE_CANTOPEN_SYMLINK): such a link is never followed, and when
    // SQLite answered a read-write open with a read-only connection (SQLITE_READONLY,
    // readOnlyOpenMessage): no connection opened for writing is kept unable to write.
    static Connection open(const std::filesystem::path& path,
                           int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX);
    // A private database that lives as long as the connection.
    static Connection openInMemory();

    // Takes ownership of a connection opened elsewhere; its lost write access is not watched.
    explicit Connection(sqlite3* database) : database_(database) {}
    ~Connection();

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs one or more statements without results (sqlite3_exec); throws SQLiteError.
    void execute(std::string_view sql);

    // Prepares exactly one statement. Throws SQLiteError when SQLite refuses it, when
    // the text holds no statement, or when a second statement follows the first
    // (it would otherwise be dropped without a word).
    Statement prepare(std::string_view sql) const;

    // The statement for `sql`, prepared once per connection and kept until the
    // connection closes; reset and its bindings cleared on every fetch. The
    // reference stays valid until the connection closes or is moved from.
    Statement& cached(std::string_view sql);

    // Throws SQLiteError when SQLite refuses the timeout.
    void setBusyTimeout(int milliseconds);

    // Runs `sql` like execute(), retrying for up to `milliseconds` while the file is
    // busy. Switching the journal mode answers "busy" at once, without the busy
    // handler, when another connection opens the same file at that moment.
    void executeRetryingWhileBusy(std::string_view sql, int milliseconds);

    std::int64_t lastInsertRowID() const;
    int changes() const;
    std::string errorMessage() const;
    int errorCode() const;
    // True while no transaction is open.
    bool isAutocommit() const;

    sqlite3* handle() const { return database_; }

    // True once a statement or execute() of this connection, opened for writing, failed
    // with SQLITE_READONLY (any extended code). SQLite opens a log or shared-memory file
    // for reading only when its read-write open fails even once (EIO, EACCES, EMFILE at
    // the descriptor limit) and the file exists, and sqlite3_db_readonly does not tell:
    // such a connection never writes again, so its owner drops it and opens anew.
    bool cannotWrite() const { return lostWriteAccess_ && lostWriteAccess_->load(); }

    // True when the database file this connection opened is no longer the file at its
    // path: removed, or another file renamed or made there. SQLite in WAL mode never
    // notices by itself, so a kept connection would go on writing, and reporting success,
    // into a file nobody opens again. One stat of the path, answered by the VFS.
    bool fileHasMoved() const;

    // True when an owner that keeps this connection must open its path again instead of
    // using it: closed (moved from), unable to write, or its file no longer at its path.
    bool isSpent() const { return !database_ || cannotWrite() || fileHasMoved(); }

private:
    void close() noexcept;

    sqlite3* database_ = nullptr;
    // Null for connections not opened for writing here.
    LostWriteAccess lostWriteAccess_;
    // Node-based, so references handed out by cached() survive later insertions.
    std::unordered_map<std::string, Statement> cache_;
};

// Opens a transaction in the constructor and rolls it back in the destructor unless
// commit() succeeded, so an exception between the two leaves the database as it was.
class Transaction {
public:
    enum class Mode { deferred, immediate, exclusive };

    // Throws SQLiteError when the transaction cannot begin (busy, already in one).
    explicit Transaction(Connection& connection, Mode mode = Mode::immediate);
    ~Transaction();

    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Throws SQLiteError when COMMIT fails (the destructor then rolls back) or when
    // the transaction has already ended.
    void commit();
    // Ends the transaction now, discarding its changes; throws on a second end.
    void rollback();

private:
    Connection& connection_;
    bool finished_ = false;
};

} // namespace brinkvault::platform::sqlite
