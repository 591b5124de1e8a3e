#pragma once
// The two connections of one notify inbox file: a write connection that also brings the
// schema to the current version, and a read connection that only reads, each opened on
// first use under its own lock with its own statement cache (Connection::cached, keyed
// by the SQL text). Shared by every copy of one store; closed (write side first) when the
// last copy lets go. Both sides may be used at once (WAL); each side one caller at a time.

#include <filesystem>
#include <functional>
#include <string>
#include <type_traits>

#include "persistence/SQLiteConnectionHolder.h"
#include "platform/sqlite/SQLite.h"

namespace brinkvault {

// The schema version of `notify_inbox` kept in the file's user_version.
inline constexpr int notifyInboxSchemaVersion = 2;

class NotifyInboxConnectionPool {
public:
    // `readConnectionOpened` runs whenever the read side opens a connection (the first,
    // and one opened again because the file at the path is another): what was read
    // through the one before is not the file's any more.
    explicit NotifyInboxConnectionPool(std::filesystem::path dbURL, std::function<void()> readConnectionOpened = {});
    NotifyInboxConnectionPool(const NotifyInboxConnectionPool&) = delete;
    NotifyInboxConnectionPool& operator=(const NotifyInboxConnectionPool&) = delete;

    const std::filesystem::path& dbURL() const { return dbURL_; }

    // Runs `body` under the write lock on the ready write connection. Throws
    // SQLiteStepFailure for a failed open, set-up or schema check (the side is then
    // closed, so the next call starts over), and whatever `body` throws.
    template <typename Body>
    std::invoke_result_t<Body&, platform::sqlite::Connection&> withWriteConnection(Body&& body) {
        return write_.withDatabase(dbURL_, std::forward<Body>(body));
    }

    // As withWriteConnection, on the read side, which never touches the schema.
    template <typename Body>
    std::invoke_result_t<Body&, platform::sqlite::Connection&> withReadConnection(Body&& body) {
        return read_.withDatabase(dbURL_, std::forward<Body>(body));
    }

    // Runs `body` under the write lock only when the write connection is open.
    template <typename Body>
    void withOpenWriteConnection(Body&& body) {
        write_.withOpenDatabase(std::forward<Body>(body));
    }

private:
    std::filesystem::path dbURL_;
    // Declared read side first, so the write side closes first.
    SQLiteConnectionHolder read_;
    SQLiteConnectionHolder write_;
};

// The schema check of the write connection: at user_version 2 nothing happens; at any
// other version the table is dropped and made anew, in one BEGIN IMMEDIATE transaction
// that reads the version again first. A version that cannot be read fails the set-up
// ("read user_version: " + message) and drops nothing.
void ensureInboxSchema(platform::sqlite::Connection& connection);

} // namespace brinkvault
