#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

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

// The copy just set aside is never the one pruned, even when its name sorts oldest.
TEST(FileQuarantineTests, TheCopyJustMadeSurvivesItsOwnPruning) {
    const Date now = *ISO8601::parse("2026-12-13T10:15:00Z");
    const struct {
        const char* name;
        std::vector<std::string> present;  // copy suffixes already there
        std::string made;                  // the new copy's suffix
        std::vector<std::string> kept;     // every suffix left, oldest first
    } cases[] = {
        // A counter of nine digits is larger than one of eight, not a counter that reads as 0.
        {"a long counter of this second",
         {"20261213T101500Z", "20261213T101500Z-2", "20261213T101500Z-99999999"},
         "20261213T101500Z-100000000",
         {"20261213T101500Z-2", "20261213T101500Z-99999999", "20261213T101500Z-100000000"}},
        // A counter too long to count sorts last in its second; the new copy still stays.
        {"a counter past any number",
         {"20261213T101500Z", "20261213T101500Z-2", "20261213T101500Z-99999999999999999999999"},
         "20261213T101500Z-3",
         {"20261213T101500Z-2", "20261213T101500Z-3", "20261213T101500Z-99999999999999999999999"}},
        // The clock stepped back behind three newer copies.
        {"a clock that stepped back",
         {"20261213T111500Z", "20261213T121500Z", "20261213T131500Z"},
         "20261213T101500Z",
         {"20261213T101500Z", "20261213T121500Z", "20261213T131500Z"}},
    };
    const auto names = [](const std::vector<fs::path>& copies) {
        std::vector<std::string> suffixes;
        for (const fs::path& copy : copies) {
            suffixes.push_back(copy.filename().string().substr(std::string_view("state.json.corrupt-").size()));
        }
        return suffixes;
    };
    for (const bool fromBytes : {false, true}) {
        for (const auto& testCase : cases) {
            SCOPED_TRACE(std::string(testCase.name) + (fromBytes ? ", keepCopy" : ", quarantine"));
            brinkvault::testsupport::TemporaryHome home;
            const fs::path file = home.path() / "state.json";
            for (const std::string& suffix : testCase.present) {
                std::ofstream(home.path() / ("state.json.corrupt-" + suffix), std::ios::binary) << "older";
            }
            fs::path copy;
            if (fromBytes) {
                const std::vector<std::uint8_t> bytes{'u', 'n', 'r', 'e', 'a', 'd', 'a', 'b', 'l', 'e'};
                copy = FileQuarantine::keepCopy(file, bytes, now);
            } else {
                std::ofstream(file, std::ios::binary) << "unreadable";
                copy = FileQuarantine::quarantine(file, now);
            }
            EXPECT_EQ(copy, home.path() / ("state.json.corrupt-" + testCase.made));
            EXPECT_EQ(contentsOf(copy), "unreadable");
            EXPECT_EQ(names(FileQuarantine::copiesOf(file)), testCase.kept);
        }
    }
}

// Copies stamped later than now (a clock that ran ahead and was put right, or names left
// by another program) go first: each copy made now would otherwise push out the one before.
TEST(FileQuarantineTests, CopiesStampedInTheFutureGoBeforeEveryCopyMadeNow) {
    const Date now = *ISO8601::parse("2026-12-13T10:15:00Z");
    for (const bool fromBytes : {false, true}) {
        SCOPED_TRACE(fromBytes ? "keepCopy" : "quarantine");
        brinkvault::testsupport::TemporaryHome home;
        const fs::path file = home.path() / "reloads.json";
        for (const char* suffix : {"20991231T235959Z", "20991231T235959Z-2", "20991231T235959Z-3"}) {
            std::ofstream(home.path() / ("reloads.json.corrupt-" + std::string(suffix)), std::ios::binary) << "stale";
        }
        std::vector<fs::path> made;
        for (int minute = 0; minute < 3; ++minute) {
            const std::string contents = "unreadable " + std::to_string(minute);
            const Date at = now.addingTimeInterval(60.0 * minute);
            if (fromBytes) {
                made.push_back(FileQuarantine::keepCopy(
                    file, std::vector<std::uint8_t>(contents.begin(), contents.end()), at));
            } else {
                std::ofstream(file, std::ios::binary) << contents;
                made.push_back(FileQuarantine::quarantine(file, at));
            }
        }
        for (int minute = 0; minute < 3; ++minute) {
            EXPECT_EQ(contentsOf(made[minute]), "unreadable " + std::to_string(minute));
        }
        EXPECT_EQ(FileQuarantine::copiesOf(file), made);
    }
}

TEST(FileQuarantineTests, AMissingFileIsAnErrorAndChangesNothing) {
    brinkvault::testsupport::TemporaryHome home;
    EXPECT_THROW(FileQuarantine::quarantine(home.path() / "missing.json", Date()), FileError);
    EXPECT_TRUE(FileQuarantine::copiesOf(home.path() / "missing.json").empty());
}

}  // namespace file_quarantine_tests
