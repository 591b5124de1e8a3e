#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/Locale.h"
#include "platform/intents/LocalizedStringResource.h"
#include "support/FailingFileReads.h"
#include "support/TemporaryHome.h"

namespace string_tables_tests {

using namespace brinkvault;
using platform::intents::StringTables::lookup;

// The resources folder of the test: a folder of its home, so its tables are read afresh
// whatever other tests of this process have read.
class StringTablesTests : public ::testing::Test {
protected:
    StringTablesTests() {
        if (const char* value = std::getenv("BRINKVAULT_RESOURCES_DIR")) previous_ = value;
        ::setenv("BRINKVAULT_RESOURCES_DIR", home_.path().c_str(), 1);
        std::filesystem::create_directories(home_.path() / "strings");
    }
    ~StringTablesTests() override {
        if (previous_) {
            ::setenv("BRINKVAULT_RESOURCES_DIR", previous_->c_str(), 1);
        } else {
            ::unsetenv("BRINKVAULT_RESOURCES_DIR");
        }
    }

    std::filesystem::path writeTable(const std::string& localization, const std::string& contents) {
        const auto path = home_.path() / "strings" / (localization + ".json");
        std::ofstream(path) << contents;
        return path;
    }

private:
    testsupport::TemporaryHome home_;
    std::optional<std::string> previous_;
    const platform::ScopedLocaleOverride english_{platform::LocaleOverride{{}, {}, std::vector<std::string>{"en-US"}}};
};

TEST_F(StringTablesTests, ATableWhoseReadFailedIsReadAgainByTheNextLookup) {
    const auto path = writeTable("en", R"({"greeting":"Hello"})");
    testsupport::FailingFileReads failingRead(path, 0, 1);
    EXPECT_EQ(lookup("greeting"), std::nullopt);
    EXPECT_EQ(failingRead.pending(), 0);
    EXPECT_EQ(lookup("greeting"), "Hello");
}

} // namespace string_tables_tests
