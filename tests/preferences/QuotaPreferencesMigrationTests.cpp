/*
 * Tests QuotaPreferencesMigration::normalized, which raises a document to version 19 by running,
 * in order, each step whose version is above the stored one. It also replaces only the sentinel
 * distantPast date with the given time and normalises the phone tabs at any version. The fixture
 * builds a document in which every step would change a field, and StepOutcome reads those fields
 * back to tell which steps ran. Further tests pin single steps, the decoded empty object, and that
 * a second run changes nothing.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "preferences/QuotaPreferencesMigration.h"
#include "PreferencesTestSupport.h"

namespace quota_preferences_migration_tests {

using namespace brinkvault;
using namespace brinkvault::preferencestest;
using platform::Date;

// oldDocument only sets fields; the version decides which steps the migration applies to it.
class QuotaPreferencesMigrationTest : public PreferencesTest {
protected:
    // A document of the given version in which every field a step touches holds a value
    // that the step would change.
    static QuotaUserPreferences oldDocument(std::int64_t version) {
        QuotaUserPreferences document = changedDocument();
        document.version = version;
        document.conversationTheme = QuotaSessionConversationTheme::bubble;
        document.focusedQuota.scope = QuotaFocusedQuotaScope::shortCycle;
        document.renewalReminderSchedule = QuotaRenewalReminderSchedule(20, 30);
        document.preferMappedImageIcons = false;
        document.metadataRefresh = QuotaMetadataRefreshSettings(true, "https://a.test/p", "https://a.test/m", 6);
        // Set after construction so that the interval step meets a value below one hour.
        document.metadataRefresh.refreshIntervalHours = -5;
        document.preferStackedNotificationIcons = false;
        return document;
    }
};

// Which steps ran, seen through the fields they change.
struct StepOutcome {
    std::int64_t version;
    bool themeReset;      // a
    bool scopeReset;      // b
    bool reminderReset;   // c
    bool mappedIconsOn;   // d
    bool refreshReset;    // e
    // 24 when step e resets the refresh settings to their defaults, 1 when only f raises the -5,
    // and -5 when neither ran.
    std::int64_t interval; // after e and f
    bool stackedIconsOn;  // g
};

TEST_F(QuotaPreferencesMigrationTest, StepsRunCumulativelyFromTheStoredVersion) {
    struct Case {
        std::int64_t version;
        StepOutcome expected;
    };
    // Example: version 17 skips a to e, f raises -5 to 1, g turns stacked icons on, and the
    // version becomes 19. Versions 21 and 400 keep their number, so normalized never lowers it,
    // and -3 is treated like any version below 12.
    const std::vector<Case> cases{
        {-3, {19, true, true, true, true, true, 24, true}},
        {1, {19, true, true, true, true, true, 24, true}},
        {12, {19, true, true, true, true, true, 24, true}},
        {13, {19, false, true, true, true, true, 24, true}},
        {14, {19, false, false, true, true, true, 24, true}},
        {15, {19, false, false, false, true, true, 24, true}},
        {16, {19, false, false, false, false, true, 24, true}},
        {17, {19, false, false, false, false, false, 1, true}},
        {18, {19, false, false, false, false, false, -5, true}},
        {19, {19, false, false, false, false, false, -5, false}},
        {21, {21, false, false, false, false, false, -5, false}},
        {400, {400, false, false, false, false, false, -5, false}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE("version " + std::to_string(testCase.version));
        const auto result = QuotaPreferencesMigration::normalized(oldDocument(testCase.version), fixedNow);
        const StepOutcome& expected = testCase.expected;
        EXPECT_EQ(result.version, expected.version);
        EXPECT_EQ(result.conversationTheme == QuotaSessionConversationTheme::discord, expected.themeReset);
        EXPECT_EQ(result.focusedQuota.scope == QuotaFocusedQuotaScope::both, expected.scopeReset);
        EXPECT_EQ(result.renewalReminderSchedule == QuotaRenewalReminderSchedule::defaultValue(),
                  expected.reminderReset);
        EXPECT_EQ(result.preferMappedImageIcons, expected.mappedIconsOn);
        // A reset refresh group shows as disabled with an empty provider catalog.
        EXPECT_EQ(!result.metadataRefresh.isEnabled && result.metadataRefresh.providerCatalogURL.empty(),
                  expected.refreshReset);
        EXPECT_EQ(result.metadataRefresh.refreshIntervalHours, expected.interval);
        EXPECT_EQ(result.preferStackedNotificationIcons, expected.stackedIconsOn);
        EXPECT_EQ(result.updatedAt, fixedNow);
    }
}

TEST_F(QuotaPreferencesMigrationTest, OnlyBubbleIsReplacedByTheThemeStep) {
    // Version 12 runs the theme step, but a non-bubble theme must pass through unchanged.
    QuotaUserPreferences document = oldDocument(12);
    document.conversationTheme = QuotaSessionConversationTheme::terminal;
    EXPECT_EQ(QuotaPreferencesMigration::normalized(document, fixedNow).conversationTheme,
              QuotaSessionConversationTheme::terminal);
}

TEST_F(QuotaPreferencesMigrationTest, TheIntervalStepRaisesOnlyBelowOneHour) {
    // Pairs of stored and expected hours: 0 and -5 are raised to 1, while 1 and 48 stay.
    for (const auto& [stored, expected] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {0, 1}, {-5, 1}, {1, 1}, {48, 48}}) {
        QuotaUserPreferences document = oldDocument(17);
        document.metadataRefresh.refreshIntervalHours = stored;
        const auto result = QuotaPreferencesMigration::normalized(document, fixedNow);
        EXPECT_EQ(result.metadataRefresh.refreshIntervalHours, expected) << stored;
        // Addresses and switch stay for version 17.
        EXPECT_TRUE(result.metadataRefresh.isEnabled);
        EXPECT_EQ(result.metadataRefresh.modelCatalogURL, "https://a.test/m");
    }
}

TEST_F(QuotaPreferencesMigrationTest, ADecodedEmptyObjectComesOutCurrent) {
    // Decoding the empty object leaves the version at its default, so every step runs and each
    // group ends at its default value.
    const auto result = QuotaPreferencesMigration::normalized(decoded("{}"), fixedNow);
    EXPECT_EQ(result.version, 19);
    EXPECT_EQ(result.updatedAt, fixedNow);
    EXPECT_EQ(result.conversationTheme, QuotaSessionConversationTheme::discord);
    EXPECT_EQ(result.focusedQuota.scope, QuotaFocusedQuotaScope::both);
    EXPECT_EQ(result.renewalReminderSchedule, QuotaRenewalReminderSchedule::defaultValue());
    EXPECT_TRUE(result.preferMappedImageIcons);
    EXPECT_TRUE(result.preferStackedNotificationIcons);
    EXPECT_EQ(result.metadataRefresh, QuotaMetadataRefreshSettings::defaultValue());
}

TEST_F(QuotaPreferencesMigrationTest, OnlyTheSentinelDateIsReplaced) {
    // Only exact distantPast is replaced; one second later, the epoch and fixedNow are kept.
    for (const Date stored : {Date::distantPast(), Date::distantPast().addingTimeInterval(1), Date(0), fixedNow}) {
        QuotaUserPreferences document = QuotaUserPreferences::empty();
        document.updatedAt = stored;
        const Date later = fixedNow.addingTimeInterval(3600);
        const Date expected = stored == Date::distantPast() ? later : stored;
        EXPECT_EQ(QuotaPreferencesMigration::normalized(document, later).updatedAt, expected);
    }
}

TEST_F(QuotaPreferencesMigrationTest, PhoneTabsAreNormalisedWhateverTheVersion) {
    QuotaUserPreferences document = oldDocument(21);
    // At version 21 no step runs, yet home is still added ahead of settings.
    document.phoneTabs.enabledTabs = {QuotaPhoneTabIdentifier::settings};
    EXPECT_EQ(QuotaPreferencesMigration::normalized(document, fixedNow).phoneTabs.enabledTabs,
              (std::vector{QuotaPhoneTabIdentifier::home, QuotaPhoneTabIdentifier::settings}));
}

TEST_F(QuotaPreferencesMigrationTest, MigratingTwiceChangesNothingMore) {
    // The versions cover below-12, each step boundary and above-current; the second run uses a
    // later clock, which leaves updatedAt alone because the first run already replaced the
    // sentinel.
    for (const std::int64_t version : {-3, 12, 16, 17, 18, 19, 21}) {
        QuotaUserPreferences document = oldDocument(version);
        document.updatedAt = Date::distantPast();
        const auto once = QuotaPreferencesMigration::normalized(document, fixedNow);
        const auto twice = QuotaPreferencesMigration::normalized(once, fixedNow.addingTimeInterval(60));
        EXPECT_EQ(encoded(twice), encoded(once)) << version;
    }
}

}  // namespace quota_preferences_migration_tests
