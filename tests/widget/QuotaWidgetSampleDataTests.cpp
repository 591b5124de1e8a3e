/*
 * Checks the built-in sample data: the snapshot's providers, windows and reset times, and the
 * preference profiles. Reset dates are offsets from the clock at the moment of each call, so the
 * tests install a manual clock and compare against it. The preferences check compares JSON
 * encodings after removing the profiles, so any field besides the profiles that differs from the
 * empty document fails the test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/JSON.h"
#include "widget/DialkiteQuotaProvider.h"

namespace quota_widget_sample_data_tests {

using namespace brinkvault;

TEST(QuotaWidgetSampleDataTests, SnapshotHasSixProvidersInDisplayNameOrderWithOneWindowEach) {
    // generatedAt and every updatedAt must equal this instant, which shows they come from the
    // clock.
    const platform::Date now(800000000);
    platform::ScopedManualClock clock(now);
    const QuotaSnapshot snapshot = DialkiteQuotaProvider::sampleSnapshot();

    EXPECT_EQ(snapshot.version, 1);
    EXPECT_EQ(snapshot.generatedAt, now);
    EXPECT_FALSE(snapshot.source.has_value());

    // Rows are listed in the order the snapshot must return them. resetsAfter is the number of
    // seconds from `now` to the reset. Cursor alone has no window length.
    const struct {
        const char* id;
        double usedPercent;
        double resetsAfter;
        std::optional<std::int64_t> windowMinutes;
    } expected[] = {
        {"claude", 67.0, 93600, 10080}, {"codex", 43.0, 18480, 300},     {"cursor", 24.4, 49620, std::nullopt},
        {"gemini", 12.0, 39600, 1440},  {"windsurf", 31.0, 32400, 1440}, {"z.ai", 30.0, 30180, 1440},
    };
    // Stops the test before the loop could index past the end of a shorter list.
    ASSERT_EQ(snapshot.providers.size(), std::size(expected));
    for (std::size_t index = 0; index < std::size(expected); ++index) {
        const ProviderQuota& provider = snapshot.providers[index];
        SCOPED_TRACE(provider.id);
        EXPECT_EQ(provider.id, expected[index].id);
        EXPECT_EQ(provider.updatedAt, now);
        EXPECT_FALSE(provider.creditsRemaining.has_value());
        EXPECT_EQ(provider.quotaStrategy, QuotaProviderStrategy::unknown);
        ASSERT_EQ(provider.windows.size(), 1u);
        const QuotaWindow& window = provider.windows.front();
        EXPECT_EQ(window.id, "primary");
        EXPECT_EQ(window.label, "Primary");
        EXPECT_DOUBLE_EQ(window.usedPercent, expected[index].usedPercent);
        EXPECT_EQ(window.resetsAt, now.addingTimeInterval(expected[index].resetsAfter));
        EXPECT_EQ(window.windowMinutes, expected[index].windowMinutes);
        EXPECT_EQ(window.semantic, QuotaWindowSemantic::generic);
    }
    // The earliest reset wins: 18480 seconds (Codex) is the smallest of the six offsets.
    EXPECT_EQ(snapshot.nextResetAt(), now.addingTimeInterval(18480));
}

TEST(QuotaWidgetSampleDataTests, ResetsFollowTheMomentOfEachCall) {
    platform::ScopedManualClock clock(platform::Date(1000));
    const QuotaSnapshot first = DialkiteQuotaProvider::sampleSnapshot();
    // Moving the clock an hour between calls must move every reset by exactly 3600 seconds. Fixed
    // dates would give a difference of 0.
    clock.advance(3600);
    const QuotaSnapshot second = DialkiteQuotaProvider::sampleSnapshot();
    ASSERT_EQ(first.providers.size(), second.providers.size());
    for (std::size_t index = 0; index < first.providers.size(); ++index) {
        EXPECT_DOUBLE_EQ(second.providers[index].windows.front().resetsAt->timeIntervalSince(
                             *first.providers[index].windows.front().resetsAt),
                         3600);
    }
}

TEST(QuotaWidgetSampleDataTests, PreferencesHaveFourUSDProfilesAndOtherwiseTheEmptyDocument) {
    const QuotaUserPreferences preferences = DialkiteQuotaProvider::samplePreferences();
    // Replacing only the profiles with the empty document's profiles means equal encodings prove
    // that every other field is the empty default.
    QuotaUserPreferences withoutProfiles = preferences;
    withoutProfiles.providerProfiles = QuotaUserPreferences::empty().providerProfiles;
    const platform::JSONEncoder encoder;
    EXPECT_EQ(encoder.encodeToString(withoutProfiles), encoder.encodeToString(QuotaUserPreferences::empty()));

    const struct {
        const char* key;
        const char* accountLevel;
        double amount;
        std::int64_t renewalDay;
        std::int64_t reminderDays;
    } expected[] = {
        {"claude", "Max", 100.0, 3, 5},
        {"codex", "OpenAI Pro", 20.0, 28, 3},
        {"cursor", "Orbit Pro", 20.0, 16, 3},
        {"gemini", "Advanced", 19.99, 8, 3},
    };
    // Four profiles exactly, so Windsurf and Z.ai must be absent. The checks below the loop say
    // the same by key.
    ASSERT_EQ(preferences.providerProfiles.size(), std::size(expected));
    for (const auto& row : expected) {
        SCOPED_TRACE(row.key);
        const auto found = preferences.providerProfiles.find(row.key);
        ASSERT_NE(found, preferences.providerProfiles.end());
        const ProviderSubscriptionProfile& profile = found->second;
        EXPECT_EQ(profile.customDisplayName, "");
        EXPECT_EQ(profile.accountLevel, row.accountLevel);
        EXPECT_EQ(profile.billingAmount, row.amount);
        EXPECT_EQ(profile.billingCycle, QuotaBillingCycle::monthly);
        EXPECT_EQ(profile.currencyCode, "USD");
        EXPECT_EQ(profile.renewalDay, row.renewalDay);
        EXPECT_EQ(profile.renewalReminderDays, row.reminderDays);
        EXPECT_TRUE(profile.renewalReminderEnabled);
        EXPECT_FALSE(profile.renewalMonth.has_value());
        EXPECT_EQ(profile.customIcon.kind, QuotaCustomIconKind::automatic);
    }
    EXPECT_EQ(preferences.providerProfiles.count("windsurf"), 0u);
    EXPECT_EQ(preferences.providerProfiles.count("z.ai"), 0u);
}

}  // namespace quota_widget_sample_data_tests
