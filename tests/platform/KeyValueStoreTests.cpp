/*
 * Exercises AccountKeyValueStore against a real cloud home in a temporary folder. The process's
 * device home, account and cloud home come from environment variables that TemporaryHomes sets and
 * later restores. A store follows those variables from call to call, so one store object moves
 * with the device between become calls, and objects of one device and account share one file under
 * the cloud home. The tests cover sharing between devices, isolation between accounts, signed-out
 * storage on the device, byte-exact keys, the quotas and their violation log, failures reported
 * through synchronize, permissions, links, concurrent writers, the default store and the in-memory
 * fake.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/KeyValueStore.h"

namespace key_value_store_tests {

using namespace brinkvault::platform;

// Device homes and one cloud home in a temporary folder; restores the environment
// it changes.
class TemporaryHomes {
public:
    // mkdtemp replaces the XXXXXX in place, which needs the writable buffer that std::string::data
    // gives since C++17.
    TemporaryHomes() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bv-kvs-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        // The environment is saved before anything is changed, so the destructor can put back
        // exactly what was there, absence included.
        for (const char* name : variables) saved_.push_back(saved(name));
        // Only the cloud home is set here; the device home and the account stay as found until
        // become is called.
        setenv("BRINKVAULT_CLOUD_HOME", cloudHome().c_str(), 1);
    }
    // saved_ lines up with variables index for index because the constructor pushes them in that
    // order; a variable that was absent is unset again rather than left empty.
    ~TemporaryHomes() {
        for (std::size_t index = 0; index < std::size(variables); ++index) {
            if (saved_[index]) {
                setenv(variables[index], saved_[index]->c_str(), 1);
            } else {
                unsetenv(variables[index]);
            }
        }
        std::error_code ignored;
        // Owner rights on the root are put back first so a test that narrowed them cannot stop the
        // removal; errors are ignored because a destructor must not throw.
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(root_, ignored);
    }
    // Copying is refused: two copies would each restore the environment and remove the same
    // folder.
    TemporaryHomes(const TemporaryHomes&) = delete;
    TemporaryHomes& operator=(const TemporaryHomes&) = delete;

    std::filesystem::path cloudHome() const { return root_ / "cloud"; }

    // Makes this process the device `device`, signed into `account` (none: signed out).
    void become(const std::string& device, const std::optional<std::string>& account) {
        // Each device gets its own home folder under the root while all devices share the one
        // cloud home; a missing account is passed as the empty string, which the tests use for
        // signed out.
        setenv("BRINKVAULT_HOME", (root_ / device).c_str(), 1);
        setenv("BRINKVAULT_ACCOUNT", account.value_or("").c_str(), 1);
    }

private:
    // The variables saved and restored, in the order saved_ holds them.
    static constexpr const char* variables[] = {"BRINKVAULT_HOME", "BRINKVAULT_CLOUD_HOME", "BRINKVAULT_ACCOUNT"};

    static std::optional<std::string> saved(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }

    std::filesystem::path root_;
    std::vector<std::optional<std::string>> saved_;
};

Data bytes(std::string_view text) { return dataFromString(text); }

// The mac reads the phone's value without either side synchronizing first, and the phone's next
// reads already see the mac's write and removal, so both go straight to the shared file under the
// cloud home.
TEST(KeyValueStoreTests, DevicesSignedIntoOneAccountShareValues) {
    TemporaryHomes homes;
    homes.become("phone", "alice");
    AccountKeyValueStore phone;
    phone.setData(bytes("from phone"), "greeting");
    EXPECT_TRUE(phone.synchronize());

    homes.become("mac", "alice");
    AccountKeyValueStore mac;
    EXPECT_EQ(mac.data("greeting"), bytes("from phone"));
    mac.setData(bytes("from mac"), "reply");
    mac.removeObject("greeting");

    homes.become("phone", "alice");
    EXPECT_EQ(phone.data("greeting"), std::nullopt);
    EXPECT_EQ(phone.data("reply"), bytes("from mac"));
    EXPECT_EQ(phone.allKeys(), std::vector<std::string>{"reply"});
    EXPECT_TRUE(std::filesystem::exists(homes.cloudHome() / "accounts" / "alice" / "kvs.sqlite"));
}

TEST(KeyValueStoreTests, OtherAccountsNeverSeeAnAccountsValues) {
    TemporaryHomes homes;
    homes.become("phone", "alice");
    AccountKeyValueStore store;
    store.setData(bytes("alice's"), "key");

    // The same store follows the device's account as it changes.
    homes.become("phone", "bob");
    // The store keeps no values across an account change: under the second account it starts
    // empty, although this same object has just written under the first.
    EXPECT_EQ(store.data("key"), std::nullopt);
    EXPECT_TRUE(store.allKeys().empty());
    store.setData(bytes("bob's"), "key");

    homes.become("phone", "alice");
    EXPECT_EQ(store.data("key"), bytes("alice's"));
    EXPECT_EQ(store.allKeys(), std::vector<std::string>{"key"});
    homes.become("phone", "bob");
    EXPECT_EQ(store.data("key"), bytes("bob's"));
}

TEST(KeyValueStoreTests, SignedOutWritesStayOnTheDeviceUntilAnAccountSignsIn) {
    // An account name that cannot be used counts as signed out.
    for (const std::optional<std::string>& signedOut : {std::optional<std::string>(), std::optional<std::string>("..")}) {
        SCOPED_TRACE(signedOut.value_or("(none)"));
        TemporaryHomes homes;
        homes.become("phone", "alice");
        AccountKeyValueStore store;
        store.setData(bytes("alice's"), "key");

        homes.become("phone", signedOut);
        EXPECT_EQ(store.data("key"), std::nullopt);  // the account's values stay with the account
        store.setData(bytes("kept on the phone"), "key");
        store.setData(bytes("also"), "other");
        store.removeObject("other");
        EXPECT_TRUE(store.synchronize());
        EXPECT_EQ(store.data("key"), bytes("kept on the phone"));
        EXPECT_EQ(store.allKeys(), std::vector<std::string>{"key"});
        // Another store object of the phone reads them; another device does not.
        EXPECT_EQ(AccountKeyValueStore().data("key"), bytes("kept on the phone"));
        // Values kept while signed out live under the device's own home, so another device, also
        // signed out, sees nothing.
        homes.become("mac", signedOut);
        EXPECT_EQ(store.data("key"), std::nullopt);

        // Signing in puts the account's store in their place; they do not come back.
        homes.become("phone", "alice");
        EXPECT_EQ(store.data("key"), bytes("alice's"));
        // Signing out again shows nothing, so the values kept on the phone were replaced, not set
        // aside for a later sign-out.
        homes.become("phone", signedOut);
        EXPECT_EQ(store.data("key"), std::nullopt);
        EXPECT_TRUE(store.allKeys().empty());
    }
}

TEST(KeyValueStoreTests, KeysAndValuesAreStoredAsData) {
    TemporaryHomes homes;
    homes.become("phone", "alice");
    AccountKeyValueStore store;
    Data everyByte;
    for (int value = 0; value < 256; ++value) everyByte.push_back(static_cast<std::uint8_t>(value));
    const std::vector<std::pair<std::string, Data>> entries = {
        {"'; DROP TABLE kvs_entries; --", bytes("still here")},
        {std::string("nul\0inside", 10), everyByte},
        {"", bytes("empty key")},
        {"ключ", Data()},
    };
    // Keys and values pass through as bytes: the SQL-looking key is stored literally, the key with
    // an embedded NUL keeps all 10 bytes so a lookup of "nul" misses, and the empty key and the
    // empty value are both kept.
    for (const auto& [key, value] : entries) store.setData(value, key);
    for (const auto& [key, value] : entries) EXPECT_EQ(store.data(key), value) << key;
    EXPECT_EQ(store.data("nul"), std::nullopt);
    // allKeys sorts by bytes: the empty key first, then the quote (0x27), then n (0x6E), then the
    // Cyrillic key, whose UTF-8 begins at 0xD0.
    EXPECT_EQ(store.allKeys(), (std::vector<std::string>{"", "'; DROP TABLE kvs_entries; --",
                                                         std::string("nul\0inside", 10), "ключ"}));
    EXPECT_TRUE(store.synchronize());
}

TEST(KeyValueStoreTests, WritesBeyondThePlatformLimitsAreRefusedAndReported) {
    using Reason = KeyValueStoreQuotaViolation::Reason;
    const auto fillKeys = [](AccountKeyValueStore& store) {
        for (int index = 0; index < 1024; ++index) store.setData(bytes("v"), "key" + std::to_string(index));
    };
    const auto fillBytes = [](AccountKeyValueStore& store) { store.setData(Data(600000, 1), "big"); };
    const auto nothing = [](AccountKeyValueStore&) {};
    const std::size_t megabyte = AccountKeyValueStore::maximumTotalBytes;
    struct Case {
        const char* name;
        std::function<void(AccountKeyValueStore&)> prepare;
        std::string key;
        std::size_t valueBytes;
        std::optional<Reason> refusedFor;
    };
    // Limits count bytes: 21 euro signs are 63 bytes and pass, 22 are 66 and exceed the 64-byte
    // key limit. "k" plus megabyte − 1 bytes is exactly the total and passes, one byte more is
    // refused. After fillBytes stores 3 + 600000 bytes under "big", replacing "big" counts only
    // the new value, while adding "other" would need 600003 + 5 + 600000.
    const Case cases[] = {
        {"64-byte key", nothing, std::string(64, 'k'), 1, std::nullopt},
        {"65-byte key", nothing, std::string(65, 'k'), 1, Reason::keyTooLong},
        {"21 three-byte characters", nothing, [] { std::string key; for (int i = 0; i < 21; ++i) key += "€"; return key; }(), 1, std::nullopt},
        {"22 three-byte characters", nothing, [] { std::string key; for (int i = 0; i < 22; ++i) key += "€"; return key; }(), 1, Reason::keyTooLong},
        {"1,025th key", fillKeys, "one more", 1, Reason::tooManyKeys},
        {"replacing at 1,024 keys", fillKeys, "key7", 10, std::nullopt},
        {"key and value of exactly 1 MB", nothing, "k", megabyte - 1, std::nullopt},
        {"one byte beyond 1 MB", nothing, "k", megabyte, Reason::totalSizeExceeded},
        {"replacement frees the old value", fillBytes, "big", 600000, std::nullopt},
        {"second large value", fillBytes, "other", 600000, Reason::totalSizeExceeded},
    };

    TemporaryHomes homes;
    int accountNumber = 0;
    for (const auto& testCase : cases) {
        // A fresh account gives every case an empty store.
        homes.become("phone", "limits" + std::to_string(++accountNumber));
        AccountKeyValueStore store;
        testCase.prepare(store);
        // Read before the write so a refused write can be shown to leave the old value, or its
        // absence, untouched.
        const auto before = store.data(testCase.key);
        std::vector<KeyValueStoreQuotaViolation> observed;
        store.addQuotaViolationObserver([&](const auto& violation) { observed.push_back(violation); });

        const Data value(testCase.valueBytes, 7);
        store.setData(value, testCase.key);

        if (testCase.refusedFor) {
            // attemptedBytes is key plus value, e.g. 65 + 1 = 66 for the 65-byte key.
            const KeyValueStoreQuotaViolation expected{testCase.key, *testCase.refusedFor,
                                                       testCase.key.size() + testCase.valueBytes};
            ASSERT_EQ(observed.size(), 1u) << testCase.name;
            EXPECT_EQ(observed.front(), expected) << testCase.name;
            EXPECT_EQ(store.lastQuotaViolation(), expected) << testCase.name;
            EXPECT_EQ(store.data(testCase.key), before) << testCase.name;
        } else {
            EXPECT_TRUE(observed.empty()) << testCase.name;
            EXPECT_EQ(store.lastQuotaViolation(), std::nullopt) << testCase.name;
            EXPECT_EQ(store.data(testCase.key), value) << testCase.name;
        }
        // A refused write is not a storage failure.
        EXPECT_TRUE(store.synchronize()) << testCase.name;
    }
}

// Every refused write reaches the observers, but the log keeps only the newest
// quotaViolationLogLength entries.
TEST(KeyValueStoreTests, ViolationLogKeepsTheLatestAndObserversCanLeave) {
    TemporaryHomes homes;
    homes.become("phone", "alice");
    AccountKeyValueStore store;
    int calls = 0;
    const int token = store.addQuotaViolationObserver([&](const auto&) { ++calls; });
    const std::string longKey(65, 'x');
    // Every write uses a 65-byte key and so is refused, with attemptedBytes 65 + index; with N the
    // log length, writes 0 to N + 4 leave entries 5 to N + 4 in the log, hence a front of 70 and a
    // back of 65 + N + 4.
    for (std::size_t index = 0; index < AccountKeyValueStore::quotaViolationLogLength + 5; ++index) {
        store.setData(Data(index), longKey);
    }
    EXPECT_EQ(calls, static_cast<int>(AccountKeyValueStore::quotaViolationLogLength + 5));
    const auto log = store.quotaViolations();
    ASSERT_EQ(log.size(), AccountKeyValueStore::quotaViolationLogLength);
    EXPECT_EQ(log.front().attemptedBytes, 65u + 5);
    EXPECT_EQ(log.back().attemptedBytes, 65u + AccountKeyValueStore::quotaViolationLogLength + 4);

    // Removing the observer by its token stops the calls while the violation is still logged.
    store.removeQuotaViolationObserver(token);
    store.setData(Data(), longKey);
    EXPECT_EQ(calls, static_cast<int>(AccountKeyValueStore::quotaViolationLogLength + 5));
    EXPECT_EQ(store.lastQuotaViolation()->attemptedBytes, 65u);
}

TEST(KeyValueStoreTests, StorageFailuresFailTheNextSynchronize) {
    TemporaryHomes homes;
    homes.become("phone", "alice");
    AccountKeyValueStore store;
    EXPECT_TRUE(store.synchronize());
    // The forced result is reset to true before the real failures, so those come from storage
    // alone.
    store.setSynchronizeResult(false);
    EXPECT_FALSE(store.synchronize());
    store.setSynchronizeResult(true);

    // A file where the account's folder belongs: nothing can be stored.
    homes.become("phone", "blocked");
    std::filesystem::create_directories(homes.cloudHome() / "accounts");
    // A plain file at the account's folder path keeps the folder and its database from being made,
    // so the write is dropped and reads give nothing.
    std::ofstream(homes.cloudHome() / "accounts" / "blocked") << "not a folder";
    store.setData(bytes("lost"), "key");
    EXPECT_EQ(store.data("key"), std::nullopt);
    EXPECT_TRUE(store.allKeys().empty());
    EXPECT_FALSE(store.synchronize());
    EXPECT_TRUE(store.synchronize()) << "a failure is reported once";

    // A database file that is not a database reads as empty and refuses writes.
    homes.become("phone", "corrupt");
    std::filesystem::create_directories(homes.cloudHome() / "accounts" / "corrupt");
    // 4096 bytes of text stand where the database belongs: the file exists but cannot be read as a
    // database.
    std::ofstream(homes.cloudHome() / "accounts" / "corrupt" / "kvs.sqlite") << std::string(4096, 'x');
    EXPECT_EQ(store.data("key"), std::nullopt);
    store.setData(bytes("lost"), "key");
    store.removeObject("key");
    // The write and the removal both fail, and synchronize reports it.
    EXPECT_FALSE(store.synchronize());
}

// Only the permission bits are compared: owner-only 0600 for the file, 0700 for its folder.
TEST(KeyValueStoreTests, DatabaseIsPrivateToTheUser) {
    TemporaryHomes homes;
    homes.become("phone", "alice");
    AccountKeyValueStore store;
    store.setData(bytes("token"), "quota_paired_tokens_v1");
    const auto folder = homes.cloudHome() / "accounts" / "alice";
    struct stat fileStatus{};
    struct stat folderStatus{};
    ASSERT_EQ(stat((folder / "kvs.sqlite").c_str(), &fileStatus), 0);
    ASSERT_EQ(stat(folder.c_str(), &folderStatus), 0);
    EXPECT_EQ(fileStatus.st_mode & 0777, 0600u);
    EXPECT_EQ(folderStatus.st_mode & 0777, 0700u);
}

TEST(KeyValueStoreTests, CloudFoldersArePrivateWhateverTheUmask) {
    TemporaryHomes homes;
    homes.become("phone", "alice");
    // With umask 0 nothing is masked from a default mode, so the folders end at 0700 only if the
    // store sets their modes itself; the old mask is put back before the checks.
    const mode_t previousMask = ::umask(0);
    AccountKeyValueStore store;
    store.setData(bytes("token"), "quota_paired_tokens_v1");
    ::umask(previousMask);
    // The cloud home and each folder on the way down to the account's folder.
    const std::filesystem::path folders[] = {homes.cloudHome(), homes.cloudHome() / "accounts",
                                             homes.cloudHome() / "accounts" / "alice"};
    for (const auto& folder : folders) {
        struct stat folderStatus {};
        ASSERT_EQ(stat(folder.c_str(), &folderStatus), 0) << folder;
        EXPECT_EQ(folderStatus.st_mode & 0777, 0700u) << folder;
    }
}

TEST(KeyValueStoreTests, ALinkInTheDatabasesPlaceIsNeverFollowed) {
    TemporaryHomes homes;
    homes.become("phone", "alice");
    const auto folder = homes.cloudHome() / "accounts" / "alice";
    const auto outside = homes.cloudHome() / "outside";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(outside);
    // The link points at a file that does not exist yet, so following it would create outside-db
    // in the outside folder; the store must refuse the link, keep nothing and leave that folder
    // empty.
    std::filesystem::create_symlink(outside / "outside-db", folder / "kvs.sqlite");
    AccountKeyValueStore store;
    store.setData(bytes("token"), "quota_paired_tokens_v1");
    EXPECT_FALSE(store.data("quota_paired_tokens_v1"));
    EXPECT_FALSE(store.synchronize());
    EXPECT_TRUE(std::filesystem::is_empty(outside));
}

// Two store objects on two threads write 100 distinct keys each into one account's file; all 200
// must be there, and neither store reports a failed write.
TEST(KeyValueStoreTests, ConcurrentWritersLoseNothing) {
    TemporaryHomes homes;
    homes.become("phone", "alice");
    AccountKeyValueStore first;
    AccountKeyValueStore second;
    const auto write = [](AccountKeyValueStore& store, const std::string& prefix) {
        for (int index = 0; index < 100; ++index) store.setData(bytes(prefix), prefix + std::to_string(index));
    };
    std::thread one(write, std::ref(first), "a");
    std::thread two(write, std::ref(second), "b");
    one.join();
    two.join();
    EXPECT_TRUE(first.synchronize());
    EXPECT_TRUE(second.synchronize());
    EXPECT_EQ(first.allKeys().size(), 200u);
}

// defaultStore hands out one shared instance until it is replaced; setting nullptr brings back an
// AccountKeyValueStore, not necessarily the first object.
TEST(KeyValueStoreTests, DefaultStoreCanBeReplaced) {
    const auto original = AccountKeyValueStore::defaultStore();
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(AccountKeyValueStore::defaultStore(), original);
    EXPECT_NE(dynamic_cast<AccountKeyValueStore*>(original.get()), nullptr);

    auto fake = std::make_shared<InMemoryKeyValueStore>();
    AccountKeyValueStore::setDefaultStore(fake);
    EXPECT_EQ(AccountKeyValueStore::defaultStore(), fake);

    AccountKeyValueStore::setDefaultStore(nullptr);
    const auto restored = AccountKeyValueStore::defaultStore();
    EXPECT_NE(dynamic_cast<AccountKeyValueStore*>(restored.get()), nullptr);
}

// setData counts every call, one with an empty value included, and removeObject counts a missing
// key too. Keys come back sorted, synchronizeCount counts calls whatever they answer, and
// setStorage replaces the contents without resetting any counter.
TEST(KeyValueStoreTests, InMemoryFakeCountsCallsAndFailsOnDemand) {
    InMemoryKeyValueStore store({{"seeded", bytes("s")}});
    EXPECT_EQ(store.data("seeded"), bytes("s"));
    EXPECT_EQ(store.setDataCount(), 0);

    store.setData(bytes("1"), "b");
    store.setData(bytes("2"), "a");
    store.setData(Data(), "b");
    store.removeObject("seeded");
    store.removeObject("missing");
    EXPECT_EQ(store.setDataCount(), 3);
    EXPECT_EQ(store.removeObjectCount(), 2);
    EXPECT_EQ(store.allKeys(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(store.storage(), (std::map<std::string, Data>{{"a", bytes("2")}, {"b", Data()}}));

    EXPECT_TRUE(store.synchronize());
    store.setSynchronizeResult(false);
    EXPECT_FALSE(store.synchronizeResult());
    EXPECT_FALSE(store.synchronize());
    EXPECT_EQ(store.synchronizeCount(), 2);

    store.setStorage({});
    EXPECT_TRUE(store.allKeys().empty());
    EXPECT_EQ(store.setDataCount(), 3);
}

}  // namespace key_value_store_tests
