// The account's key-value store and what it will not serve: an entry larger than the
// store accepts (key and value over 1 MB), or whose value is not bytes, can only come
// from something writing the cloud home behind the store's back, so it reads as absent;
// and a reserved account name (one the stand-in cloud keeps for itself) has no store.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/KeyValueStore.h"
#include "platform/sqlite/SQLite.h"
#include "support/TemporaryHome.h"

namespace brinkvault::platform {
namespace key_value_store_foreign_value_tests {

Data bytes(std::string_view text) { return dataFromString(text); }

// Stores `valueSQL` under `key` straight into the account's file, as another program would.
void writeBehindTheStore(const std::string& key, const std::string& valueSQL) {
    const auto path = AccountKeyValueStore::databasePath();
    ASSERT_TRUE(path);
    auto connection = sqlite::Connection::open(*path);
    connection.setBusyTimeout(5000);
    auto statement = connection.prepare("INSERT OR REPLACE INTO kvs_entries (key, value) VALUES (?1, " + valueSQL + ")");
    statement.bind(1, key);
    statement.step();
}

TEST(KeyValueStoreForeignValueTests, EntriesOverTheLimitOrNotBytesReadAsAbsent) {
    testsupport::TemporaryHome home;
    AccountKeyValueStore store;
    store.setData(bytes("kept"), "small");
    ASSERT_TRUE(store.synchronize());
    const std::size_t limit = AccountKeyValueStore::maximumTotalBytes;
    // "edge" and its value take exactly the limit; "over" one byte more.
    writeBehindTheStore("edge", "zeroblob(" + std::to_string(limit - 4) + ")");
    writeBehindTheStore("over", "zeroblob(" + std::to_string(limit - 4 + 1) + ")");
    writeBehindTheStore("text", "'not bytes'");

    for (int read = 0; read < 2; ++read) {
        EXPECT_EQ(store.data("over"), std::nullopt);
        EXPECT_EQ(store.data("text"), std::nullopt);
        const auto edge = store.data("edge");
        ASSERT_TRUE(edge);
        EXPECT_EQ(edge->size(), limit - 4);
        EXPECT_EQ(store.data("small"), bytes("kept"));
        EXPECT_EQ(store.allKeys(), (std::vector<std::string>{"edge", "small"}));
    }
    // Another store object, as another process would open the file, sees the same.
    AccountKeyValueStore other;
    EXPECT_EQ(other.data("over"), std::nullopt);
}

TEST(KeyValueStoreForeignValueTests, AReservedAccountNameHasNoStore) {
    testsupport::TemporaryHome home;
    for (const char* name : {"__developer__", "__defaultOwner__"}) {
        SCOPED_TRACE(name);
        ::setenv("BRINKVAULT_ACCOUNT", name, 1);
        AccountKeyValueStore store;
        store.setData(bytes("value"), "key");
        EXPECT_FALSE(store.synchronize());
        EXPECT_EQ(store.data("key"), std::nullopt);
        EXPECT_TRUE(store.allKeys().empty());
        EXPECT_FALSE(std::filesystem::exists(home.cloudPath() / "accounts" / name));
    }
    // Signed into a real account again, the store works.
    ::setenv("BRINKVAULT_ACCOUNT", "local", 1);
    AccountKeyValueStore store;
    store.setData(bytes("value"), "key");
    EXPECT_TRUE(store.synchronize());
    EXPECT_EQ(store.data("key"), bytes("value"));
}

}  // namespace key_value_store_foreign_value_tests
} // namespace brinkvault::platform
