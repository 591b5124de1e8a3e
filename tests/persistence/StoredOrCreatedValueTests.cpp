#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "notify/QuotaNotifyDeviceKeyStore.h"
#include "persistence/QuotaPairingTokenStore.h"
#include "persistence/QuotaSourceIdentity.h"
#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "platform/PropertyListValue.h"
#include "platform/UserDefaults.h"
#include "support/TemporaryHome.h"
#include "support/UnreadableFile.h"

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

} // namespace stored_or_created_value_tests
