/*
 * Tests the importer that turns another program's widget snapshot JSON into a QuotaSnapshot.
 * decodeAndNormalize is checked against pairs of fixtures and against malformed inputs.
 * loadAndNormalize is driven through an injected reader and sleeper to pin down its single retry
 * after a transient read error, and is then run on real files, an oversized file and a FIFO to
 * check the bounded read. The last tests check that the default source path is resolved once per
 * process, and that a failed read of the information list is not kept. Each test runs under its
 * own temporary home with an en_US/UTC locale.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <vector>

#include "maintenance/DialkiteSnapshotImporter.h"
#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "platform/JSON.h"
#include "platform/Locale.h"
#include "platform/PropertyListValue.h"
#include "support/FailingFileReads.h"
#include "support/Fixtures.h"
#include "support/FreshProcess.h"
#include "support/TemporaryHome.h"

namespace brinkvault {
namespace dialkite_snapshot_importer_tests {

// Copies the bytes unchanged into a string, so fixtures and dumps compare as text, byte for byte.
std::string text(const platform::Data& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The checked-in dump form: pretty, sorted keys, dates as exact seconds since 2001.
std::string dump(const QuotaSnapshot& snapshot) {
    // Sorted keys and pretty printing make the output depend only on the snapshot's values. The
    // trailing newline added below must also end each checked-in expected file for the comparison
    // to hold.
    platform::JSONEncoder encoder;
    encoder.prettyPrinted = true;
    encoder.sortedKeys = true;
    return encoder.encodeToString(snapshot) + "\n";
}

// TemporaryHome gives each test a home folder of its own. The locale override pins formatting and
// time zone, so dates and numbers do not depend on the machine that runs the tests.
class DialkiteImport : public ::testing::Test {
protected:
    testsupport::TemporaryHome home;
    platform::ScopedLocaleOverride locale{"en_US", "UTC", {"en-US"}};
};

// Each fixture against the snapshot it must become.
TEST_F(DialkiteImport, FixturesMatchTheirCheckedInSnapshots) {
    // Streaming the name into a failed expectation shows which fixture pair differed. Each input
    // file has its expected file beside it under the same name plus ".expected".
    for (const std::string name : {"empty", "strategies", "single-windows", "vocabulary", "usage", "ties"}) {
        const auto input = testsupport::readFixture("dialkite/" + name + ".json");
        const auto expected = testsupport::readFixture("dialkite/" + name + ".expected.json");
        EXPECT_EQ(dump(DialkiteSnapshotImporter::decodeAndNormalize(text(input))), text(expected)) << name;
    }
}

// The smallest valid file: an empty entries array plus a zoned generatedAt.
TEST_F(DialkiteImport, EmptyEntriesGiveAnEmptyVersionOneSnapshot) {
    const auto snapshot =
        DialkiteSnapshotImporter::decodeAndNormalize(R"({"entries": [], "generatedAt": "2025-03-01T08:00:00Z"})");
    // Version 1 is set by the importer, since the input carries no version, and an input without
    // entries yields no source.
    EXPECT_EQ(snapshot.version, 1);
    EXPECT_EQ(snapshot.generatedAt, *platform::ISO8601::parse("2025-03-01T08:00:00Z"));
    EXPECT_FALSE(snapshot.source);
    EXPECT_TRUE(snapshot.providers.empty());
}

TEST_F(DialkiteImport, MalformedFilesFailWithTheDecodingError) {
    // A valid primary window used in the last case, so the only fault there is the second entry's
    // numeric provider. One bad entry therefore fails the whole file instead of being dropped.
    const std::string window = R"("primary": {"usedPercent": 1})";
    // Values of the wrong JSON type and zoneless dates are refused, not coerced. A windowMinutes
    // of 2^63, written as an integer or as a float, lies above the signed 64-bit maximum and must
    // fail instead of being clamped.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"zero-length", ""},
        {"truncated", R"({"entries": [{"provider": "codex")"},
        {"not an object", R"([1, 2])"},
        {"no generatedAt", R"({"entries": []})"},
        {"null generatedAt", R"({"entries": [], "generatedAt": null})"},
        {"no entries", R"({"generatedAt": "2025-03-01T08:00:00Z"})"},
        {"entries not an array", R"({"entries": {}, "generatedAt": "2025-03-01T08:00:00Z"})"},
        {"date without zone", R"({"entries": [], "generatedAt": "2025-03-01T08:00:00"})"},
        {"date as number", R"({"entries": [], "generatedAt": 762508800})"},
        {"provider missing", R"({"entries": [{}], "generatedAt": "2025-03-01T08:00:00Z"})"},
        {"provider null", R"({"entries": [{"provider": null}], "generatedAt": "2025-03-01T08:00:00Z"})"},
        {"model of wrong type",
         R"({"entries": [{"provider": "x", "model": 5}], "generatedAt": "2025-03-01T08:00:00Z"})"},
        {"usedPercent missing",
         R"({"entries": [{"provider": "x", "primary": {}}], "generatedAt": "2025-03-01T08:00:00Z"})"},
        {"usedPercent as text",
         R"({"entries": [{"provider": "x", "primary": {"usedPercent": "5"}}], "generatedAt": "2025-03-01T08:00:00Z"})"},
        {"usedPercent as Boolean",
         R"({"entries": [{"provider": "x", "primary": {"usedPercent": true}}], "generatedAt": "2025-03-01T08:00:00Z"})"},
        {"fractional windowMinutes",
         R"({"entries": [{"provider": "x", "primary": {"usedPercent": 1, "windowMinutes": 5.5}}], "generatedAt": "2025-03-01T08:00:00Z"})"},
        {"windowMinutes of 2^63",
         R"({"entries": [{"provider": "x", "primary": {"usedPercent": 1, "windowMinutes": 9223372036854775808}}], "generatedAt": "2025-03-01T08:00:00Z"})"},
        {"windowMinutes of 2^63 as a float",
         R"({"entries": [{"provider": "x", "primary": {"usedPercent": 1, "windowMinutes": 9.3e18}}], "generatedAt": "2025-03-01T08:00:00Z"})"},
        {"sessionTokens fractional",
         R"({"entries": [{"provider": "x", "tokenUsage": {"sessionTokens": 0.5}}], "generatedAt": "2025-03-01T08:00:00Z"})"},
        {"dayKey missing",
         R"({"entries": [{"provider": "x", "dailyUsage": [{"totalTokens": 1}]}], "generatedAt": "2025-03-01T08:00:00Z"})"},
        {"totalTokens missing",
         R"({"entries": [{"provider": "x", "dailyUsage": [{"dayKey": "d"}]}], "generatedAt": "2025-03-01T08:00:00Z"})"},
        {"first cost key of wrong type",
         R"({"entries": [{"provider": "x", "dailyUsage": [{"dayKey": "d", "totalTokens": 1, "costUsd": "1"}]}], "generatedAt": "2025-03-01T08:00:00Z"})"},
        {"one bad provider among good ones", R"({"entries": [{"provider": "a", )" + window +
                                                 R"(}, {"provider": 7}], "generatedAt": "2025-03-01T08:00:00Z"})"},
    };
    // Every case must raise DecodingError itself; any other exception type fails the expectation.
    for (const auto& [name, json] : cases) {
        EXPECT_THROW(DialkiteSnapshotImporter::decodeAndNormalize(json), platform::DecodingError) << name;
    }
}

// A scripted reader: each call takes the next step, an error to throw or bytes to return.
struct ScriptedFile {
    // One step per expected read. steps.at throws std::out_of_range if the importer reads more
    // often than scripted, which surfaces as an unexpected exception.
    std::vector<std::function<platform::Data()>> steps;
    // Counts the reads made so far and indexes the next step; the post-increment uses the current
    // index first.
    int reads = 0;
    // Records each delay the importer asks for instead of sleeping, so retry tests run without
    // waiting.
    std::vector<double> sleeps{};

    // The returned importer captures this, so the ScriptedFile must outlive it.
    DialkiteSnapshotImporter importer() {
        return DialkiteSnapshotImporter([this](const std::filesystem::path&) { return steps.at(reads++)(); },
                                        [this](double seconds) { sleeps.push_back(seconds); });
    }
};

// A minimal valid snapshot with one provider, so a successful retry shows up as providers.size()
// == 1.
platform::Data goodBytes() {
    const std::string json = R"({"entries": [{"provider": "codex"}], "generatedAt": "2025-03-01T08:00:00Z"})";
    return platform::Data(json.begin(), json.end());
}

// Templated so that both FileError and std::system_error are thrown as their own concrete type;
// catch sites and retry checks see that type.
template <typename Error>
std::function<platform::Data()> fails(Error error) {
    return [error]() -> platform::Data { throw error; };
}

TEST_F(DialkiteImport, RetriesOnceAfterATransientReadError) {
    using platform::FileError;
    using platform::FileErrorCode;
    // retried says whether the importer must sleep once and read a second time, or give up after
    // the first read.
    struct Case {
        const char* name;
        std::function<platform::Data()> firstRead;
        bool retried;
    };
    // Three errors count as transient: the corrupt-file code, and EINTR carried inside a FileError
    // or thrown bare as a system_error. Missing files, permission errors, oversized files and
    // other errno values are final.
    const std::vector<Case> cases = {
        {"corrupt-file read (259)", fails(FileError(FileErrorCode::fileReadCorruptFile, "/x")), true},
        {"EINTR underneath", fails(FileError(FileErrorCode::fileReadUnknown, "/x", EINTR)), true},
        {"EINTR of its own", fails(std::system_error(EINTR, std::generic_category())), true},
        {"no such file", fails(FileError(FileErrorCode::fileReadNoSuchFile, "/x", ENOENT)), false},
        {"no permission", fails(FileError(FileErrorCode::fileReadNoPermission, "/x", EACCES)), false},
        {"too large", fails(FileError(FileErrorCode::fileReadTooLarge, "/x")), false},
        {"other system error", fails(std::system_error(EIO, std::generic_category())), false},
    };
    for (const auto& testCase : cases) {
        // Two steps: the scripted failure, then good bytes. Only a retried case ever reaches the
        // second step.
        ScriptedFile file{{testCase.firstRead, goodBytes}, 0, {}};
        const auto importer = file.importer();
        if (testCase.retried) {
            EXPECT_EQ(importer.loadAndNormalize("/x").providers.size(), 1u) << testCase.name;
            // Exactly one pause of 0.15 seconds lies between the two reads.
            EXPECT_EQ(file.sleeps, std::vector<double>{0.15}) << testCase.name;
            EXPECT_EQ(file.reads, 2) << testCase.name;
        } else {
            // A final error propagates at once, with no pause and with the second step untouched.
            EXPECT_ANY_THROW(importer.loadAndNormalize("/x")) << testCase.name;
            EXPECT_TRUE(file.sleeps.empty()) << testCase.name;
            EXPECT_EQ(file.reads, 1) << testCase.name;
        }
    }
}

TEST_F(DialkiteImport, TheSecondReadsErrorIsTheOneReported) {
    using platform::FileError;
    using platform::FileErrorCode;
    // Two transient failures in a row. The importer retries only once, so the third step holding
    // good bytes is never reached.
    ScriptedFile file{{fails(FileError(FileErrorCode::fileReadCorruptFile, "/x")),
                       fails(FileError(FileErrorCode::fileReadCorruptFile, "/x", EINTR)), goodBytes},
                      0,
                      {}};
    try {
        file.importer().loadAndNormalize("/x");
        FAIL() << "expected the second read's error";
    } catch (const FileError& error) {
        // The EINTR posix error marks the second failure, which shows that the error thrown is the
        // last read's, not the first one's.
        EXPECT_EQ(error.posixError(), EINTR);
    }
    EXPECT_EQ(file.reads, 2);

    // Decoding errors are never retried.
    const std::string truncated = R"({"entries": [)";
    ScriptedFile broken{
        {[&truncated] { return platform::Data(truncated.begin(), truncated.end()); }, goodBytes}, 0, {}};
    EXPECT_THROW(broken.importer().loadAndNormalize("/x"), platform::DecodingError);
    EXPECT_EQ(broken.reads, 1);
}

TEST_F(DialkiteImport, ReadsRealFilesAsAnotherProgramsFiles) {
    // Default-constructed, the importer reads the file system directly, with no injected reader or
    // sleeper.
    const DialkiteSnapshotImporter importer;
    const auto folder = home.path() / "dialkite";
    std::filesystem::create_directories(folder);

    const auto good = folder / "widget-snapshot.json";
    // The temporary ofstream is flushed and closed at the end of the statement, before the file is
    // read.
    std::ofstream(good) << text(goodBytes());
    EXPECT_EQ(importer.loadAndNormalize(good).providers.at(0).id, "codex");

    try {
        // A missing file gives a FileError that reports no-such-file. It is not retried, per the
        // cases above.
        importer.loadAndNormalize(folder / "missing.json");
        FAIL() << "a missing file must fail";
    } catch (const platform::FileError& error) {
        EXPECT_TRUE(error.isNoSuchFile());
    }

    const auto huge = folder / "huge.json";
    // The comma expression first creates an empty file through a temporary ofstream, then extends
    // it to one byte above the cap without writing any data. Reading it must fail on size with
    // fileReadTooLarge.
    std::filesystem::resize_file((std::ofstream(huge), huge), DialkiteSnapshotImporter::maximumFileBytes + 1);
    try {
        importer.loadAndNormalize(huge);
        FAIL() << "a file above the cap must fail";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(error.code(), platform::FileErrorCode::fileReadTooLarge);
    }
}

// No process ever opens the FIFO for writing. The test only finishes if the read refuses it
// instead of blocking, and that refusal is then retried once like any transient error.
TEST_F(DialkiteImport, AFifoIsNeverWaitedOn) {
    const auto fifo = home.path() / "widget-snapshot.json";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reads = 0;
    std::vector<double> sleeps{};
    const DialkiteSnapshotImporter importer(
        [&reads](const std::filesystem::path& path) {
            ++reads;
            // Uses the same size cap as the default importer, so only the injected counting and
            // sleeping differ.
            return platform::FileSystem::readFile(path, DialkiteSnapshotImporter::maximumFileBytes);
        },
        [&sleeps](double seconds) { sleeps.push_back(seconds); });
    EXPECT_THROW(importer.loadAndNormalize(fifo), platform::FileError);
    EXPECT_EQ(reads, 2); // refused as not a regular file (259), which counts as transient
    EXPECT_EQ(sleeps.size(), 1u);
}

TEST_F(DialkiteImport, DefaultLocationIsOnePerProcess) {
    // Kept as a reference so the identity check below can compare addresses.
    const auto& path = DialkiteSnapshotImporter::defaultSourceURL();
    EXPECT_EQ(path, PathProvider::defaultDialkiteWidgetSnapshot());
    EXPECT_EQ(path.filename(), "widget-snapshot.json");
    // With no information list overriding it, the parent folder is the default app group ID.
    EXPECT_EQ(path.parent_path().filename(), PathProvider::dialkiteDefaultAppGroupID);
    EXPECT_EQ(path.parent_path().parent_path().filename(), "GroupContainers");
    // The second call returns the same object, so the path is resolved once and cached.
    EXPECT_EQ(&DialkiteSnapshotImporter::defaultSourceURL(), &path);
}

// In a process that has not resolved the location yet: the first read of the information
// list (the argument) fails as an I/O error does. Prints the group of each access, whether
// the fault was used, and whether the location is then one object.
const testsupport::FreshProcessRole unreadableInformationList(
    "DialkiteImport.unreadableInformationList", [](const std::vector<std::string>& arguments) {
        ::setenv("BRINKVAULT_BUNDLE_INFO", arguments.at(0).c_str(), 1);
        // Arms failing reads for the information list path; pending() later reports how many of
        // its faults are still unused.
        testsupport::FailingFileReads failingRead(arguments.at(0), 0, 1);
        // The folder holding the snapshot file, which is named after the app group.
        const auto groupOf = [](const std::filesystem::path& path) { return path.parent_path().filename().string(); };
        // This first access meets the failed read.
        std::cout << groupOf(DialkiteSnapshotImporter::defaultSourceURL()) << std::endl;
        std::cout << "faults left " << failingRead.pending() << std::endl;
        // The second access reads the list again and now finds the configured group.
        const auto& resolved = DialkiteSnapshotImporter::defaultSourceURL();
        std::cout << groupOf(resolved) << std::endl;
        std::cout << groupOf(PathProvider::defaultDialkiteWidgetSnapshot()) << std::endl;
        // Compares addresses: once resolution succeeds, both accessors hand out the same stored
        // object.
        std::cout << (&PathProvider::defaultDialkiteWidgetSnapshot() == &resolved ? "one object" : "two objects")
                  << std::endl;
        return 0;
    });

// Runs in a fresh process because the location is resolved once per process, and this process may
// already have resolved it in DefaultLocationIsOnePerProcess.
TEST_F(DialkiteImport, AnInformationListWhoseReadFailedIsReadAgain) {
    const auto infoPath = home.path() / "Info.plist";
    const platform::Data xml = platform::PropertyList::xmlData(platform::PropertyListValue(
        platform::PropertyListDictionary{{"DialkiteAppGroupID", platform::PropertyListValue("group.test.dialkite")}}));
    // Binary mode writes the property list bytes unchanged.
    std::ofstream(infoPath, std::ios::binary).write(reinterpret_cast<const char*>(xml.data()), std::streamsize(xml.size()));

    testsupport::FreshProcess process(unreadableInformationList, {infoPath.string()}, 60);
    // The access that met the failed read answers the default group; it is not kept.
    EXPECT_EQ(process.readLine(), PathProvider::dialkiteDefaultAppGroupID);
    EXPECT_EQ(process.readLine(), "faults left 0");
    EXPECT_EQ(process.readLine(), "group.test.dialkite");
    EXPECT_EQ(process.readLine(), "group.test.dialkite");
    EXPECT_EQ(process.readLine(), "one object");
    EXPECT_EQ(process.wait(), 0);
}

}  // namespace dialkite_snapshot_importer_tests
} // namespace brinkvault
