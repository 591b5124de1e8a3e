/*
 * Checks the notification manager's builders on pairs of snapshots: threshold crossings, immediate
 * imminent-reset and reset-complete alerts, scheduled reset alerts, and their reconciliation with
 * the notification center. Most tests are tables whose rows run under SCOPED_TRACE, so a failure
 * names its row. The snapshots come from the support header's builders at offsets from a fixed
 * start, and the manager is built for the macOS surface. The last test pins the shared text
 * helpers that the alert bodies, source lines and identifiers are built from.
 */
#include <gtest/gtest.h>

#include "SnapshotAlertTestSupport.h"
#include "notifications/QuotaNotificationTexts.h"

namespace brinkvault::notificationstest {
namespace snapshot_alert_builder_tests {

using Thresholds = std::optional<std::vector<std::int64_t>>;

// Used percentages are compared on one window "w" across two snapshots taken 60 seconds apart.
struct CrossingCase {
    double previousUsed;
    double currentUsed;
    Thresholds thresholds; // none: no list stored for the surface
    std::optional<std::int64_t> expected;
};

class ThresholdCrossingTest : public SnapshotAlertTest {};

// A threshold counts when the previous usage is below it and the current usage is at or above it,
// and only the highest such threshold is reported. For 85→92 over {50, 80, 90}, 50 and 80 were
// already passed, so only 90 remains. For 85→95 both 90 and 95 are crossed, and 95 wins.
TEST_F(ThresholdCrossingTest, OnlyTheHighestThresholdCrossedCounts) {
    const std::vector<CrossingCase> cases{
        {85, 92, std::vector<std::int64_t>{50, 80, 90}, 90},
        {85, 95, std::vector<std::int64_t>{80, 90, 95}, 95}, // the current side is inclusive
        {90, 95, std::vector<std::int64_t>{90}, std::nullopt}, // the previous side is strict
        {95, 10, std::vector<std::int64_t>{90}, std::nullopt},
        {85, 92, std::nullopt, 90},
        {85, 100, std::vector<std::int64_t>{}, std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(std::to_string(testCase.previousUsed) + " -> " + std::to_string(testCase.currentUsed));
        auto preferences = alertingPreferences();
        if (testCase.thresholds) preferences.resetNotifications.surfaceThresholds["macOS"] = *testCase.thresholds;
        const auto previous = quotaSnapshot(at(-60), {providerQuota("alpha", "Alpha", {quotaWindow("w", testCase.previousUsed, at(3600))})});
        const auto current = quotaSnapshot(at(0), {providerQuota("alpha", "Alpha", {quotaWindow("w", testCase.currentUsed, at(3600))})});
        const auto crossings = QuotaNotificationManager::thresholdEvents(QuotaAlertSurface::macOS, current, previous, preferences, true);
        if (!testCase.expected) {
            EXPECT_TRUE(crossings.empty());
            continue;
        }
        ASSERT_EQ(crossings.size(), 1u);
        EXPECT_EQ(crossings[0].threshold, *testCase.expected);
        // The event carries the current snapshot's window, not the previous one.
        EXPECT_EQ(crossings[0].window.usedPercent, testCase.currentUsed);
        // The flag names where the provider rule is asked, not what it decides.
        EXPECT_EQ(QuotaNotificationManager::thresholdEvents(QuotaAlertSurface::macOS, current, previous, preferences, false), crossings);
    }
}

TEST_F(ThresholdCrossingTest, ProvidersAndWindowsThatYieldNothing) {
    // "a" and "b" have different importances so the top previous window is well defined. "empty"
    // has no windows before, and "fresh" has no previous entry at all.
    const auto previous = quotaSnapshot(at(-60), {providerQuota("alpha", "Alpha", {quotaWindow("a", 10, at(3600), 1), quotaWindow("b", 80, at(3600), 2)}),
                                                  providerQuota("empty", "Empty", {})});
    const auto current = quotaSnapshot(at(0), {providerQuota("alpha", "Alpha", {quotaWindow("a", 95, at(3600)), quotaWindow("new", 95, at(3600))}),
                                               providerQuota("empty", "Empty", {quotaWindow("a", 95, at(3600))}),
                                               providerQuota("fresh", "Fresh", {quotaWindow("a", 95, at(3600))})});
    auto preferences = alertingPreferences();
    // These overrides make both providers eligible, so their silence comes from having nothing to
    // compare against, not from being switched off.
    preferences.resetNotifications.providerOverrides["empty"] = true;
    preferences.resetNotifications.providerOverrides["fresh"] = true;
    // "new" is compared with the previous top window (importance 1 wins over 2): 10 → 95.
    auto crossings = QuotaNotificationManager::thresholdEvents(QuotaAlertSurface::macOS, current, previous, preferences, true);
    ASSERT_EQ(crossings.size(), 2u);
    EXPECT_EQ(crossings[0].window.id, "a");
    EXPECT_EQ(crossings[1].window.id, "new");

    // The selected id is padded with spaces and still matches "new", so selections are trimmed
    // before matching.
    preferences.resetNotifications.providerWindowSelections["alpha"] = {" new "};
    crossings = QuotaNotificationManager::thresholdEvents(QuotaAlertSurface::macOS, current, previous, preferences, true);
    ASSERT_EQ(crossings.size(), 1u);
    EXPECT_EQ(crossings[0].window.id, "new");

    preferences.resetNotifications.thresholdAlertsEnabled = false;
    EXPECT_TRUE(QuotaNotificationManager::thresholdEvents(QuotaAlertSurface::macOS, current, previous, preferences, true).empty());
    // Empty preferences hold no override and no switches, so nothing is built.
    EXPECT_TRUE(QuotaNotificationManager::thresholdEvents(QuotaAlertSurface::macOS, current, previous, QuotaUserPreferences::empty(), true).empty());
}

TEST_F(ThresholdCrossingTest, TitlesAndRecordFields) {
    struct TitleCase {
        double used;
        QuotaLanguagePreference language;
        std::string title;
    };
    // The percentage shows only the digits it needs: 92 as "92%" and 99.5 as "99.5%". At exactly
    // 100 the title switches to the exhausted form.
    for (const auto& [used, language, title] : std::vector<TitleCase>{
             {100, QuotaLanguagePreference::english, "Alpha quota exhausted"},
             {99.5, QuotaLanguagePreference::english, "Alpha reached 99.5%"},
             {100, QuotaLanguagePreference::chineseSimplified, "Alpha 额度已耗尽"},
             {92, QuotaLanguagePreference::chineseSimplified, "Alpha 已达 92%"},
         }) {
        EXPECT_EQ(QuotaNotificationManager::thresholdAlertTitle("Alpha", language, used), title);
    }
    auto preferences = alertingPreferences();
    preferences.notificationSoundSettings.masterEnabled = false;
    const QuotaSnapshotSource source{"src", "Studio", "", "macOS"};
    // A missing reset time makes "unknown" the last part of the identifier and "-" the body's
    // summary, as checked below.
    const auto previous = quotaSnapshot(at(-60), {providerQuota("alpha", "Alpha", {quotaWindow("w", 50, std::nullopt)})});
    const auto current = quotaSnapshot(at(0), {providerQuota("alpha", "Alpha", {quotaWindow("w", 90, std::nullopt)})}, source);
    const auto alerts = manager.thresholdNotifications(current, previous, preferences);
    ASSERT_EQ(alerts.size(), 1u);
    // The identifier joins provider, window, threshold and reset key, so a second crossing of 90
    // before the same reset reuses the same identifier.
    EXPECT_EQ(alerts[0].identifier, "quota.threshold.alpha.w.90.unknown");
    EXPECT_EQ(alerts[0].body, "w · -");
    EXPECT_FALSE(alerts[0].playSound); // the sound settings' master switch, not the reset settings'
    // The host is empty, so the source line is the platform alone.
    EXPECT_EQ(alerts[0].sourceLine, "macOS");
    EXPECT_EQ(alerts[0].soundEvent, QuotaNotificationSoundEvent::quotaThreshold);
    EXPECT_FALSE(alerts[0].archiveEntry.has_value());
}

// Leads are seconds until the reset, measured from each snapshot's own time. The previous snapshot
// is taken 300 seconds before the current one.
struct ImminentCase {
    double previousLead;
    double lead;
    double used;
    bool expected;
};

class ResetAlertTest : public SnapshotAlertTest {};

// An alert needs the previous lead above 900 seconds and the current lead within (0, 900]. So
// 900→600 fails, 900.5→600 passes and 1000→900 passes. The current usage must also be at least 50:
// 49.9 fails and 50.0 passes. The previous usage of 40 shows that the floor is checked only on the
// current side.
TEST_F(ResetAlertTest, ImmediateImminentNeedsTheLeadToCrossFifteenMinutes) {
    const std::vector<ImminentCase> cases{
        {900, 600, 80, false}, {900.5, 600, 80, true}, {1000, 900, 80, true}, {1000, 0, 80, false},
        {1000, -10, 80, false}, {1000, 600, 49.9, false}, {1000, 600, 50.0, true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(std::to_string(testCase.previousLead) + " / " + std::to_string(testCase.lead) + " / " + std::to_string(testCase.used));
        const auto previous = quotaSnapshot(at(-300), {providerQuota("alpha", "Alpha", {quotaWindow("w", 40, at(-300 + testCase.previousLead))})});
        const auto current = quotaSnapshot(at(0), {providerQuota("alpha", "Alpha", {quotaWindow("w", testCase.used, at(testCase.lead))})});
        const auto alerts = manager.imminentResetNotifications(current, previous, alertingPreferences());
        EXPECT_EQ(alerts.size(), testCase.expected ? 1u : 0u);
    }
}

// Reset offsets are optional so a reset time that appears, stays or vanishes can be expressed.
struct CompleteCase {
    double previousUsed;
    double currentUsed;
    std::optional<double> previousReset;
    std::optional<double> currentReset;
    bool expected;
};

TEST_F(ResetAlertTest, ImmediateResetCompleteNeedsANewResetAndATenPointDrop) {
    const std::vector<CompleteCase> cases{
        {60, 50.0, 0, 3600, true},  {60, 50.1, 0, 3600, false},        {90, 0, 3600, 3600, false},
        {90, 10, 3600, std::nullopt, true}, {90, 10, std::nullopt, std::nullopt, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(std::to_string(testCase.previousUsed) + " -> " + std::to_string(testCase.currentUsed));
        const auto reset = [this](std::optional<double> offset) { return offset ? std::optional(at(*offset)) : std::nullopt; };
        const auto previous = quotaSnapshot(at(-300), {providerQuota("alpha", "Alpha", {quotaWindow("w", testCase.previousUsed, reset(testCase.previousReset))})});
        const auto current = quotaSnapshot(at(0), {providerQuota("alpha", "Alpha", {quotaWindow("w", testCase.currentUsed, reset(testCase.currentReset))})});
        EXPECT_EQ(manager.resetCompleteNotifications(current, previous, alertingPreferences()).size(), testCase.expected ? 1u : 0u);
    }
}

TEST_F(ResetAlertTest, VanishedResetTimeGivesTheUnknownKeyAndNoSummary) {
    const auto previous = quotaSnapshot(at(-300), {providerQuota("alpha", "Alpha", {quotaWindow("w", 120, at(-10))})});
    // Usage falls 15 points to 105 and the reset time disappears.
    const auto current = quotaSnapshot(at(0), {providerQuota("alpha", "Alpha", {quotaWindow("w", 120 - 15, std::nullopt)})});
    const auto alerts = manager.resetCompleteNotifications(current, previous, alertingPreferences());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].identifier, "quota.reset-complete.alpha.w.unknown");
    EXPECT_EQ(alerts[0].title, "Alpha refreshed");
    // Remaining is 100 minus 105, shown as 0% rather than a negative value.
    EXPECT_EQ(alerts[0].body, "w · 0% remaining · -");
}

TEST_F(ResetAlertTest, AlertCarriesItsArchiveEntry) {
    // Unlike the threshold test, this source has a host, so the source line becomes "host ·
    // platform".
    const QuotaSnapshotSource source{"src-1", "Studio", "studio.local", "macOS"};
    const auto previous = quotaSnapshot(at(-300), {providerQuota("alpha", "Alpha", {quotaWindow("w", 80, at(1200))})});
    // The lead falls from 1200 to 600 seconds at 80.5% used, so the imminent alert fires. The
    // reset at 12:10 UTC becomes the identifier's key.
    const auto current = quotaSnapshot(at(0), {providerQuota("alpha", "Alpha", {quotaWindow("w", 80.5, at(600))})}, source);
    const auto alerts = manager.imminentResetNotifications(current, previous, alertingPreferences());
    ASSERT_EQ(alerts.size(), 1u);
    const auto& alert = alerts[0];
    EXPECT_EQ(alert.identifier, "quota.imminent-reset.alpha.w.2025-03-01T12:10:00Z");
    EXPECT_EQ(alert.title, "Alpha refreshes soon");
    EXPECT_EQ(alert.body, "w · 80.5% used · refresh in 10 min · 3/1, 12:10\u202FPM");
    EXPECT_EQ(alert.sourceLine, "studio.local · macOS");
    ASSERT_TRUE(alert.archiveEntry.has_value());
    const auto& entry = *alert.archiveEntry;
    EXPECT_EQ(entry.envelope.id, alert.identifier);
    EXPECT_EQ(entry.envelope.subtitle, "w");
    // The archive body is the alert body without the leading window label, which moves to the
    // subtitle.
    EXPECT_EQ(entry.envelope.body, "80.5% used · refresh in 10 min · 3/1, 12:10\u202FPM");
    EXPECT_EQ(entry.envelope.category, QuotaNotifyMessageCategory::quotaRefresh);
    EXPECT_EQ(entry.envelope.extras, (std::map<std::string, std::string>{{"canonical_event_kind", "quota_reset_imminent"},
                                                                         {"same_account_mode", "cloudkit_private_only"}}));
    EXPECT_EQ(entry.envelope.sourceID, "src-1");
    EXPECT_EQ(entry.envelope.groupID, "alpha");
    EXPECT_EQ(entry.archivedAt, current.generatedAt);
    // The macOS surface records local delivery as "mac_local".
    EXPECT_EQ(entry.deliveredVia, std::vector<std::string>{"mac_local"});
}

// The scheduled builder checks the master switch first, then an explicit override, then whether
// the profile has a paid amount. A false override beats a paid plan. A window selection that
// leaves out "w" also silences the provider.
TEST_F(ResetAlertTest, ProviderEligibility) {
    struct EligibilityCase {
        std::string name;
        std::function<void(QuotaUserPreferences&)> change;
        bool expected;
    };
    ProviderSubscriptionProfile paid;
    paid.billingAmount = 20;
    const std::vector<EligibilityCase> cases{
        {"override true", [](QuotaUserPreferences&) {}, true},
        {"override false beats a paid plan", [&](QuotaUserPreferences& p) { p.resetNotifications.providerOverrides["alpha"] = false; p.providerProfiles["alpha"] = paid; }, false},
        {"master switch off beats override", [](QuotaUserPreferences& p) { p.resetNotifications.isEnabled = false; }, false},
        {"neither profile nor override", [](QuotaUserPreferences& p) { p.resetNotifications.providerOverrides.clear(); }, false},
        {"paid plan without override", [&](QuotaUserPreferences& p) { p.resetNotifications.providerOverrides.clear(); p.providerProfiles["alpha"] = paid; }, true},
        {"another window selected", [](QuotaUserPreferences& p) { p.resetNotifications.providerWindowSelections["alpha"] = {"other"}; }, false},
    };
    const auto snapshot = quotaSnapshot(at(0), {providerQuota("alpha", "Alpha", {quotaWindow("w", 80, at(7200))})});
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto preferences = alertingPreferences();
        testCase.change(preferences);
        EXPECT_EQ(manager.scheduledResetNotifications(snapshot, preferences).empty(), !testCase.expected);
    }
}

// Offsets and fire times are seconds from the fixture start. The snapshot itself is dated a minute
// earlier.
struct ScheduleCase {
    std::string name;
    double resetOffset;
    double used;
    std::optional<double> imminentAt;
    std::optional<double> completeAt;
};

// An imminent alert is due 900 seconds before the reset, and a reset-complete alert 5 seconds
// after it. A reset 10 minutes ahead makes the imminent time already past, so it fires 5 seconds
// from now. For a reset 3 seconds ago the complete alert is still due, at 2. For one 10 seconds
// ago it would be at −5, so nothing is built.
TEST_F(ResetAlertTest, ScheduledFireTimes) {
    const std::vector<ScheduleCase> cases{
        {"two hours ahead", 7200, 80, 7200 - 900, 7205},
        {"ten minutes ahead", 600, 80, 5, 605},
        {"below the usage floor", 7200, 49.9, std::nullopt, 7205},
        {"three seconds ago", -3, 80, std::nullopt, 2},
        {"ten seconds ago", -10, 80, std::nullopt, std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto snapshot = quotaSnapshot(at(-60), {providerQuota("alpha", "Alpha", {quotaWindow("w", testCase.used, at(testCase.resetOffset))})});
        const auto alerts = manager.scheduledResetNotifications(snapshot, alertingPreferences());
        std::optional<platform::Date> imminentAt;
        std::optional<platform::Date> completeAt;
        for (const auto& alert : alerts) {
            (alert.identifier.starts_with("quota.imminent-reset.") ? imminentAt : completeAt) = alert.fireAt;
        }
        EXPECT_EQ(imminentAt, testCase.imminentAt ? std::optional(at(*testCase.imminentAt)) : std::nullopt);
        EXPECT_EQ(completeAt, testCase.completeAt ? std::optional(at(*testCase.completeAt)) : std::nullopt);
        if (alerts.size() == 2) {
            EXPECT_TRUE(alerts[0].identifier.starts_with("quota.imminent-reset."));
        }
    }
}

// The scheduled reset-complete body is built before the reset, so 70% used becomes 30% remaining.
TEST_F(ResetAlertTest, ScheduledResetCompleteShowsTheUsageBeforeTheReset) {
    const auto snapshot = quotaSnapshot(at(-60), {providerQuota("alpha", "Alpha", {quotaWindow("w", 70, at(7200))})});
    auto preferences = alertingPreferences(QuotaLanguagePreference::chineseSimplified);
    preferences.resetNotifications.imminentResetEnabled = false;
    const auto alerts = manager.scheduledResetNotifications(snapshot, preferences);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Alpha 已刷新");
    EXPECT_EQ(alerts[0].body, "w · 剩余 30% · 新周期已开始");
    EXPECT_EQ(alerts[0].archiveEntry->envelope.body, "剩余 30% · 新周期已开始");
}

// Each test starts with two stale reset alerts and one renewal reminder pending, which shows which
// prefixes reconciliation touches.
class ResetReconciliationTest : public SnapshotAlertTest {
protected:
    ResetReconciliationTest() {
        center->add({"quota.imminent-reset.alpha.old.unknown", {}, {3600, false}});
        center->add({"quota.reset-complete.alpha.old.unknown", {}, {3600, false}});
        center->add({"quota.renewal.alpha.2025-03-05T00:00:00Z", {}, {3600, false}});
    }

    // The reset is set 900 seconds after fireIn, so the imminent alert fires at fireIn. With
    // reset-complete off it is the only alert, and at(0) picks it.
    QuotaLocalNotification scheduledAlert(double fireIn) {
        const auto snapshot = quotaSnapshot(at(0), {providerQuota("alpha", "Alpha", {quotaWindow("w", 80, at(fireIn + 900))})});
        auto preferences = alertingPreferences();
        preferences.resetNotifications.resetCompleteEnabled = false;
        return manager.scheduledResetNotifications(snapshot, preferences).at(0);
    }

    // The wait first lets the seeded requests land, so the manager sees them as pending.
    void reconcile(const std::vector<QuotaLocalNotification>& alerts) {
        center->waitUntilIdle();
        std::vector<platform::NotificationRequest> pendingRequests;
        for (const auto& entry : pending()) pendingRequests.push_back(entry.request);
        manager.reconcileScheduledResetAlerts(pendingRequests, alerts, *center, alertingPreferences());
    }
};

// The alert was due 10 seconds after start and the clock is at 9.6, leaving 0.4 seconds. The
// center receives a 1-second interval instead. Both stale reset alerts go, the renewal stays, and
// the alert is also archived once in the inbox.
TEST_F(ResetReconciliationTest, ReplacesEveryPendingResetAlertAndRaisesShortIntervals) {
    const auto alert = scheduledAlert(10);
    clock.advance(9.6);
    reconcile({alert});
    const auto requests = pending();
    EXPECT_EQ(identifiersOf(requests), (std::vector<std::string>{"quota.renewal.alpha.2025-03-05T00:00:00Z", alert.identifier}));
    EXPECT_DOUBLE_EQ(requests[1].request.trigger.timeInterval, 1.0);
    EXPECT_EQ(requests[1].request.content.categoryIdentifier, "quota.communication");
    EXPECT_EQ(requests[1].request.content.threadIdentifier, "quota.provider.alpha");
    EXPECT_EQ(inboxStore().loadAllEntries().size(), 1u);
}

TEST_F(ResetReconciliationTest, EmptyListOnlyWithdraws) {
    reconcile({});
    EXPECT_EQ(identifiersOf(pending()), std::vector<std::string>{"quota.renewal.alpha.2025-03-05T00:00:00Z"});
}

// Do-not-disturb still withdraws the stale reset alerts, but nothing is added to the center or the
// inbox.
TEST_F(ResetReconciliationTest, DoNotDisturbWithdrawsAndNeitherSchedulesNorArchives) {
    setStandardDefault("mac.workbench.header.dnd.on", true);
    reconcile({scheduledAlert(3600)});
    EXPECT_EQ(identifiersOf(pending()), std::vector<std::string>{"quota.renewal.alpha.2025-03-05T00:00:00Z"});
    EXPECT_TRUE(inboxStore().loadAllEntries().empty());
}

// At exactly the fire time the alert is dropped instead of being raised to one second, leaving
// only the renewal.
TEST_F(ResetReconciliationTest, ExpiredRecordIsDropped) {
    const auto alert = scheduledAlert(10);
    clock.advance(10);
    reconcile({alert});
    EXPECT_EQ(pending().size(), 1u);
}

TEST(NotificationTextTest, SharedTexts) {
    platform::ScopedLocaleOverride locale{"en_US", "UTC", {"en-US"}};
    const auto english = QuotaLanguagePreference::english;
    const auto chinese = QuotaLanguagePreference::chineseSimplified;
    EXPECT_EQ(percentPhrase(80, english, " used", "已用 "), "80% used");
    EXPECT_EQ(percentPhrase(80, chinese, " used", "已用 "), "已用 80%");
    EXPECT_EQ(percentPhrase(80.5, english, " used", "已用 "), "80.5% used");
    EXPECT_EQ(imminentResetTitle("Alpha", english), "Alpha refreshes soon");
    EXPECT_EQ(imminentResetTitle("Alpha", chinese), "Alpha 即将刷新");
    // Parts are trimmed, and blank ones are skipped before joining with " · ".
    EXPECT_EQ(joinedBodyParts({"  Session 5h ", "", " \n", "80% used"}), "Session 5h · 80% used");
    EXPECT_EQ(joinedBodyParts({}), "");
    EXPECT_EQ(sourceLine(QuotaSnapshotSource{"id", "name", "", "macOS"}), "macOS");
    // Unlike the body parts, the host is not trimmed.
    EXPECT_EQ(sourceLine(QuotaSnapshotSource{"id", "name", " host ", "macOS"}), " host  · macOS");
    EXPECT_EQ(sourceLine(QuotaSnapshotSource{"id", "name", "", ""}), std::nullopt);
    EXPECT_EQ(sourceLine(std::nullopt), std::nullopt);
    EXPECT_EQ(resetSummaryText(std::nullopt, english), "-");
    // Fractional seconds are dropped from the key, and Date(0.75) comes out as 2001-01-01 midnight
    // UTC.
    EXPECT_EQ(resetKey(platform::Date(0.75)), "2001-01-01T00:00:00Z");
    // A date far past distantFuture has no key and falls back to "unknown".
    EXPECT_EQ(resetKey(platform::Date::distantFuture().addingTimeInterval(1e12)), "unknown");
    EXPECT_EQ(localDeliveryChannel(QuotaAlertSurface::watchOS), "watch_local");
}

} // namespace snapshot_alert_builder_tests
} // namespace brinkvault::notificationstest
