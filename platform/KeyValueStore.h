#pragma once
// The cloud key-value store: the interface the core reads and writes through, the
// account store kept in the cloud home, and an in-memory fake for tests.
// Every implementation here is thread-safe.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Data.h"
#include "platform/Error.h"

namespace brinkvault::platform {

namespace sqlite {
class Connection;
}

// The store could not be read, so what it holds is unknown: thrown by the reads a write
// starts from, which must not take it for an empty store.
class KeyValueStoreReadError : public brinkvault::Error {
public:
    // `key` is the key being read; empty for the list of keys.
    KeyValueStoreReadError(std::string key, const std::string& reason);

    const std::string& key() const { return key_; }

private:
    std::string key_;
};

// The store could not remove a key, which may then still be there: thrown by the removal
// of a caller that must know the key is gone.
class KeyValueStoreWriteError : public brinkvault::Error {
public:
    KeyValueStoreWriteError(std::string key, const std::string& reason);

    const std::string& key() const { return key_; }

private:
    std::string key_;
};

class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;

    // The bytes stored under `key`, or nothing (also when the store cannot be read).
    virtual std::optional<Data> data(const std::string& key) = 0;
    // As data() and allKeys(), for a read whose answer decides what is written back (a
    // merge, a size budget): a store that cannot be read throws KeyValueStoreReadError
    // instead of answering "nothing". Stores that always read answer as the plain reads.
    virtual std::optional<Data> dataForWrite(const std::string& key) { return data(key); }
    virtual std::vector<std::string> allKeysForWrite() { return allKeys(); }
    // Stores `value` under `key`, replacing any previous value.
    virtual void setData(const Data& value, const std::string& key) = 0;
    virtual void removeObject(const std::string& key) = 0;
    // As removeObject, but a removal the store could not make throws KeyValueStoreWriteError
    // (it still counts for the next synchronize() as a failed write). Stores whose writes
    // always succeed answer as removeObject.
    virtual void removeObjectStrictly(const std::string& key) { removeObject(key); }
    // Every key currently held, in no promised order (the stores here sort them
    // by byte value).
    virtual std::vector<std::string> allKeys() = 0;
    // Writes changes out; true on success.
    virtual bool synchronize() = 0;
};

// A write the account store refused because it would break the platform's limits.
struct KeyValueStoreQuotaViolation {
    enum class Reason {
        keyTooLong,        // the key is longer than 64 bytes of UTF-8
        tooManyKeys,       // a new key beyond 1,024
        totalSizeExceeded, // keys and values together beyond 1 MB
    };

    std::string key;
    Reason reason = Reason::totalSizeExceeded;
    // Key bytes plus value bytes of the refused write.
    std::size_t attemptedBytes = 0;

    bool operator==(const KeyValueStoreQuotaViolation&) const = default;
};

// The store of the account this device is signed into: a SQLite file
// "kvs.sqlite" in the account's folder of the cloud home, so every device home
// signed into the same account of the same cloud home sees the same values.
// The account and the cloud home are looked up at every call (DeviceHome). Signed
// out, values are kept on this device alone ("KeyValueStore/kvs.sqlite" in the
// device home) and read back there; once an account is signed in, the account's
// store takes their place and the device's values are gone, as on the platform.
// A write that would break the platform's limits is not stored; it is reported to
// the quota-violation observers and kept in a short log.
// A write that fails in storage makes the next synchronize() return false; so does
// every write while BRINKVAULT_ACCOUNT names a reserved account
// (DeviceHome::isReservedAccountName), which has no store: nothing is read or written.
// A stored entry larger than maximumEntryBytes (key bytes plus value bytes), or whose
// value is not bytes, was not written by any store: reads treat it as absent (data()
// gives nothing, allKeys() leaves its key out), read no more than the limit of it, and
// report it once (ForeignCloudValues). It still takes its room in the store's quota.
// A file that cannot be opened or read reads as an empty store, except through
// dataForWrite() and allKeysForWrite(), which throw KeyValueStoreReadError; a removal
// that fails in storage throws KeyValueStoreWriteError through removeObjectStrictly().
class AccountKeyValueStore final : public KeyValueStore {
public:
    static constexpr std::size_t maximumTotalBytes = 1024 * 1024;
    // The most one key with its value can take: the whole store's limit.
    static constexpr std::size_t maximumEntryBytes = maximumTotalBytes;
    static constexpr std::size_t maximumKeyCount = 1024;
    static constexpr std::size_t maximumKeyBytes = 64;
    // How many violations quotaViolations() keeps (the oldest go first).
    static constexpr std::size_t quotaViolationLogLength = 64;
    static constexpr const char* databaseFileName = "kvs.sqlite";

    using QuotaViolationObserver = std::function<void(const KeyValueStoreQuotaViolation&)>;

    AccountKeyValueStore();
    ~AccountKeyValueStore() override;
    AccountKeyValueStore(const AccountKeyValueStore&) = delete;
    AccountKeyValueStore& operator=(const AccountKeyValueStore&) = delete;

    // The process's default store: an AccountKeyValueStore unless a test replaced it.
    static std::shared_ptr<KeyValueStore> defaultStore();
    // Replaces the default store; nullptr puts a fresh AccountKeyValueStore back.
    static void setDefaultStore(std::shared_ptr<KeyValueStore> store);

    // The database file for the current account; none when signed out or when the
    // account's name is reserved.
    static std::optional<std::filesystem::path> databasePath();
    // The database file of this device's values while signed out.
    static std::filesystem::path signedOutDatabasePath();

    std::optional<Data> data(const std::string& key) override;
    std::optional<Data> dataForWrite(const std::string& key) override;
    void setData(const Data& value, const std::string& key) override;
    void removeObject(const std::string& key) override;
    void removeObjectStrictly(const std::string& key) override;
    std::vector<std::string> allKeys() override;
    std::vector<std::string> allKeysForWrite() override;
    bool synchronize() override;

    // Test hook: what synchronize() answers while storage works (true by default).
    void setSynchronizeResult(bool result);

    // Observers are called on the writing thread, after the store's lock is released.
    int addQuotaViolationObserver(QuotaViolationObserver observer);
    void removeQuotaViolationObserver(int token);
    std::optional<KeyValueStoreQuotaViolation> lastQuotaViolation() const;
    std::vector<KeyValueStoreQuotaViolation> quotaViolations() const;

private:
    // The account's file, or this device's while signed out. Signed in, a file left
    // from a signed-out time is removed first.
    std::optional<std::filesystem::path> storePath();
    // The open connection for `path`, opening (and setting up) a new one when the
    // account or cloud home changed, or the connection is spent (it cannot write, or its
    // file was removed or replaced at the path). Caller holds mutex_.
    sqlite::Connection& connectionFor(const std::filesystem::path& path);
    // The reads behind data() and allKeys(); a file that cannot be read throws
    // KeyValueStoreReadError.
    std::optional<Data> readValue(const std::string& key);
    std::vector<std::string> readKeys();
    // The removal behind removeObject(); the reason when it failed.
    std::optional<std::string> removeValue(const std::string& key);
    void report(const KeyValueStoreQuotaViolation& violation);

    mutable std::mutex mutex_;
    std::unique_ptr<sqlite::Connection> connection_;
    std::filesystem::path connectionPath_;
    bool synchronizeResult_ = true;
    bool storageFailed_ = false;
    std::vector<KeyValueStoreQuotaViolation> violations_;
    std::map<int, QuotaViolationObserver> observers_;
    int nextObserverToken_ = 1;
};

// A fake for tests: values in memory, a settable synchronize() answer, and counts of
// the calls made.
class InMemoryKeyValueStore final : public KeyValueStore {
public:
    InMemoryKeyValueStore() = default;
    explicit InMemoryKeyValueStore(std::map<std::string, Data> values) : values_(std::move(values)) {}

    std::optional<Data> data(const std::string& key) override;
    void setData(const Data& value, const std::string& key) override;
    void removeObject(const std::string& key) override;
    std::vector<std::string> allKeys() override;
    bool synchronize() override;

    // false makes every later synchronize() fail.
    void setSynchronizeResult(bool result);
    bool synchronizeResult() const;

    int setDataCount() const;
    int removeObjectCount() const;
    int synchronizeCount() const;

    // The stored values; setStorage replaces them without counting as writes.
    std::map<std::string, Data> storage() const;
    void setStorage(std::map<std::string, Data> values);

private:
    mutable std::mutex mutex_;
    std::map<std::string, Data> values_;
    bool synchronizeResult_ = true;
    int setDataCount_ = 0;
    int removeObjectCount_ = 0;
    int synchronizeCount_ = 0;
};

} // namespace brinkvault::platform
