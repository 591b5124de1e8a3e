/*
 * Exercises UserDefaults suites, the property-list files behind them, and PropertyList parsing and
 * writing. Each fixture test runs under a TemporaryHome, so suite files land in its Preferences
 * folder, and TearDown resets the testing hooks so that an injected synchronize failure or refused
 * suite cannot reach the next test. Cross-process behaviour is checked by FreshProcessRole
 * functions registered at namespace scope and started with runInFreshProcess or FreshProcess. Each
 * role opens the shared suite through sharedSuite() and reports through its exit code, where 0
 * means the check held. Table-driven tests loop over Case arrays and tag every expectation with
 * the case's name.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "platform/PropertyListValue.h"
#include "platform/UserDefaults.h"
#include "support/FreshProcess.h"
#include "support/NumericLocale.h"
#include "support/TemporaryHome.h"
#include "support/UnreadableFile.h"

namespace user_defaults_tests {

using namespace brinkvault::platform;
namespace fs = std::filesystem;

using brinkvault::testsupport::FreshProcess;
using brinkvault::testsupport::FreshProcessRole;
using brinkvault::testsupport::runInFreshProcess;

// The app group's suite as another process of the group opens it.
std::shared_ptr<UserDefaults> sharedSuite() { return UserDefaults::suite("group.com.plov.brinkvault.shared"); }

class UserDefaultsTests : public ::testing::Test {
protected:
    // TearDown runs even after a failed assertion, so a hook switched on by
    // failSynchronizeForTesting or refuseSuiteForTesting is cleared before the next test.
    void TearDown() override { UserDefaults::resetTestingHooks(); }

    // EXPECT rather than ASSERT lets this helper return a value. The failure names the suite, and
    // the null pointer is still handed back to the caller.
    std::shared_ptr<UserDefaults> openSuite(const std::string& name = "group.com.plov.brinkvault.shared") {
        auto suite = UserDefaults::suite(name);
        EXPECT_TRUE(suite) << name;
        return suite;
    }

    // Gives each test its own home directory. Every Preferences path below is built from
    // home.path().
    brinkvault::testsupport::TemporaryHome home;
};

// Stores each value under one key and reads it back through every typed reader. Text is read for a
// leading decimal number ("  -12abc" gives -12, "0x10" gives 0). Integer reads saturate
// ("99999999999999999999" and 1e300 both give the largest int64), and reals truncate toward zero
// (-2.9 gives -2). NaN reads as integer 0 but as flag true. Dates, data, arrays and dictionaries
// give no string and zero or false from every reader.
TEST_F(UserDefaultsTests, TypedReadersConvertAsThePlatformDoes) {
    struct Case {
        const char* name;
        PropertyListValue stored;
        std::optional<std::string> text;
        std::int64_t integer;
        double real;
        bool flag;
    };
    // Saturation shows up as these bounds in the integer column.
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    constexpr auto smallest = std::numeric_limits<std::int64_t>::min();
    const Case cases[] = {
        {"plain text", "hello", "hello", 0, 0.0, false},
        {"leading integer", "  -12abc", "  -12abc", -12, -12.0, true},
        {"decimal text", "3.9", "3.9", 3, 3.9, true},
        {"huge integer text", "99999999999999999999", "99999999999999999999", largest, 1e20, true},
        {"YES", "YES", "YES", 0, 0.0, true},
        {"true any case", "TrUe", "TrUe", 0, 0.0, true},
        {"no", "no", "no", 0, 0.0, false},
        {"zero text", "0", "0", 0, 0.0, false},
        {"one text", "1", "1", 1, 1.0, true},
        {"hexadecimal is not read", "0x10", "0x10", 0, 0.0, false},
        {"integer", 42, "42", 42, 42.0, true},
        {"zero", 0, "0", 0, 0.0, false},
        {"negative integer", smallest, "-9223372036854775808", smallest, -9223372036854775808.0, true},
        {"real", 2.5, "2.5", 2, 2.5, true},
        {"negative real truncates", -2.9, "-2.9", -2, -2.9, true},
        {"real beyond range saturates", 1e300, "1e+300", largest, 1e300, true},
        {"NaN gives zero", std::nan(""), "nan", 0, std::nan(""), true},
        {"Boolean true", true, "1", 1, 1.0, true},
        {"Boolean false", false, "0", 0, 0.0, false},
        {"date", Date(100), std::nullopt, 0, 0.0, false},
        {"data", dataFromString("12"), std::nullopt, 0, 0.0, false},
        {"array", PropertyListArray{"1"}, std::nullopt, 0, 0.0, false},
        {"dictionary", PropertyListDictionary{{"a", 1}}, std::nullopt, 0, 0.0, false},
    };
    // The same key is overwritten for every case, so each read sees only the case just set.
    auto defaults = openSuite();
    for (const auto& testCase : cases) {
        defaults->set(testCase.stored, "value");
        EXPECT_EQ(defaults->string("value"), testCase.text) << testCase.name;
        EXPECT_EQ(defaults->integer("value"), testCase.integer) << testCase.name;
        // NaN never compares equal to itself, so it is checked with isnan instead of
        // EXPECT_DOUBLE_EQ.
        if (std::isnan(testCase.real)) {
            EXPECT_TRUE(std::isnan(defaults->doubleValue("value"))) << testCase.name;
        } else {
            EXPECT_DOUBLE_EQ(defaults->doubleValue("value"), testCase.real) << testCase.name;
        }
        EXPECT_EQ(defaults->boolValue("value"), testCase.flag) << testCase.name;
    }
}

// A suite is rewritten whole on every set: a real read with its fraction lost under a
// decimal-comma locale would be stored back without it.
TEST_F(UserDefaultsTests, ARealKeepsItsFractionWhenAnotherKeyIsSetUnderADecimalCommaLocale) {
    // The file is written before the suite is opened, so the suite's first read parses it from
    // disk while the decimal-comma locale is active.
    const fs::path file = home.path() / "Preferences" / "group.com.plov.brinkvault.shared.plist";
    FileSystem::createDirectory(file.parent_path(), true);
    FileSystem::writeAtomically(file, PropertyList::xmlData(PropertyListDictionary{{"ratio", 1.5}}), 0600);
    brinkvault::testsupport::ScopedCommaDecimalNumericLocale numeric;
    // Skipping, rather than passing, keeps a machine without such a locale from reporting this
    // case as covered.
    if (!numeric.active()) GTEST_SKIP() << "no locale with a decimal comma on this machine";
    auto defaults = openSuite();
    // The value must be 1.5, not 1 or 15: the reader must not take the locale's decimal comma into
    // account.
    EXPECT_EQ(defaults->doubleValue("ratio"), 1.5);
    // Setting an unrelated key rewrites the whole file, including ratio as it was read back.
    defaults->set("light", "theme");
    const std::string stored = stringFromData(FileSystem::readFile(file));
    // Matches the exact XML the writer produces, tab included, so a ratio written back as 1 or 1,5
    // fails.
    EXPECT_NE(stored.find("<key>ratio</key>\n\t<real>1.5</real>"), std::string::npos) << stored;
}

// Absent keys give nullopt from the optional readers and 0, 0.0 or false from the scalar ones.
// Each kind-specific reader answers only for its own kind. stringArray needs every element to be
// text, while array accepts any array.
TEST_F(UserDefaultsTests, ReadersOfOneKindAnswerOnlyForThatKind) {
    auto defaults = openSuite();
    EXPECT_EQ(defaults->object("absent"), std::nullopt);
    EXPECT_EQ(defaults->string("absent"), std::nullopt);
    EXPECT_EQ(defaults->integer("absent"), 0);
    EXPECT_EQ(defaults->doubleValue("absent"), 0.0);
    EXPECT_FALSE(defaults->boolValue("absent"));

    defaults->setValues({{"bytes", dataFromString("abc")},
                         {"when", Date(5)},
                         {"texts", PropertyListArray{"a", "b"}},
                         {"mixed", PropertyListArray{"a", 1}},
                         {"map", PropertyListDictionary{{"k", "v"}}}});
    EXPECT_EQ(defaults->data("bytes"), dataFromString("abc"));
    EXPECT_EQ(defaults->data("when"), std::nullopt);
    EXPECT_EQ(defaults->date("when"), Date(5));
    EXPECT_EQ(defaults->date("bytes"), std::nullopt);
    EXPECT_EQ(defaults->stringArray("texts"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(defaults->stringArray("mixed"), std::nullopt);
    // A mixed array is still an array, just not a string array.
    EXPECT_EQ(defaults->array("mixed")->size(), 2u);
    EXPECT_EQ(defaults->array("map"), std::nullopt);
    EXPECT_EQ(defaults->dictionary("map"), (PropertyListDictionary{{"k", "v"}}));
    EXPECT_EQ(defaults->dictionary("texts"), std::nullopt);
}

// A value of every kind the file holds, under keys that look like paths.
PropertyListDictionary everyKindOfValue() {
    // Covers the edges of each kind: XML-special and control characters in text, both int64
    // bounds, a real with no exact binary form, negative infinity, empty text and data, nested and
    // empty containers, and an empty key.
    return {
        {"text", "Grüße \u4F60\u597D\t<&>\x01"},
        {"empty text", ""},
        {"integer", std::int64_t{-7}},
        {"smallest", std::numeric_limits<std::int64_t>::min()},
        {"largest", std::numeric_limits<std::int64_t>::max()},
        {"real", 0.1},
        {"infinity", -std::numeric_limits<double>::infinity()},
        {"flag", true},
        {"date", Date(764000000)},
        {"bytes", Data{0, 1, 2, 255}},
        {"no bytes", Data{}},
        {"list", PropertyListArray{1, "two", PropertyListArray{}, PropertyListDictionary{}}},
        {"nested", PropertyListDictionary{{"inner", PropertyListDictionary{{"deep", 3.5}}}}},
        // Keys are data: separators and dots never reach a path.
        {"../../escape/key", "k1"},
        {"quota.sync.observation..__write_probe", "k2"},
        {"", "empty key"},
    };
}

// Another process reading the shared suite: 0 when it holds everyKindOfValue().
const FreshProcessRole everyKindReader("UserDefaultsTests.everyKindReader", [](const std::vector<std::string>&) {
    // This process never set anything, so its dictionary can come only from parsing the file. A
    // null suite counts as failure.
    auto other = sharedSuite();
    return other && other->dictionaryRepresentation() == everyKindOfValue() ? 0 : 1;
});

// Writes everything in one setValues and lets a fresh process compare it. The Preferences folder
// must then hold exactly the suite's file and its lock file. The file must be readable and
// writable by its owner only.
TEST_F(UserDefaultsTests, EveryKindSurvivesTheFileAsAnotherProcessReadsIt) {
    const PropertyListDictionary values = everyKindOfValue();
    openSuite()->setValues(values);

    EXPECT_EQ(runInFreshProcess(everyKindReader, 60), 0);
    // The listing is compared as a whole, so any temporary or stray file left behind by the write
    // fails the test.
    EXPECT_EQ(FileSystem::contentsOfDirectory(home.path() / "Preferences"),
              (std::vector<std::string>{"group.com.plov.brinkvault.shared.plist",
                                        "group.com.plov.brinkvault.shared.plist.lock"}));
    EXPECT_EQ(FileSystem::attributesOfItem(home.path() / "Preferences" / "group.com.plov.brinkvault.shared.plist")
                  .permissions,
              0600u);
}

// Another process reading what WhatTheFileCannotHoldIsAdaptedTheSameWayInEveryProcess wrote.
const FreshProcessRole adaptedValuesReader(
    "UserDefaultsTests.adaptedValuesReader", [](const std::vector<std::string>&) {
        // Passes only when the other process reads the same adapted values this process reads.
        auto other = sharedSuite();
        return other->date("date") == Date(100) && other->string("text") == "a" ? 0 : 1;
    });

// Values the file cannot hold exactly are adapted on set. Fractional dates go down to whole
// seconds (100.7 to 100, -0.5 to -1), and text is cut at an embedded NUL ("a\0b" to "a"). The
// writing process must see the adapted value too, or it would disagree with every other reader.
TEST_F(UserDefaultsTests, WhatTheFileCannotHoldIsAdaptedTheSameWayInEveryProcess) {
    auto defaults = openSuite();
    // The length argument 3 keeps the embedded NUL; a plain literal would end at it.
    defaults->setValues({{"date", Date(100.7)}, {"early", Date(-0.5)}, {"text", std::string("a\0b", 3)}});
    // This process reads what another would, not what was handed in.
    EXPECT_EQ(defaults->date("date"), Date(100));
    EXPECT_EQ(defaults->date("early"), Date(-1));
    EXPECT_EQ(defaults->string("text"), "a");
    EXPECT_EQ(runInFreshProcess(adaptedValuesReader, 60), 0);
}

// Another process replacing the token of ReadsSeeAValueAnotherProcessWrote.
const FreshProcessRole tokenWriter("UserDefaultsTests.tokenWriter", [](const std::vector<std::string>&) {
    // Runs with no cached copy of its own and replaces the value the test process has cached.
    sharedSuite()->set("BBBB", "token");
    return 0;
});

TEST_F(UserDefaultsTests, ReadsSeeAValueAnotherProcessWrote) {
    auto defaults = openSuite();
    defaults->set("AAAA", "token");
    EXPECT_EQ(defaults->string("token"), "AAAA"); // now held in this process's copy

    // A replacement of the same size, written while this process keeps its copy.
    ASSERT_EQ(runInFreshProcess(tokenWriter, 60), 0);
    // Passes only if the read consults the file again instead of answering from the cached copy.
    // Because the replacement has the same size, a check on file size alone would miss it.
    EXPECT_EQ(defaults->string("token"), "BBBB");
}

// One of the writers of WritersInTwoProcessesKeepEachOthersKeys (argument: the prefix of
// its keys): sets 40 keys of its own and counts each in the shared counter.
const FreshProcessRole keyWriter("UserDefaultsTests.keyWriter", [](const std::vector<std::string>& arguments) {
    // arguments.at throws if the process was started without a prefix.
    const std::string& prefix = arguments.at(0);
    auto suite = sharedSuite();
    // Each pass makes two separate writes, a set and an update. The update reads counter afresh,
    // so it counts on from the other writer's increments.
    for (int index = 0; index < 40; ++index) {
        suite->set(index, prefix + std::to_string(index));
        suite->update([](PropertyListDictionary& contents) {
            // A missing or non-integer counter counts as 0.
            const auto* count = contents["counter"].asInteger();
            contents["counter"] = (count ? *count : 0) + 1;
        });
    }
    return 0;
});

TEST_F(UserDefaultsTests, WritersInTwoProcessesKeepEachOthersKeys) {
    auto defaults = openSuite();
    defaults->set(0, "counter");
    // Both processes are started before either is waited on, so their writes can interleave.
    FreshProcess first(keyWriter, {"first."}, 60);
    FreshProcess second(keyWriter, {"second."}, 60);
    ASSERT_EQ(first.wait(), 0);
    ASSERT_EQ(second.wait(), 0);

    const auto contents = defaults->dictionaryRepresentation();
    // 81 keys in all: 40 from each writer plus counter.
    EXPECT_EQ(contents.size(), 81u);
    // Each writer stores the index as the value, so first.39 holds 39.
    EXPECT_EQ(defaults->integer("first.39"), 39);
    EXPECT_EQ(defaults->integer("second.0"), 0);
    // Increments are read-modify-writes under the file lock: none is lost.
    EXPECT_EQ(defaults->integer("counter"), 80);
}

TEST_F(UserDefaultsTests, BatchUpdatesSetAndRemoveSeveralKeysInOneWrite) {
    auto defaults = openSuite();
    defaults->setValues({{"a", 1}, {"b", 2}, {"c", 3}});
    // Sets and removals in one call: b and c go, a becomes 10, and d is added.
    defaults->setValues({{"d", 4}, {"a", 10}}, {"b", "c"});
    EXPECT_EQ(defaults->dictionaryRepresentation(), (PropertyListDictionary{{"a", 10}, {"d", 4}}));

    // update returns true when its change was written.
    EXPECT_TRUE(defaults->update([](PropertyListDictionary& contents) {
        contents.erase("a");
        contents["list"] = PropertyListArray{"x"};
    }));
    EXPECT_EQ(defaults->object("a"), std::nullopt);
    EXPECT_EQ(defaults->stringArray("list"), std::vector<std::string>{"x"});
    defaults->removeObject("list");
    // Removing a key that was never set is accepted and changes nothing.
    defaults->removeObject("never there");
    EXPECT_EQ(defaults->dictionaryRepresentation(), (PropertyListDictionary{{"d", 4}}));
}

// Failure is injected per suite name. Only that suite's synchronize fails, another suite still
// synchronizes, and the value set earlier stays readable in memory. Passing false switches the
// hook off again.
TEST_F(UserDefaultsTests, SynchronizeReportsAnInjectedFailure) {
    auto defaults = openSuite();
    defaults->set("T", "quota.sync.observation..__write_probe");
    // The first synchronize succeeds, so the later false comes from the injected failure alone.
    EXPECT_TRUE(defaults->synchronize());
    UserDefaults::failSynchronizeForTesting("group.com.plov.brinkvault.shared");
    EXPECT_FALSE(defaults->synchronize());
    EXPECT_TRUE(UserDefaults::suite("other.suite")->synchronize());
    EXPECT_EQ(defaults->string("quota.sync.observation..__write_probe"), "T");
    UserDefaults::failSynchronizeForTesting("group.com.plov.brinkvault.shared", false);
    EXPECT_TRUE(defaults->synchronize());
}

// Another process reading what AWriteTheFileSystemRefusesStaysVisibleAndIsRetried wrote in the end.
const FreshProcessRole retriedWriteReader(
    "UserDefaultsTests.retriedWriteReader", [](const std::vector<std::string>&) {
        auto other = sharedSuite();
        // Passes when the retried write carried pending but not the failed update's also.
        return other->string("pending") == "kept" && !other->object("also") ? 0 : 1;
    });

TEST_F(UserDefaultsTests, AWriteTheFileSystemRefusesStaysVisibleAndIsRetried) {
    // A file where the Preferences folder belongs makes every write fail.
    std::ofstream(home.path() / "Preferences") << "in the way";
    auto defaults = openSuite();
    defaults->set("kept", "pending");
    // The update reports false at once because nothing can be written while the file blocks the
    // folder's path.
    EXPECT_FALSE(defaults->update([](PropertyListDictionary& contents) { contents["also"] = 1; }));
    // A set made after the failure stays pending as well, already adapted to whole seconds.
    defaults->set(Date(100.7), "when");
    EXPECT_EQ(defaults->string("pending"), "kept");
    EXPECT_EQ(defaults->date("when"), Date(100)); // as the file will hold it
    // An update's result is not kept: written later, it could replace another process's change.
    EXPECT_EQ(defaults->object("also"), std::nullopt);
    // Still blocked, so the pending values remain unwritten.
    EXPECT_FALSE(defaults->synchronize());

    // With the blocking file gone, the next synchronize must write both pending sets, creating the
    // folder on the way.
    fs::remove(home.path() / "Preferences");
    EXPECT_TRUE(defaults->synchronize());
    EXPECT_EQ(runInFreshProcess(retriedWriteReader, 60), 0);
}

// For each case the suite's file holds list and other and is then made unreadable while an
// operation runs. A later set and synchronize must write a file that keeps every stored key the
// operation did not explicitly change. A read failure must never be taken for an empty suite and
// written over it.
TEST_F(UserDefaultsTests, WhatWasNotReadIsNeverReplacedByALaterWrite) {
    const PropertyListDictionary stored{{"list", PropertyListArray{1, 2, 3}}, {"other", "kept"}};
    // Builds the expected file: stored, minus the removed keys, plus the given values.
    const auto withChanges = [&](const PropertyListDictionary& values, const std::vector<std::string>& removed) {
        PropertyListDictionary expected = stored;
        for (const auto& key : removed) expected.erase(key);
        for (const auto& [key, value] : values) expected.insert_or_assign(key, value);
        return expected;
    };
    // The flag records whether the update closure ran, so a case can show the closure was skipped,
    // not merely that its result was dropped.
    const auto append = [](bool& ran) {
        return [&ran](PropertyListDictionary& contents) {
            ran = true;
            const auto* stored = contents["list"].asArray();
            auto list = stored ? *stored : PropertyListArray{};
            list.emplace_back(4);
            contents["list"] = list;
        };
    };
    struct Case {
        const char* name;
        // What runs while the suite's file cannot be read; false when it did not fail as it should.
        std::function<bool(UserDefaults&)> whileUnreadable;
        PropertyListDictionary expected; // after a later write of "later"
    };
    const Case cases[] = {
        {"an update appending to a list is neither run nor kept",
         [&](UserDefaults& defaults) {
             bool ran = false;
             return !defaults.update(append(ran)) && !ran;
         },
         withChanges({{"later", 1}}, {})},
        {"an update that drops what it cannot write",
         [&](UserDefaults& defaults) {
             bool ran = false;
             return !defaults.updateOrDiscard(append(ran)) && !ran;
         },
         withChanges({{"later", 1}}, {})},
        {"a get-or-create of a stored value throws and makes nothing",
         [](UserDefaults& defaults) {
             try {
                 defaults.storedOrCreated(
                     "other", [](const PropertyListValue&) { return true; }, [] { return PropertyListValue("new"); });
             } catch (const FileError& error) {
                 return error.code() == FileErrorCode::fileReadCorruptFile;
             }
             return false;
         },
         withChanges({{"later", 1}}, {})},
        {"a plain set of one key stays pending",
         [](UserDefaults& defaults) {
             defaults.set("changed", "other");
             return defaults.string("other") == "changed" && !defaults.synchronize();
         },
         withChanges({{"later", 1}, {"other", "changed"}}, {})},
        {"a plain removal stays pending as a removal",
         [](UserDefaults& defaults) {
             defaults.removeObject("other");
             defaults.set(1, "another");
             return !defaults.object("other") && !defaults.synchronize();
         },
         withChanges({{"later", 1}, {"another", 1}}, {"other"})},
    };
    auto defaults = openSuite();
    for (const auto& testCase : cases) {
        // Each case starts again from a file holding only stored.
        fs::remove(defaults->filePath());
        defaults->setValues(stored);
        ASSERT_TRUE(defaults->synchronize()) << testCase.name;
        {
            // The file is unreadable only inside this block and can be read again after its
            // closing brace, which the reads below depend on.
            brinkvault::testsupport::UnreadableFile unreadable(defaults->filePath());
            EXPECT_TRUE(testCase.whileUnreadable(*defaults)) << testCase.name;
            // Plain reads still answer as for an empty suite.
            EXPECT_FALSE(defaults->object("list")) << testCase.name;
            EXPECT_FALSE(defaults->dictionaryRepresentationIfReadable()) << testCase.name;
        }
        defaults->set(1, "later");
        EXPECT_TRUE(defaults->synchronize()) << testCase.name;
        // Checks the bytes on disk as well as what the suite reports, since either could differ
        // from the other.
        const auto onFile = PropertyList::parse(FileSystem::readFile(defaults->filePath(), 1 << 20));
        ASSERT_TRUE(onFile && onFile->asDictionary()) << testCase.name;
        EXPECT_EQ(*onFile->asDictionary(), testCase.expected) << testCase.name;
        EXPECT_EQ(defaults->dictionaryRepresentationIfReadable(), testCase.expected) << testCase.name;
    }
}

// A file that does not parse reads as an empty suite. The next set writes a new file and keeps the
// old bytes beside it, with .corrupt added to the name.
TEST_F(UserDefaultsTests, ACorruptFileReadsEmptyAndIsSetAsideByTheNextWrite) {
    auto defaults = openSuite();
    // The folder is created first because the std::ofstream below does not create directories.
    FileSystem::createDirectory(home.path() / "Preferences", true, 0700);
    std::ofstream(defaults->filePath()) << "not a property list";
    EXPECT_EQ(defaults->dictionaryRepresentation(), PropertyListDictionary{});
    defaults->set(1, "fresh");
    EXPECT_EQ(defaults->dictionaryRepresentation(), (PropertyListDictionary{{"fresh", 1}}));
    EXPECT_EQ(stringFromData(FileSystem::readFile(defaults->filePath().string() + ".corrupt")),
              "not a property list");
}

// Opens the shared suite where another program planted a FIFO or a link, with a deadline
// so that a blocking open fails the test instead of hanging it: 0 when the suite reads as
// empty and keeps a value it could not write pending in this process.
const FreshProcessRole plantedSuiteVisitor(
    "UserDefaultsTests.plantedSuiteVisitor", [](const std::vector<std::string>&) {
        auto suite = sharedSuite();
        // Returns 1 if anything was read through the planted item.
        if (suite->object("anything")) return 1;
        suite->set(1, "written");
        // The value stays pending in this process; nothing reaches the planted item.
        return suite->integer("written") == 1 && !suite->synchronize() ? 0 : 2;
    });

// Three items are planted in turn at the suite's path or the lock file's path. A fresh process,
// run with a deadline, must treat the suite as empty. Afterwards the planted item must be
// unchanged, no regular suite file may exist, and the link's target folder must stay empty.
TEST_F(UserDefaultsTests, WhatAnotherProgramPutInTheSuitesPlaceIsNeitherFollowedNorReplaced) {
    const fs::path folder = home.path() / "Preferences";
    const fs::path outside = home.path() / "outside";
    FileSystem::createDirectory(folder, true, 0700);
    FileSystem::createDirectory(outside, true, 0700);
    const std::string suiteName = "group.com.plov.brinkvault.shared";
    const fs::path file = folder / (suiteName + ".plist");
    const fs::path lock = folder / (suiteName + ".plist.lock");
    struct Case {
        const char* name;
        std::function<void()> plant;
        fs::path planted;
    };
    const Case cases[] = {
        {"a FIFO as the suite", [&] { ::mkfifo(file.c_str(), 0600); }, file},
        {"a link as the lock file", [&] { fs::create_symlink(outside / "planted.lock", lock); }, lock},
        {"a FIFO as the lock file", [&] { ::mkfifo(lock.c_str(), 0600); }, lock},
    };
    for (const auto& testCase : cases) {
        // fs::remove returns false without throwing when the path is missing, so the first pass
        // needs no check.
        fs::remove(file);
        fs::remove(lock);
        testCase.plant();
        EXPECT_EQ(runInFreshProcess(plantedSuiteVisitor, 30), 0) << testCase.name;
        // symlink_status examines the item itself, not what a link points to, so a link still
        // reports as a link.
        const auto planted = fs::symlink_status(testCase.planted).type();
        EXPECT_TRUE(planted == fs::file_type::fifo || planted == fs::file_type::symlink) << testCase.name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)) && fs::is_regular_file(fs::symlink_status(file)))
            << testCase.name;
    }
    // Nothing was created through the link in the folder it points into.
    EXPECT_TRUE(fs::is_empty(outside));
}

// Names that are empty, blank, "." or "..", contain a slash, a backslash or a NUL, equal
// NSGlobalDomain, or run to 201 characters give no suite.
TEST_F(UserDefaultsTests, SuitesThatCannotBeOpenedGiveNothing) {
    for (const std::string& name :
         std::vector<std::string>{"", "  ", ".", "..", "a/b", "../Preferences/x", "a\\b", std::string("a\0b", 3),
                                  "NSGlobalDomain", std::string(201, 'x')}) {
        EXPECT_EQ(UserDefaults::suite(name), nullptr) << name;
    }
    UserDefaults::refuseSuiteForTesting("group.refused");
    EXPECT_EQ(UserDefaults::suite("group.refused"), nullptr);
    UserDefaults::refuseSuiteForTesting("group.refused", false);
    EXPECT_NE(UserDefaults::suite("group.refused"), nullptr);
    // Neither refused nor accepted names created the Preferences folder: opening a suite writes
    // nothing.
    EXPECT_FALSE(FileSystem::fileExists(home.path() / "Preferences"));
}

// Suites are shared by name, so the same name gives the same pointer. standard() is the suite
// named standardSuiteName, stored in standard.plist, and other suites do not see its keys.
TEST_F(UserDefaultsTests, OneObjectPerSuiteAndTheStandardDomainIsASuiteOfItsOwn) {
    EXPECT_EQ(openSuite("group.a"), openSuite("group.a"));
    EXPECT_NE(openSuite("group.a"), openSuite("group.b"));
    EXPECT_EQ(UserDefaults::standard(), openSuite(UserDefaults::standardSuiteName));
    UserDefaults::standard()->set(true, "quota.historyStore.migratedFromICloud");
    EXPECT_TRUE(FileSystem::fileExists(home.path() / "Preferences" / "standard.plist"));
    EXPECT_FALSE(openSuite("group.a")->boolValue("quota.historyStore.migratedFromICloud"));
}

TEST(PropertyListTests, ParsingRefusesWhatIsNotAPropertyList) {
    // Each input either fails to parse or gives nothing that is a non-empty dictionary. The inputs
    // include empty input and truncated documents.
    for (const std::string& bytes : std::vector<std::string>{"", "junk", "bplist00\x01\x02", "<plist><dict><key>"}) {
        const auto parsed = PropertyList::parse(dataFromString(bytes));
        EXPECT_TRUE(!parsed || !parsed->asDictionary() || parsed->asDictionary()->empty()) << bytes;
    }
    const PropertyListValue value(PropertyListDictionary{{"k", PropertyListArray{1, 2.5, "x"}}});
    // An XML write followed by a parse gives back an equal value.
    EXPECT_EQ(PropertyList::parse(PropertyList::xmlData(value)), value);
}

// The library reads <real> through the C library; a locale whose decimal point is a comma,
// or two bytes (ps_AF's U+066B), must change neither what is read nor a byte of what is
// written.
TEST(PropertyListTests, RealsReadAndWriteAlikeWhateverTheLocalesDecimalPoint) {
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"1.5", 1.5}, {"-2.75", -2.75}, {"0.10000000000000001", 0.1}, {"1234567.125", 1234567.125},
        {"3", 3.0},   {"1e-3", 0.001},  {"1.0000000000000001e+300", 1e300},
    };
    // Wraps a single element in the XML plist header and root element.
    const auto document = [](const std::string& element) {
        return dataFromString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + element +
                              "\n</plist>\n");
    };
    // Written before either locale is set, so each later write can be compared byte for byte.
    std::vector<Data> writtenBefore;
    for (const Case& testCase : cases) writtenBefore.push_back(PropertyList::xmlData(testCase.value));
    for (const char* name : {"de_DE.UTF-8", "ps_AF.UTF-8"}) {
        SCOPED_TRACE(name);
        const brinkvault::testsupport::ScopedProcessLocale locale(name);
        // GTEST_SKIP ends the whole test, so if the first locale is missing the second is not
        // tried either.
        if (!locale.active()) GTEST_SKIP() << name << " cannot be had on this machine";
        for (std::size_t index = 0; index < std::size(cases); ++index) {
            const Case& testCase = cases[index];
            SCOPED_TRACE(testCase.text);
            EXPECT_EQ(PropertyList::parse(document(std::string("<real>") + testCase.text + "</real>")),
                      PropertyListValue(testCase.value));
            EXPECT_EQ(PropertyList::xmlData(testCase.value), writtenBefore[index]);
        }
        // The comma is no decimal separator in a property list, whatever the locale.
        EXPECT_EQ(PropertyList::parse(document("<array><real>1.5</real><real>1,5</real></array>")),
                  PropertyListValue(PropertyListArray{1.5, 1.0}));
    }
}

}  // namespace user_defaults_tests
