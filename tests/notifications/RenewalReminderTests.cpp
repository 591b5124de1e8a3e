/*
 * Checks when renewal reminders fire, what they say, how the manager reconciles them with pending
 * center requests, and how the calendar handles daylight-saving gaps and repeats. Each case edits
 * the $20 monthly profile and builds reminders with renewalReminderNotifications. Times are
 * measured against the fixture clock, which stands at 2025-03-01 12:00 UTC. Reconciliation hands
 * the center's pending requests to the manager and waits for the center before it reads the
 * result.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "SnapshotAlertTestSupport.h"
#include "notifications/QuotaNotificationTexts.h"
#include "notifications/QuotaRenewalReminders.h"

namespace brinkvault::notificationstest {
namespace renewal_reminder_tests {

// Turns calendar fields into a GMT instant and dereferences the result without checking it, so
// callers must pass components that exist.
platform::Date utc(int year, int month, int day, int hour = 0, int minute = 0) {
    return *platform::Calendar(platform::TimeZone::gmt(), "en_US").date({year, month, day, hour, minute, 0});
}

// $20 a month, charged on the 10th; reminders three days ahead.
ProviderSubscriptionProfile monthlyProfile() {
    // Starts from a default-constructed profile, so the cycle, the reminder switch and the
    // reminder days keep their defaults. The cases below show that reminders are on and the lead
    // is three days.
    ProviderSubscriptionProfile profile;
    profile.billingAmount = 20;
    profile.billingAnchorDate = utc(2025, 1, 10, 12);
    return profile;
}

// Every helper layers a profile on alertingPreferences, so the "alpha" override and all the
// switches stay on.
class RenewalReminderTest : public SnapshotAlertTest {
protected:
    // The key defaults to "alpha", and reusing a key replaces the profile stored under it.
    QuotaUserPreferences preferencesWith(const ProviderSubscriptionProfile& profile, std::string key = "alpha") {
        auto preferences = alertingPreferences();
        preferences.providerProfiles[std::move(key)] = profile;
        return preferences;
    }

    // With the default empty snapshot no provider names are available, so only the profile key or
    // the custom name can appear in texts.
    std::vector<QuotaLocalNotification> build(const QuotaUserPreferences& preferences,
                                              const QuotaSnapshot& snapshot = QuotaSnapshot::empty()) {
        return renewalReminderNotifications(snapshot, preferences);
    }

    // The manager gets a copy of the requests pending now plus a fresh build, and it decides what
    // to keep, withdraw or add. The wait lets the center's changes land before pending() is read
    // again.
    void reconcile(const QuotaUserPreferences& preferences) {
        std::vector<platform::NotificationRequest> pendingRequests;
        for (const auto& entry : pending()) pendingRequests.push_back(entry.request);
        manager.reconcileRenewalReminders(pendingRequests, build(preferences), *center, preferences);
        center->waitUntilIdle();
    }
};

// An empty fireAt means the case expects no reminder at all.
struct ReminderCase {
    std::string name;
    std::function<void(ProviderSubscriptionProfile&)> change;
    std::optional<platform::Date> fireAt;
};

// With the clock at Mar 1 12:00 UTC and the anchor on Jan 10, the next renewal is Mar 10, and
// three days ahead at 09:00 gives Mar 7 09:00. Zero, negative and out-of-range day counts all fall
// back to the renewal day itself. An anchor of Jan 1 puts the renewal on Mar 1 at 09:00, which has
// already passed at noon. Twenty days back from Mar 10 is Feb 18, also past.
TEST_F(RenewalReminderTest, WhichProfilesGetAReminderAndWhen) {
    const std::vector<ReminderCase> cases{
        {"three days ahead", [](ProviderSubscriptionProfile&) {}, utc(2025, 3, 7, 9)},
        {"no amount", [](ProviderSubscriptionProfile& p) { p.billingAmount.reset(); }, std::nullopt},
        {"zero amount", [](ProviderSubscriptionProfile& p) { p.billingAmount = 0; }, std::nullopt},
        {"amount not a number", [](ProviderSubscriptionProfile& p) { p.billingAmount = std::nan(""); }, std::nullopt},
        {"reminders off", [](ProviderSubscriptionProfile& p) { p.renewalReminderEnabled = false; }, std::nullopt},
        {"lifetime", [](ProviderSubscriptionProfile& p) { p.billingCycle = QuotaBillingCycle::lifetime; }, std::nullopt},
        {"zero days", [](ProviderSubscriptionProfile& p) { p.renewalReminderDays = 0; }, utc(2025, 3, 10, 9)},
        {"negative days count as zero", [](ProviderSubscriptionProfile& p) { p.renewalReminderDays = -1; }, utc(2025, 3, 10, 9)},
        {"days beyond the calendar's range", [](ProviderSubscriptionProfile& p) { p.renewalReminderDays = 1'000'000'000'000; }, utc(2025, 3, 10, 9)},
        {"today, after the schedule time", [](ProviderSubscriptionProfile& p) { p.billingAnchorDate = utc(2025, 1, 1); p.renewalReminderDays = 0; }, std::nullopt},
        {"reminder day already past", [](ProviderSubscriptionProfile& p) { p.renewalReminderDays = 20; }, std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto profile = monthlyProfile();
        testCase.change(profile);
        const auto reminders = build(preferencesWith(profile));
        if (!testCase.fireAt) {
            EXPECT_TRUE(reminders.empty());
            continue;
        }
        ASSERT_EQ(reminders.size(), 1u);
        EXPECT_EQ(reminders[0].fireAt, *testCase.fireAt);
        // The key is the renewal day's midnight, not the firing time, so every case that fires
        // shares this identifier.
        EXPECT_EQ(reminders[0].identifier, "quota.renewal.alpha.2025-03-10T00:00:00Z");
    }
}

TEST_F(RenewalReminderTest, TextsAndDisplayNames) {
    auto profile = monthlyProfile();
    profile.customDisplayName = "My Plan";
    auto preferences = preferencesWith(profile);
    preferences.providerProfiles["manual.tool"] = profile;
    // Both providers carry the id "alpha", which checks that the first entry's display name is the
    // one used.
    const auto snapshot = quotaSnapshot(at(0), {providerQuota("alpha", "Alpha", {}), providerQuota("alpha", "Second", {})});
    const auto reminders = build(preferences, snapshot);
    // The profile under "manual.tool" has no snapshot provider, so its reminder uses
    // customDisplayName. The "alpha" reminder uses the snapshot name even though its profile sets
    // a custom name too.
    ASSERT_EQ(reminders.size(), 2u);
    EXPECT_EQ(reminders[0].title, "Alpha renews soon"); // the snapshot's name, its first entry
    EXPECT_EQ(reminders[1].title, "My Plan renews soon");
    EXPECT_EQ(reminders[0].body, "Monthly $20 · renews Mar 10, 2025 at 9:00\u202FAM");
    EXPECT_EQ(reminders[0].soundEvent, QuotaNotificationSoundEvent::billingRenewalReminder);
    EXPECT_FALSE(reminders[0].archiveEntry.has_value());

    preferences.appLanguage = QuotaLanguagePreference::chineseSimplified;
    EXPECT_EQ(build(preferences, snapshot)[0].title, "Alpha 即将续费");
    // Only the wording and word order change with the language. The date keeps the en_US format
    // and the time text is used as passed.
    EXPECT_EQ(renewalLine(utc(2025, 3, 10), "09:00", QuotaLanguagePreference::chineseSimplified), "将于 Mar 10, 2025 09:00 续费");
}

// On Mar 9 New York clocks jump from 02:00 EST to 03:00 EDT, so a 02:30 schedule has no local time
// that day. The key becomes local midnight, 05:00 UTC (UTC−5), and the reminder fires at 03:00
// EDT, 07:00 UTC.
TEST_F(RenewalReminderTest, ScheduleTimeInADaylightSavingGapFiresWhenTheClockResumes) {
    platform::ScopedLocaleOverride newYork{platform::LocaleOverride{std::nullopt, "America/New_York", std::nullopt}};
    auto profile = monthlyProfile();
    profile.billingAnchorDate = utc(2025, 1, 9, 12);
    profile.renewalReminderDays = 0;
    auto preferences = preferencesWith(profile);
    preferences.renewalReminderSchedule = QuotaRenewalReminderSchedule(2, 30);
    const auto reminders = build(preferences);
    ASSERT_EQ(reminders.size(), 1u);
    EXPECT_EQ(reminders[0].identifier, "quota.renewal.alpha.2025-03-09T05:00:00Z");
    EXPECT_EQ(reminders[0].fireAt, utc(2025, 3, 9, 7)); // 03:00 EDT
}

TEST_F(RenewalReminderTest, ReconciliationKeepsPendingWithdrawsStaleAndRespectsDoNotDisturb) {
    platform::NotificationContent kept;
    kept.title = "kept";
    // The trigger's second field is false in every seeded request, so none of them repeat. This
    // request already carries the current key and a custom title, which shows whether
    // reconciliation leaves it alone or replaces it.
    center->add({"quota.renewal.alpha.2025-03-10T00:00:00Z", kept, {60, false}});
    center->add({"quota.renewal.old.2025-02-10T00:00:00Z", {}, {60, false}});
    center->add({"quota.renewal.test.macOS.alpha.ABC", {}, {60, false}});
    // Its prefix is not a renewal prefix, so every reconcile in this test must leave it pending.
    center->add({"quota.imminent-reset.alpha.w.unknown", {}, {60, false}});
    auto preferences = preferencesWith(monthlyProfile());
    preferences.providerProfiles["beta"] = monthlyProfile();

    // With do-not-disturb on, stale renewal identifiers are withdrawn and no new reminder is
    // scheduled. The request whose key matches the current build stays.
    setStandardDefault("mac.workbench.header.dnd.on", true);
    reconcile(preferences);
    EXPECT_EQ(identifiersOf(pending()), (std::vector<std::string>{"quota.renewal.alpha.2025-03-10T00:00:00Z",
                                                                  "quota.imminent-reset.alpha.w.unknown"}));

    setStandardDefault("mac.workbench.header.dnd.on", false);
    reconcile(preferences);
    const auto requests = pending();
    ASSERT_EQ(identifiersOf(requests), (std::vector<std::string>{"quota.renewal.alpha.2025-03-10T00:00:00Z",
                                                                 "quota.imminent-reset.alpha.w.unknown",
                                                                 "quota.renewal.beta.2025-03-10T00:00:00Z"}));
    EXPECT_EQ(requests[0].request.content.title, "kept");
    // The new beta request gets a one-shot interval measured from the fixture start: Mar 7 09:00
    // minus Mar 1 12:00.
    EXPECT_DOUBLE_EQ(requests[2].request.trigger.timeInterval, utc(2025, 3, 7, 9).timeIntervalSince(start));
    EXPECT_EQ(requests[2].request.content.threadIdentifier, "quota.provider.beta");

    // With no profiles the build is empty, so every renewal request is withdrawn, including the
    // one kept above.
    preferences.providerProfiles.clear();
    reconcile(preferences);
    EXPECT_EQ(identifiersOf(pending()), std::vector<std::string>{"quota.imminent-reset.alpha.w.unknown"});
}

TEST_F(RenewalReminderTest, SoundFollowsTheSwitches) {
    auto preferences = preferencesWith(monthlyProfile());
    reconcile(preferences);
    EXPECT_TRUE(pending().at(0).request.content.sound.has_value());
    // Matching pending requests are kept as they are, so each round clears the center first.
    // Otherwise the reminder scheduled by the earlier round, with its old sound, would stay in
    // place.
    center->removeAllPendingNotificationRequests();
    preferences.resetNotifications.playSound = false;
    reconcile(preferences);
    EXPECT_FALSE(pending().at(0).request.content.sound.has_value());
    center->removeAllPendingNotificationRequests();
    preferences.resetNotifications.playSound = true;
    // The workbench sound default mutes reminders even while the reset settings still ask for
    // sound.
    setStandardDefault("mac.workbench.header.sound.on", false);
    reconcile(preferences);
    EXPECT_FALSE(pending().at(0).request.content.sound.has_value());
}

// Mar 9 is the spring-forward day and Nov 2 the fall-back day in New York. Setting 02:30 inside
// the gap lands on 03:00 EDT, 07:00 UTC.
TEST(CalendarSettingHourTest, GapsRepeatsAndRange) {
    const platform::Calendar newYork(*platform::TimeZone::named("America/New_York"), "en_US");
    const platform::Date springDay = utc(2025, 3, 9, 12);
    const platform::Date autumnDay = utc(2025, 11, 2, 12);
    EXPECT_EQ(newYork.dateBySettingHour(2, 30, 0, springDay), utc(2025, 3, 9, 7));
    // Building from components moves forward by the gap instead.
    EXPECT_EQ(newYork.date({2025, 3, 9, 2, 30, 0}), utc(2025, 3, 9, 7, 30));
    // 01:30 happens twice on Nov 2, and the first one is taken: 01:30 EDT is 05:30 UTC.
    EXPECT_EQ(newYork.dateBySettingHour(1, 30, 0, autumnDay), utc(2025, 11, 2, 5, 30)); // the first 01:30 (EDT)
    // The quarter second on the base date is not carried over: 09:15 EDT comes out as exactly
    // 13:15 UTC.
    EXPECT_EQ(newYork.dateBySettingHour(9, 15, 0, springDay.addingTimeInterval(0.25)), utc(2025, 3, 9, 13, 15));
    // An hour of 24, a negative minute and a NaN base date all return no date instead of rolling
    // over.
    EXPECT_EQ(newYork.dateBySettingHour(24, 0, 0, springDay), std::nullopt);
    EXPECT_EQ(newYork.dateBySettingHour(0, -1, 0, springDay), std::nullopt);
    EXPECT_EQ(newYork.dateBySettingHour(0, 0, 0, platform::Date(std::nan(""))), std::nullopt);
}

} // namespace renewal_reminder_tests
} // namespace brinkvault::notificationstest
