#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileError.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/PropertyListValue.h"
#include "platform/UserDefaults.h"
#include "support/FreshProcess.h"
#include "support/TemporaryHome.h"
#include "support/WriteFaults.h"

namespace user_defaults_replay_tests {

using namespace brinkvault::platform;
using brinkvault::testsupport::WriteFault;

const std::string suiteName = "group.com.plov.brinkvault.shared";

std::shared_ptr<UserDefaults> sharedSuite() { return UserDefaults::suite(suiteName); }

// The three read-modify-writes each process runs: an element appended to a list, a
// counter stepped (as a page or calendar button does) and a value got or created.
std::function<void(PropertyListDictionary&)> appending(const std::string& element, bool& ran) {
    return [element, &ran](PropertyListDictionary& contents) {
        ran = true;
        const auto* stored = contents["list"].asArray();
        auto list = stored ? *stored : PropertyListArray{};
        list.emplace_back(element);
        contents["list"] = list;
    };
}

std::function<void(PropertyListDictionary&)> counting(bool& ran) {
    return [&ran](PropertyListDictionary& contents) {
        ran = true;
        contents["count"] = UserDefaults::integerOf(contents["count"]) + 1;
    };
}

// The value got or created, or "threw".
std::string tokenOrCreated(UserDefaults& defaults, const std::string& made) {
    try {
        const auto value = defaults.storedOrCreated(
            "token", [](const PropertyListValue& stored) { return stored.asString() != nullptr; },
            [&] { return PropertyListValue(made); });
        return UserDefaults::stringOf(value).value_or("not text");
    } catch (const FileError&) {
        return "threw";
    }
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// What the other process does while this one holds a change it could not write.
bool changeAsTheOtherProcess(UserDefaults& defaults) {
    bool ran = false;
    return defaults.update(appending("theirs", ran)) && defaults.updateOrDiscard(counting(ran)) &&
           tokenOrCreated(defaults, "theirs") == "theirs";
}

// Runs each read-modify-write while its write cannot succeed (arguments[0] names how),
// says "waiting" and waits for the lock file arguments[1] while the test's process changes
// the suite, then writes again and retries each change. Says, a line each, what every
// step answered.
const brinkvault::testsupport::FreshProcessRole thisProcess(
    "UserDefaultsReplayTests.thisProcess", [](const std::vector<std::string>& arguments) {
        auto defaults = sharedSuite();
        {
            WriteFault fault(arguments.at(0), defaults->filePath().string() + ".lock");
            defaults->set("mine", "plain");
            bool ran = false;
            const bool updated = defaults->update(appending("mine", ran));
            say("update " + std::to_string(updated) + " ran " + std::to_string(ran));
            ran = false;
            const bool counted = defaults->updateOrDiscard(counting(ran));
            say("updateOrDiscard " + std::to_string(counted) + " ran " + std::to_string(ran));
            say("storedOrCreated " + tokenOrCreated(*defaults, "mine"));
        }
        say("waiting");
        { FileLock turn(arguments.at(1)); }
        defaults->set(1, "later");
        say("synchronize " + std::to_string(defaults->synchronize()));
        bool ran = false;
        const bool updated = defaults->update(appending("mine", ran));
        say("update again " + std::to_string(updated));
        const bool counted = defaults->updateOrDiscard(counting(ran));
        say("updateOrDiscard again " + std::to_string(counted));
        say("storedOrCreated again " + tokenOrCreated(*defaults, "mine"));
        return 0;
    });

// A change computed from what one process read and could not write is never written later
// over what another process stored meanwhile: it is dropped, reported, and a retry
// applies it once, on what is stored then. Plain sets stay pending and reach the file.
TEST(UserDefaultsReplayTests, AChangeThatCouldNotBeWrittenIsNeverReplayedOverAnotherProcesssChange) {
    struct Case {
        const char* fault;
        // Whether the change ran: on the contents read under the lock, never without it.
        const char* ranWhileFailing;
    };
    const Case cases[] = {
        {WriteFault::refusedWrites, "1"},
        {WriteFault::unopenableLock, "0"},
    };
    brinkvault::testsupport::TemporaryHome home;
    const std::filesystem::path turnPath = home.path() / "turn.lock";
    auto defaults = sharedSuite();
    ASSERT_TRUE(defaults);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.fault);
        std::filesystem::remove(defaults->filePath());
        defaults->setValues({{"list", PropertyListArray{"first"}}, {"count", 10}, {"other", "kept"}});
        ASSERT_TRUE(defaults->synchronize());

        // The other process is this one: it changes the suite while the fresh one waits for its turn.
        std::optional<FileLock> turn(std::in_place, turnPath);
        brinkvault::testsupport::FreshProcess process(thisProcess, {testCase.fault, turnPath.string()}, 60);
        std::vector<std::string> lines;
        for (std::string line = process.readLine(); !line.empty() && line != "waiting"; line = process.readLine()) {
            lines.push_back(line);
        }
        EXPECT_TRUE(changeAsTheOtherProcess(*defaults));
        turn.reset();
        for (std::string line = process.readLine(); !line.empty(); line = process.readLine()) lines.push_back(line);
        EXPECT_EQ(process.wait(), 0);
        const std::string ran = testCase.ranWhileFailing;
        EXPECT_EQ(lines, (std::vector<std::string>{"update 0 ran " + ran, "updateOrDiscard 0 ran " + ran,
                                                   "storedOrCreated threw", "synchronize 1", "update again 1",
                                                   "updateOrDiscard again 1", "storedOrCreated again theirs"}));

        const auto onFile = PropertyList::parse(FileSystem::readFile(defaults->filePath(), 1 << 20));
        ASSERT_TRUE(onFile && onFile->asDictionary());
        EXPECT_EQ(*onFile->asDictionary(), (PropertyListDictionary{{"list", PropertyListArray{"first", "theirs", "mine"}},
                                                                   {"count", 12},
                                                                   {"token", "theirs"},
                                                                   {"other", "kept"},
                                                                   {"plain", "mine"},
                                                                   {"later", 1}}));
    }
}

} // namespace user_defaults_replay_tests
