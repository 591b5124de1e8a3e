/*
 * Keeps operation fault rules in a SQLite file under the cloud home, so any process that shares
 * that home sees the same rules. stage appends a row. take finds the lowest-id row whose non-null
 * columns all equal the operation's values and spends one turn of it. clear empties the table. All
 * three hold one process-wide mutex while they use a cache of one connection per file path; a
 * cached connection is reopened when the file's device and inode change. SQLite failures become
 * CloudKitError in stage and clear, but in take they only mean that no fault is returned.
 */
#include "platform/cloudkit/StagedFaults.h"

#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "platform/cloudkit/FaultInjector.h"
#include "platform/sqlite/SQLite.h"

namespace brinkvault::platform::cloudkit::stagedfaults {
namespace {

// Every match column is nullable, and NULL means the rule accepts any value there, which is what
// take's WHERE clause tests. remaining holds the turns left, or -1 for a rule without limit.
// after_applying is 1 or 0 for the timing.
constexpr const char* schemaSQL = R"sql(
CREATE TABLE IF NOT EXISTS staged_faults(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    kind INTEGER,
    scope INTEGER,
    container TEXT,
    account TEXT,
    device_home TEXT,
    code INTEGER NOT NULL,
    description TEXT NOT NULL,
    retry_after REAL,
    after_applying INTEGER NOT NULL,
    remaining INTEGER NOT NULL);
)sql";

// A rule that never runs out.
constexpr std::int64_t unlimited = -1;

// Every function derives the file from the cloud home in the same way, so processes that share a
// cloud home find the same rules.
std::filesystem::path rulesPath(const std::filesystem::path& cloudHome) {
    return cloudHome / "cloudkit" / "staged-faults.sqlite";
}

// The device and inode let connectionTo notice that the file at a path was deleted and recreated,
// or swapped, while a connection stayed open on the old one.
struct OpenFile {
    dev_t device = 0;
    ino_t inode = 0;
    std::unique_ptr<sqlite::Connection> connection;
};

// Keyed by the path string, with one entry per rule file touched in this process. The mutex guards
// the map and every connection in it, because connections are only used while it is held.
struct Registry {
    std::mutex mutex;
    std::map<std::string, OpenFile> files;
};

Registry& registry() {
    // Never destroyed: service threads may take faults while the process exits.
    static Registry* const shared = new Registry();
    return *shared;
}

// The identity of the regular file at `path`, never through a symbolic link.
std::optional<struct stat> regularFile(const std::filesystem::path& path) {
    struct stat info {};
    // lstat rather than stat, so a symbolic link at the path counts as no file; a directory or
    // other non-regular entry counts as no file too.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return info;
}

// The connection to the rule file, reopened when the file at the path was replaced or
// when SQLite showed that the connection cannot write. Caller holds the registry's lock.
sqlite::Connection& connectionTo(Registry& files, const std::filesystem::path& path, const struct stat& info) {
    // operator[] creates an empty entry on first use, so the test below opens a connection the
    // first time a path is seen.
    OpenFile& file = files.files[path.string()];
    if (!file.connection || file.connection->cannotWrite() || file.device != info.st_dev ||
        file.inode != info.st_ino) {
        file.connection.reset();
        auto connection = std::make_unique<sqlite::Connection>(sqlite::Connection::open(
            path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW));
        // Another process may hold the file's write lock while it stages or takes a rule; waiting
        // up to 5000 ms keeps a short overlap from failing as busy.
        connection->setBusyTimeout(5000);
        // The IF NOT EXISTS schema sets up a file that stage has just created, and does nothing to
        // one that already has the table.
        connection->execute(schemaSQL);
        file = OpenFile{info.st_dev, info.st_ino, std::move(connection)};
    }
    return *file.connection;
}

} // namespace

std::string deviceHomeKey(const std::filesystem::path& deviceHome) {
    // Normalizing and then trimming separators makes "/a/b/", "/a/./b" and "/a/b" all give "/a/b",
    // while a lone "/" keeps its one character.
    std::string key = deviceHome.lexically_normal().string();
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

void stage(const std::filesystem::path& cloudHome, const CloudKitError& error, const OperationMatch& match,
           std::size_t times, FaultTiming timing) {
    // A rule with no turns could never fire, so nothing is written and no file is created.
    if (times == 0) return;
    const auto path = rulesPath(cloudHome);
    Registry& files = registry();
    std::lock_guard lock(files.mutex);
    try {
        std::error_code folderError;
        // The error is ignored here: if the folder cannot be made, the file checks below fail and
        // report it.
        std::filesystem::create_directories(path.parent_path(), folderError);
        if (!regularFile(path)) {
            // Created here, without following a link; the schema is set up below.
            sqlite::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW);
            std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::replace, folderError);
        }
        // Checked again after creation, so a link or non-regular entry at the path ends in an
        // error instead of being opened.
        const auto info = regularFile(path);
        if (!info) throw CloudKitError(ErrorCode::internalError, "The fault rule file cannot be created");
        sqlite::Connection& connection = connectionTo(files, path, *info);
        auto& insert = connection.cached(
            "INSERT INTO staged_faults(kind, scope, container, account, device_home, code, description, retry_after, "
            "after_applying, remaining) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
        if (match.kind) insert.bind(1, static_cast<std::int64_t>(*match.kind)); else insert.bindNull(1);
        if (match.scope) insert.bind(2, static_cast<std::int64_t>(*match.scope)); else insert.bindNull(2);
        if (match.containerIdentifier) insert.bind(3, std::string_view(*match.containerIdentifier)); else insert.bindNull(3);
        if (match.account) insert.bind(4, std::string_view(*match.account)); else insert.bindNull(4);
        // Stored in the same normalized form that take binds, so the two compare equal.
        const std::string deviceHome = match.deviceHome ? deviceHomeKey(*match.deviceHome) : std::string();
        if (match.deviceHome) insert.bind(5, std::string_view(deviceHome)); else insert.bindNull(5);
        insert.bind(6, static_cast<std::int64_t>(error.codeValue())).bind(7, std::string_view(error.description()));
        if (auto retryAfter = error.retryAfterSeconds()) insert.bind(8, *retryAfter); else insert.bindNull(8);
        // FaultInjector::always becomes -1, which take never counts down; any other count is
        // stored as given, so times 3 stores remaining 3.
        insert.bind(9, timing == FaultTiming::afterApplying ? 1 : 0)
            .bind(10, times == FaultInjector::always ? unlimited : static_cast<std::int64_t>(times));
        insert.step();
    } catch (const sqlite::SQLiteError& failure) {
        throw CloudKitError(ErrorCode::internalError, "The fault rule file cannot be written: " + failure.description());
    }
}

void clear(const std::filesystem::path& cloudHome) {
    const auto path = rulesPath(cloudHome);
    Registry& files = registry();
    std::lock_guard lock(files.mutex);
    const auto info = regularFile(path);
    if (!info) return;
    try {
        connectionTo(files, path, *info).execute("DELETE FROM staged_faults");
    } catch (const sqlite::SQLiteError& failure) {
        throw CloudKitError(ErrorCode::internalError, "The fault rule file cannot be cleared: " + failure.description());
    }
}

std::optional<Taken> take(const std::filesystem::path& cloudHome, OperationKind kind, DatabaseScope scope,
                          const std::string& containerIdentifier, const std::optional<std::string>& account,
                          const std::filesystem::path& deviceHome) {
    const auto path = rulesPath(cloudHome);
    // Most cloud homes have no rules: one lstat and nothing more.
    const auto info = regularFile(path);
    if (!info) return std::nullopt;
    Registry& files = registry();
    std::lock_guard lock(files.mutex);
    try {
        sqlite::Connection& connection = connectionTo(files, path, *info);
        // The select and the decrement or delete share one transaction, so two processes cannot
        // both spend the same last turn.
        sqlite::Transaction transaction(connection);
        auto& select = connection.cached(
            "SELECT id, code, description, retry_after, after_applying, remaining FROM staged_faults "
            "WHERE (kind IS NULL OR kind = ?1) AND (scope IS NULL OR scope = ?2) "
            "AND (container IS NULL OR container = ?3) AND (account IS NULL OR account = ?4) "
            "AND (device_home IS NULL OR device_home = ?5) ORDER BY id LIMIT 1");
        // Kept in a named string so the string_view bound to ?5 stays valid until the statement
        // steps.
        const std::string deviceHomeText = deviceHomeKey(deviceHome);
        select.bind(1, static_cast<std::int64_t>(kind))
            .bind(2, static_cast<std::int64_t>(scope))
            .bind(3, std::string_view(containerIdentifier));
        // A signed-out request matches only rules that name no account.
        if (account) select.bind(4, std::string_view(*account)); else select.bindNull(4);
        // An empty device home binds NULL, and device_home = NULL is never true, so only rules
        // that name no device home can match.
        if (deviceHome.empty()) select.bindNull(5); else select.bind(5, std::string_view(deviceHomeText));
        if (!select.step()) return std::nullopt;
        const std::int64_t id = select.columnInt64(0);
        CloudKitError error(static_cast<ErrorCode>(select.columnInt64(1)), select.columnText(2));
        if (!select.isNull(3)) error.setRetryAfterSeconds(select.columnDouble(3));
        const FaultTiming timing = select.columnInt64(4) == 1 ? FaultTiming::afterApplying : FaultTiming::beforeApplying;
        const std::int64_t remaining = select.columnInt64(5);
        // The cached select is reset so it no longer holds its row before the same connection runs
        // the update or delete.
        select.reset();
        if (remaining != unlimited) {
            // With 2 turns left the row drops to 1; the next take sees 1 and deletes the row.
            // Rules with -1 skip this block and stay unchanged.
            auto& use = connection.cached(remaining <= 1 ? "DELETE FROM staged_faults WHERE id = ?1"
                                                         : "UPDATE staged_faults SET remaining = remaining - 1 WHERE id = ?1");
            use.bind(1, id);
            use.step();
        }
        transaction.commit();
        return Taken{std::move(error), timing};
    } catch (const sqlite::SQLiteError&) {
        return std::nullopt;
    }
}

} // namespace brinkvault::platform::cloudkit::stagedfaults
