#pragma once
// Shared by the LAN store tests: a temporary device home whose observations this test
// reads back, a file manager the test can make fail or lose its container, and the
// store's file planted and read back as text or parsed JSON.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/QuotaSyncConfiguration.h"
#include "platform/FileManager.h"
#include "platform/FileSystem.h"
#include "platform/JSON.h"
#include "sync/lan/QuotaLANSyncWire.h"
#include "sync/SameAccountSyncTestSupport.h"

namespace brinkvault::testsupport {

// `text` with its first `from` replaced by `to`; throws when `from` is not there.
inline std::string replacedText(std::string text, const std::string& from, const std::string& to) {
    const auto position = text.find(from);
    if (position == std::string::npos) throw std::runtime_error("not in the text: " + from);
    return text.replace(position, from.size(), to);
}

template <typename Store>
class LANSyncStoreTest : public SameAccountSyncTest {
protected:
    LANSyncStoreTest() { configuration.appGroupID = "group.com.example.brinkvault.lan"; }

    Store store() const { return Store(configuration, std::nullopt, fileManager); }
    std::filesystem::path fileURL() const { return store().fileURL(); }
    bool fileExists() const { return std::filesystem::exists(fileURL()); }
    // Plants a file written by other means.
    void writeFile(const std::string& text) const {
        std::filesystem::create_directories(fileURL().parent_path());
        std::ofstream(fileURL(), std::ios::binary | std::ios::trunc) << text;
    }
    std::string fileText() const {
        return platform::stringFromData(platform::FileSystem::readFile(fileURL()));
    }
    platform::JSONValue fileJSON() const { return platform::JSONDecoder::parse(fileText()); }

    // One row of a store's operation table: the file before (none: no file), the
    // operation's outcome, and the document after (none: still no file).
    template <typename Document, typename Operation>
    void checkOperation(const std::optional<std::string>& before, const Operation& operation,
                        QuotaLANSyncChange outcome, const std::optional<Document>& after) const {
        std::filesystem::remove(fileURL());
        if (before) writeFile(*before);
        EXPECT_EQ(operation(store()), outcome);
        EXPECT_EQ(fileExists(), after.has_value());
        if (after) {
            EXPECT_EQ(store().load(), *after);
        }
    }

    QuotaSyncConfiguration configuration;
    std::shared_ptr<platform::FailingFileManager> fileManager = std::make_shared<platform::FailingFileManager>();
};

} // namespace brinkvault::testsupport
