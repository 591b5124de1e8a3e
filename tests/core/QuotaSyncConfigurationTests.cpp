/*
 * Checks how the sync configuration is resolved from a bundle's information property list. Each
 * string field has its own key and built-in default, only string values override a default and are
 * taken as stored, and the session catalog patch key cannot be configured. configuredFields pairs
 * each field, through a member pointer, with its key and default so that the tests can loop over
 * all of them. The process-wide defaults are tested in separate processes so that their first
 * access really is the first. Concurrent first readers share one resolution that later file
 * changes do not reach. A failed read of the list gives the fallback group and is not kept.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <latch>
#include <thread>
#include <unistd.h>

#include "core/QuotaSyncConfiguration.h"
#include "core/QuotaSyncDefaults.h"
#include "platform/PropertyListValue.h"
#include "support/FailingFileReads.h"
#include "support/FreshProcess.h"
#include "support/TemporaryHome.h"

namespace quota_sync_configuration_tests {

using namespace brinkvault;
using platform::Bundle;
using platform::PropertyListDictionary;
using platform::PropertyListValue;

// Builds a bundle whose information dictionary is info, with a fixed bundle path.
Bundle bundleWith(PropertyListDictionary info) { return Bundle(std::move(info), "/Applications/Brinkvault.app"); }

// Ties one string member of the configuration to its property-list key and expected default; an
// empty default means the field stays empty unless configured.
struct FieldKey {
    std::string QuotaSyncConfiguration::*field;
    const char* key;
    const char* defaultValue;
};

// Built once, on the first call. Fields left out of this table are not covered by the looping
// tests below.
const std::vector<FieldKey>& configuredFields() {
    static const std::vector<FieldKey> fields = {
        {&QuotaSyncConfiguration::appGroupID, "QuotaAppGroupID", "group.com.example.brinkvault.shared"},
        {&QuotaSyncConfiguration::ubiquitousStoreKey, "QuotaUbiquitousStoreKey", "quota_snapshot_v1"},
        {&QuotaSyncConfiguration::ubiquitousPreferencesKey, "QuotaPreferencesUbiquitousStoreKey",
         "quota_preferences_v1"},
        {&QuotaSyncConfiguration::ubiquitousNotifyMailboxKey, "QuotaNotifyUbiquitousStoreKey",
         "quota_notify_mailbox_v1"},
        {&QuotaSyncConfiguration::ubiquitousSessionCatalogKey, "QuotaSessionCatalogUbiquitousStoreKey",
         "quota_session_catalog_v1"},
        {&QuotaSyncConfiguration::ubiquitousSessionTranscriptKey, "QuotaSessionTranscriptUbiquitousStoreKey",
         "quota_session_transcripts_v1"},
        {&QuotaSyncConfiguration::localSnapshotFilename, "QuotaSnapshotFilename", "quota-snapshot.json"},
        {&QuotaSyncConfiguration::metadataProviderCacheFilename, "QuotaProviderMetadataCacheFilename",
         "provider_metadata_catalog.cached.json"},
        {&QuotaSyncConfiguration::metadataModelCacheFilename, "QuotaModelMetadataCacheFilename",
         "model_metadata_catalog.cached.json"},
        {&QuotaSyncConfiguration::widgetKind, "QuotaWidgetKind", "BrinkvaultQuotaWidget"},
        {&QuotaSyncConfiguration::cloudKitContainerID, "QuotaCloudKitContainerID", "iCloud.com.example.brinkvault"},
        {&QuotaSyncConfiguration::pairingURLScheme, "QuotaPairingURLScheme", "brinkvault"},
        {&QuotaSyncConfiguration::backgroundRefreshTaskIdentifier, "QuotaBackgroundRefreshTaskIdentifier",
         "com.example.brinkvault.ios.refresh"},
        {&QuotaSyncConfiguration::defaultProviderMetadataRemoteURL, "QuotaProviderMetadataRemoteURL", ""},
        {&QuotaSyncConfiguration::defaultModelMetadataRemoteURL, "QuotaModelMetadataRemoteURL", ""},
    };
    return fields;
}

// Resolving an empty bundle and default construction must agree on every default. The patch key
// has no table entry, so it is checked on its own.
TEST(QuotaSyncConfigurationTests, EmptyPropertyListGivesTheDefaults) {
    const QuotaSyncConfiguration configuration = QuotaSyncConfiguration::resolved(Bundle());
    for (const FieldKey& entry : configuredFields()) {
        EXPECT_EQ(configuration.*entry.field, entry.defaultValue) << entry.key;
        EXPECT_EQ(QuotaSyncConfiguration().*entry.field, entry.defaultValue) << entry.key;
    }
    EXPECT_EQ(configuration.ubiquitousSessionCatalogPatchKey, "quota_session_catalog_patch_v1");
}

// Every key gets a distinct value at once, so a field that read another field's key would show the
// wrong text.
TEST(QuotaSyncConfigurationTests, EachFieldReadsItsOwnKey) {
    PropertyListDictionary info;
    for (const FieldKey& entry : configuredFields()) info[entry.key] = std::string("value of ") + entry.key;
    const QuotaSyncConfiguration configuration = QuotaSyncConfiguration::resolved(bundleWith(info));
    for (const FieldKey& entry : configuredFields()) {
        EXPECT_EQ(configuration.*entry.field, std::string("value of ") + entry.key) << entry.key;
    }
    EXPECT_EQ(configuration.ubiquitousSessionCatalogPatchKey, "quota_session_catalog_patch_v1");
}

// Only a string value replaces a default, and it is kept as stored, including empty and padded
// text. Integer, real, Boolean, date, data, array and dictionary values fall back to the default.
// Each case is tried under every key, with that key alone in the list.
TEST(QuotaSyncConfigurationTests, OnlyTextValuesCountAndAreTakenAsStored) {
    struct Case {
        std::string name;
        PropertyListValue value;
        std::optional<std::string> expected; // none: the default
    };
    const std::vector<Case> cases = {
        {"empty text", std::string(), ""},
        {"padded text", "  padded \n", "  padded \n"},
        {"integer", std::int64_t(7), std::nullopt},
        {"real", 7.5, std::nullopt},
        {"Boolean", true, std::nullopt},
        {"date", platform::Date(0), std::nullopt},
        {"data", platform::dataFromString("text"), std::nullopt},
        {"array", platform::PropertyListArray{PropertyListValue("text")}, std::nullopt},
        {"dictionary", PropertyListDictionary{{"QuotaWidgetKind", PropertyListValue("text")}}, std::nullopt},
    };
    for (const Case& testCase : cases) {
        for (const FieldKey& entry : configuredFields()) {
            const QuotaSyncConfiguration configuration =
                QuotaSyncConfiguration::resolved(bundleWith({{entry.key, testCase.value}}));
            // An absent expected value stands for the field's own default.
            EXPECT_EQ(configuration.*entry.field, testCase.expected.value_or(entry.defaultValue))
                << testCase.name << " under " << entry.key;
        }
    }
}

// None of these keys changes the patch key: one shaped like the other keys, the field's own name,
// or the catalog key.
TEST(QuotaSyncConfigurationTests, SessionCatalogPatchKeyIsFixed) {
    const std::vector<std::string> keys = {
        "QuotaSessionCatalogPatchUbiquitousStoreKey", "QuotaSessionCatalogPatchKey", "ubiquitousSessionCatalogPatchKey",
        "QuotaSessionCatalogUbiquitousStoreKey",
    };
    PropertyListDictionary info;
    for (const std::string& key : keys) info[key] = "patched";
    EXPECT_EQ(QuotaSyncConfiguration::resolved(bundleWith(info)).ubiquitousSessionCatalogPatchKey,
              "quota_session_catalog_patch_v1");
}

// The app group, container and refresh task identifiers all derive from one placeholder prefix.
// QuotaSyncDefaults' fallback group equals the default configuration's group.
TEST(QuotaSyncConfigurationTests, PlaceholderPrefixIsSharedByTheFourIdentifiers) {
    const QuotaSyncConfiguration defaults;
    EXPECT_EQ(QuotaSyncDefaults::fallbackAppGroupID, defaults.appGroupID);
    const std::string prefix(quotaPlaceholderOrganizationPrefix);
    EXPECT_EQ(defaults.appGroupID, "group." + prefix + ".brinkvault.shared");
    EXPECT_EQ(defaults.cloudKitContainerID, "iCloud." + prefix + ".brinkvault");
    EXPECT_EQ(defaults.backgroundRefreshTaskIdentifier, prefix + ".brinkvault.ios.refresh");
}

// Changing a copied field must leave the original untouched.
TEST(QuotaSyncConfigurationTests, CopiesAreIndependent) {
    QuotaSyncConfiguration original;
    QuotaSyncConfiguration copy = original;
    copy.widgetKind = "Changed";
    EXPECT_EQ(original.widgetKind, "BrinkvaultQuotaWidget");
}

// Runs in a fresh process so that this really is the first access.
TEST(QuotaSyncDefaultsDeathTest, ConcurrentFirstReadersShareOneResolution) {
    // The threadsafe style re-executes the test binary for the child, so shared() has not been
    // resolved there before firstReadInChild runs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto firstReadInChild = [] {
        // The process id in the name keeps concurrent runs from writing to the same file.
        const auto infoPath = std::filesystem::temp_directory_path() /
                              ("bv-core-shared-" + std::to_string(::getpid()) + ".plist");
        const auto writeInfo = [&](const std::string& widgetKind) {
            const platform::Data xml = platform::PropertyList::xmlData(
                PropertyListValue(PropertyListDictionary{{"QuotaWidgetKind", PropertyListValue(widgetKind)}}));
            std::ofstream(infoPath, std::ios::binary)
                .write(reinterpret_cast<const char*>(xml.data()), std::streamsize(xml.size()));
        };
        writeInfo("FirstKind");
        ::setenv("BRINKVAULT_BUNDLE_INFO", infoPath.c_str(), 1);

        // Both threads wait on the latch until both have arrived, so their first calls to shared()
        // overlap as closely as the scheduler allows.
        std::latch start(2);
        std::string seen[2];
        std::thread readers[2];
        for (int index = 0; index < 2; ++index) {
            readers[index] = std::thread([&, index] {
                start.arrive_and_wait();
                seen[index] = QuotaSyncDefaults::shared().widgetKind;
            });
        }
        for (auto& reader : readers) reader.join();

        // Later changes to the property list do not reach the process configuration.
        writeInfo("SecondKind");
        // All three reads must see FirstKind, including one made after the file changed, so the
        // configuration is resolved once and then kept for the process.
        const bool consistent = seen[0] == "FirstKind" && seen[1] == "FirstKind" &&
                                QuotaSyncDefaults::shared().widgetKind == "FirstKind";
        std::filesystem::remove(infoPath);
        return consistent;
    };
    // The child exits 0 only if every read agreed; the empty pattern accepts any output on stderr.
    EXPECT_EXIT(std::exit(firstReadInChild() ? 0 : 1), testing::ExitedWithCode(0), "");
}

// In a process that has not resolved its configuration yet: the first read of the
// information list (the argument) fails as an I/O error does. Prints the app group of
// that first access, whether the fault was used, and the app group of the next access.
const testsupport::FreshProcessRole unreadableInformationList(
    "QuotaSyncDefaultsTests.unreadableInformationList", [](const std::vector<std::string>& arguments) {
        ::setenv("BRINKVAULT_BUNDLE_INFO", arguments.at(0).c_str(), 1);
        testsupport::FailingFileReads failingRead(arguments.at(0), 0, 1);
        std::cout << QuotaSyncDefaults::shared().appGroupID << std::endl;
        std::cout << "faults left " << failingRead.pending() << std::endl;
        std::cout << QuotaSyncDefaults::shared().appGroupID << std::endl;
        return 0;
    });

// A fresh process whose first list read fails must answer the fallback group once and use up the
// injected fault. On the next access it must read the list and return the configured group, which
// shows the failed resolution was not cached.
TEST(QuotaSyncDefaultsTests, AnInformationListWhoseReadFailedIsReadAgain) {
    const testsupport::TemporaryHome home;
    const auto infoPath = home.path() / "Info.plist";
    const platform::Data xml = platform::PropertyList::xmlData(
        PropertyListValue(PropertyListDictionary{{"QuotaAppGroupID", PropertyListValue("group.test.configured")}}));
    std::ofstream(infoPath, std::ios::binary).write(reinterpret_cast<const char*>(xml.data()), std::streamsize(xml.size()));

    // The role receives the path of the written list as its only argument.
    testsupport::FreshProcess process(unreadableInformationList, {infoPath.string()}, 60);
    // The access that met the failed read answers the built-in group; it is not kept.
    EXPECT_EQ(process.readLine(), QuotaSyncDefaults::fallbackAppGroupID);
    EXPECT_EQ(process.readLine(), "faults left 0");
    EXPECT_EQ(process.readLine(), "group.test.configured");
    EXPECT_EQ(process.wait(), 0);
}

}  // namespace quota_sync_configuration_tests
