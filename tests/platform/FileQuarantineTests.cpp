#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/FileError.h"
#include "platform/FileQuarantine.h"
#include "support/TemporaryHome.h"

namespace file_quarantine_tests {

using namespace brinkvault::platform;
namespace fs = std::filesystem;

std::string contentsOf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

TEST(FileQuarantineTests, SetsAsideUnderATimeStampedNameAndKeepsTheNewestThree) {
    brinkvault::testsupport::TemporaryHome home;
    const fs::path file = home.path() / "state.json";
    const Date first = *ISO8601::parse("2026-12-13T10:15:00Z");
    const struct {
        Date at;
        const char* expectedName;
    } cases[] = {
        {first, "state.json.corrupt-20261213T101500Z"},
        {first.addingTimeInterval(0.5), "state.json.corrupt-20261213T101500Z-2"},
        {first.addingTimeInterval(0.9), "state.json.corrupt-20261213T101500Z-3"},
        {first.addingTimeInterval(1), "state.json.corrupt-20261213T101501Z"},
        {first.addingTimeInterval(86400), "state.json.corrupt-20261214T101500Z"},
    };
    int generation = 0;
    for (const auto& testCase : cases) {
        std::ofstream(file, std::ios::binary) << "damaged " << ++generation;
        const fs::path copy = FileQuarantine::quarantine(file, testCase.at);
        EXPECT_EQ(copy, home.path() / testCase.expectedName);
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(contentsOf(copy), "damaged " + std::to_string(generation));
        EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
    // "-3" is newer than "-2" and the bare stamp, though it sorts before neither by name alone.
    EXPECT_EQ(FileQuarantine::copiesOf(file),
              (std::vector<fs::path>{home.path() / "state.json.corrupt-20261213T101500Z-3",
                                     home.path() / "state.json.corrupt-20261213T101501Z",
                                     home.path() / "state.json.corrupt-20261214T101500Z"}));

    // Another file's copies are its own.
    std::ofstream(home.path() / "state.json.other", std::ios::binary) << "x";
    FileQuarantine::removeCopiesOf(file);
    EXPECT_TRUE(FileQuarantine::copiesOf(file).empty());
    EXPECT_TRUE(fs::exists(home.path() / "state.json.other"));
}

TEST(FileQuarantineTests, AMissingFileIsAnErrorAndChangesNothing) {
    brinkvault::testsupport::TemporaryHome home;
    EXPECT_THROW(FileQuarantine::quarantine(home.path() / "missing.json", Date()), FileError);
    EXPECT_TRUE(FileQuarantine::copiesOf(home.path() / "missing.json").empty());
}

}  // namespace file_quarantine_tests
