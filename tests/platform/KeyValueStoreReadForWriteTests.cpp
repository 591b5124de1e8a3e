// The reads a write starts from: an account store whose file cannot be read throws instead
// of reading as empty, while the plain reads keep answering "nothing". And the removals
// whose caller must know the key is gone.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/KeyValueStore.h"
#include "support/FaultInjectingVFS.h"
#include "support/TemporaryHome.h"

namespace brinkvault {
namespace key_value_store_read_for_write_tests {

using testsupport::FaultInjectingVFS;

std::string textOf(const std::optional<platform::Data>& data) {
    return data ? platform::stringFromData(*data) : std::string("<none>");
}

// The read's answer, or "unreadable" when it throws the store's read error.
std::string answerOf(const std::function<std::string()>& read) {
    try {
        return read();
    } catch (const platform::KeyValueStoreReadError&) {
        return "unreadable";
    }
}

TEST(KeyValueStoreReadForWrite, OnlyReadsForAWriteTellAnUnreadableStoreFromAnEmptyOne) {
    const testsupport::ScopedFaultInjectingVFS vfs;
    const testsupport::TemporaryHome home;
    {
        platform::AccountKeyValueStore store;
        store.setData(platform::dataFromString("kept"), "key");
        ASSERT_TRUE(store.synchronize());
    }
    struct Case {
        const char* name;
        std::function<std::string(platform::KeyValueStore&)> read;
        std::string whenUnreadable;
        std::string whenReadable;
    };
    const std::vector<Case> cases{
        {"data", [](auto& store) { return textOf(store.data("key")); }, "<none>", "kept"},
        {"allKeys", [](auto& store) { return std::to_string(store.allKeys().size()); }, "0", "1"},
        {"dataForWrite", [](auto& store) { return textOf(store.dataForWrite("key")); }, "unreadable", "kept"},
        {"dataForWrite of a missing key", [](auto& store) { return textOf(store.dataForWrite("missing")); },
         "unreadable", "<none>"},
        {"allKeysForWrite", [](auto& store) { return std::to_string(store.allKeysForWrite().size()); }, "unreadable",
         "1"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A store of its own: its first read opens the file afresh and reads it.
        platform::AccountKeyValueStore store;
        FaultInjectingVFS::failNextReads(1);
        EXPECT_EQ(answerOf([&] { return testCase.read(store); }), testCase.whenUnreadable);
        EXPECT_EQ(FaultInjectingVFS::pendingReadFaults(), 0);
        EXPECT_EQ(answerOf([&] { return testCase.read(store); }), testCase.whenReadable);
    }

    // The in-memory fake always reads; its reads for a write answer as its plain reads.
    platform::InMemoryKeyValueStore memory({{"key", platform::dataFromString("kept")}});
    EXPECT_EQ(textOf(memory.dataForWrite("key")), "kept");
    EXPECT_EQ(memory.allKeysForWrite(), std::vector<std::string>{"key"});
}

// A removal the store could not make is reported to a caller that asks, and a file that
// SQLite opened for reading only (its read-write open failed once) is not kept: the next
// write opens it again and succeeds, where every write of the process failed before.
TEST(KeyValueStoreReadForWrite, AFailedRemovalIsReportedAndAReadOnlyOpenIsNotKept) {
    const testsupport::ScopedFaultInjectingVFS vfs;
    const testsupport::TemporaryHome home;
    {
        platform::AccountKeyValueStore store;
        for (const auto& key : {"first", "second", "third"}) store.setData(platform::dataFromString("v"), key);
        ASSERT_TRUE(store.synchronize());
    }
    platform::AccountKeyValueStore store;
    FaultInjectingVFS::openNextReadOnly(1);
    EXPECT_THROW(store.removeObjectStrictly("first"), platform::KeyValueStoreWriteError);
    EXPECT_EQ(FaultInjectingVFS::pendingReadOnlyOpens(), 0);
    store.removeObject("second");
    EXPECT_NO_THROW(store.removeObjectStrictly("third"));
    EXPECT_FALSE(store.synchronize()); // the failed removal counts there too
    EXPECT_EQ(store.allKeys(), std::vector<std::string>{"first"});
    EXPECT_TRUE(store.synchronize());

    // The in-memory fake always removes.
    platform::InMemoryKeyValueStore memory({{"key", platform::dataFromString("kept")}});
    EXPECT_NO_THROW(memory.removeObjectStrictly("key"));
    EXPECT_TRUE(memory.allKeys().empty());
}

// The log is opened later than the file, at the first read; when its read-write open fails
// once while another connection keeps it in place, SQLite opens it for reading only and
// the file still reports itself writable. The writes that meet that connection fail; the
// next one opens the file again and is stored.
TEST(KeyValueStoreReadForWrite, AConnectionWhoseLogOpenedReadOnlyIsNotKept) {
    const testsupport::ScopedFaultInjectingVFS vfs;
    const testsupport::TemporaryHome home;
    platform::AccountKeyValueStore other;
    other.setData(platform::dataFromString("v"), "held open");
    ASSERT_TRUE(other.synchronize());

    platform::AccountKeyValueStore store;
    FaultInjectingVFS::failNextReadWriteOpensOf("-wal", 1);
    store.setData(platform::dataFromString("v"), "first");
    EXPECT_EQ(FaultInjectingVFS::pendingReadWriteOpenFaults(), 0);
    EXPECT_FALSE(store.synchronize());

    store.setData(platform::dataFromString("v"), "second");
    EXPECT_TRUE(store.synchronize());
    EXPECT_EQ(other.allKeys(), (std::vector<std::string>{"held open", "second"}));
}

// SQLite in WAL mode never notices that its file was removed or replaced: a kept
// connection would store every later write in the removed file, reporting success. Here
// another store removes the file and makes a new one at the path between two writes.
TEST(KeyValueStoreReadForWrite, AWriteAfterItsFileWasMadeAgainIsStoredAtThePath) {
    const testsupport::TemporaryHome home;
    platform::AccountKeyValueStore store;
    store.setData(platform::dataFromString("v"), "w1");
    ASSERT_TRUE(store.synchronize());

    const std::filesystem::path path = platform::AccountKeyValueStore::databasePath().value();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
    {
        platform::AccountKeyValueStore other;
        other.setData(platform::dataFromString("v"), "theirs");
        ASSERT_TRUE(other.synchronize());
    }

    store.setData(platform::dataFromString("v"), "w2");
    EXPECT_TRUE(store.synchronize());
    EXPECT_EQ(platform::AccountKeyValueStore().allKeys(), (std::vector<std::string>{"theirs", "w2"}));
}

} // namespace key_value_store_read_for_write_tests
} // namespace brinkvault
