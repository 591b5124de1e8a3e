#include "platform/KeyValueStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/Crypto.h"
#include "platform/DeviceHome.h"
#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "platform/ForeignCloudValue.h"
#include "platform/sqlite/SQLite.h"

namespace brinkvault::platform {
namespace {

using sqlite::Connection;
using sqlite::SQLiteError;
using sqlite::Statement;
using sqlite::Transaction;

constexpr const char* schema =
    "CREATE TABLE IF NOT EXISTS kvs_entries ("
    " key TEXT PRIMARY KEY NOT NULL,"
    " value BLOB NOT NULL"
    ") WITHOUT ROWID";

// The table keeps each value inside its key's row of the key's own b-tree (WITHOUT
// ROWID), so a lookup by key that passes a row whose value spills over many pages reads
// that whole row, however large. Reads therefore walk the table ("+key" keeps SQLite
// off the index), which reads only the columns asked for, and ask for a value only once
// its size is known to be one the store could have written. The size of a blob is read
// from its row header, without its bytes.
// ?2 (?1 for the key list): AccountKeyValueStore::maximumEntryBytes.
constexpr const char* selectValue =
    "SELECT CASE WHEN typeof(value) = 'blob' AND LENGTH(CAST(key AS BLOB)) + LENGTH(value) <= ?2 THEN value END,"
    " CASE WHEN typeof(value) = 'blob' THEN LENGTH(value) ELSE -1 END"
    " FROM kvs_entries WHERE +key = ?1";
constexpr const char* selectKeys =
    "SELECT key, typeof(value) = 'blob' AND LENGTH(CAST(key AS BLOB)) + LENGTH(value) <= ?1,"
    " CASE WHEN typeof(value) = 'blob' THEN LENGTH(value) ELSE -1 END"
    " FROM kvs_entries ORDER BY CAST(key AS BLOB)";
constexpr const char* upsertValue =
    "INSERT INTO kvs_entries (key, value) VALUES (?1, ?2)"
    " ON CONFLICT (key) DO UPDATE SET value = excluded.value";
constexpr const char* deleteValue = "DELETE FROM kvs_entries WHERE key = ?1";
// Key bytes plus value bytes, the way the platform counts its quota.
constexpr const char* selectUsage =
    "SELECT COUNT(*), COALESCE(SUM(LENGTH(CAST(key AS BLOB)) + LENGTH(value)), 0) FROM kvs_entries";
constexpr const char* selectEntrySize =
    "SELECT LENGTH(CAST(key AS BLOB)) + LENGTH(value) FROM kvs_entries WHERE +key = ?1";

// The values may include pairing tokens: the folders and the file are the user's alone.
// A symbolic link in the file's place is refused, never followed.
void preparePrivateFile(const std::filesystem::path& path) {
    FileSystem::createDirectory(path.parent_path(), true, 0700);
    int descriptor;
    do {
        descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) throw FileError::fromPOSIXError(errno, FileOperation::write, path);
    ::close(descriptor);
}

// What one string or blob may take on the store's connection: twice the most an entry
// can hold. Past it SQLite fails the read instead of loading the value, whatever column
// holds it (a key too), so no file can make a read load more.
constexpr int connectionLengthLimit = 2 * static_cast<int>(AccountKeyValueStore::maximumEntryBytes);

void reportForeignValue(const std::string& key, std::int64_t storedBytes) {
    // A key longer than any store writes is named by its digest: the report goes to a log.
    const std::string name =
        key.size() <= AccountKeyValueStore::maximumKeyBytes ? key : "sha256:" + sha256Hex(key).substr(0, 12);
    ForeignCloudValues::report(ForeignCloudValue{ForeignCloudValue::Store::keyValue, name, storedBytes,
                                                 static_cast<std::int64_t>(AccountKeyValueStore::maximumEntryBytes)});
}

std::mutex& defaultStoreMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<KeyValueStore>& defaultStoreSlot() {
    static std::shared_ptr<KeyValueStore> store = std::make_shared<AccountKeyValueStore>();
    return store;
}

} // namespace

KeyValueStoreReadError::KeyValueStoreReadError(std::string key, const std::string& reason)
    // The key stays out of the text, which may reach logs.
    : Error("The key-value store could not be read: " + reason), key_(std::move(key)) {}

KeyValueStoreWriteError::KeyValueStoreWriteError(std::string key, const std::string& reason)
    // As above: the key stays out of the text.
    : Error("The key-value store could not be written: " + reason), key_(std::move(key)) {}

// MARK: AccountKeyValueStore

AccountKeyValueStore::AccountKeyValueStore() = default;
AccountKeyValueStore::~AccountKeyValueStore() = default;

std::shared_ptr<KeyValueStore> AccountKeyValueStore::defaultStore() {
    std::lock_guard lock(defaultStoreMutex());
    return defaultStoreSlot();
}

void AccountKeyValueStore::setDefaultStore(std::shared_ptr<KeyValueStore> store) {
    std::lock_guard lock(defaultStoreMutex());
    defaultStoreSlot() = store ? std::move(store) : std::make_shared<AccountKeyValueStore>();
}

std::optional<std::filesystem::path> AccountKeyValueStore::databasePath() {
    const auto account = DeviceHome::account();
    if (!account || DeviceHome::isReservedAccountName(*account)) return std::nullopt;
    const auto folder = DeviceHome::accountDirectory(*account);
    if (!folder) return std::nullopt;
    return *folder / databaseFileName;
}

std::filesystem::path AccountKeyValueStore::signedOutDatabasePath() {
    return DeviceHome::home() / "KeyValueStore" / databaseFileName;
}

std::optional<std::filesystem::path> AccountKeyValueStore::storePath() {
    // A name the stand-in keeps for itself is no account, and has no store: nothing is
    // read, nothing written, and synchronize() says so.
    if (const auto account = DeviceHome::account(); account && DeviceHome::isReservedAccountName(*account)) {
        return std::nullopt;
    }
    auto accountPath = databasePath();
    if (!accountPath) return signedOutDatabasePath();
    const auto devicePath = signedOutDatabasePath();
    std::error_code ignored;
    if (std::filesystem::exists(std::filesystem::symlink_status(devicePath, ignored))) {
        std::lock_guard lock(mutex_);
        if (connection_ && connectionPath_ == devicePath) connection_.reset();
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            std::filesystem::remove(devicePath.string() + suffix, ignored);
        }
    }
    return accountPath;
}

Connection& AccountKeyValueStore::connectionFor(const std::filesystem::path& path) {
    // A connection that SQLite showed cannot write, or whose file was removed or replaced
    // at its path, is never used again: its writes would be lost.
    if (connection_ && connectionPath_ == path && !connection_->isSpent()) return *connection_;
    connection_.reset();
    preparePrivateFile(path);
    // A read-only answer to the read-write open throws there, so the next call opens again.
    auto connection = std::make_unique<Connection>(Connection::open(path));
    sqlite3_limit(connection->handle(), SQLITE_LIMIT_LENGTH, connectionLengthLimit);
    connection->setBusyTimeout(2000);
    connection->executeRetryingWhileBusy("PRAGMA journal_mode=WAL", 2000);
    connection->execute("PRAGMA synchronous=NORMAL");
    connection->execute(schema);
    connection_ = std::move(connection);
    connectionPath_ = path;
    return *connection_;
}

std::optional<Data> AccountKeyValueStore::data(const std::string& key) {
    try {
        return readValue(key);
    } catch (const KeyValueStoreReadError&) {
        // The platform's store answers reads from memory and never fails them;
        // an unreadable file reads as an empty store.
        return std::nullopt;
    }
}

std::optional<Data> AccountKeyValueStore::dataForWrite(const std::string& key) { return readValue(key); }

std::optional<Data> AccountKeyValueStore::readValue(const std::string& key) {
    const auto path = storePath();
    if (!path) return std::nullopt;
    std::optional<std::int64_t> foreignBytes;
    {
        std::lock_guard lock(mutex_);
        try {
            Statement& statement = connectionFor(*path).cached(selectValue);
            statement.bind(1, key).bind(2, maximumEntryBytes);
            if (!statement.step()) return std::nullopt;
            if (statement.isNull(0)) {
                foreignBytes = statement.columnInt64(1);
            } else {
                Data value = statement.columnBlob(0);
                statement.reset();
                return value;
            }
            statement.reset();
        } catch (const std::exception& error) {
            throw KeyValueStoreReadError(key, error.what());
        }
    }
    // A value no store could have written is absent.
    reportForeignValue(key, *foreignBytes);
    return std::nullopt;
}

void AccountKeyValueStore::setData(const Data& value, const std::string& key) {
    const auto path = storePath();
    if (!path) {
        std::lock_guard lock(mutex_);
        storageFailed_ = true;
        return;
    }
    std::optional<KeyValueStoreQuotaViolation> violation;
    {
        std::lock_guard lock(mutex_);
        const std::size_t entryBytes = key.size() + value.size();
        if (key.size() > maximumKeyBytes) {
            violation = KeyValueStoreQuotaViolation{key, KeyValueStoreQuotaViolation::Reason::keyTooLong, entryBytes};
        } else {
            try {
                Connection& connection = connectionFor(*path);
                // One immediate transaction, so two devices writing at once cannot
                // both pass the limits on the same free space.
                Transaction transaction(connection);
                Statement& usage = connection.cached(selectUsage);
                usage.step();
                const auto keyCount = static_cast<std::size_t>(usage.columnInt64(0));
                const auto totalBytes = static_cast<std::size_t>(usage.columnInt64(1));
                usage.reset();

                Statement& existing = connection.cached(selectEntrySize);
                existing.bind(1, key);
                const bool isNewKey = !existing.step();
                const auto replacedBytes = isNewKey ? 0 : static_cast<std::size_t>(existing.columnInt64(0));
                existing.reset();

                if (isNewKey && keyCount + 1 > maximumKeyCount) {
                    violation = KeyValueStoreQuotaViolation{key, KeyValueStoreQuotaViolation::Reason::tooManyKeys,
                                                            entryBytes};
                } else if (totalBytes - replacedBytes + entryBytes > maximumTotalBytes) {
                    violation = KeyValueStoreQuotaViolation{
                        key, KeyValueStoreQuotaViolation::Reason::totalSizeExceeded, entryBytes};
                } else {
                    Statement& upsert = connection.cached(upsertValue);
                    upsert.bind(1, key).bind(2, std::span<const std::uint8_t>(value));
                    upsert.step();
                    transaction.commit();
                }
            } catch (const std::exception&) {
                storageFailed_ = true;
            }
        }
        if (violation) {
            violations_.push_back(*violation);
            if (violations_.size() > quotaViolationLogLength) violations_.erase(violations_.begin());
        }
    }
    if (violation) report(*violation);
}

void AccountKeyValueStore::removeObject(const std::string& key) { (void)removeValue(key); }

void AccountKeyValueStore::removeObjectStrictly(const std::string& key) {
    if (const auto reason = removeValue(key)) throw KeyValueStoreWriteError(key, *reason);
}

std::optional<std::string> AccountKeyValueStore::removeValue(const std::string& key) {
    const auto path = storePath();
    std::lock_guard lock(mutex_);
    if (!path) {
        // No store for this account: nothing is kept under any key, so nothing stays.
        storageFailed_ = true;
        return std::nullopt;
    }
    try {
        Statement& statement = connectionFor(*path).cached(deleteValue);
        statement.bind(1, key);
        statement.step();
        return std::nullopt;
    } catch (const std::exception& error) {
        storageFailed_ = true;
        return std::string(error.what());
    }
}

std::vector<std::string> AccountKeyValueStore::allKeys() {
    try {
        return readKeys();
    } catch (const KeyValueStoreReadError&) {
        return {};
    }
}

std::vector<std::string> AccountKeyValueStore::allKeysForWrite() { return readKeys(); }

std::vector<std::string> AccountKeyValueStore::readKeys() {
    const auto path = storePath();
    if (!path) return {};
    std::vector<std::string> keys;
    std::vector<std::pair<std::string, std::int64_t>> foreign;
    {
        std::lock_guard lock(mutex_);
        try {
            Statement& statement = connectionFor(*path).cached(selectKeys);
            statement.bind(1, maximumEntryBytes);
            while (statement.step()) {
                if (statement.columnInt64(1) != 0) {
                    keys.push_back(statement.columnText(0));
                } else {
                    foreign.emplace_back(statement.columnText(0), statement.columnInt64(2));
                }
            }
        } catch (const std::exception& error) {
            throw KeyValueStoreReadError("", error.what());
        }
    }
    // Keys of values no store could have written are absent too.
    for (const auto& [key, storedBytes] : foreign) reportForeignValue(key, storedBytes);
    return keys;
}

bool AccountKeyValueStore::synchronize() {
    std::lock_guard lock(mutex_);
    const bool failed = storageFailed_;
    storageFailed_ = false;
    return synchronizeResult_ && !failed;
}

void AccountKeyValueStore::setSynchronizeResult(bool result) {
    std::lock_guard lock(mutex_);
    synchronizeResult_ = result;
}

int AccountKeyValueStore::addQuotaViolationObserver(QuotaViolationObserver observer) {
    std::lock_guard lock(mutex_);
    const int token = nextObserverToken_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void AccountKeyValueStore::removeQuotaViolationObserver(int token) {
    std::lock_guard lock(mutex_);
    observers_.erase(token);
}

std::optional<KeyValueStoreQuotaViolation> AccountKeyValueStore::lastQuotaViolation() const {
    std::lock_guard lock(mutex_);
    if (violations_.empty()) return std::nullopt;
    return violations_.back();
}

std::vector<KeyValueStoreQuotaViolation> AccountKeyValueStore::quotaViolations() const {
    std::lock_guard lock(mutex_);
    return violations_;
}

void AccountKeyValueStore::report(const KeyValueStoreQuotaViolation& violation) {
    std::vector<QuotaViolationObserver> observers;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : observers_) observers.push_back(entry.second);
    }
    for (const auto& observer : observers) observer(violation);
}

// MARK: InMemoryKeyValueStore

std::optional<Data> InMemoryKeyValueStore::data(const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

void InMemoryKeyValueStore::setData(const Data& value, const std::string& key) {
    std::lock_guard lock(mutex_);
    ++setDataCount_;
    values_[key] = value;
}

void InMemoryKeyValueStore::removeObject(const std::string& key) {
    std::lock_guard lock(mutex_);
    ++removeObjectCount_;
    values_.erase(key);
}

std::vector<std::string> InMemoryKeyValueStore::allKeys() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> keys;
    keys.reserve(values_.size());
    for (const auto& entry : values_) keys.push_back(entry.first);
    return keys;
}

bool InMemoryKeyValueStore::synchronize() {
    std::lock_guard lock(mutex_);
    ++synchronizeCount_;
    return synchronizeResult_;
}

void InMemoryKeyValueStore::setSynchronizeResult(bool result) {
    std::lock_guard lock(mutex_);
    synchronizeResult_ = result;
}

bool InMemoryKeyValueStore::synchronizeResult() const {
    std::lock_guard lock(mutex_);
    return synchronizeResult_;
}

int InMemoryKeyValueStore::setDataCount() const {
    std::lock_guard lock(mutex_);
    return setDataCount_;
}

int InMemoryKeyValueStore::removeObjectCount() const {
    std::lock_guard lock(mutex_);
    return removeObjectCount_;
}

int InMemoryKeyValueStore::synchronizeCount() const {
    std::lock_guard lock(mutex_);
    return synchronizeCount_;
}

std::map<std::string, Data> InMemoryKeyValueStore::storage() const {
    std::lock_guard lock(mutex_);
    return values_;
}

void InMemoryKeyValueStore::setStorage(std::map<std::string, Data> values) {
    std::lock_guard lock(mutex_);
    values_ = std::move(values);
}

} // namespace brinkvault::platform
