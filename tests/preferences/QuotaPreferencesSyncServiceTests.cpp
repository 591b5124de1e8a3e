#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileError.h"
#include "platform/KeyValueStore.h"
#include "preferences/QuotaPreferencesMigration.h"
#include "preferences/QuotaPreferencesStore.h"
#include "preferences/QuotaPreferencesSyncService.h"
#include "PreferencesTestSupport.h"

namespace quota_preferences_sync_service_tests {

using namespace brinkvault;
using namespace brinkvault::preferencestest;
using platform::Date;

class InjectedFailure : public Error {
public:
    InjectedFailure() : Error("injected failure") {}
};

// A real store that counts the writes the service asks for and can be told to fail them,
// to find no readable key-value copy, or to find neither the file nor its backup readable
// (what the real store answers then: empty() from the lenient read, the error from the
// strict one).
class CountingSyncingStore final : public QuotaPreferencesSyncingStore {
public:
    explicit CountingSyncingStore(QuotaSyncConfiguration configuration) : inner(std::move(configuration)) {}

    QuotaPreferencesStore inner;
    mutable std::vector<QuotaUserPreferences> saved;
    mutable std::vector<QuotaUserPreferences> pushed; // attempts, failed ones included
    bool failSave = false;
    bool failPush = false;
    bool cloudUnreadable = false;
    bool localUnreadable = false;

    QuotaUserPreferences loadOrEmpty() const override { return inner.loadOrEmpty(); }
    std::filesystem::path save(const QuotaUserPreferences& preferences) const override {
        saved.push_back(preferences);
        if (failSave) throw InjectedFailure();
        return inner.save(preferences);
    }
    platform::Data normalizedData(const QuotaUserPreferences& preferences) const override {
        return inner.normalizedData(preferences);
    }
    void pushToUbiquitousStore(const QuotaUserPreferences& preferences, QuotaKeyValueStore& store) const override {
        pushed.push_back(preferences);
        if (failPush) throw InjectedFailure();
        inner.pushToUbiquitousStore(preferences, store);
    }
    QuotaUserPreferences loadFromUbiquitousStore(QuotaKeyValueStore& store) const override {
        if (cloudUnreadable) throw InjectedFailure();
        return inner.loadFromUbiquitousStore(store);
    }
    QuotaUserPreferences loadRawOrEmpty() const override {
        return localUnreadable ? QuotaUserPreferences::empty() : inner.loadRawOrEmpty();
    }
    QuotaUserPreferences loadRawForUpdate() const override {
        if (localUnreadable) throw platform::FileError(platform::FileErrorCode::fileReadUnknown, inner.preferencesURL(), EMFILE);
        return inner.loadRawForUpdate();
    }
    QuotaUserPreferences loadRawFromUbiquitousStore(QuotaKeyValueStore& store) const override {
        if (cloudUnreadable) throw InjectedFailure();
        return inner.loadRawFromUbiquitousStore(store);
    }
    QuotaUserPreferences applyStoredLocalOverrides(const QuotaUserPreferences& preferences) const override {
        return inner.applyStoredLocalOverrides(preferences);
    }
    QuotaUserPreferences preferencesForPersistence(const QuotaUserPreferences& preferences) const override {
        return inner.preferencesForPersistence(preferences);
    }
};

class QuotaPreferencesSyncServiceTest : public PreferencesTest {
protected:
    static QuotaUserPreferences document(const std::string& currency, Date updatedAt) {
        QuotaUserPreferences result = changedDocument(updatedAt);
        result.displayCurrencyCode = currency;
        return result;
    }

    // Puts a document in the file or the key-value copy without counting it.
    void storeLocally(const QuotaUserPreferences& preferences) const { syncingStore->inner.save(preferences); }
    void storeInCloud(const QuotaUserPreferences& preferences) const {
        syncingStore->inner.pushToUbiquitousStore(preferences, *cloud);
    }
    std::string localCurrency() const { return syncingStore->inner.loadRaw().displayCurrencyCode; }
    std::string cloudCurrency() const {
        return syncingStore->inner.loadRawFromUbiquitousStore(*cloud).displayCurrencyCode;
    }

    std::shared_ptr<CountingSyncingStore> syncingStore = std::make_shared<CountingSyncingStore>(configuration());
    std::shared_ptr<platform::InMemoryKeyValueStore> cloud = std::make_shared<platform::InMemoryKeyValueStore>();
    QuotaPreferencesSyncService service{syncingStore, cloud};

    const Date earlier = fixedNow.addingTimeInterval(-3600);
    const Date later = fixedNow.addingTimeInterval(-60);
};

TEST_F(QuotaPreferencesSyncServiceTest, ANeverChangedDocumentWithoutCloudCopyIsNeitherSavedNorPushed) {
    const auto result = service.sync();
    EXPECT_EQ(encoded(result.preferences), encoded(QuotaUserPreferences::empty()));
    EXPECT_TRUE(syncingStore->saved.empty());
    EXPECT_TRUE(syncingStore->pushed.empty());
}

TEST_F(QuotaPreferencesSyncServiceTest, AChangedDocumentWithoutReadableCloudCopyIsPushedOnce) {
    storeLocally(document("EUR", later));
    syncingStore->cloudUnreadable = true;
    EXPECT_EQ(service.sync().preferences.displayCurrencyCode, "EUR");
    EXPECT_EQ(service.sync().preferences.displayCurrencyCode, "EUR");
    EXPECT_EQ(syncingStore->pushed.size(), 1u);
    EXPECT_TRUE(syncingStore->saved.empty());

    // Copies of the service share what was pushed.
    const QuotaPreferencesSyncService copy = service;
    copy.sync();
    EXPECT_EQ(syncingStore->pushed.size(), 1u);
}

// One line per scenario of the two copies: who wins and which side gets written.
TEST_F(QuotaPreferencesSyncServiceTest, TheLaterCopyWinsAndOnlyTheStaleSideIsWritten) {
    const Date tie = later;
    struct Case {
        const char* name;
        QuotaUserPreferences local;
        QuotaUserPreferences cloud;
        std::string expectedWinner;
        std::size_t expectedSaves;
        std::size_t expectedPushes;
    };
    // "EUR" encodes before "JPY", so at a tie the JPY copy is the greater one.
    const std::vector<Case> cases{
        {"cloud later", document("EUR", earlier), document("JPY", later), "JPY", 1, 0},
        {"local later", document("JPY", later), document("EUR", earlier), "JPY", 0, 1},
        {"tie, local greater", document("JPY", tie), document("EUR", tie), "JPY", 0, 1},
        {"tie, cloud greater", document("EUR", tie), document("JPY", tie), "JPY", 1, 0},
        {"tie, equal content: cloud wins, nothing written", document("EUR", tie), document("EUR", tie), "EUR", 0, 0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        syncingStore->saved.clear();
        syncingStore->pushed.clear();
        const QuotaPreferencesSyncService freshService(syncingStore, cloud);
        storeLocally(testCase.local);
        storeInCloud(testCase.cloud);

        const auto result = freshService.sync();
        EXPECT_EQ(result.preferences.displayCurrencyCode, testCase.expectedWinner);
        EXPECT_EQ(syncingStore->saved.size(), testCase.expectedSaves);
        EXPECT_EQ(syncingStore->pushed.size(), testCase.expectedPushes);
        EXPECT_EQ(localCurrency(), testCase.expectedWinner);
        EXPECT_EQ(cloudCurrency(), testCase.expectedWinner);
    }
}

TEST_F(QuotaPreferencesSyncServiceTest, EqualMigratedFormsGoToTheCloudCopy) {
    // Version 18 migrates to 19: the two copies differ as stored but not as compared.
    QuotaUserPreferences local = document("EUR", later);
    local.version = 18;
    QuotaUserPreferences cloudCopy = document("EUR", later);
    cloudCopy.version = 19;
    platform::FileSystem::writeAtomically(fileURL(), platform::dataFromString(encoded(local)));
    cloud->setStorage({{"quota_preferences_v1", platform::dataFromString(encoded(cloudCopy))}});

    EXPECT_EQ(service.sync().preferences.version, 19);
    EXPECT_TRUE(syncingStore->saved.empty());
    EXPECT_TRUE(syncingStore->pushed.empty());
    EXPECT_EQ(syncingStore->inner.loadRaw().version, 18); // nothing rewrote the file
}

TEST_F(QuotaPreferencesSyncServiceTest, AnOlderFileVersionIsRewrittenWhenItsMigratedFormDiffers) {
    // Same date, but the file holds an old version: its migrated bytes differ from the cloud's.
    QuotaUserPreferences old = document("EUR", later);
    old.version = 12;
    old.conversationTheme = QuotaSessionConversationTheme::bubble;
    platform::FileSystem::writeAtomically(fileURL(), platform::dataFromString(encoded(old)));
    storeInCloud(document("EUR", later));
    service.sync();
    EXPECT_EQ(syncingStore->inner.loadRaw().version, 21);
}

TEST_F(QuotaPreferencesSyncServiceTest, AFailedPushIsRetriedByTheNextSync) {
    storeLocally(document("JPY", later));
    storeInCloud(document("EUR", earlier));
    syncingStore->failPush = true;
    EXPECT_EQ(service.sync().preferences.displayCurrencyCode, "JPY");
    EXPECT_EQ(syncingStore->pushed.size(), 1u);
    EXPECT_FALSE(service.dedupeState->lastPushedContentHash.has_value());

    syncingStore->failPush = false;
    service.sync();
    EXPECT_EQ(syncingStore->pushed.size(), 2u);
    EXPECT_EQ(cloudCurrency(), "JPY");
    EXPECT_TRUE(service.dedupeState->lastPushedContentHash.has_value());
}

TEST_F(QuotaPreferencesSyncServiceTest, AFailedSaveIsThrownAndNothingIsPushed) {
    // The cloud copy wins and the file lacks it: the save fails, and the push that would
    // follow never runs.
    storeLocally(document("EUR", earlier));
    storeInCloud(document("JPY", later));
    syncingStore->failSave = true;
    EXPECT_THROW(service.sync(), InjectedFailure);
    EXPECT_EQ(syncingStore->saved.size(), 1u);
    EXPECT_TRUE(syncingStore->pushed.empty());
}

// The local copy is decided on before anything is written: when neither the file nor its
// backup can be read, sync() throws and writes nothing; nothing stored is still nothing,
// and the cloud copy is saved. Once the file reads again, the newer local copy wins.
TEST_F(QuotaPreferencesSyncServiceTest, AnUnreadableLocalCopyIsNeverWrittenOver) {
    const struct {
        const char* name;
        bool localStored;
        bool localUnreadable;
        bool throws;
        std::size_t expectedSaves;
    } cases[] = {
        {"nothing stored (no file, no backup)", false, false, false, 1},
        {"file and backup unreadable", true, true, true, 0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        syncingStore->saved.clear();
        syncingStore->pushed.clear();
        if (testCase.localStored) storeLocally(document("JPY", later));
        storeInCloud(document("EUR", earlier));
        syncingStore->localUnreadable = testCase.localUnreadable;
        const QuotaPreferencesSyncService freshService(syncingStore, cloud);

        if (testCase.throws) {
            EXPECT_THROW(freshService.sync(), platform::FileError);
        } else {
            EXPECT_EQ(freshService.sync().preferences.displayCurrencyCode, "EUR");
        }
        syncingStore->localUnreadable = false;
        EXPECT_EQ(syncingStore->saved.size(), testCase.expectedSaves);
        EXPECT_EQ(localCurrency(), testCase.localStored ? "JPY" : "EUR");
        EXPECT_EQ(cloudCurrency(), "EUR");
        if (!testCase.throws) continue;
        EXPECT_TRUE(syncingStore->pushed.empty());

        // A later sync, with the file readable again, keeps it and updates the cloud copy.
        EXPECT_EQ(freshService.sync().preferences.displayCurrencyCode, "JPY");
        EXPECT_EQ(syncingStore->saved.size(), 0u);
        EXPECT_EQ(localCurrency(), "JPY");
        EXPECT_EQ(cloudCurrency(), "JPY");
    }
}

TEST_F(QuotaPreferencesSyncServiceTest, ASentinelDatedDocumentIsPushedEveryTime) {
    // Migration stamps the current time at every push, so the content never repeats.
    service.pushPreferencesIfNeeded(QuotaUserPreferences::empty());
    clock.advance(1);
    service.pushPreferencesIfNeeded(QuotaUserPreferences::empty());
    EXPECT_EQ(syncingStore->pushed.size(), 2u);
    EXPECT_EQ(actions(), (std::vector<std::string>{"push", "push"}));
}

TEST_F(QuotaPreferencesSyncServiceTest, PersistWritesBothPlacesAndRemembersWhatItPushed) {
    const QuotaUserPreferences edited = document("CHF", earlier);
    const auto untouched = service.persist(edited, false);
    EXPECT_EQ(untouched.updatedAt, earlier);
    EXPECT_EQ(localCurrency(), "CHF");
    EXPECT_EQ(cloudCurrency(), "CHF");
    service.pushPreferencesIfNeeded(edited);
    EXPECT_EQ(syncingStore->pushed.size(), 1u);

    clock.advance(30);
    const auto touched = service.persist(edited, true);
    EXPECT_EQ(touched.updatedAt, fixedNow.addingTimeInterval(30));
    EXPECT_EQ(syncingStore->inner.loadRaw().updatedAt, fixedNow.addingTimeInterval(30));
}

TEST_F(QuotaPreferencesSyncServiceTest, PersistThrowsWhatFailsAndKeepsTheHashOnAFailedPush) {
    syncingStore->failSave = true;
    EXPECT_THROW(service.persist(document("CHF", later), false), InjectedFailure);
    EXPECT_TRUE(syncingStore->pushed.empty());

    syncingStore->failSave = false;
    syncingStore->failPush = true;
    EXPECT_THROW(service.persist(document("CHF", later), false), InjectedFailure);
    EXPECT_EQ(localCurrency(), "CHF"); // the file stays written
    EXPECT_FALSE(service.dedupeState->lastPushedContentHash.has_value());

    syncingStore->failPush = false;
    service.pushPreferencesIfNeeded(document("CHF", later));
    EXPECT_EQ(cloudCurrency(), "CHF");
}

TEST_F(QuotaPreferencesSyncServiceTest, ACallOffTheMainThreadIsReportedButServed) {
    storeLocally(document("EUR", earlier));
    storeInCloud(document("JPY", later));
    std::string winner;
    std::thread worker([&] { winner = service.sync().preferences.displayCurrencyCode; });
    worker.join();
    EXPECT_EQ(winner, "JPY");
}

// This device's language override must never reach the copy the user's other devices read,
// and must still be what this device shows.
class PreferencesAcrossDevicesTest : public QuotaPreferencesSyncServiceTest {
protected:
    static QuotaSyncConfiguration otherDevice() {
        QuotaSyncConfiguration result = configuration();
        result.appGroupID = "group.test.other-device";
        return result;
    }

    std::shared_ptr<CountingSyncingStore> otherStore = std::make_shared<CountingSyncingStore>(otherDevice());
    QuotaPreferencesSyncService otherService{otherStore, cloud};
};

TEST_F(PreferencesAcrossDevicesTest, LocalOverridesStayOnTheirDevice) {
    // Both devices start from one synced document in Chinese.
    QuotaUserPreferences shared = document("EUR", earlier);
    shared.appLanguage = QuotaLanguagePreference::chineseSimplified;
    storeLocally(shared);
    otherStore->inner.save(shared);
    storeInCloud(shared);

    // This device shows English; the user then changes the currency here.
    syncingStore->inner.saveLocalAppLanguageOverride(QuotaLanguagePreference::english);
    QuotaUserPreferences shown = service.sync().preferences;
    EXPECT_EQ(shown.appLanguage, QuotaLanguagePreference::english);
    shown.displayCurrencyCode = "JPY";
    const auto persisted = service.persist(shown, true);
    EXPECT_EQ(persisted.appLanguage, QuotaLanguagePreference::english);
    EXPECT_EQ(syncingStore->inner.loadRaw().appLanguage, QuotaLanguagePreference::chineseSimplified);
    EXPECT_EQ(syncingStore->inner.loadRawFromUbiquitousStore(*cloud).appLanguage,
              QuotaLanguagePreference::chineseSimplified);

    // The other device takes the new currency and keeps its language.
    const auto onOther = otherService.sync().preferences;
    EXPECT_EQ(onOther.displayCurrencyCode, "JPY");
    EXPECT_EQ(onOther.appLanguage, QuotaLanguagePreference::chineseSimplified);
    EXPECT_EQ(otherStore->inner.loadRaw().appLanguage, QuotaLanguagePreference::chineseSimplified);

    // The other device changes something later; this device's sync saves the raw winner and
    // pushes nothing of its own.
    clock.advance(60);
    QuotaUserPreferences otherEdit = onOther;
    otherEdit.displayCurrencyCode = "GBP";
    otherService.persist(otherEdit, true);
    const std::size_t pushesBefore = syncingStore->pushed.size();
    const auto result = service.sync().preferences;
    EXPECT_EQ(result.displayCurrencyCode, "GBP");
    EXPECT_EQ(result.appLanguage, QuotaLanguagePreference::english);
    EXPECT_EQ(syncingStore->inner.loadRaw().appLanguage, QuotaLanguagePreference::chineseSimplified);
    EXPECT_EQ(syncingStore->pushed.size(), pushesBefore);
}

TEST_F(PreferencesAcrossDevicesTest, ALaterLocalDocumentIsPushedWithoutTheOverride) {
    QuotaUserPreferences local = document("JPY", later);
    local.conversationTheme = QuotaSessionConversationTheme::wechat;
    storeLocally(local);
    storeInCloud(document("EUR", earlier));
    syncingStore->inner.saveLocalConversationThemeOverride(QuotaSessionConversationTheme::terminal);

    const auto result = service.sync().preferences;
    EXPECT_EQ(result.conversationTheme, QuotaSessionConversationTheme::terminal);
    ASSERT_EQ(syncingStore->pushed.size(), 1u);
    EXPECT_EQ(syncingStore->pushed[0].conversationTheme, QuotaSessionConversationTheme::wechat);
    EXPECT_EQ(otherService.sync().preferences.conversationTheme, QuotaSessionConversationTheme::wechat);
}

}  // namespace quota_preferences_sync_service_tests
