/*
 * Tests the per-device overrides of five preference fields: language, mapped image icons,
 * conversation theme, reset notifications and notification sounds. It checks how they are stored
 * under their own suite keys, laid over the document on ordinary reads, and taken back out of
 * anything written to the file or the cloud copy. The fixture builds a stored document that
 * differs from every override used. The tests then go through QuotaPreferencesLocalOverrides
 * (applying, restoringPersistedValues), the override save/load calls and document reads of
 * QuotaPreferencesStore, and persist/sync of QuotaPreferencesSyncService. Several cases make the
 * suite, the file or the cloud copy unreadable and check that the call throws, writes nothing, and
 * that later reads give the stored values back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "platform/KeyValueStore.h"
#include "preferences/QuotaPreferencesLocalOverrides.h"
#include "preferences/QuotaPreferencesStore.h"
#include "preferences/QuotaPreferencesSyncService.h"
#include "PreferencesTestSupport.h"
#include "support/FailingFileReads.h"
#include "support/UnreadableFile.h"

namespace quota_preferences_local_overrides_tests {

using namespace brinkvault;
using namespace brinkvault::preferencestest;
using platform::PropertyListValue;

// The store, suite(), fixedNow, encoded/decoded and the file helpers come from PreferencesTest;
// this fixture only adds override values and documents built to differ from them.
class QuotaPreferencesLocalOverridesTest : public PreferencesTest {
protected:
    // Disabled, with one provider entry, so it differs from the stored document's group, which the
    // broken-override check below expects to be enabled.
    static QuotaResetNotificationSettings quietNotifications() {
        QuotaResetNotificationSettings settings;
        settings.isEnabled = false;
        settings.providerOverrides = {{"codex", true}};
        return settings;
    }
    // Compared whole with operator== in the tests, so every argument counts toward telling it
    // apart from the stored sound settings.
    static QuotaNotificationSoundSettings glassSounds() {
        return QuotaNotificationSoundSettings(false, "glass", {}, {{"quotaThreshold", "ping"}}, {});
    }

    // A stored document whose five overridable fields differ from every override used here.
    QuotaUserPreferences storedDocument() const {
        QuotaUserPreferences document = changedDocument();
        document.appLanguage = QuotaLanguagePreference::chineseSimplified;
        document.preferMappedImageIcons = true;
        document.conversationTheme = QuotaSessionConversationTheme::wechat;
        document.displayCurrencyCode = "EUR";
        return document;
    }

    // The stored document as this device edits it: the language overridden, the currency changed.
    QuotaUserPreferences editedDocument() const {
        QuotaUserPreferences document = storedDocument();
        // English is also the language override saved in the tests, so a write of this document
        // must put chineseSimplified back while keeping JPY.
        document.appLanguage = QuotaLanguagePreference::english;
        document.displayCurrencyCode = "JPY";
        return document;
    }

    // Saves the same five values that `all` holds in the first test, one per override key.
    void saveAllOverrides() const {
        store.saveLocalAppLanguageOverride(QuotaLanguagePreference::english);
        store.saveLocalPreferMappedImageIconsOverride(false);
        store.saveLocalConversationThemeOverride(QuotaSessionConversationTheme::terminal);
        store.saveLocalResetNotificationsOverride(quietNotifications());
        store.saveLocalNotificationSoundSettingsOverride(glassSounds());
    }
};

TEST_F(QuotaPreferencesLocalOverridesTest, OverridesReplaceWholeFieldsOnlyWhenPresent) {
    const QuotaUserPreferences document = storedDocument();
    // A default-constructed value has all five fields absent, so applying it must hand back the
    // document unchanged; comparing encodings checks every field at once.
    const QuotaPreferencesLocalOverrides none;
    EXPECT_FALSE(none.hasPersistenceSensitiveOverrides());
    EXPECT_EQ(encoded(none.applying(document)), encoded(document));

    // Aggregate order is language, icons, theme, notifications, sounds; each value differs from
    // what storedDocument holds.
    const QuotaPreferencesLocalOverrides all{QuotaLanguagePreference::english, false,
                                             QuotaSessionConversationTheme::terminal, quietNotifications(),
                                             glassSounds()};
    const auto applied = all.applying(document);
    EXPECT_EQ(applied.appLanguage, QuotaLanguagePreference::english);
    EXPECT_FALSE(applied.preferMappedImageIcons);
    EXPECT_EQ(applied.conversationTheme, QuotaSessionConversationTheme::terminal);
    EXPECT_EQ(applied.resetNotifications.providerOverrides, quietNotifications().providerOverrides);
    EXPECT_FALSE(applied.resetNotifications.isEnabled);
    EXPECT_EQ(applied.notificationSoundSettings, glassSounds());
    // The currency has no override, so the stored EUR passes through.
    EXPECT_EQ(applied.displayCurrencyCode, "EUR");
}

TEST_F(QuotaPreferencesLocalOverridesTest, EachOverrideAloneCountsAndRestoresOnlyItsField) {
    // `shown` is what this device displays with every override applied; each case below asks to
    // restore the persisted value for the fields its overrides name.
    const QuotaUserPreferences shown = QuotaPreferencesLocalOverrides{
        QuotaLanguagePreference::english, false, QuotaSessionConversationTheme::terminal, quietNotifications(),
        glassSounds()}.applying(storedDocument());
    const QuotaUserPreferences fallback = storedDocument();

    struct Case {
        const char* name;
        QuotaPreferencesLocalOverrides overrides;
        std::function<void(QuotaUserPreferences&)> expectedChange; // applied to `shown`
    };
    // Each case sets exactly one field, with a value that differs from `shown`'s, so a restore
    // that copied the override instead of the fallback would fail the comparison.
    const std::vector<Case> cases{
        {"language", {QuotaLanguagePreference::system, {}, {}, {}, {}},
         [&](QuotaUserPreferences& document) { document.appLanguage = fallback.appLanguage; }},
        {"icons", {{}, true, {}, {}, {}},
         [&](QuotaUserPreferences& document) { document.preferMappedImageIcons = fallback.preferMappedImageIcons; }},
        {"theme", {{}, {}, QuotaSessionConversationTheme::bubble, {}, {}},
         [&](QuotaUserPreferences& document) { document.conversationTheme = fallback.conversationTheme; }},
        {"notifications", {{}, {}, {}, QuotaResetNotificationSettings(), {}},
         [&](QuotaUserPreferences& document) { document.resetNotifications = fallback.resetNotifications; }},
        {"sounds", {{}, {}, {}, {}, QuotaNotificationSoundSettings::defaultValue()},
         [&](QuotaUserPreferences& document) {
             document.notificationSoundSettings = fallback.notificationSoundSettings;
         }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_TRUE(testCase.overrides.hasPersistenceSensitiveOverrides());
        // Expected result: `shown` with only the one overridden field taken from `fallback`; every
        // other field must keep its overridden value.
        QuotaUserPreferences expected = shown;
        testCase.expectedChange(expected);
        // The override's own value plays no part, only its presence.
        EXPECT_EQ(encoded(testCase.overrides.restoringPersistedValues(shown, fallback)), encoded(expected));
    }
}

TEST_F(QuotaPreferencesLocalOverridesTest, StoredOverridesRoundTripAndAbsentRemovesTheKey) {
    saveAllOverrides();
    const QuotaPreferencesLocalOverrides loaded = store.loadLocalOverrides();
    EXPECT_EQ(loaded.appLanguage, QuotaLanguagePreference::english);
    EXPECT_EQ(loaded.preferMappedImageIcons, false);
    EXPECT_EQ(loaded.conversationTheme, QuotaSessionConversationTheme::terminal);
    ASSERT_TRUE(loaded.resetNotifications.has_value());
    EXPECT_EQ(loaded.resetNotifications->providerOverrides, quietNotifications().providerOverrides);
    EXPECT_EQ(loaded.notificationSoundSettings, glassSounds());
    // Language and theme are kept as plain name strings, and the notification group as the store
    // encoder's data, so another reader of the suite sees these exact forms.
    EXPECT_EQ(suite()->object(QuotaPreferencesStore::localAppLanguageOverrideKey), PropertyListValue("english"));
    EXPECT_EQ(suite()->object(QuotaPreferencesStore::localConversationThemeOverrideKey), PropertyListValue("terminal"));
    EXPECT_EQ(suite()->data(QuotaPreferencesStore::localResetNotificationsOverrideKey),
              store.encoder().encode(quietNotifications()));

    // Saving nullopt clears an override; the loop below checks that the key is removed rather than
    // stored as an empty value.
    store.saveLocalAppLanguageOverride(std::nullopt);
    store.saveLocalPreferMappedImageIconsOverride(std::nullopt);
    store.saveLocalConversationThemeOverride(std::nullopt);
    store.saveLocalResetNotificationsOverride(std::nullopt);
    store.saveLocalNotificationSoundSettingsOverride(std::nullopt);
    EXPECT_FALSE(store.loadLocalOverrides().hasPersistenceSensitiveOverrides());
    for (const char* key : {QuotaPreferencesStore::localAppLanguageOverrideKey,
                            QuotaPreferencesStore::localPreferMappedImageIconsOverrideKey,
                            QuotaPreferencesStore::localConversationThemeOverrideKey,
                            QuotaPreferencesStore::localResetNotificationsOverrideKey,
                            QuotaPreferencesStore::localNotificationSoundSettingsOverrideKey}) {
        EXPECT_FALSE(suite()->object(key).has_value()) << key;
    }
}

// What another program may have left under the override keys.
TEST_F(QuotaPreferencesLocalOverridesTest, UnreadableStoredValuesAreNoOverride) {
    // Each case pairs an override key with a value of the wrong case, an unknown name, the wrong
    // type (numbers are not accepted as booleans), malformed data, a string where data belongs, or
    // data that does not decode to full sound settings.
    struct Case {
        const char* key;
        PropertyListValue stored;
    };
    const std::vector<Case> cases{
        {QuotaPreferencesStore::localAppLanguageOverrideKey, PropertyListValue("English")},
        {QuotaPreferencesStore::localAppLanguageOverrideKey, PropertyListValue("french")},
        {QuotaPreferencesStore::localAppLanguageOverrideKey, PropertyListValue(1)},
        {QuotaPreferencesStore::localPreferMappedImageIconsOverrideKey, PropertyListValue(1)},
        {QuotaPreferencesStore::localPreferMappedImageIconsOverrideKey, PropertyListValue(0)},
        {QuotaPreferencesStore::localPreferMappedImageIconsOverrideKey, PropertyListValue("yes")},
        {QuotaPreferencesStore::localConversationThemeOverrideKey, PropertyListValue("Terminal")},
        {QuotaPreferencesStore::localConversationThemeOverrideKey, PropertyListValue(true)},
        {QuotaPreferencesStore::localResetNotificationsOverrideKey, PropertyListValue(platform::dataFromString("{"))},
        {QuotaPreferencesStore::localResetNotificationsOverrideKey, PropertyListValue("{}")},
        {QuotaPreferencesStore::localNotificationSoundSettingsOverrideKey,
         PropertyListValue(platform::dataFromString("{\"masterEnabled\":false}"))},
    };
    // One bad value at a time, removed afterwards so that the next case starts from an empty
    // suite.
    for (const auto& testCase : cases) {
        suite()->set(testCase.stored, testCase.key);
        EXPECT_FALSE(store.loadLocalOverrides().hasPersistenceSensitiveOverrides()) << testCase.key;
        suite()->removeObject(testCase.key);
    }
}

TEST_F(QuotaPreferencesLocalOverridesTest, ReadsShowTheOverrideWhateverTheFileHolds) {
    // loadOrEmpty and load lay the override over the file's document, while loadRaw gives the
    // file's own language; the same split holds for the cloud copy below.
    store.save(storedDocument());
    store.saveLocalAppLanguageOverride(QuotaLanguagePreference::english);
    EXPECT_EQ(store.loadOrEmpty().appLanguage, QuotaLanguagePreference::english);
    EXPECT_EQ(store.load().appLanguage, QuotaLanguagePreference::english);
    EXPECT_EQ(store.loadRaw().appLanguage, QuotaLanguagePreference::chineseSimplified);

    platform::InMemoryKeyValueStore keyValueStore;
    store.pushToUbiquitousStore(storedDocument(), keyValueStore);
    EXPECT_EQ(store.loadFromUbiquitousStore(keyValueStore).appLanguage, QuotaLanguagePreference::english);
    EXPECT_EQ(store.loadRawFromUbiquitousStore(keyValueStore).appLanguage, QuotaLanguagePreference::chineseSimplified);

    // A broken group override leaves the document's own group in place.
    suite()->set(PropertyListValue(platform::dataFromString("not json")),
                 QuotaPreferencesStore::localResetNotificationsOverrideKey);
    // The stored document's group is enabled, so true here shows that the undecodable override was
    // ignored rather than applied.
    EXPECT_TRUE(store.loadOrEmpty().resetNotifications.isEnabled);

    // Removing the theme override shows the document's theme again.
    store.saveLocalConversationThemeOverride(QuotaSessionConversationTheme::notebook);
    // Saving a new theme override replaces the old one; clearing it brings back the stored wechat
    // theme.
    EXPECT_EQ(store.loadOrEmpty().conversationTheme, QuotaSessionConversationTheme::notebook);
    store.saveLocalConversationThemeOverride(std::nullopt);
    EXPECT_EQ(store.loadOrEmpty().conversationTheme, QuotaSessionConversationTheme::wechat);
}

TEST_F(QuotaPreferencesLocalOverridesTest, PersistenceFormPutsTheStoredValuesBack) {
    // The edit starts from the shown document, so it carries the overridden English; only the
    // currency is a real change.
    store.save(storedDocument());
    store.saveLocalAppLanguageOverride(QuotaLanguagePreference::english);
    QuotaUserPreferences edited = store.loadOrEmpty();
    edited.displayCurrencyCode = "JPY";
    const auto persisted = store.preferencesForPersistence(edited);
    // The overridden field goes back to the file's value, while the edit to a field without an
    // override is kept.
    EXPECT_EQ(persisted.appLanguage, QuotaLanguagePreference::chineseSimplified);
    EXPECT_EQ(persisted.displayCurrencyCode, "JPY");
}

TEST_F(QuotaPreferencesLocalOverridesTest, WithoutOverridesThePersistenceFormIsTheArgumentAndTheFileIsNotRead) {
    // The file is corrupt, so the empty observation log proves that with no overrides the method
    // returns early without reading it.
    writeFile("{corrupt");
    QuotaUserPreferences document = storedDocument();
    document.appLanguage = QuotaLanguagePreference::english;
    EXPECT_EQ(encoded(store.preferencesForPersistence(document)), encoded(document));
    EXPECT_TRUE(observations().empty()); // a read of the corrupt file would have been recorded
}

TEST_F(QuotaPreferencesLocalOverridesTest, AnUnreadableFileGivesTheEmptyDocumentsValues) {
    // With the file unreadable, the overridden fields take the empty document's defaults (system,
    // discord), not the argument's values. The currency has no override, so it comes from the
    // argument.
    writeFile("{corrupt");
    store.saveLocalAppLanguageOverride(QuotaLanguagePreference::english);
    store.saveLocalConversationThemeOverride(QuotaSessionConversationTheme::terminal);
    const auto persisted = store.preferencesForPersistence(storedDocument());
    EXPECT_EQ(persisted.appLanguage, QuotaLanguagePreference::system);
    EXPECT_EQ(persisted.conversationTheme, QuotaSessionConversationTheme::discord);
    EXPECT_EQ(persisted.displayCurrencyCode, "EUR");
    EXPECT_EQ(actions(), (std::vector<std::string>{"load_or_empty_raw_decode_failed"}));
}

TEST_F(QuotaPreferencesLocalOverridesTest, AFileThatCannotBeReadFailsThePersistenceFormAndWritesNothing) {
    // The file alone, without the backup a save would leave: another program wrote it.
    const std::string storedText = encoded(storedDocument());
    writeFile(storedText);
    store.saveLocalAppLanguageOverride(QuotaLanguagePreference::english);
    const QuotaUserPreferences edited = editedDocument();

    const auto cloud = std::make_shared<platform::InMemoryKeyValueStore>();
    // The service gets its own store with the same configuration, so it reads the same file and
    // suite as `store`.
    const QuotaPreferencesSyncService service(std::make_shared<QuotaPreferencesStore>(configuration()), cloud);
    struct Case {
        const char* name;
        // The stored language of the document the call writes or gives.
        std::function<QuotaLanguagePreference()> call;
    };
    const std::vector<Case> cases{
        {"preferencesForPersistence", [&] { return store.preferencesForPersistence(edited).appLanguage; }},
        {"persist",
         [&] {
             service.persist(edited, false);
             return decoded(fileText()).appLanguage;
         }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Something that cannot be read stands where the file is, then the file comes back.
        std::filesystem::remove(fileURL());
        ASSERT_EQ(::mkfifo(fileURL().c_str(), 0600), 0);
        EXPECT_THROW(testCase.call(), platform::FileError);
        std::filesystem::remove(fileURL());
        writeFile(storedText);
        // Nothing reaches the cloud copy when the read fails, so the failed persist pushed
        // nothing.
        EXPECT_TRUE(cloud->storage().empty());

        // With the file back, the same call succeeds and gives the stored language instead of the
        // override.
        EXPECT_EQ(testCase.call(), QuotaLanguagePreference::chineseSimplified);
        // persist rewrote the file, so the stored text is restored before the next case.
        writeFile(storedText);
    }
}

// A cloud copy that cannot be read: plain reads see nothing, reads for a write throw.
class UnreadableCloudStore final : public platform::KeyValueStore {
public:
    std::optional<platform::Data> data(const std::string&) override { return std::nullopt; }
    // Only the read made ahead of a write throws, so plain reads see an empty store while sync's
    // write path fails.
    std::optional<platform::Data> dataForWrite(const std::string& key) override {
        throw platform::KeyValueStoreReadError(key, "the test's store cannot be read");
    }
    // Keys are recorded rather than stored, so the test can check that nothing was set or removed.
    void setData(const platform::Data&, const std::string& key) override { writtenKeys.push_back(key); }
    void removeObject(const std::string& key) override { writtenKeys.push_back(key); }
    std::vector<std::string> allKeys() override { return {}; }
    bool synchronize() override { return true; }

    std::vector<std::string> writtenKeys;
};

// The suite holding the overrides and the backup, or the cloud copy, cannot be read once:
// the call fails, neither the file nor the cloud copy is written, and once the suite reads
// again the stored values are the ones kept.
TEST_F(QuotaPreferencesLocalOverridesTest, ASuiteOrCloudCopyThatCannotBeReadIsNeverWrittenOver) {
    store.save(storedDocument());
    store.saveLocalAppLanguageOverride(QuotaLanguagePreference::english);
    // Flushes the suite so that its file on disk holds the override before the unreadable cases.
    ASSERT_TRUE(suite()->synchronize());
    const std::string storedText = fileText();
    QuotaUserPreferences edited = editedDocument();
    // Sixty seconds after fixedNow, so the edit's time differs from the stored one.
    edited.updatedAt = fixedNow.addingTimeInterval(60);

    const auto cloud = std::make_shared<platform::InMemoryKeyValueStore>();
    const auto unreadableCloud = std::make_shared<UnreadableCloudStore>();
    // Both services share one store, and so one file and suite, and differ only in their cloud
    // copy.
    const auto sharedStore = std::make_shared<QuotaPreferencesStore>(configuration());
    const QuotaPreferencesSyncService service(sharedStore, cloud);
    const QuotaPreferencesSyncService serviceWithUnreadableCloud(sharedStore, unreadableCloud);
    struct Case {
        const char* name;
        bool fileUnreadableToo;
        bool suiteUnreadable;
        std::function<void()> call;
    };
    // The flags are whether the document file is also made unreadable and whether the suite is;
    // the last case keeps the suite readable and fails only through the cloud copy.
    const std::vector<Case> cases{
        {"preferencesForPersistence", false, true, [&] { (void)store.preferencesForPersistence(edited); }},
        {"persist", false, true, [&] { service.persist(edited, false); }},
        {"sync with the file unreadable too", true, true, [&] { (void)service.sync(); }},
        {"sync with the cloud copy unreadable", false, false,
         [&] {
             // The file holds the edit, so this sync differs from the stored state; whatever it
             // would push must not reach the unreadable cloud copy.
             writeFile(encoded(edited));
             (void)serviceWithUnreadableCloud.sync();
         }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        {
            // The optionals stay empty unless the case asks, and the inner block ends their
            // lifetime before the checks that need the suite readable again.
            std::optional<testsupport::UnreadableFile> unreadableSuite;
            if (testCase.suiteUnreadable) unreadableSuite.emplace(suite()->filePath());
            std::optional<testsupport::UnreadableFile> unreadableFile;
            if (testCase.fileUnreadableToo) unreadableFile.emplace(fileURL());
            EXPECT_ANY_THROW(testCase.call());
        }
        EXPECT_TRUE(cloud->storage().empty());
        EXPECT_TRUE(unreadableCloud->writtenKeys.empty());
        if (testCase.suiteUnreadable) {
            // With the suite unreadable, the file must still hold the text saved before the call.
            EXPECT_EQ(fileText(), storedText);
        }
        // A later write of another key keeps what the suite holds.
        writeFile(storedText);
        store.saveLocalConversationThemeOverride(QuotaSessionConversationTheme::terminal);
        // Saving the theme override must not drop the language override the suite already held.
        EXPECT_EQ(store.loadLocalAppLanguageOverride(), QuotaLanguagePreference::english);
        // Checks that the persistence form still restores the stored language after that write.
        EXPECT_EQ(store.preferencesForPersistence(edited).appLanguage, QuotaLanguagePreference::chineseSimplified);
        store.saveLocalConversationThemeOverride(std::nullopt);
    }
}

// The suite reads once and a later read of it fails (an I/O error, a full descriptor
// table): the overrides are those of the read that found the suite readable, so this
// device's language stays out of the file and the cloud copy.
TEST_F(QuotaPreferencesLocalOverridesTest, OnlyALaterReadOfTheSuiteFailingKeepsTheOverrideOutOfTheWrite) {
    const std::string storedText = encoded(storedDocument());
    const QuotaUserPreferences edited = editedDocument();

    const auto cloud = std::make_shared<platform::InMemoryKeyValueStore>();
    const QuotaPreferencesSyncService service(std::make_shared<QuotaPreferencesStore>(configuration()), cloud);
    struct Case {
        const char* name;
        // The stored languages of the file and of the cloud copy once the call is done.
        std::function<std::vector<std::string>()> call;
    };
    const std::vector<Case> cases{
        {"preferencesForPersistence",
         [&] {
             const auto persisted = store.preferencesForPersistence(edited);
             EXPECT_EQ(persisted.displayCurrencyCode, "JPY");
             // preferencesForPersistence writes nothing, so its one language stands for both the
             // file and the cloud copy.
             return std::vector<std::string>(2, std::string(toString(persisted.appLanguage)));
         }},
        {"persist",
         [&] {
             // persist returns the document as shown, with the override, while the file and cloud
             // copy receive the stored language.
             EXPECT_EQ(service.persist(edited, false).appLanguage, QuotaLanguagePreference::english);
             const auto cloudLanguage = store.loadRawFromUbiquitousStore(*cloud).appLanguage;
             return std::vector<std::string>{std::string(toString(decoded(fileText()).appLanguage)),
                                             std::string(toString(cloudLanguage))};
         }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Every case starts from the stored file, the same document in the cloud and the English
        // override.
        writeFile(storedText);
        store.pushToUbiquitousStore(storedDocument(), *cloud);
        store.saveLocalAppLanguageOverride(QuotaLanguagePreference::english);
        // A modification time ahead of the clock: every read of the suite goes to its file.
        std::filesystem::last_write_time(suite()->filePath(),
                                         std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
        const testsupport::FailingFileReads secondReadFails(suite()->filePath(), 1, 1);
        const auto languages = testCase.call();
        // Both places keep chineseSimplified: the failed later read did not let the override into
        // the write.
        EXPECT_EQ(languages, (std::vector<std::string>{"chineseSimplified", "chineseSimplified"}));
    }
}

TEST_F(QuotaPreferencesLocalOverridesTest, WithoutTheSuiteThereAreNoOverridesAndSavesDoNothing) {
    // With the suite refused, the five saves are dropped instead of stored elsewhere; allowing it
    // again shows nothing was kept.
    platform::UserDefaults::refuseSuiteForTesting(appGroup);
    saveAllOverrides();
    EXPECT_FALSE(store.loadLocalOverrides().hasPersistenceSensitiveOverrides());
    platform::UserDefaults::refuseSuiteForTesting(appGroup, false);
    EXPECT_FALSE(store.loadLocalOverrides().hasPersistenceSensitiveOverrides());
}

}  // namespace quota_preferences_local_overrides_tests
