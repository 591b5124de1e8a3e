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

// Copies of `file` with these suffixes, as if set aside before.
void plantCopies(const fs::path& file, const std::vector<std::string>& suffixes) {
    for (const std::string& suffix : suffixes) {
        const fs::path copy = file.parent_path() / (file.filename().string() + ".corrupt-" + suffix);
        std::ofstream(copy, std::ios::binary) << "older";
    }
}

// Sets `contents` aside as a copy of `file`: the file itself, or with `fromBytes` bytes
// that never were a file.
fs::path setAside(const fs::path& file, const std::string& contents, Date at, bool fromBytes) {
    if (fromBytes) {
        return FileQuarantine::keepCopy(file, std::vector<std::uint8_t>(contents.begin(), contents.end()), at);
    }
    std::ofstream(file, std::ios::binary) << contents;
    return FileQuarantine::quarantine(file, at);
}

// The suffixes of `file`'s copies, in name order.
std::vector<std::string> copySuffixes(const fs::path& file) {
    std::vector<std::string> suffixes;
    const std::size_t prefixLength = file.filename().string().size() + std::string_view(".corrupt-").size();
    for (const fs::path& copy : FileQuarantine::copiesOf(file)) {
        suffixes.push_back(copy.filename().string().substr(prefixLength));
    }
    return suffixes;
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
    };
    for (const bool fromBytes : {false, true}) {
        for (const auto& testCase : cases) {
            SCOPED_TRACE(std::string(testCase.name) + (fromBytes ? ", keepCopy" : ", quarantine"));
            brinkvault::testsupport::TemporaryHome home;
            const fs::path file = home.path() / "state.json";
            plantCopies(file, testCase.present);
            const fs::path copy = setAside(file, "unreadable", now, fromBytes);
            EXPECT_EQ(copy, home.path() / ("state.json.corrupt-" + testCase.made));
            EXPECT_EQ(contentsOf(copy), "unreadable");
            EXPECT_EQ(copySuffixes(file), testCase.kept);
        }
    }
}

// Besides the copy just made, the two copies stamped nearest it are kept, before or after
// it: a clock that ran ahead and was put right leaves recent copies stamped later than now,
// and copies stamped years away or with no readable stamp go first.
TEST(FileQuarantineTests, KeepsTheCopiesStampedNearestTheOneMade) {
    const struct {
        const char* name;
        std::vector<std::string> present;  // copy suffixes already there
        std::vector<const char*> madeAt;    // one copy made at each time, in this order
        std::vector<std::string> kept;     // every suffix left, in name order
    } cases[] = {
        {"a copy made just before the clock was put right",
         {"20251204T054640Z", "20251205T054640Z"},
         {"2025-12-06T05:46:45Z", "2025-12-06T05:46:41Z"},
         {"20251205T054640Z", "20251206T054641Z", "20251206T054645Z"}},
        {"copies stamped years ahead",
         {"20991231T235959Z", "20991231T235959Z-2", "20991231T235959Z-3"},
         {"2026-12-13T10:15:00Z", "2026-12-13T10:16:00Z", "2026-12-13T10:17:00Z"},
         {"20261213T101500Z", "20261213T101600Z", "20261213T101700Z"}},
        {"a clock that stepped back behind three copies",
         {"20261213T111500Z", "20261213T121500Z", "20261213T131500Z"},
         {"2026-12-13T10:15:00Z"},
         {"20261213T101500Z", "20261213T111500Z", "20261213T121500Z"}},
        {"as far before as after",
         {"20261213T101455Z", "20261213T101457Z", "20261213T101505Z"},
         {"2026-12-13T10:15:00Z"},
         {"20261213T101455Z", "20261213T101457Z", "20261213T101500Z"}},
        {"names without a readable stamp",
         {"20201213T101500Z", "garbage", "20261313T101500Z", "2026121T101500Z", "20261212T101500Z-2"},
         {"2026-12-13T10:15:00Z"},
         {"20201213T101500Z", "20261212T101500Z-2", "20261213T101500Z"}},
    };
    for (const bool fromBytes : {false, true}) {
        for (const auto& testCase : cases) {
            SCOPED_TRACE(std::string(testCase.name) + (fromBytes ? ", keepCopy" : ", quarantine"));
            brinkvault::testsupport::TemporaryHome home;
            const fs::path file = home.path() / "reloads.json";
            plantCopies(file, testCase.present);
            std::vector<fs::path> made;
            for (const char* at : testCase.madeAt) {
                made.push_back(setAside(file, std::string("unreadable at ") + at, *ISO8601::parse(at), fromBytes));
            }
            // Every copy made is kept, with its bytes.
            for (std::size_t index = 0; index < made.size(); ++index) {
                EXPECT_EQ(contentsOf(made[index]), std::string("unreadable at ") + testCase.madeAt[index]);
            }
            EXPECT_EQ(copySuffixes(file), testCase.kept);
        }
    }
}

TEST(FileQuarantineTests, AMissingFileIsAnErrorAndChangesNothing) {
    brinkvault::testsupport::TemporaryHome home;
    EXPECT_THROW(FileQuarantine::quarantine(home.path() / "missing.json", Date()), FileError);
    EXPECT_TRUE(FileQuarantine::copiesOf(home.path() / "missing.json").empty());
}

}  // namespace file_quarantine_tests
