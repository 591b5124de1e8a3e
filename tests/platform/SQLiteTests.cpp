/*
 * Tests the SQLite wrapper. Connection opens databases and runs execute, prepare and cached
 * statements; Statement binds parameters, steps and reads columns; Transaction guards BEGIN and
 * rollback. Every failure surfaces as an SQLiteError carrying the SQLite code, the library's
 * message and a context naming the operation and its SQL text or path. Most tests use an in-memory
 * database, while those needing files, links or a second connection work inside a TemporaryFolder
 * that is removed when it goes out of scope. countRows is the shared check that reads a table's
 * row count through a fresh prepared statement.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include "platform/sqlite/SQLite.h"

namespace sq_lite_tests {

using namespace brinkvault::platform;
using namespace brinkvault::platform::sqlite;

// Creates a uniquely named folder under the system temporary directory and deletes it, with
// everything inside, when destroyed. Copying is deleted so only one object ever removes the
// folder.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bv-sqlite-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, which is why the string's own buffer is
        // passed, and it returns null on failure.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        // The error_code overload is used so a failed removal cannot throw out of the destructor.
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The table name is pasted into the SQL, so only plain table names fit. COUNT(*) always yields one
// row, which the first step must produce.
std::int64_t countRows(Connection& connection, const char* table) {
    Statement statement = connection.prepare(std::string("SELECT COUNT(*) FROM ") + table);
    EXPECT_TRUE(statement.step());
    return statement.columnInt64(0);
}

TEST(SQLiteTests, BoundValuesReadBackUnchanged) {
    Connection connection = Connection::openInMemory();
    connection.execute("CREATE TABLE t (i INTEGER, small INTEGER, r REAL, s TEXT, b BLOB, n TEXT)");
    const std::string textWithNul("a\0b", 3);
    const Data blob{0, 1, 2, 255};
    // bind returns the statement, so the calls chain on the temporary, which is stepped once and
    // destroyed at the end of the full expression.
    connection.prepare("INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        .bind(1, std::numeric_limits<std::int64_t>::min())
        .bind(2, -7)
        .bind(3, 0.1)
        .bind(4, std::string_view(textWithNul))
        .bind(5, std::span<const std::uint8_t>(blob))
        .bindNull(6)
        .step();

    Statement row = connection.prepare("SELECT i, small, r, s, b, n FROM t");
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.columnCount(), 6);
    EXPECT_EQ(row.columnName(3), "s");
    EXPECT_EQ(row.columnInt64(0), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(row.columnInt64(1), -7);
    // Exact equality holds because the REAL column stores the same double that was bound.
    EXPECT_EQ(row.columnDouble(2), 0.1);
    // The embedded NUL survives, so text is bound and read by length rather than as a C string.
    EXPECT_EQ(row.columnText(3), textWithNul);
    EXPECT_EQ(row.columnBlob(4), blob);
    EXPECT_TRUE(row.isNull(5));
    // A NULL column reads as empty text, so isNull is how to tell it apart from a stored empty
    // string.
    EXPECT_EQ(row.columnText(5), "");
    EXPECT_FALSE(row.step());
}

TEST(SQLiteTests, OtherIntegerTypesBindAsIntegers) {
    Connection connection = Connection::openInMemory();
    Statement statement = connection.prepare("SELECT ?1, ?2, ?3, ?4, typeof(?1)");
    // Each integer type ends up as an SQLite integer. true becomes 1, and an unsigned value is
    // accepted while it fits in int64, as INT64_MAX does here.
    statement.bind(1, std::size_t{42})
        .bind(2, static_cast<sqlite3_int64>(-5))
        .bind(3, true)
        .bind(4, static_cast<std::uint64_t>(INT64_MAX));
    ASSERT_TRUE(statement.step());
    EXPECT_EQ(statement.columnInt64(0), 42);
    EXPECT_EQ(statement.columnInt64(1), -5);
    EXPECT_EQ(statement.columnInt64(2), 1);
    EXPECT_EQ(statement.columnInt64(3), INT64_MAX);
    // typeof reports the storage class of the first bound value.
    EXPECT_EQ(statement.columnText(4), "integer");
}

TEST(SQLiteTests, EmptyTextAndBlobBindAsValuesNeverNull) {
    Connection connection = Connection::openInMemory();
    // Both NOT NULL columns would make the insert fail if an empty value were bound as NULL, so
    // the insert succeeding is itself part of the check.
    connection.execute("CREATE TABLE t (s TEXT NOT NULL, b BLOB NOT NULL, maybe BLOB)");
    // A default-constructed view and an empty vector carry null data pointers.
    connection.prepare("INSERT INTO t VALUES (?1, ?2, NULL)")
        .bind(1, std::string_view())
        .bind(2, std::span<const std::uint8_t>(Data()))
        .step();

    Statement row = connection.prepare("SELECT typeof(s), typeof(b), length(b), b, maybe FROM t");
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.columnText(0), "text");
    EXPECT_EQ(row.columnText(1), "blob");
    EXPECT_EQ(row.columnInt64(2), 0);
    // An empty blob and a NULL both read back as an empty Data, so columnType is what tells the
    // NULL column apart.
    EXPECT_EQ(row.columnBlob(3), Data());
    EXPECT_EQ(row.columnType(4), SQLITE_NULL);
    EXPECT_EQ(row.columnBlob(4), Data());
}

TEST(SQLiteTests, NamedParametersAreFound) {
    Connection connection = Connection::openInMemory();
    Statement statement = connection.prepare("SELECT :first + :second");
    // Names include their prefix character, indices start at 1, and an unknown name gives 0.
    EXPECT_EQ(statement.parameterIndex(":first"), 1);
    EXPECT_EQ(statement.parameterIndex(":second"), 2);
    EXPECT_EQ(statement.parameterIndex(":missing"), 0);
    statement.bind(statement.parameterIndex(":first"), 40).bind(statement.parameterIndex(":second"), 2);
    ASSERT_TRUE(statement.step());
    EXPECT_EQ(statement.columnInt64(0), 42);
}

TEST(SQLiteTests, StepOnConstraintViolationThrowsWithContext) {
    Connection connection = Connection::openInMemory();
    connection.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE)");
    connection.execute("INSERT INTO t (name) VALUES ('taken')");

    Statement insert = connection.prepare("INSERT INTO t (name) VALUES (?1)");
    insert.bind(1, std::string_view("taken"));
    try {
        // The UNIQUE name column makes this second 'taken' fail inside step, which throws.
        insert.step();
        FAIL() << "a duplicate must not be inserted";
    } catch (const SQLiteError& error) {
        EXPECT_EQ(error.code(), SQLITE_CONSTRAINT);
        EXPECT_NE(error.message().find("UNIQUE constraint failed"), std::string::npos) << error.message();
        // The context is the operation followed by the statement's SQL text.
        EXPECT_EQ(error.context(), "step INSERT INTO t (name) VALUES (?1)");
        EXPECT_EQ(error.description(), error.context() + ": " + error.message());
        EXPECT_STREQ(error.what(), error.description().c_str());
    }

    // The raw form reports the same failure without throwing.
    insert.reset();
    // After reset the same statement runs again, and stepRaw returns the SQLite result code
    // instead of throwing.
    EXPECT_EQ(insert.stepRaw(), SQLITE_CONSTRAINT);
    // Only the row inserted before the failing step remains.
    EXPECT_EQ(countRows(connection, "t"), 1);
}

TEST(SQLiteTests, FailuresOutsideSteppingCarryTheirContext) {
    Connection connection = Connection::openInMemory();
    connection.execute("CREATE TABLE t (x)");
    struct Case {
        const char* name;
        std::function<void()> action;
        int code;
        std::string contextPrefix;
    };
    // Each case gives the expected code and how the context must begin. prepare refuses SQL with
    // no statement, or with a second statement, as misuse. Binding an index past the statement's
    // single parameter is a range error, and so is an unsigned value above INT64_MAX.
    const Case cases[] = {
        {"syntax error", [&] { connection.prepare("SELEC 1"); }, SQLITE_ERROR, "prepare SELEC 1"},
        {"unknown table", [&] { connection.prepare("SELECT * FROM missing"); }, SQLITE_ERROR, "prepare SELECT"},
        {"no statement", [&] { connection.prepare("  -- nothing\n"); }, SQLITE_MISUSE, "prepare "},
        {"second statement", [&] { connection.prepare("DELETE FROM t; DROP TABLE t"); }, SQLITE_MISUSE,
         "prepare DELETE"},
        {"execute", [&] { connection.execute("INSERT INTO missing VALUES (1)"); }, SQLITE_ERROR, "execute INSERT"},
        {"bind out of range", [&] { connection.prepare("SELECT ?1").bind(2, 1); }, SQLITE_RANGE, "bind integer"},
        {"unsigned beyond int64", [&] { connection.prepare("SELECT ?1").bind(1, UINT64_MAX); }, SQLITE_RANGE,
         "bind integer to parameter 1 of SELECT ?1"},
    };
    for (const auto& testCase : cases) {
        try {
            testCase.action();
            ADD_FAILURE() << testCase.name << ": no error";
        } catch (const SQLiteError& error) {
            EXPECT_EQ(error.code(), testCase.code) << testCase.name;
            // rfind from position 0 is a starts-with test on the context.
            EXPECT_EQ(error.context().rfind(testCase.contextPrefix, 0), 0u) << testCase.name << ": " << error.context();
            EXPECT_FALSE(error.message().empty()) << testCase.name;
        }
    }
    // The refused second statement never ran.
    EXPECT_EQ(countRows(connection, "t"), 0);
    // White space and comments after the one statement are fine.
    EXPECT_NO_THROW(connection.prepare("SELECT 1; -- done\n  "));
}

TEST(SQLiteTests, OpenFailureNamesThePath) {
    TemporaryFolder folder;
    // The parent folder is never created, so opening fails with SQLITE_CANTOPEN.
    const auto missing = folder.path() / "no-such-folder" / "db.sqlite";
    try {
        Connection::open(missing);
        FAIL() << "opened a file in a missing folder";
    } catch (const SQLiteError& error) {
        EXPECT_EQ(error.code(), SQLITE_CANTOPEN);
        // The context names the path as given.
        EXPECT_EQ(error.context(), "open " + missing.string());
    }
    // Read-only without CREATE refuses a file that does not exist.
    EXPECT_THROW(Connection::open(folder.path() / "absent.sqlite", SQLITE_OPEN_READONLY), SQLiteError);
    // The failed read-only open leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "absent.sqlite"));
}

TEST(SQLiteTests, ALinkAtTheDatabasesNameIsRefusedNeverFollowed) {
    TemporaryFolder folder;
    const auto outside = folder.path() / "outside";
    std::filesystem::create_directories(outside);
    Connection::open(outside / "existing.sqlite").execute("CREATE TABLE kept (value INTEGER)");
    // One link points at a file that does not exist yet and the other at a real database. Opening
    // through either must fail, and the dangling one must not create its target.
    std::filesystem::create_symlink(outside / "created.sqlite", folder.path() / "dangling.sqlite");
    std::filesystem::create_symlink(outside / "existing.sqlite", folder.path() / "existing.sqlite");
    for (const char* name : {"dangling.sqlite", "existing.sqlite"}) {
        try {
            Connection::open(folder.path() / name);
            ADD_FAILURE() << name << ": opened through the link";
        } catch (const SQLiteError& error) {
            // Masking with 0xff keeps the primary result code, so an extended CANTOPEN variant
            // also passes.
            EXPECT_EQ(error.code() & 0xff, SQLITE_CANTOPEN) << name;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(outside / "created.sqlite"));
    // A folder on the way that is a link (a home reached through one) still works.
    std::filesystem::create_directory_symlink(outside, folder.path() / "linked-folder");
    // Only the final path component is refused as a link: a linked folder earlier in the path is
    // followed, and the database is created inside outside.
    EXPECT_NO_THROW(Connection::open(folder.path() / "linked-folder" / "through-folder.sqlite"));
    EXPECT_TRUE(std::filesystem::exists(outside / "through-folder.sqlite"));
}

TEST(SQLiteTests, CachedStatementsAreReusedWithFreshBindings) {
    Connection connection = Connection::openInMemory();
    connection.execute("CREATE TABLE t (value)");
    const char* insertText = "INSERT INTO t (value) VALUES (?1)";

    // cached returns a reference to a statement the connection keeps per SQL text, and each fetch
    // resets it and clears its bindings.
    Statement& first = connection.cached(insertText);
    first.bind(1, 5);
    first.step();
    Statement& second = connection.cached(insertText);
    EXPECT_EQ(&second, &first);
    EXPECT_EQ(second.handle(), first.handle());
    // The earlier binding was cleared: an unbound parameter is NULL.
    second.step();

    // A query left mid-way is reset on the next fetch and starts over.
    Statement& query = connection.cached("SELECT value FROM t ORDER BY rowid");
    ASSERT_TRUE(query.step());
    EXPECT_EQ(query.columnInt64(0), 5);
    // Fetching again resets the half-read query, so stepping starts from the first row: 5, then
    // the NULL from the second insert, then the end.
    Statement& again = connection.cached("SELECT value FROM t ORDER BY rowid");
    ASSERT_TRUE(again.step());
    EXPECT_EQ(again.columnInt64(0), 5);
    ASSERT_TRUE(again.step());
    EXPECT_TRUE(again.isNull(0));
    EXPECT_FALSE(again.step());

    // Another text is another statement; references stay valid after insertions.
    Statement& other = connection.cached("SELECT COUNT(*) FROM t");
    EXPECT_NE(other.handle(), first.handle());
    // After the cache grew, the insert text still maps to its original statement.
    EXPECT_EQ(connection.cached(insertText).handle(), first.handle());
}

TEST(SQLiteTests, MovedConnectionKeepsItsStatements) {
    Connection original = Connection::openInMemory();
    original.execute("CREATE TABLE t (value)");
    sqlite3_stmt* cachedHandle = original.cached("INSERT INTO t VALUES (?1)").handle();

    // Moving transfers the database handle and the statement cache, and the source is left with a
    // null handle.
    Connection moved = std::move(original);
    EXPECT_EQ(original.handle(), nullptr);
    EXPECT_EQ(moved.cached("INSERT INTO t VALUES (?1)").handle(), cachedHandle);
    moved.cached("INSERT INTO t VALUES (?1)").bind(1, 1).step();
    // changes counts the one row just inserted, and lastInsertRowID is 1, the first rowid of the
    // empty table.
    EXPECT_EQ(moved.changes(), 1);
    EXPECT_EQ(moved.lastInsertRowID(), 1);

    Statement statement = moved.prepare("SELECT 1");
    Statement target = std::move(statement);
    // A moved-from statement also has a null handle, while the target can still step.
    EXPECT_EQ(statement.handle(), nullptr);
    EXPECT_TRUE(target.step());
}

TEST(SQLiteTests, TransactionRollsBackUnlessCommitted) {
    Connection connection = Connection::openInMemory();
    connection.execute("CREATE TABLE t (value)");

    try {
        // Uses the default mode. Leaving the scope by exception without a commit rolls back the
        // insert, and the connection returns to autocommit.
        Transaction transaction(connection);
        connection.execute("INSERT INTO t VALUES (1)");
        throw std::runtime_error("interrupted");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(countRows(connection, "t"), 0);
    EXPECT_TRUE(connection.isAutocommit());

    {
        Transaction transaction(connection, Transaction::Mode::deferred);
        connection.execute("INSERT INTO t VALUES (2)");
        transaction.commit();
        // A second commit throws, as does a commit after rollback below.
        EXPECT_THROW(transaction.commit(), SQLiteError);
    }
    EXPECT_EQ(countRows(connection, "t"), 1);

    {
        Transaction transaction(connection, Transaction::Mode::exclusive);
        connection.execute("INSERT INTO t VALUES (3)");
        // One transaction at a time on a connection.
        EXPECT_THROW({ Transaction nested(connection); }, SQLiteError);
        // The explicit rollback undoes the insert of 3, so only the committed 2 remains.
        transaction.rollback();
        EXPECT_THROW(transaction.commit(), SQLiteError);
    }
    EXPECT_EQ(countRows(connection, "t"), 1);
}

TEST(SQLiteTests, TransactionAlreadyRolledBackBySQLiteIsLeftAlone) {
    Connection connection = Connection::openInMemory();
    connection.execute("CREATE TABLE t (value INTEGER CHECK (value > 0))");
    connection.execute("CREATE TABLE kept (value)");
    connection.execute("INSERT INTO kept VALUES (1)");
    {
        Transaction transaction(connection);
        connection.execute("INSERT INTO t VALUES (1)");
        // INSERT OR ROLLBACK on a CHECK failure makes SQLite itself roll back the whole
        // transaction, including the insert of 1. The connection is therefore already back in
        // autocommit.
        EXPECT_THROW(connection.execute("INSERT OR ROLLBACK INTO t VALUES (-1)"), SQLiteError);
        EXPECT_TRUE(connection.isAutocommit());
        // Outside the transaction now: this change is the caller's, not the guard's.
        connection.execute("INSERT INTO kept VALUES (2)");
    }
    // The guard found autocommit on exit and did nothing, so the insert into kept made after the
    // rollback stays, giving 2 rows.
    EXPECT_EQ(countRows(connection, "t"), 0);
    EXPECT_EQ(countRows(connection, "kept"), 2);
}

TEST(SQLiteTests, ImmediateTransactionHoldsOtherWritersOff) {
    TemporaryFolder folder;
    const auto path = folder.path() / "shared.sqlite";
    Connection writer = Connection::open(path);
    // WAL mode lets the other connection read while the writer holds its write lock.
    writer.execute("PRAGMA journal_mode=WAL");
    writer.execute("CREATE TABLE t (value)");
    Connection other = Connection::open(path);
    // A busy timeout of 0 makes a locked database fail at once with SQLITE_BUSY instead of
    // waiting.
    other.setBusyTimeout(0);

    Transaction transaction(writer);
    writer.execute("INSERT INTO t VALUES (1)");
    try {
        // The default Transaction mode begins with BEGIN IMMEDIATE, which takes the write lock at
        // once, so the second writer fails at BEGIN.
        Transaction competing(other);
        FAIL() << "two writers at once";
    } catch (const SQLiteError& error) {
        EXPECT_EQ(error.code(), SQLITE_BUSY);
        EXPECT_EQ(error.context(), "execute BEGIN IMMEDIATE");
    }
    // Readers still see the last committed state.
    EXPECT_EQ(countRows(other, "t"), 0);
    transaction.commit();
    // After the commit the reader sees the inserted row.
    EXPECT_EQ(countRows(other, "t"), 1);
}

}  // namespace sq_lite_tests
