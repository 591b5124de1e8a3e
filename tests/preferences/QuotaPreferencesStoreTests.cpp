/*
 * Tests how the preferences store reads its JSON file, falls back to a backup in the app group's
 * defaults suite, saves through migration, and pushes and loads a compressed key-value copy tagged
 * with an encoding marker. Each test uses the store, suite, clock and observation recorder that
 * PreferencesTest provides, plus a fresh in-memory key-value store that counts its setData and
 * synchronize calls. Assertions cover both the documents returned and the observations the store
 * records: action, caller, byte count and named details. Table-driven tests reset the file and
 * backup before each case and compare only the observations recorded after that reset.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/QuotaCloudBlobCodec.h"
#include "core/QuotaKeyValueStoreError.h"
#include "platform/FileError.h"
#include "platform/KeyValueStore.h"
#include "preferences/QuotaPreferencesMigration.h"
#include "preferences/QuotaPreferencesStore.h"
#include "PreferencesTestSupport.h"

namespace quota_preferences_store_tests {

using namespace brinkvault;
using namespace brinkvault::preferencestest;
using platform::Date;
using platform::PropertyListValue;

// Default key of the key-value copy; the marker sits under the same key with ".encoding" appended,
// as the custom-key test shows.
constexpr const char* preferencesKey = "quota_preferences_v1";
constexpr const char* markerKey = "quota_preferences_v1.encoding";

// Adds document helpers and a per-test key-value store, so write and synchronize counters start at
// zero in each test.
class QuotaPreferencesStoreTest : public PreferencesTest {
protected:
    // Starts from changedDocument rather than empty(), and varies only the currency, so the
    // currency alone shows which copy a read returned.
    static QuotaUserPreferences documentWithCurrency(const std::string& currency) {
        QuotaUserPreferences document = changedDocument();
        document.displayCurrencyCode = currency;
        return document;
    }
    // Gives the same encoded text the store would read, used both as file contents and as backup
    // bytes.
    std::string documentText(const std::string& currency) const { return encoded(documentWithCurrency(currency)); }

    // Puts raw bytes under the backup key directly, without save, so a test can plant a corrupt or
    // foreign backup.
    void writeBackup(const std::string& text) const {
        suite()->set(PropertyListValue(platform::dataFromString(text)), QuotaPreferencesStore::backupDataKey);
    }

    platform::InMemoryKeyValueStore keyValueStore;
};

// --- reading the file ----------------------------------------------------------------------------

TEST_F(QuotaPreferencesStoreTest, TheFileIsReadElseTheBackupOnlyWhenTheFileCannotBeRead) {
    // isoDated writes updatedAt as an ISO string, which decoding rejects, while the
    // ReadingNeverMigrates test reads a numeric date; directory places a folder at the file path
    // so reading fails before any decode.
    enum class FileState { missing, valid, corrupt, isoDated, directory, oversized };
    struct Case {
        const char* name;
        FileState file;
        std::optional<std::string> backup;
        // expectedActions lists the actions recorded by loadOrEmpty and then loadRawOrEmpty, in
        // that order; an empty list means both reads succeed silently.
        std::optional<std::string> expectedCurrency; // none: empty()
        std::vector<std::string> expectedActions;
    };
    // The backup holds EUR and a valid file holds JPY, so the expected currency tells which source
    // won.
    const std::string validBackup = documentText("EUR");
    const std::vector<Case> cases{
        {"neither file nor backup", FileState::missing, std::nullopt, std::nullopt,
         {"load_or_empty_missing_file", "load_or_empty_raw_missing_file"}},
        {"no file, a valid backup", FileState::missing, validBackup, "EUR", {}},
        {"a folder in the file's place, a valid backup", FileState::directory, validBackup, "EUR", {}},
        {"a valid file wins over the backup", FileState::valid, validBackup, "JPY", {}},
        // A file above the stated cap is not read at all, even one that would decode.
        {"an oversized file, a valid backup", FileState::oversized, validBackup, "EUR", {}},
        {"a corrupt file is not replaced by the backup", FileState::corrupt, validBackup, std::nullopt,
         {"load_or_empty_decode_failed", "load_or_empty_raw_decode_failed"}},
        {"an ISO 8601 date makes the file unreadable", FileState::isoDated, validBackup, std::nullopt,
         {"load_or_empty_decode_failed", "load_or_empty_raw_decode_failed"}},
        {"no file, a corrupt backup", FileState::missing, std::string("{\"version\":"), std::nullopt,
         {"load_or_empty_decode_failed", "load_or_empty_raw_decode_failed"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // remove_all also clears the folder left by the directory case, which a plain file removal
        // would not.
        std::filesystem::remove_all(fileURL());
        suite()->removeObject(QuotaPreferencesStore::backupDataKey);
        // Observations pile up across cases, so only those after this count are compared against
        // the case's expectations.
        const std::size_t recordedBefore = observations().size();

        switch (testCase.file) {
        case FileState::missing: break;
        case FileState::valid: writeFile(documentText("JPY")); break;
        case FileState::corrupt: writeFile("{not json"); break;
        case FileState::isoDated: writeFile(R"({"updatedAt":"2025-03-04T05:06:07Z"})"); break;
        case FileState::directory: platform::FileSystem::createDirectory(fileURL(), false); break;
        case FileState::oversized:
            // A decodable JPY document followed by maximumFileBytes spaces: its length exceeds the
            // cap by the document's own size, and the trailing spaces keep the JSON valid, so only
            // the size check can reject it; EUR from the backup is then expected.
            writeFile(documentText("JPY") + std::string(QuotaPreferencesStore::maximumFileBytes, ' '));
            break;
        }
        if (testCase.backup) writeBackup(*testCase.backup);

        // The table fixes the rule for both lenient reads: the backup is used only when the file
        // is missing, is a folder or is oversized, while a file that is present but fails to
        // decode yields empty() and the backup is ignored.
        const QuotaUserPreferences loaded = store.loadOrEmpty();
        const QuotaUserPreferences raw = store.loadRawOrEmpty();
        if (testCase.expectedCurrency) {
            EXPECT_EQ(loaded.displayCurrencyCode, *testCase.expectedCurrency);
            EXPECT_EQ(raw.displayCurrencyCode, *testCase.expectedCurrency);
        } else {
            // Compares encoded text, so the whole document must match empty(), not just the
            // currency.
            EXPECT_EQ(encoded(loaded), encoded(QuotaUserPreferences::empty()));
            EXPECT_EQ(encoded(raw), encoded(QuotaUserPreferences::empty()));
        }
        const auto recorded = actions();
        // The iterator offset needs a signed type, hence the cast of the saved count.
        EXPECT_EQ(std::vector<std::string>(recorded.begin() + std::ptrdiff_t(recordedBefore), recorded.end()),
                  testCase.expectedActions);
    }
}

TEST_F(QuotaPreferencesStoreTest, AFailedLoadIsRecordedWithItsCallerAndError) {
    // The override is saved first so the next read can show that it is not applied to the empty()
    // fallback.
    store.saveLocalAppLanguageOverride(QuotaLanguagePreference::english);
    const QuotaUserPreferences loaded = store.loadOrEmpty();
    // empty() comes back as it is: the overrides are not applied to it.
    EXPECT_EQ(loaded.appLanguage, QuotaLanguagePreference::system);
    // "[]" parses as JSON but is not an object, so the raw read fails at decoding rather than at
    // reading the file.
    writeFile("[]");
    store.loadRawOrEmpty();

    const auto recorded = observations();
    // Exactly two observations: saving the override records nothing.
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].component, "preferences_store");
    EXPECT_EQ(recorded[0].action, "load_or_empty_missing_file");
    EXPECT_EQ(recorded[0].caller, "loadOrEmpty()");
    // A failure to read the file carries no byte count.
    EXPECT_FALSE(recorded[0].bytes.has_value());
    EXPECT_EQ(recorded[0].details.size(), 2u) << recorded[0].details.dump(); // "error" and the recorder's "observed_at"
    // The error detail is the description text of the file error, not its code.
    EXPECT_EQ(recorded[0].detail("error"), platform::FileError(platform::FileErrorCode::fileNoSuchFile).description());
    EXPECT_EQ(recorded[1].action, "load_or_empty_raw_decode_failed");
    EXPECT_EQ(recorded[1].caller, "loadRawOrEmpty()");
    EXPECT_NE(recorded[1].detail("error"), "<absent>");
}

TEST_F(QuotaPreferencesStoreTest, TheThrowingReadsReportWhatWentWrong) {
    try {
        // The strict read throws the underlying FileError for a missing file instead of falling
        // back to empty() or the backup.
        store.load();
        ADD_FAILURE() << "a missing file must throw";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(error.code(), platform::FileErrorCode::fileNoSuchFile);
    }
    // An unknown conversationTheme string makes loadRaw throw DecodingError.
    writeFile("{\"conversationTheme\":\"matrix\"}");
    EXPECT_THROW(store.loadRaw(), platform::DecodingError);
}

TEST_F(QuotaPreferencesStoreTest, WithoutAnAppGroupContainerNothingIsReadOrWritten) {
    QuotaSyncConfiguration broken = configuration();
    // The store cannot resolve a container for this group id, so both preferencesURL() and save
    // throw missingAppGroupContainer naming the id.
    broken.appGroupID = "../escape";
    const QuotaPreferencesStore brokenStore(broken);
    EXPECT_THROW(brokenStore.preferencesURL(), QuotaPreferencesStoreError);
    try {
        brokenStore.save(changedDocument());
        ADD_FAILURE() << "save must throw";
    } catch (const QuotaPreferencesStoreError& error) {
        EXPECT_EQ(error, QuotaPreferencesStoreError::missingAppGroupContainer("../escape"));
    }
    // The lenient read still returns empty() and records missing_app_group, not missing_file.
    EXPECT_EQ(encoded(brokenStore.loadOrEmpty()), encoded(QuotaUserPreferences::empty()));
    // The recorder cannot open that suite either; the log line is still written.
    EXPECT_EQ(actions(), (std::vector<std::string>{"load_or_empty_missing_app_group"}));
}

TEST_F(QuotaPreferencesStoreTest, ReadingNeverMigrates) {
    // Version 3 with the icons flag off is returned as stored; only save migrates.
    writeFile(R"({"version":3,"updatedAt":5,"preferMappedImageIcons":false})");
    const auto document = store.loadRaw();
    EXPECT_EQ(document.version, 3);
    EXPECT_EQ(document.updatedAt, Date(5));
    EXPECT_FALSE(document.preferMappedImageIcons);
}

// --- saving -----------------------------------------------------------------------------------------

TEST_F(QuotaPreferencesStoreTest, SaveMigratesWritesTheFileAndItsBackupAndTheIconsFlag) {
    QuotaUserPreferences document = changedDocument();
    document.version = 3;
    document.preferMappedImageIcons = false;
    // save returns the URL it wrote, which is the fixture's file URL named quota-preferences.json.
    const auto url = store.save(document);
    EXPECT_EQ(url, fileURL());
    EXPECT_EQ(url.filename(), "quota-preferences.json");

    const auto written = store.loadRaw();
    // Migrating from version 3 raises the version to 19 and turns the icons flag on.
    EXPECT_EQ(written.version, 19);
    EXPECT_TRUE(written.preferMappedImageIcons);
    // The backup holds exactly the bytes of the file.
    EXPECT_EQ(suite()->data(QuotaPreferencesStore::backupDataKey), platform::dataFromString(fileText()));
    // The flag holds the value as passed in, before migration.
    EXPECT_EQ(suite()->object(QuotaPreferencesStore::preferMappedImageIconsKey), PropertyListValue(false));
    // The file equals migration applied with the fixture's fixed clock time.
    EXPECT_EQ(fileText(), encoded(QuotaPreferencesMigration::normalized(document, fixedNow)));
}

TEST_F(QuotaPreferencesStoreTest, ASentinelDatedDocumentIsSavedWithTheCurrentTime) {
    // empty() carries the sentinel date, which save replaces with the clock's current time.
    store.save(QuotaUserPreferences::empty());
    const auto written = store.loadRaw();
    EXPECT_EQ(written.updatedAt, fixedNow);
    EXPECT_EQ(written.version, 21); // never lowered to the migration's version
}

TEST_F(QuotaPreferencesStoreTest, AFailedFileWriteLeavesBackupAndFlagAlone) {
    writeBackup("previous");
    // A folder at the file path makes the write throw FileError.
    platform::FileSystem::createDirectory(fileURL(), false);
    QuotaUserPreferences document = changedDocument();
    document.preferMappedImageIcons = false;
    EXPECT_THROW(store.save(document), platform::FileError);
    // The backup keeps its old bytes and the flag stays unset, so neither is written when the file
    // write fails.
    EXPECT_EQ(suite()->data(QuotaPreferencesStore::backupDataKey), platform::dataFromString("previous"));
    EXPECT_FALSE(suite()->object(QuotaPreferencesStore::preferMappedImageIconsKey).has_value());
}

TEST_F(QuotaPreferencesStoreTest, WithoutTheSuiteTheFileIsStillWrittenAndRead) {
    // With the suite refused, defaults() is null, and save and loadOrEmpty fall back to the file
    // alone.
    platform::UserDefaults::refuseSuiteForTesting(appGroup);
    EXPECT_EQ(store.defaults(), nullptr);
    store.save(documentWithCurrency("CHF"));
    EXPECT_EQ(store.loadOrEmpty().displayCurrencyCode, "CHF");
    // Re-enabling the suite lets the test inspect it and keeps the refusal from leaking into other
    // tests.
    platform::UserDefaults::refuseSuiteForTesting(appGroup, false);
    EXPECT_FALSE(suite()->data(QuotaPreferencesStore::backupDataKey).has_value());
    EXPECT_FALSE(suite()->object(QuotaPreferencesStore::preferMappedImageIconsKey).has_value());
}

// --- the key-value copy ---------------------------------------------------------------------------------

TEST_F(QuotaPreferencesStoreTest, PushingTheSameDocumentTwiceWritesOnce) {
    const QuotaUserPreferences document = documentWithCurrency("EUR");
    store.pushToUbiquitousStore(document, keyValueStore);
    // The first push writes two entries, the value and the marker, then synchronizes once.
    EXPECT_EQ(keyValueStore.setDataCount(), 2);
    EXPECT_EQ(keyValueStore.synchronizeCount(), 1);
    // The same document again causes no write and no synchronize, and is recorded as push_skip.
    store.pushToUbiquitousStore(document, keyValueStore);
    EXPECT_EQ(keyValueStore.setDataCount(), 2);
    EXPECT_EQ(keyValueStore.synchronizeCount(), 1);

    const auto recorded = observations();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].action, "push");
    EXPECT_EQ(recorded[1].action, "push_skip");
    const platform::Data json = store.normalizedData(document);
    // Rebuilds the stored blob with the same codec arguments so sizes and bytes can be compared
    // exactly.
    const auto blob = QuotaCloudBlobCodec::encode(std::span<const std::uint8_t>(json), 1024, 96);
    // A pretty-printed document is well above 1024 bytes and compresses well.
    EXPECT_EQ(blob.encoding, QuotaCloudBlobEncoding::lzfse);
    EXPECT_LT(blob.storedBytes, blob.originalBytes);
    // Pushes and skips record the same component, caller, key and size details.
    for (const auto& observation : recorded) {
        EXPECT_EQ(observation.component, "preferences_kvs");
        EXPECT_EQ(observation.caller, "pushToUbiquitousStore(_:store:)");
        EXPECT_EQ(observation.bytes, blob.storedBytes);
        EXPECT_EQ(observation.detail("encoding"), toString(blob.encoding));
        EXPECT_EQ(observation.detail("key"), preferencesKey);
        EXPECT_EQ(observation.detail("originalBytes"), std::to_string(json.size()));
        EXPECT_EQ(observation.detail("storedBytes"), std::to_string(blob.storedBytes));
    }
    EXPECT_EQ(keyValueStore.data(preferencesKey), blob.data);
    EXPECT_EQ(keyValueStore.data(markerKey), platform::dataFromString(toString(blob.encoding)));
    // A successful push also stores the icons flag in the suite.
    EXPECT_EQ(suite()->object(QuotaPreferencesStore::preferMappedImageIconsKey), PropertyListValue(true));
}

TEST_F(QuotaPreferencesStoreTest, ASentinelDatedDocumentIsPushedAgainEachTime) {
    store.pushToUbiquitousStore(QuotaUserPreferences::empty(), keyValueStore);
    // Advancing the clock changes the stamped time, so the second push differs and is written
    // again.
    clock.advance(1);
    store.pushToUbiquitousStore(QuotaUserPreferences::empty(), keyValueStore);
    EXPECT_EQ(actions(), (std::vector<std::string>{"push", "push"}));
    EXPECT_EQ(keyValueStore.synchronizeCount(), 2);
}

TEST_F(QuotaPreferencesStoreTest, AMissingOrDifferentMarkerIsWrittenAgain) {
    const QuotaUserPreferences document = documentWithCurrency("EUR");
    store.pushToUbiquitousStore(document, keyValueStore);
    const std::vector<std::optional<std::string>> markers{std::nullopt, "gzip"};
    for (const auto& marker : markers) {
        // Copies the stored entries and rewrites them so the value bytes stay identical and only
        // the marker is removed or replaced.
        auto values = keyValueStore.storage();
        if (marker) {
            values[markerKey] = platform::dataFromString(*marker);
        } else {
            values.erase(markerKey);
        }
        keyValueStore.setStorage(values);
        const int writesBefore = keyValueStore.setDataCount();
        store.pushToUbiquitousStore(document, keyValueStore);
        // Either marker state forces both entries to be written again even though the value is
        // unchanged.
        EXPECT_EQ(keyValueStore.setDataCount(), writesBefore + 2);
        EXPECT_TRUE(keyValueStore.data(markerKey).has_value());
    }
}

TEST_F(QuotaPreferencesStoreTest, AFailedSynchronizeIsRecordedAndThrownWithTheEntriesWritten) {
    // synchronize reporting false makes the push throw synchronizeFailed naming the key.
    keyValueStore.setSynchronizeResult(false);
    QuotaUserPreferences document = changedDocument();
    document.preferMappedImageIcons = false;
    try {
        store.pushToUbiquitousStore(document, keyValueStore);
        ADD_FAILURE() << "a failed synchronize must throw";
    } catch (const QuotaKeyValueStoreError& error) {
        EXPECT_EQ(error, QuotaKeyValueStoreError::synchronizeFailed(preferencesKey));
        EXPECT_EQ(error.description(),
                  "NSUbiquitousKeyValueStore synchronize returned false for quota_preferences_v1.");
    }
    // Both entries are already written when the failure is thrown, but the icons flag is not set.
    EXPECT_TRUE(keyValueStore.data(preferencesKey).has_value());
    EXPECT_TRUE(keyValueStore.data(markerKey).has_value());
    EXPECT_FALSE(suite()->object(QuotaPreferencesStore::preferMappedImageIconsKey).has_value());
    const auto recorded = observations();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].action, "push_sync_failed");
    // The failure observation carries the same four details as a successful push.
    for (const char* key : {"encoding", "key", "originalBytes", "storedBytes"}) {
        EXPECT_NE(recorded[0].detail(key), "<absent>") << key;
    }
}

TEST_F(QuotaPreferencesStoreTest, TheKeyValueCopyReadsBackThroughItsMarker) {
    store.pushToUbiquitousStore(documentWithCurrency("EUR"), keyValueStore);
    EXPECT_EQ(store.loadFromUbiquitousStore(keyValueStore).displayCurrencyCode, "EUR");

    // A copy without a marker is taken as plain bytes.
    keyValueStore.setStorage({{preferencesKey, platform::dataFromString(documentText("GBP"))}});
    // Without a marker the stored bytes are decoded as plain JSON.
    EXPECT_EQ(store.loadFromUbiquitousStore(keyValueStore).displayCurrencyCode, "GBP");

    const auto recorded = observations();
    // The push, the lzfse load, then the plain load; the plain load's byte count is the raw text
    // length.
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_EQ(recorded[1].action, "load");
    EXPECT_EQ(recorded[1].caller, "loadFromUbiquitousStore(store:)");
    EXPECT_EQ(recorded[2].detail("encoding"), "plain");
    EXPECT_EQ(recorded[2].detail("key"), preferencesKey);
    EXPECT_EQ(recorded[2].bytes, static_cast<std::int64_t>(documentText("GBP").size()));
}

TEST_F(QuotaPreferencesStoreTest, UnreadableKeyValueCopiesThrowAfterTheLoadIsRecorded) {
    struct Case {
        const char* name;
        std::map<std::string, platform::Data> storage;
        std::vector<std::string> expectedActions;
    };
    const std::vector<Case> cases{
        {"nothing stored", {}, {}},
        {"bad compressed bytes",
         {{preferencesKey, platform::dataFromString("not lzfse")}, {markerKey, platform::dataFromString("lzfse")}},
         {"load"}},
        {"a document that does not decode", {{preferencesKey, platform::dataFromString("{\"version\":\"x\"}")}},
         {"load"}},
    };
    // actions() returns everything recorded so far, so expectations accumulate across cases.
    std::vector<std::string> expectedActions;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        keyValueStore.setStorage(testCase.storage);
        // An empty store throws before recording anything; undecompressable bytes and an
        // undecodable document record load first and then throw.
        EXPECT_ANY_THROW(store.loadFromUbiquitousStore(keyValueStore));
        expectedActions.insert(expectedActions.end(), testCase.expectedActions.begin(),
                               testCase.expectedActions.end());
    }
    EXPECT_EQ(actions(), expectedActions);

    keyValueStore.setStorage({});
    try {
        store.loadFromUbiquitousStore(keyValueStore);
    } catch (const QuotaPreferencesStoreError& error) {
        // For an empty store the thrown error is missingCloudValue naming the key.
        EXPECT_EQ(error, QuotaPreferencesStoreError::missingCloudValue(preferencesKey));
    }
}

TEST_F(QuotaPreferencesStoreTest, TheConfiguredKeyIsUsed) {
    QuotaSyncConfiguration custom = configuration();
    custom.ubiquitousPreferencesKey = "prefs_custom_v2";
    const QuotaPreferencesStore customStore(custom);
    customStore.pushToUbiquitousStore(documentWithCurrency("EUR"), keyValueStore);
    const auto keys = keyValueStore.allKeys();
    // Both the value and its marker move to the configured key, and the store holds no other keys.
    EXPECT_EQ(keys, (std::vector<std::string>{"prefs_custom_v2", "prefs_custom_v2.encoding"}));
    EXPECT_EQ(customStore.loadFromUbiquitousStore(keyValueStore).displayCurrencyCode, "EUR");
}

}  // namespace quota_preferences_store_tests
