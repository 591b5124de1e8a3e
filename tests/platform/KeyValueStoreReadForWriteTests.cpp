// The reads a write starts from: an account store whose file cannot be read throws instead
// of reading as empty, while the plain reads keep answering "nothing".

#include <gtest/gtest.h>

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

} // namespace key_value_store_read_for_write_tests
} // namespace brinkvault
