#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "notify/QuotaNotifyDeviceKeyStore.h"
#include "persistence/QuotaPairingTokenStore.h"
#include "persistence/QuotaSourceIdentity.h"
#include "platform/FileError.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/PropertyListValue.h"
#include "platform/UserDefaults.h"
#include "support/FreshProcess.h"
#include "support/TemporaryHome.h"
#include "support/UnreadableFile.h"
#include "support/WriteFaults.h"

namespace stored_or_created_value_tests {

using namespace brinkvault;
using platform::PropertyListValue;
using platform::UserDefaults;

const std::string suiteName = "group.test.stored-or-created";

// The values this device makes once and keeps in user defaults: one read of the suite
// that fails must neither replace them nor leave a replacement to be written later.
TEST(StoredOrCreatedValues, AValueThatCouldNotBeReadIsNeverReplaced) {
    testsupport::TemporaryHome home;
    struct Case {
        const char* name;
        std::string key;
        std::string stored;
        std::function<std::string(const std::shared_ptr<UserDefaults>&)> getOrCreate;
        // What the call answers while the suite cannot be read; none: it throws.
        std::optional<std::string> answerWhileUnreadable;
    };
    const Case cases[] = {
        {"the source identifier", "quota.source.identity.id", "stored-identifier",
         [](const auto&) { return QuotaSourceIdentity{suiteName}.persistedID(); }, std::nullopt},
        {"the current source", "quota.source.identity.id", "stored-identifier",
         [](const auto&) { return QuotaSourceIdentity{suiteName}.currentSource(std::nullopt).sourceID; },
         std::nullopt},
        {"the source name", "quota.source.identity.name", "Desk",
         [](const auto&) { return QuotaSourceIdentity{suiteName}.persistedName(std::string("studio")); },
         std::string("studio")},
        {"the pairing token", QuotaPairingTokenStore::tokenKey, "0123456789abcdef0123456789abcdef",
         [](const auto& defaults) { return QuotaPairingTokenStore{defaults}.currentToken(); }, std::nullopt},
        {"the notify device key", "quota.notify.device_key.macOS", "mac_0123456789abcdef0123456789abcdef",
         [](const auto& defaults) {
             return QuotaNotifyDeviceKeyStore(defaults, QuotaNotifyDeviceKeyStore::Platform::macOS).currentDeviceKey();
         },
         std::nullopt},
    };
    const auto defaults = UserDefaults::suite(suiteName);
    ASSERT_TRUE(defaults);
    for (const auto& testCase : cases) {
        std::filesystem::remove(defaults->filePath());
        defaults->setValues({{testCase.key, PropertyListValue(testCase.stored)}, {"other", PropertyListValue("kept")}});
        ASSERT_TRUE(defaults->synchronize()) << testCase.name;
        {
            testsupport::UnreadableFile unreadable(defaults->filePath());
            if (testCase.answerWhileUnreadable) {
                EXPECT_EQ(testCase.getOrCreate(defaults), *testCase.answerWhileUnreadable) << testCase.name;
            } else {
                EXPECT_THROW(testCase.getOrCreate(defaults), platform::FileError) << testCase.name;
            }
            // Nothing made was kept to be written later.
            EXPECT_FALSE(defaults->object(testCase.key)) << testCase.name;
        }
        defaults->set(PropertyListValue(1), "later");
        EXPECT_TRUE(defaults->synchronize()) << testCase.name;
        const auto onFile = platform::PropertyList::parse(platform::FileSystem::readFile(defaults->filePath(), 1 << 20));
        ASSERT_TRUE(onFile && onFile->asDictionary()) << testCase.name;
        const auto& stored = *onFile->asDictionary();
        EXPECT_EQ(stored.at(testCase.key), PropertyListValue(testCase.stored)) << testCase.name;
        EXPECT_EQ(stored.at("other"), PropertyListValue("kept")) << testCase.name;
        EXPECT_EQ(testCase.getOrCreate(defaults), testCase.stored) << testCase.name;
    }
}

// The same values made in two processes: `host` stands for the process's host name, the
// name's fallback.
struct MadeOnce {
    const char* name;
    std::string key;
    std::function<std::string(const std::shared_ptr<UserDefaults>&, const std::string& host)> getOrCreate;
};
const MadeOnce madeOnce[] = {
    {"the pairing token", QuotaPairingTokenStore::tokenKey,
     [](const auto& defaults, const auto&) { return QuotaPairingTokenStore{defaults}.currentToken(); }},
    {"the source identifier", "quota.source.identity.id",
     [](const auto&, const auto&) { return QuotaSourceIdentity{suiteName}.persistedID(); }},
    {"the source name", "quota.source.identity.name",
     [](const auto&, const auto& host) { return QuotaSourceIdentity{suiteName}.persistedName(host); }},
    {"the notify device key", "quota.notify.device_key.iOS",
     [](const auto& defaults, const auto&) {
         return QuotaNotifyDeviceKeyStore(defaults, QuotaNotifyDeviceKeyStore::Platform::iOS).currentDeviceKey();
     }},
};

// Each value, or "threw".
std::vector<std::string> answers(const std::string& host) {
    const auto defaults = UserDefaults::suite(suiteName);
    std::vector<std::string> values;
    for (const auto& value : madeOnce) {
        try {
            values.push_back(value.getOrCreate(defaults, host));
        } catch (const platform::FileError&) {
            values.push_back("threw");
        }
    }
    return values;
}

void say(const std::vector<std::string>& lines) {
    for (const auto& line : lines) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Asks for every value while its write cannot succeed (arguments[0] names how), says
// "waiting" and waits for the lock file arguments[1] while the test's process makes the
// values, then writes again and asks again. Says every answer, a line each.
const testsupport::FreshProcessRole thisProcess(
    "StoredOrCreatedValues.thisProcess", [](const std::vector<std::string>& arguments) {
        const auto defaults = UserDefaults::suite(suiteName);
        {
            testsupport::WriteFault fault(arguments.at(0), defaults->filePath().string() + ".lock");
            say(answers("this-host"));
        }
        say({"waiting"});
        { platform::FileLock turn(arguments.at(1)); }
        defaults->set(PropertyListValue(1), "later");
        if (!defaults->synchronize()) return 1;
        say(answers("this-host"));
        return 0;
    });

// A value one process made and could not store is never stored later over the one another
// process made and stored meanwhile: peers were given that one. The first process fails
// (or, for the name that is only shown, answers its fallback unstored) and then answers
// the stored value.
TEST(StoredOrCreatedValues, AValueAnotherProcessStoredIsNeverReplacedByOneThatCouldNotBeStored) {
    testsupport::TemporaryHome home;
    const std::filesystem::path turnPath = home.path() / "turn.lock";
    const auto defaults = UserDefaults::suite(suiteName);
    ASSERT_TRUE(defaults);
    for (const std::string fault : {testsupport::WriteFault::refusedWrites, testsupport::WriteFault::unopenableLock}) {
        SCOPED_TRACE(fault);
        std::filesystem::remove(defaults->filePath());
        defaults->set(PropertyListValue("kept"), "other");
        ASSERT_TRUE(defaults->synchronize());

        // The other process is this one: it makes the values while the fresh one waits for its turn.
        std::optional<platform::FileLock> turn(std::in_place, turnPath);
        testsupport::FreshProcess process(thisProcess, {fault, turnPath.string()}, 60);
        std::vector<std::string> lines;
        for (std::string line = process.readLine(); !line.empty() && line != "waiting"; line = process.readLine()) {
            lines.push_back(line);
        }
        const auto theirs = answers("their-host");
        turn.reset();
        for (std::string line = process.readLine(); !line.empty(); line = process.readLine()) lines.push_back(line);
        ASSERT_EQ(process.wait(), 0);
        const std::size_t count = std::size(madeOnce);
        ASSERT_EQ(lines.size(), 2 * count);
        const auto onFile = platform::PropertyList::parse(platform::FileSystem::readFile(defaults->filePath(), 1 << 20));
        ASSERT_TRUE(onFile && onFile->asDictionary());
        const auto& stored = *onFile->asDictionary();
        for (std::size_t index = 0; index < count; ++index) {
            const auto& value = madeOnce[index];
            EXPECT_EQ(lines[index], value.key == "quota.source.identity.name" ? "this-host" : "threw") << value.name;
            EXPECT_NE(theirs[index], "threw") << value.name;
            EXPECT_EQ(lines[count + index], theirs[index]) << value.name;
            ASSERT_TRUE(stored.contains(value.key)) << value.name;
            EXPECT_EQ(stored.at(value.key), PropertyListValue(theirs[index])) << value.name;
        }
        EXPECT_EQ(stored.at("other"), PropertyListValue("kept"));
    }
}

} // namespace stored_or_created_value_tests
