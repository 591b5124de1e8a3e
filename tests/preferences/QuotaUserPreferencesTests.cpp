/*
 * Checks the whole user-preferences document. Decoding `{}` gives the empty document except for
 * `version` and watch face. Most fields are strict, so a bad value fails the whole decode, while a
 * few lenient fields fall back to their defaults. Sound settings are derived when absent, phone
 * tabs are normalised, and only mapped, present keys are written. The document must survive an
 * encode and decode unchanged. The operations tests cover profiles, hidden and archived lists,
 * exchange rates, reset notifications and sound names, and show that no operation stamps the date
 * or `version`. The `decoded`, `encoded`, `changedDocument` and `fixedNow` helpers come from
 * `PreferencesTest`.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "preferences/QuotaUserPreferences.h"
#include "PreferencesTestSupport.h"

namespace quota_user_preferences_tests {

using namespace brinkvault;
using namespace brinkvault::preferencestest;
using platform::Date;

// An empty subclass that gives these tests their own suite name.
class QuotaUserPreferencesTest : public PreferencesTest {};

// --- decoding -----------------------------------------------------------------------------------

TEST_F(QuotaUserPreferencesTest, AnEmptyObjectIsTheEmptyDocumentButForVersionAndWatchFace) {
    // Decoding `{}` gives `version` 1 and the classic watch face, while `empty()` has 21 and
    // `providerStack`. Setting those two and comparing encodings shows that every other field
    // matches.
    const QuotaUserPreferences document = decoded("{}");
    EXPECT_EQ(document.version, 1);
    EXPECT_EQ(document.watchFaceStyle, QuotaWatchFaceStyle::classic);
    EXPECT_EQ(document.updatedAt, Date::distantPast());

    QuotaUserPreferences adjusted = document;
    adjusted.version = 21;
    adjusted.watchFaceStyle = QuotaWatchFaceStyle::providerStack;
    EXPECT_EQ(encoded(adjusted), encoded(QuotaUserPreferences::empty()));
}

TEST_F(QuotaUserPreferencesTest, TheEmptyDocumentHoldsItsDefaults) {
    const QuotaUserPreferences& empty = QuotaUserPreferences::empty();
    EXPECT_EQ(empty.version, 21);
    EXPECT_EQ(empty.updatedAt, Date::distantPast());
    EXPECT_EQ(empty.watchFaceStyle, QuotaWatchFaceStyle::providerStack);
    EXPECT_EQ(empty.displayCurrencyCode, "USD");
    EXPECT_EQ(empty.exchangeRatesToUSD, (std::map<std::string, double>{{"USD", 1.0}}));
    EXPECT_EQ(empty.appLanguage, QuotaLanguagePreference::system);
    EXPECT_EQ(empty.conversationTheme, QuotaSessionConversationTheme::discord);
    EXPECT_EQ(empty.billingProductSort, QuotaBillingProductSort::monthlyFeeDescending);
    EXPECT_EQ(empty.phoneTabs.enabledTabs, QuotaPhoneTabSettings::defaultValue().enabledTabs);
    EXPECT_EQ(empty.focusedQuota.scope, QuotaFocusedQuotaScope::both);
    EXPECT_FALSE(empty.focusedQuota.providerID.has_value());
    // The default retention value is -1.
    EXPECT_EQ(empty.historyRetentionDays, -1);
    EXPECT_TRUE(empty.preferStackedNotificationIcons);
    EXPECT_TRUE(empty.preferMappedImageIcons);
    EXPECT_FALSE(empty.crossAccountPairingEnabled);
    // The empty document's sound settings are derived from the default reset-notification
    // settings.
    EXPECT_EQ(empty.notificationSoundSettings,
              QuotaNotificationSoundSettings::legacyDefault(QuotaResetNotificationSettings::defaultValue()));
    // The sentinel is written as the platform's distant past in seconds since 2001.
    const auto json = platform::JSONDecoder::parse(encoded(empty));
    // The encoded `updatedAt` is a number of seconds, not a date string, as the strict case with
    // an ISO string also shows.
    EXPECT_EQ(json.at("updatedAt").get<double>(), -63114076800.0);
}

// Fields 1–30 are strict, fields 31–34 lenient: one line per field and kind of bad value.
TEST_F(QuotaUserPreferencesTest, StrictFieldsFailTheDocumentAndLenientOnesFallBack) {
    // `check` defaults to a no-op, so failing cases need only the JSON and `false`.
    struct Case {
        const char* json;
        bool decodes;
        std::function<void(const QuotaUserPreferences&)> check = [](const QuotaUserPreferences&) {};
    };
    // Strict cases throw on a wrong type, an unknown enum string, a wrong container kind or an
    // incomplete nested object, such as sound settings that hold only `masterEnabled`. In lenient
    // cases a bad value falls back instead. For example, "30" as a string gives -1, and an array
    // holding one non-string element is dropped whole rather than filtered.
    const std::vector<Case> cases{
        // strict
        {R"({"version":"3"})", false},
        {R"({"version":2.5})", false},
        {R"({"updatedAt":"2025-03-04T05:06:07Z"})", false},
        {R"({"providerProfiles":{"codex":{"billingCycle":"fortnightly"}}})", false},
        {R"({"providerProfiles":[]})", false},
        {R"({"resetNotifications":true})", false},
        {R"({"notificationSoundSettings":{"masterEnabled":true}})", false},
        {R"({"displayCurrencyCode":978})", false},
        {R"({"billingDisplayScope":"everything"})", false},
        {R"({"exchangeRatesToUSD":{"EUR":"1.1"}})", false},
        {R"({"appLanguage":"English"})", false},
        {R"({"phoneTabs":{"enabledTabs":["home","watch"]}})", false},
        {R"({"focusedQuota":{"metricMode":"usedPercent","showLiveActivity":false,"showDynamicIsland":false}})", false},
        {R"({"pinnedSourceIDs":[1]})", false},
        {R"({"providerPriorities":{"codex":1.5}})", false},
        {R"({"widgetPreferredWindows":{"small":3}})", false},
        {R"({"billingProductSort":"cheapest"})", false},
        {R"({"widgetTargetSourceID":7})", false},
        {R"({"conversationTheme":"matrix"})", false},
        {R"({"userProfile":{"displayName":"Ann"}})", false},
        {R"({"renewalReminderSchedule":{"hour":9}})", false},
        {R"({"metadataRefresh":{"isEnabled":true}})", false},
        {R"({"desktopBehavior":{"menuBarStatusMode":"loud"}})", false},
        {R"({"preferMappedImageIcons":1})", false},
        {R"({"crossAccountPairingEnabled":"true"})", false},
        // lenient
        {R"({"historyRetentionDays":"30"})", true,
         [](const QuotaUserPreferences& document) { EXPECT_EQ(document.historyRetentionDays, -1); }},
        {R"({"historyRetentionDays":30})", true,
         [](const QuotaUserPreferences& document) { EXPECT_EQ(document.historyRetentionDays, 30); }},
        {R"({"watchFaceStyle":"neon"})", true,
         [](const QuotaUserPreferences& document) {
             // An unknown style falls back to classic, the decode default, not the `providerStack`
             // style that `empty()` holds.
             EXPECT_EQ(document.watchFaceStyle, QuotaWatchFaceStyle::classic);
         }},
        {R"({"watchFaceStyle":null})", true,
         [](const QuotaUserPreferences& document) {
             EXPECT_EQ(document.watchFaceStyle, QuotaWatchFaceStyle::classic);
         }},
        {R"({"watchFaceStyle":"paceMeter"})", true,
         [](const QuotaUserPreferences& document) {
             EXPECT_EQ(document.watchFaceStyle, QuotaWatchFaceStyle::paceMeter);
         }},
        {R"({"mutedSessionSyncSourceIDs":["a",2]})", true,
         [](const QuotaUserPreferences& document) { EXPECT_TRUE(document.mutedSessionSyncSourceIDs.empty()); }},
        {R"({"iOSDashboardProviderOrder":{"a":"b"}})", true,
         [](const QuotaUserPreferences& document) { EXPECT_TRUE(document.iOSDashboardProviderOrder.empty()); }},
        {R"({"iOSDashboardProviderOrder":["codex","claude"]})", true,
         [](const QuotaUserPreferences& document) {
             EXPECT_EQ(document.iOSDashboardProviderOrder, (std::vector<std::string>{"codex", "claude"}));
         }},
        // present and valid, or null in a required-type field
        {R"({"updatedAt":0})", true,
         [](const QuotaUserPreferences& document) { EXPECT_EQ(document.updatedAt, Date(0)); }},
        {R"({"updatedAt":-12.25})", true,
         [](const QuotaUserPreferences& document) { EXPECT_EQ(document.updatedAt, Date(-12.25)); }},
        {R"({"version":null,"conversationTheme":null})", true,
         [](const QuotaUserPreferences& document) {
             // A null `version` gives 1 and a null theme gives discord, the same as absent keys.
             EXPECT_EQ(document.version, 1);
             EXPECT_EQ(document.conversationTheme, QuotaSessionConversationTheme::discord);
         }},
        {R"({"version":-3,"pinnedSourceIDs":[" b ","a","a"]})", true,
         [](const QuotaUserPreferences& document) {
             // Decoding also leaves pinned identifiers untouched, with no trimming or
             // deduplication.
             EXPECT_EQ(document.version, -3); // nothing migrates on reading
             EXPECT_EQ(document.pinnedSourceIDs, (std::vector<std::string>{" b ", "a", "a"}));
         }},
        {R"({"widgetTargetSourceID":null,"widgetTargetProviderID":"codex"})", true,
         [](const QuotaUserPreferences& document) {
             // A null source ID leaves the optional empty without affecting the provider ID beside
             // it.
             EXPECT_FALSE(document.widgetTargetSourceID.has_value());
             EXPECT_EQ(document.widgetTargetProviderID, "codex");
         }},
    };
    for (const auto& testCase : cases) {
        // Labels any failure inside the loop with the JSON of its case.
        SCOPED_TRACE(testCase.json);
        if (!testCase.decodes) {
            EXPECT_THROW(decoded(testCase.json), platform::DecodingError);
            continue;
        }
        // `decoded` runs again here, so a case marked as decoding still fails the test if it
        // throws.
        testCase.check(decoded(testCase.json));
    }
}

TEST_F(QuotaUserPreferencesTest, MissingSoundSettingsFollowTheResetNotificationsJustRead) {
    // With no `notificationSoundSettings` key, the sound settings come from the
    // `resetNotifications` decoded in the same document. `playSound` false gives `masterEnabled`
    // false, and the sound name is trimmed to "chime".
    const auto document = decoded(R"({"resetNotifications":{"playSound":false,"soundName":"  chime "}})");
    EXPECT_FALSE(document.notificationSoundSettings.masterEnabled);
    EXPECT_EQ(document.notificationSoundSettings.defaultSoundName, "chime");
    EXPECT_EQ(document.notificationSoundSettings,
              QuotaNotificationSoundSettings::legacyDefault(document.resetNotifications));
}

TEST_F(QuotaUserPreferencesTest, PhoneTabsAreNormalisedOnReadingAndWriting) {
    // Duplicates are removed, the tabs come out as home then trends, and settings is added even
    // though it was absent.
    const auto document = decoded(R"({"phoneTabs":{"enabledTabs":["trends","home","trends"]}})");
    EXPECT_EQ(document.phoneTabs.enabledTabs,
              (std::vector{QuotaPhoneTabIdentifier::home, QuotaPhoneTabIdentifier::trends,
                           QuotaPhoneTabIdentifier::settings}));

    QuotaUserPreferences assigned = QuotaUserPreferences::empty();
    // The assigned value is not normalised, but encoding writes ["billing","settings"], so
    // normalisation also happens on write.
    assigned.phoneTabs.enabledTabs = {QuotaPhoneTabIdentifier::billing};
    const auto json = platform::JSONDecoder::parse(encoded(assigned));
    EXPECT_EQ(json.at("phoneTabs").at("enabledTabs"), platform::JSONValue::parse(R"(["billing","settings"])"));
}

TEST_F(QuotaUserPreferencesTest, UnmappedAndAbsentKeysAreNeverWritten) {
    // Unmapped keys are dropped on decode. A null optional is left out on encode rather than
    // written as null.
    const auto document =
        decoded(R"({"historyCloudSyncEnabled":true,"somethingNewer":1,"widgetTargetSourceID":null})");
    const auto json = platform::JSONDecoder::parse(encoded(document));
    EXPECT_FALSE(json.contains("historyCloudSyncEnabled"));
    EXPECT_FALSE(json.contains("somethingNewer"));
    EXPECT_FALSE(json.contains("widgetTargetSourceID"));
    EXPECT_FALSE(json.contains("widgetTargetProviderID"));
    // The 32 other keys, defaults included.
    EXPECT_EQ(json.size(), 32u);
    EXPECT_EQ(json.at("providerPriorities"), platform::JSONValue::object());
}

TEST_F(QuotaUserPreferencesTest, ADocumentSurvivesTheFileFormUnchanged) {
    // The support helper builds a changed document with this date. The fractional seconds check
    // that dates keep their precision through the file form.
    QuotaUserPreferences document = changedDocument(Date(123456.75));
    ProviderSubscriptionProfile profile;
    profile.customDisplayName = "Team plan";
    profile.billingAmount = 20;
    profile.startedAt = Date(1000.5);
    document.setProfile(profile, "codex");
    document.widgetTargetSourceID = "mac-1";
    document.providerPriorities = {{"codex", -4}};
    document.widgetPreferredWindows = {{"small", "weekly"}};
    document.exchangeRatesToUSD = {{"USD", 1.0}, {"EUR", 1.0825}};
    document.mutedSessionSyncSourceIDs = {"phone"};
    document.historyRetentionDays = 90;
    document.watchFaceStyle = QuotaWatchFaceStyle::costPerDay;
    document.setNotificationSoundName("glass", QuotaNotificationSoundEvent::bridgeFailure);

    const std::string first = encoded(document);
    const QuotaUserPreferences roundTripped = decoded(first);
    EXPECT_EQ(encoded(roundTripped), first);
    EXPECT_EQ(roundTripped.updatedAt, Date(123456.75));
    EXPECT_EQ(roundTripped.profile("codex").startedAt, Date(1000.5));
    // Sorted, pretty-printed keys: the order in which fields were set does not matter.
    EXPECT_LT(first.find("\"appLanguage\" : "), first.find("\"archivedProviderIDs\" : "));
}

// --- operations ---------------------------------------------------------------------------------

TEST_F(QuotaUserPreferencesTest, ProfilesAreStoredOnlyWhenTheyHoldSomething) {
    QuotaUserPreferences document = QuotaUserPreferences::empty();
    ProviderSubscriptionProfile paid;
    paid.billingAmount = 20;
    document.setProfile(paid, "codex");
    EXPECT_EQ(document.profile("codex").billingAmount, 20);
    // Lookup uses the exact key, and a missing key gives an empty profile.
    EXPECT_FALSE(document.profile("Codex").billingAmount.has_value()); // exact key

    ProviderSubscriptionProfile currencyOnly;
    currencyOnly.currencyCode = "EUR";
    // A currency code alone does not count as holding something, so setting this profile removes
    // the stored entry.
    document.setProfile(currencyOnly, "codex");
    EXPECT_FALSE(document.providerProfiles.contains("codex"));
}

TEST_F(QuotaUserPreferencesTest, HidingMovesToTheFrontAndUnhidingRemovesEveryCopy) {
    QuotaUserPreferences document = QuotaUserPreferences::empty();
    document.hiddenSourceRecordIDs = {"B", "A", "A"};
    // Every copy of "A" is removed and one copy is put in front: {"B","A","A"} becomes {"A","B"}.
    document.setSourceHidden(true, "A");
    EXPECT_EQ(document.hiddenSourceRecordIDs, (std::vector<std::string>{"A", "B"}));
    document.setSourceHidden(false, "A");
    EXPECT_EQ(document.hiddenSourceRecordIDs, (std::vector<std::string>{"B"}));
    // Unhiding an identifier that is not in the list changes nothing.
    document.setSourceHidden(false, "missing");
    EXPECT_EQ(document.hiddenSourceRecordIDs, (std::vector<std::string>{"B"}));
    EXPECT_TRUE(document.isSourceHidden("B"));
    // Lookups are case-sensitive.
    EXPECT_FALSE(document.isSourceHidden("b"));

    // Hidden and archived are kept separately, so archiving one provider and hiding another do not
    // affect each other.
    document.setProviderHidden(true, "codex");
    document.setProviderArchived(true, "gemini");
    EXPECT_TRUE(document.isProviderHidden("codex"));
    EXPECT_FALSE(document.isProviderArchived("codex"));
    EXPECT_TRUE(document.isProviderArchived("gemini"));
}

TEST_F(QuotaUserPreferencesTest, ExchangeRatesAreLookedUpByTheUpperCasedCode) {
    QuotaUserPreferences document = QuotaUserPreferences::empty();
    // The code is upper-cased before lookup. USD always gives 1.0, whatever is stored. The stored
    // lowercase "gbp" is never matched. " EUR" is not trimmed, so it misses. Any miss gives 1.0.
    document.exchangeRatesToUSD = {{"USD", 7.0}, {"EUR", 1.08}, {"gbp", 1.27}};
    struct Case {
        const char* code;
        double expected;
    };
    const std::vector<Case> cases{
        {"usd", 1.0}, {"USD", 1.0}, {"eur", 1.08}, {"EUR", 1.08}, {"gbp", 1.0}, {" EUR", 1.0}, {"JPY", 1.0},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(document.exchangeRateToUSD(testCase.code), testCase.expected) << testCase.code;
    }
}

TEST_F(QuotaUserPreferencesTest, ResetNotificationsFollowMasterSwitchOverridesAndPlans) {
    ProviderSubscriptionProfile paid;
    paid.billingAmount = 20;
    struct Case {
        const char* name;
        bool master;
        std::optional<bool> override;
        bool paidPlan;
        bool expected;
    };
    const std::vector<Case> cases{
        {"paid plan, no override", true, std::nullopt, true, true},
        {"free plan, no override", true, std::nullopt, false, false},
        {"override on for a free plan", true, true, false, true},
        {"override off for a paid plan", true, false, true, false},
        {"master off beats an override", false, true, true, false},
        {"master off, paid plan", false, std::nullopt, true, false},
    };
    // Each case starts from a fresh empty document, so overrides and profiles do not carry over
    // between cases.
    for (const auto& testCase : cases) {
        QuotaUserPreferences document = QuotaUserPreferences::empty();
        document.resetNotifications.isEnabled = testCase.master;
        if (testCase.override) document.setResetNotificationEnabled(*testCase.override, "codex");
        if (testCase.paidPlan) document.setProfile(paid, "codex");
        EXPECT_EQ(document.isResetNotificationEnabled("codex"), testCase.expected) << testCase.name;
        // With no window selection for the provider, asking for a window gives the provider-level
        // answer.
        EXPECT_EQ(document.isResetNotificationEnabled("codex", "weekly"), testCase.expected) << testCase.name;
    }

    QuotaUserPreferences document = QuotaUserPreferences::empty();
    document.setProfile(paid, "codex");
    // The IDs are trimmed, blanks dropped, duplicates removed and the rest sorted.
    document.setResetNotificationWindowIDs({" weekly ", "", "five-hour", "weekly"}, "codex");
    EXPECT_EQ(document.resetNotificationWindowIDs("codex"), (std::vector<std::string>{"five-hour", "weekly"}));
    EXPECT_TRUE(document.isResetNotificationEnabled("codex", "weekly"));
    EXPECT_FALSE(document.isResetNotificationEnabled("codex", "monthly"));
    // An all-blank list removes the selection, so "monthly" is allowed again.
    document.setResetNotificationWindowIDs({"  "}, "codex");
    EXPECT_FALSE(document.resetNotifications.providerWindowSelections.contains("codex"));
    EXPECT_TRUE(document.isResetNotificationEnabled("codex", "monthly"));
}

TEST_F(QuotaUserPreferencesTest, SoundNamesAreTrimmedAndBlankMeansDefault) {
    QuotaUserPreferences document = QuotaUserPreferences::empty();
    // This setter writes both the reset-notification sound and the default sound in the sound
    // settings. A blank name becomes "default".
    document.setResetNotificationSoundName(" \t ");
    EXPECT_EQ(document.resetNotifications.soundName, "default");
    EXPECT_EQ(document.notificationSoundSettings.defaultSoundName, "default");
    document.setResetNotificationSoundName("  glass\n");
    EXPECT_EQ(document.resetNotifications.soundName, "glass");
    EXPECT_EQ(document.notificationSoundSettings.defaultSoundName, "glass");
    document.setNotificationDefaultSoundName(" ");
    EXPECT_EQ(document.notificationSoundSettings.defaultSoundName, "default");
    EXPECT_EQ(document.resetNotifications.soundName, "glass"); // only the sound settings
}

TEST_F(QuotaUserPreferencesTest, OperationsNeverTouchDateOrVersion) {
    // `changedDocument()` gives `updatedAt` `fixedNow` and `version` 21. None of the operations
    // below changes either, so callers must stamp the date and `version` themselves.
    QuotaUserPreferences document = changedDocument();
    document.setThresholdAlertsEnabled(false);
    document.setResetNotificationThresholds({95, 80, 80}, QuotaAlertSurface::iOS);
    document.setProviderArchived(true, "codex");
    EXPECT_EQ(document.updatedAt, fixedNow);
    EXPECT_EQ(document.version, 21);
    // Document-level thresholds go through the same normalisation as the settings. The untouched
    // macOS surface keeps its default.
    EXPECT_EQ(document.resetNotificationThresholds(QuotaAlertSurface::iOS), (std::vector<std::int64_t>{80, 95}));
    EXPECT_EQ(document.resetNotificationThresholds(QuotaAlertSurface::macOS), (std::vector<std::int64_t>{90}));
}

TEST_F(QuotaUserPreferencesTest, MemberwiseConstructionDerivesMissingSoundSettings) {
    const QuotaUserPreferences& empty = QuotaUserPreferences::empty();
    QuotaResetNotificationSettings quiet;
    quiet.playSound = false;
    // The arguments are positional, so inserting a field means shifting every later argument.
    // Passing `nullopt` for the sound settings derives them from the `quiet` reset notifications
    // given before it, which makes `masterEnabled` false.
    const QuotaUserPreferences document(
        5, fixedNow, {}, quiet, std::nullopt, "EUR", QuotaBillingDisplayScope::allProducts, {{"USD", 1.0}},
        QuotaLanguagePreference::english, empty.phoneTabs, empty.focusedQuota, {}, {}, {}, {}, {}, {}, {}, {},
        QuotaBillingProductSort::alphabetical, std::nullopt, std::nullopt, QuotaSessionConversationTheme::terminal,
        empty.userProfile, empty.renewalReminderSchedule, empty.metadataRefresh, empty.desktopBehavior, false, false,
        true, {}, 7, {}, QuotaWatchFaceStyle::activityRings);
    EXPECT_FALSE(document.notificationSoundSettings.masterEnabled);
    EXPECT_EQ(document.displayCurrencyCode, "EUR");
    EXPECT_EQ(document.historyRetentionDays, 7);
    EXPECT_EQ(document.watchFaceStyle, QuotaWatchFaceStyle::activityRings);
}

}  // namespace quota_user_preferences_tests
