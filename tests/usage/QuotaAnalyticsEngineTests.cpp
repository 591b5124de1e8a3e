/*
 * Checks how the analytics engine folds a current quota snapshot and a history timeline into
 * per-provider trends, 28 daily activity counts, 24 hourly counts with a busiest-hour label, and
 * per-subscription value estimates. Providers are grouped by canonical identifier. A trend needs a
 * window in the current snapshot, and its numbers come from the history; the current snapshot
 * takes the history's place only when the history is empty. Days are calendar days in the user's
 * zone, so the fixture pins locale and zone, and several tests cross daylight-saving changes on
 * purpose. Helpers keep providers and snapshots in the order given, because the engine's own
 * ordering and deduplication are under test.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "MetadataCatalogEnvironment.h"
#include "platform/Calendar.h"
#include "platform/Locale.h"
#include "usage/QuotaAnalyticsEngine.h"

namespace quota_analytics_engine_tests {

using namespace brinkvault;
using brinkvault::testsupport::MetadataCatalogEnvironment;
using brinkvault::testsupport::providerDocument;
using platform::Calendar;
using platform::Date;
using platform::DateComponents;

// Fixed second counts. A day here is always 86,400 s, which differs from a calendar day across a
// clock change, and several tests rely on that gap.
constexpr double hour = 3600;
constexpr double day = 86400;

// Shifts by seconds, not by calendar units.
Date operator+(Date date, double seconds) { return date.addingTimeInterval(seconds); }
Date operator-(Date date, double seconds) { return date.addingTimeInterval(-seconds); }

// Every window shares the id "session"; only usage, reset time and importance vary.
QuotaWindow window(double usedPercent, std::optional<Date> resetsAt = std::nullopt, std::int64_t importance = 0) {
    QuotaWindow result;
    result.id = "session";
    result.label = "Session";
    result.usedPercent = usedPercent;
    result.resetsAt = resetsAt;
    result.importance = importance;
    return result;
}

ProviderQuota provider(std::string id, std::string displayName, std::vector<QuotaWindow> windows,
                       std::optional<Date> updatedAt = std::nullopt) {
    // A provider with unknown strategy. The update time matters where several entries share a
    // canonical id.
    return ProviderQuota(std::move(id), std::move(displayName), std::nullopt, std::nullopt, updatedAt, std::nullopt,
                         std::move(windows), QuotaProviderStrategy::unknown, std::nullopt, std::nullopt);
}

// Providers in the order given (building a snapshot would sort them by name).
QuotaSnapshot snapshotAt(Date generatedAt, std::vector<ProviderQuota> providers) {
    QuotaSnapshot snapshot(1, generatedAt, std::nullopt, {});
    snapshot.providers = std::move(providers);
    return snapshot;
}

// Snapshots in the order given, as a decoded history keeps them.
QuotaHistoryTimeline historyOf(std::vector<QuotaSnapshot> snapshots) {
    QuotaHistoryTimeline timeline(1, {});
    timeline.snapshots = std::move(snapshots);
    return timeline;
}

// One history snapshot holding one provider with one window.
QuotaSnapshot sampleAt(Date generatedAt, double usedPercent, std::optional<Date> resetsAt = std::nullopt,
                       std::string id = "claude") {
    // The id defaults to "claude", so most samples land in one provider's trend.
    return snapshotAt(generatedAt, {provider(id, "Claude", {window(usedPercent, resetsAt)})});
}

ProviderSubscriptionProfile paidProfile(std::optional<double> amount,
                                        QuotaBillingCycle cycle = QuotaBillingCycle::monthly) {
    // Only amount and cycle are set; every other field keeps its default.
    ProviderSubscriptionProfile profile;
    profile.billingAmount = amount;
    profile.billingCycle = cycle;
    return profile;
}

std::vector<std::optional<double>> peakValues(const QuotaProviderTrendSummary& trend) {
    std::vector<std::optional<double>> values;
    // One value per day of the seven, oldest first, empty where no sample fell on that day.
    for (const auto& point : trend.recentDailyPeaks) values.push_back(point.usedPercent);
    return values;
}

std::vector<double> valuePoints(const QuotaSubscriptionSummary& subscription) {
    std::vector<double> values;
    // Realised value per day, oldest first, in the profile's own currency.
    for (const auto& point : subscription.realizedValue7d) values.push_back(point.estimatedValue);
    return values;
}

std::vector<std::string> summaryIDs(const QuotaAnalyticsSummary& summary) {
    std::vector<std::string> ids;
    for (const auto& trend : summary.providerSummaries) ids.push_back(trend.id);
    return ids;
}

std::int64_t totalDailyCount(const QuotaAnalyticsSummary& summary) {
    std::int64_t total = 0;
    for (const auto& point : summary.dailyActivity) total += point.count;
    return total;
}

std::int64_t totalHourlyCount(const QuotaAnalyticsSummary& summary) {
    std::int64_t total = 0;
    for (const auto& point : summary.hourlyActivity) total += point.count;
    return total;
}

// Shorthand for an absent percentage in expected lists.
const std::optional<double> none = std::nullopt;

// Pins the user's calendar to a zone and starts every test from an empty catalog.
class AnalyticsEngineTest : public testing::Test {
protected:
    // Members are built in declaration order, so the locale override exists before
    // Calendar::current() is captured and the calendar uses the pinned zone.
    explicit AnalyticsEngineTest(std::string zone = "Europe/Berlin")
        : locale_(platform::LocaleOverride{"en_US", std::move(zone), std::vector<std::string>{"en-US"}}),
          calendar(Calendar::current()) {
        QuotaMetadataCatalog::reload();
    }

    // Builds a wall-clock time in the pinned zone and dereferences the result, so it expects a
    // time the calendar can form.
    Date local(int year, int month, int dayOfMonth, int hourOfDay = 0, int minute = 0) const {
        DateComponents components;
        components.year = year;
        components.month = month;
        components.day = dayOfMonth;
        components.hour = hourOfDay;
        components.minute = minute;
        return *calendar.date(components);
    }

    QuotaAnalyticsSummary summarize(const QuotaSnapshot& snapshot, const QuotaHistoryTimeline& timeline,
                                    Date now) const {
        // Uses the fixture's preferences, so tests set profiles on them before summarizing.
        return QuotaAnalyticsEngine::summarize(snapshot, timeline, preferences, now);
    }

    MetadataCatalogEnvironment catalog;
    platform::ScopedLocaleOverride locale_;
    Calendar calendar;
    QuotaUserPreferences preferences = QuotaUserPreferences::empty();
};

class AnalyticsEngineInHavana : public AnalyticsEngineTest {
protected:
    // A zone in which midnight can be skipped.
    AnalyticsEngineInHavana() : AnalyticsEngineTest("America/Havana") {}
};

// ---- Snapshot-only path -------------------------------------------------------------------

TEST_F(AnalyticsEngineTest, WithoutHistoryTheCurrentSnapshotStandsIn) {
    // Now is 30 minutes after the snapshot, on the same day and within hour 9.
    const Date now = local(2025, 6, 15, 9, 40);
    // A monthly fee of 20 for "claude" produces a subscription summary.
    preferences.setProfile(paidProfile(20), "claude");
    const QuotaSnapshot current = snapshotAt(local(2025, 6, 15, 9, 10), {provider("claude", "Claude", {window(40)})});

    // With an empty history, the current snapshot is the only sample.
    const QuotaAnalyticsSummary summary = summarize(current, historyOf({}), now);

    ASSERT_EQ(summary.providerSummaries.size(), 1u);
    const QuotaProviderTrendSummary& trend = summary.providerSummaries[0];
    EXPECT_EQ(trend.id, "claude");
    EXPECT_EQ(trend.latestUsedPercent, 40);
    // No history means no 7-day average, yet the current 40% still counts as the 30-day peak.
    EXPECT_EQ(trend.averageUsedPercent7d, none);
    EXPECT_EQ(trend.peakUsedPercent30d, 40);
    // The current snapshot adds no active day and no reset.
    EXPECT_EQ(trend.activeDays30d, 0);
    EXPECT_EQ(trend.refreshCount30d, 0);
    // Only today's point holds the current 40%.
    EXPECT_EQ(peakValues(trend), (std::vector<std::optional<double>>{none, none, none, none, none, none, 40.0}));
    EXPECT_EQ(trend.recentDailyPeaks.back().date, local(2025, 6, 15));

    ASSERT_EQ(summary.dailyActivity.size(), 28u);
    // The 28 points run from 27 days before today up to today, each at its day's start.
    EXPECT_EQ(summary.dailyActivity.front().date, local(2025, 5, 19));
    EXPECT_EQ(summary.dailyActivity.back().date, local(2025, 6, 15));
    EXPECT_EQ(summary.dailyActivity.back().count, 1);
    EXPECT_EQ(totalDailyCount(summary), 1);

    ASSERT_EQ(summary.hourlyActivity.size(), 24u);
    // The snapshot's generation time of 9:10 fills hour 9.
    EXPECT_EQ(summary.hourlyActivity[9].count, 1);
    EXPECT_EQ(totalHourlyCount(summary), 1);
    // One snapshot says nothing about a busiest hour.
    EXPECT_EQ(summary.topActiveTimeSlot, std::nullopt);

    // The subscription takes the current-window estimate: today's share of the fee.
    ASSERT_EQ(summary.subscriptionSummaries.size(), 1u);
    // A day's value is its peak share of the monthly fee, so today is 40% of 20 = 8.
    EXPECT_EQ(valuePoints(summary.subscriptionSummaries[0]), (std::vector<double>{0, 0, 0, 0, 0, 0, 8}));
    EXPECT_EQ(summary.subscriptionSummaries[0].realizedValue7dTotal, 8);
}

TEST_F(AnalyticsEngineTest, WithoutHistoryTheLatestUpdatedProviderDecidesEvenWithoutWindows) {
    const Date now = local(2025, 6, 15, 12);
    // "claude" and "Claude" collapse into one canonical id, and so do "codex" and "CODEX".
    const QuotaSnapshot current = snapshotAt(
        now, {provider("claude", "Claude", {window(30)}, now - 2 * hour), provider("Claude", "Claude", {}, now),
              provider("codex", "Codex", {window(10)}, now), provider("CODEX", "Codex 2", {window(90)}, now)});

    const QuotaAnalyticsSummary summary = summarize(current, historyOf({}), now);

    // The newer, window-less "Claude" hides the older one; of two equally new codex
    // entries the first stays.
    ASSERT_EQ(summaryIDs(summary), std::vector<std::string>{"codex"});
    // "codex" and "CODEX" have the same update time, so the first entry's 10% and display name are
    // kept.
    EXPECT_EQ(summary.providerSummaries[0].latestUsedPercent, 10);
    EXPECT_EQ(summary.providerSummaries[0].displayName, "Codex");
}

TEST_F(AnalyticsEngineTest, EmptySnapshotAndHistoryStillCountDays) {
    const Date now = local(2025, 6, 15, 12);
    // A snapshot from long before now, with no providers.
    const QuotaAnalyticsSummary summary = summarize(snapshotAt(local(2025, 1, 1), {}), historyOf({}), now);
    EXPECT_TRUE(summary.providerSummaries.empty());
    EXPECT_TRUE(summary.subscriptionSummaries.empty());
    EXPECT_EQ(summary.dailyActivity.size(), 28u);
    EXPECT_EQ(totalDailyCount(summary), 0);
    EXPECT_EQ(summary.hourlyActivity.size(), 24u);
    EXPECT_EQ(totalHourlyCount(summary), 0);
    // hasContent holds even though every count is zero.
    EXPECT_TRUE(summary.hasContent());
}

// ---- Reset counting ------------------------------------------------------------------------

TEST_F(AnalyticsEngineTest, ResetsNeedANewResetTimeAndADropOfMoreThanFivePoints) {
    const Date now = local(2025, 6, 15, 12);
    // Two different reset times, so a case can keep the reset time or change it.
    const Date firstReset = now + 5 * hour;
    const Date secondReset = now + 10 * hour;
    struct Case {
        const char* name;
        double earlierUsed;
        std::optional<Date> earlierReset;
        double laterUsed;
        std::optional<Date> laterReset;
        std::int64_t resets;
    };
    // A reset is a consecutive pair whose reset time changes (appearing or disappearing counts)
    // and whose usage falls by more than five points. 80 to 75 is exactly five and does not count;
    // 80 to 74.9 does.
    const std::vector<Case> cases{
        {"drop with a new reset time", 80, firstReset, 10, secondReset, 1},
        {"drop of exactly five", 80, firstReset, 75, secondReset, 0},
        {"drop just above five", 80, firstReset, 74.9, secondReset, 1},
        {"same reset time", 80, firstReset, 10, firstReset, 0},
        {"both reset times absent", 80, std::nullopt, 10, std::nullopt, 0},
        {"reset time appears", 80, std::nullopt, 10, secondReset, 1},
        {"reset time disappears", 80, firstReset, 10, std::nullopt, 1},
        {"rise with a new reset time", 10, firstReset, 80, secondReset, 0},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Stored newest first: the engine orders the history by time itself.
        const auto timeline = historyOf({sampleAt(now - 1 * day, testCase.laterUsed, testCase.laterReset),
                                         sampleAt(now - 2 * day, testCase.earlierUsed, testCase.earlierReset)});
        // The current 5% is not paired with the history. Were it paired, 75 followed by 5 with the
        // reset time gone would be a counted drop, and the "exactly five" case would give 1.
        const auto current = snapshotAt(now, {provider("claude", "Claude", {window(5)})});
        const QuotaAnalyticsSummary summary = summarize(current, timeline, now);
        ASSERT_EQ(summary.providerSummaries.size(), 1u);
        EXPECT_EQ(summary.providerSummaries[0].refreshCount30d, testCase.resets);
    }
}

TEST_F(AnalyticsEngineTest, ResetsCountConsecutivePairsWithinThirtyDaysOfElapsedTime) {
    // Berlin moved its clocks on 30 March, so 2,592,000 s before 10 April 12:00 is
    // 11 March 11:00, an hour short of thirty calendar days.
    const Date now = local(2025, 4, 10, 12);
    // Thirty fixed days of seconds, not thirty calendar days.
    const Date cutOff = now - 30 * day;
    ASSERT_EQ(cutOff, local(2025, 3, 11, 11));
    // Each index gives a distinct reset time, so equal indexes mean an unchanged reset.
    const auto resetAt = [&](int index) { return std::optional<Date>(now + index * day); };
    const auto timeline = historyOf({
        sampleAt(cutOff - 1, 95, resetAt(1)), // just outside: no pair with the next sample
        sampleAt(cutOff, 90, resetAt(2)),     // the first sample inside
        sampleAt(now - 20 * day, 20, resetAt(3)),
        sampleAt(now - 10 * day, 70, resetAt(3)),
        sampleAt(now - 5 * day, 30, resetAt(4)),
    });
    const auto summary = summarize(snapshotAt(now, {provider("claude", "Claude", {window(30)})}), timeline, now);
    ASSERT_EQ(summary.providerSummaries.size(), 1u);
    const QuotaProviderTrendSummary& trend = summary.providerSummaries[0];
    EXPECT_EQ(trend.refreshCount30d, 2); // 90 → 20 and 70 → 30
    // The 95 sample lies outside, so the peak is the 90 of the first sample inside.
    EXPECT_EQ(trend.peakUsedPercent30d, 90);
    // Four samples inside on four different days; the current snapshot adds no active day.
    EXPECT_EQ(trend.activeDays30d, 4);
}

TEST_F(AnalyticsEngineTest, HistorySamplesTakeEachProvidersTopWindow) {
    const Date now = local(2025, 6, 15, 18);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<QuotaWindow> windows;
        double sampled;
    };
    // The top window has the lowest importance, then the highest usage, with NaN usage last.
    // Importance beats usage even when that means 5 over 95.
    const std::vector<Case> cases{
        {"lowest importance first", {window(90, std::nullopt, 1), window(20, std::nullopt, 0)}, 20},
        {"then the highest usage", {window(20, std::nullopt, 0), window(40, std::nullopt, 0)}, 40},
        {"usage that is not a number last", {window(nan, std::nullopt, 0), window(10, std::nullopt, 0)}, 10},
        {"importance before usage", {window(5, std::nullopt, -1), window(95, std::nullopt, 0)}, 5},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Stored as given: the history keeps the window order it was written with.
        ProviderQuota historic = provider("claude", "Claude", {});
        historic.windows = testCase.windows;
        // The engine's sample must agree with the provider's own topWindow().
        ASSERT_EQ(historic.topWindow()->usedPercent, testCase.sampled);
        const auto timeline = historyOf({snapshotAt(now - hour, {historic})});
        // The current 1% is below every sample, so the 30-day peak shows which history window was
        // taken.
        const auto summary = summarize(snapshotAt(now, {provider("claude", "Claude", {window(1)})}), timeline, now);
        ASSERT_EQ(summary.providerSummaries.size(), 1u);
        EXPECT_EQ(summary.providerSummaries[0].peakUsedPercent30d, testCase.sampled);
    }
}

// ---- Daily peaks and the 30-day metrics ----------------------------------------------------

TEST_F(AnalyticsEngineTest, DailyPeaksAverageAndActiveDays) {
    const Date now = local(2025, 6, 15, 18);
    const auto timeline = historyOf({
        sampleAt(local(2025, 6, 5, 10), 99),  // ten days old: 30-day metrics only
        sampleAt(local(2025, 6, 13, 8), 30),
        sampleAt(local(2025, 6, 13, 20), 70), // same day: one active day, peak 70
        sampleAt(local(2025, 6, 15, 7), 20),
        sampleAt(local(2025, 6, 16, 7), 50),  // after now: 30-day metrics and hours, no day point
    });
    const auto current = snapshotAt(now, {provider("claude", "Claude", {window(25)})});

    const QuotaAnalyticsSummary summary = summarize(current, timeline, now);

    ASSERT_EQ(summary.providerSummaries.size(), 1u);
    const QuotaProviderTrendSummary& trend = summary.providerSummaries[0];
    EXPECT_EQ(trend.latestUsedPercent, 25);
    // Daily peaks come from the history only. Today shows the 7:00 sample's 20, not the current
    // 25, and two days back shows the larger 70.
    EXPECT_EQ(peakValues(trend), (std::vector<std::optional<double>>{none, none, none, none, 70.0, none, 20.0}));
    // The average covers only days with a peak: (70 + 20) / 2 = 45.
    EXPECT_EQ(trend.averageUsedPercent7d, 45);
    EXPECT_EQ(trend.peakUsedPercent30d, 99);
    EXPECT_EQ(trend.activeDays30d, 4); // 5th, 13th, 15th and 16th
    EXPECT_EQ(trend.refreshCount30d, 0);

    EXPECT_EQ(totalDailyCount(summary), 4); // the future snapshot is on no day point
    // Index 27 is today, so index 25 is two days back with its two samples and index 17 is ten
    // days back.
    EXPECT_EQ(summary.dailyActivity[17].count, 1);
    EXPECT_EQ(summary.dailyActivity[25].count, 2);
    EXPECT_EQ(summary.dailyActivity[27].count, 1);
    EXPECT_EQ(totalHourlyCount(summary), 4); // the ten-day-old one is outside the 7 days
    // Hour 7 holds today's sample and the future one.
    EXPECT_EQ(summary.hourlyActivity[7].count, 2);
}

TEST_F(AnalyticsEngineTest, AProviderNewInTheCurrentSnapshotHasNoTrendYet) {
    const Date now = local(2025, 6, 15, 18);
    const auto timeline = historyOf({sampleAt(now - hour, 60, std::nullopt, "gemini")});
    const auto current = snapshotAt(now, {provider("claude", "Claude", {window(35)})});

    const QuotaAnalyticsSummary summary = summarize(current, timeline, now);

    // gemini lives only in the history: no summary of its own, but its snapshot counts.
    ASSERT_EQ(summaryIDs(summary), std::vector<std::string>{"claude"});
    const QuotaProviderTrendSummary& trend = summary.providerSummaries[0];
    EXPECT_EQ(trend.latestUsedPercent, 35);
    // With no history sample of its own, the provider's 7-day and 30-day figures are empty even
    // though the current snapshot shows 35%.
    EXPECT_EQ(trend.averageUsedPercent7d, none);
    EXPECT_EQ(trend.peakUsedPercent30d, none);
    EXPECT_EQ(trend.activeDays30d, 0);
    EXPECT_EQ(trend.refreshCount30d, 0);
    EXPECT_EQ(peakValues(trend), std::vector<std::optional<double>>(7, none));
    EXPECT_EQ(summary.dailyActivity.back().count, 1);
    // The other provider's sample, an hour before now, fills hour 17.
    EXPECT_EQ(summary.hourlyActivity[17].count, 1);
}

TEST_F(AnalyticsEngineTest, DaysAreCalendarDaysAcrossADaylightSavingChange) {
    // 30 March 2025 lasts 23 hours in Berlin: counting back in 86,400-second steps from
    // 31 March would put its start at 29 March 23:00.
    const Date now = local(2025, 3, 31, 12);
    const auto timeline =
        historyOf({sampleAt(local(2025, 3, 30, 0, 30), 60), sampleAt(local(2025, 3, 29, 23, 30), 10)});
    const auto summary = summarize(snapshotAt(now, {provider("claude", "Claude", {window(5)})}), timeline, now);

    ASSERT_EQ(summary.providerSummaries.size(), 1u);
    const auto& peaks = summary.providerSummaries[0].recentDailyPeaks;
    ASSERT_EQ(peaks.size(), 7u);
    // Index 6 is today, so index 5 is the clock-change day and index 4 the day before; each sample
    // stays on its own calendar day.
    EXPECT_EQ(peaks[5].date, local(2025, 3, 30));
    EXPECT_EQ(peaks[5].usedPercent, 60);
    EXPECT_EQ(peaks[4].date, local(2025, 3, 29));
    EXPECT_EQ(peaks[4].usedPercent, 10);
    // Daily activity uses the same calendar days: index 26 is the day before today.
    EXPECT_EQ(summary.dailyActivity[26].date, local(2025, 3, 30));
    EXPECT_EQ(summary.dailyActivity[26].count, 1);
    EXPECT_EQ(summary.dailyActivity[25].count, 1);
}

TEST_F(AnalyticsEngineInHavana, DayPointsCarryTheirOwnStartWhenMidnightIsSkipped) {
    // Havana skipped 00:00 on 10 March 2024: that day starts at 01:00 and the others at
    // midnight, so counting back from today's start must not keep its 01:00.
    const Date now = local(2024, 3, 10, 15);
    ASSERT_EQ(calendar.startOfDay(now), local(2024, 3, 10, 1));
    // One sample shortly after midnight on the previous day and one an hour after today's late
    // start.
    const auto timeline = historyOf({sampleAt(local(2024, 3, 9, 0, 30), 45), sampleAt(local(2024, 3, 10, 2), 15)});
    const auto summary = summarize(snapshotAt(now, {provider("claude", "Claude", {window(5)})}), timeline, now);

    ASSERT_EQ(summary.providerSummaries.size(), 1u);
    const auto& peaks = summary.providerSummaries[0].recentDailyPeaks;
    ASSERT_EQ(peaks.size(), 7u);
    // Every point's date is the start of its own day, so earlier days sit at midnight and only
    // today sits at 01:00.
    for (const auto& point : peaks) EXPECT_EQ(point.date, calendar.startOfDay(point.date));
    EXPECT_EQ(peaks[5].date, local(2024, 3, 9));
    EXPECT_EQ(peaks[5].usedPercent, 45);
    EXPECT_EQ(peaks[6].usedPercent, 15);
    EXPECT_EQ(summary.dailyActivity[26].count, 1);
    EXPECT_EQ(summary.dailyActivity[27].count, 1);
    // The first of the 28 points is 27 days before today, at midnight.
    EXPECT_EQ(summary.dailyActivity[0].date, local(2024, 2, 12));
}

// ---- Hourly activity and the busiest hour --------------------------------------------------

TEST_F(AnalyticsEngineTest, BusiestHourSlot) {
    const Date now = local(2025, 6, 15, 20);
    struct Case {
        const char* name;
        std::vector<Date> snapshotTimes;
        std::optional<std::string> slot;
    };
    // A tie goes to the earlier hour, and labels wrap to "00:00" after hour 23. A snapshot exactly
    // seven fixed days old still counts; one a second older does not, and that leaves no slot.
    const std::vector<Case> cases{
        {"tie between 8 and 14",
         {local(2025, 6, 14, 8, 15), local(2025, 6, 13, 14, 5), local(2025, 6, 12, 8, 45), local(2025, 6, 11, 14, 30)},
         "08:00-09:00"},
        {"14 ahead", {local(2025, 6, 14, 8, 15), local(2025, 6, 13, 14, 5), local(2025, 6, 11, 14, 30)}, "14:00-15:00"},
        {"single late snapshot", {local(2025, 6, 14, 23, 30)}, "23:00-00:00"},
        {"just after midnight", {local(2025, 6, 15, 0, 10)}, "00:00-01:00"},
        {"at the start of the 7 days", {now - 7 * day}, "20:00-21:00"},
        {"only older snapshots", {now - 7 * day - 1, local(2025, 6, 1, 9)}, std::nullopt},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::vector<QuotaSnapshot> snapshots;
        for (const Date time : testCase.snapshotTimes) snapshots.push_back(sampleAt(time, 50));
        // The current snapshot is empty, so only history times fill the hours. Unlike the
        // snapshot-only path, one history snapshot is enough for a slot.
        const auto summary = summarize(snapshotAt(now, {}), historyOf(std::move(snapshots)), now);
        ASSERT_EQ(summary.hourlyActivity.size(), 24u);
        for (std::size_t index = 0; index < 24; ++index) {
            // The points are always the 24 hours in order, with each index equal to its hour.
            EXPECT_EQ(summary.hourlyActivity[index].hour, static_cast<std::int64_t>(index));
        }
        EXPECT_EQ(summary.topActiveTimeSlot, testCase.slot);
    }
}

// ---- Subscriptions -------------------------------------------------------------------------

TEST_F(AnalyticsEngineTest, MonthlyFeeFromAmountAndCycle) {
    const Date now = local(2025, 6, 15, 12);
    using C = QuotaBillingCycle;
    struct Case {
        const char* name;
        std::optional<double> amount;
        QuotaBillingCycle cycle;
        std::optional<double> monthlyFee;
    };
    // A yearly amount is divided by 12, so 120 gives 10. Lifetime, missing, zero or negative
    // amounts give no monthly fee and so no subscription summary.
    const std::vector<Case> cases{
        {"monthly", 20, C::monthly, 20},   {"yearly", 120, C::yearly, 10},   {"lifetime", 300, C::lifetime, none},
        {"no amount", none, C::monthly, none}, {"zero", 0, C::monthly, none}, {"negative", -5, C::yearly, none},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each case has its own preferences, so profiles from earlier cases cannot leak in.
        QuotaUserPreferences own = QuotaUserPreferences::empty();
        own.setProfile(paidProfile(testCase.amount, testCase.cycle), "claude");
        const auto current = snapshotAt(now, {provider("claude", "Claude", {window(50)})});
        const auto summary = QuotaAnalyticsEngine::summarize(current, historyOf({}), own, now);
        if (!testCase.monthlyFee) {
            EXPECT_TRUE(summary.subscriptionSummaries.empty());
            continue;
        }
        ASSERT_EQ(summary.subscriptionSummaries.size(), 1u);
        EXPECT_EQ(summary.subscriptionSummaries[0].monthlyFee, *testCase.monthlyFee);
    }
}

TEST_F(AnalyticsEngineTest, SubscriptionValueFollowsDailyPeaksWithoutCurrencyConversion) {
    const Date now = local(2025, 6, 15, 18);
    ProviderSubscriptionProfile profile = paidProfile(10);
    profile.currencyCode = "EUR";
    profile.exchangeRateToUSD = 1.1;
    profile.accountLevel = " ";
    profile.renewalDay = 12;
    preferences.setProfile(profile, "claude");
    // The display currency and the rates are set only to show that the fee is not converted.
    preferences.displayCurrencyCode = "JPY";
    preferences.exchangeRatesToUSD = {{"USD", 1.0}, {"EUR", 1.1}, {"JPY", 0.0067}};
    const auto timeline = historyOf({sampleAt(local(2025, 6, 11, 9), 50), sampleAt(local(2025, 6, 13, 9), 20)});
    const auto current = snapshotAt(now, {provider("claude", "Claude", {window(90)})});

    const QuotaAnalyticsSummary summary = summarize(current, timeline, now);

    ASSERT_EQ(summary.subscriptionSummaries.size(), 1u);
    const QuotaSubscriptionSummary& subscription = summary.subscriptionSummaries[0];
    EXPECT_EQ(subscription.id, "claude");
    EXPECT_EQ(subscription.displayName, "Claude");
    EXPECT_EQ(subscription.accountLevel, std::optional<std::string>(" ")); // passed on untrimmed
    EXPECT_EQ(subscription.monthlyFee, 10);                               // euros stay euros
    EXPECT_EQ(subscription.renewalDay, 12);
    // Four days back, 50% of 10 = 5; two days back, 20% of 10 = 2. Today is 0 because, with
    // history present, the current 90% is not used.
    EXPECT_EQ(valuePoints(subscription), (std::vector<double>{0, 0, 5, 0, 2, 0, 0}));
    EXPECT_EQ(subscription.realizedValue7dTotal, 7);
    EXPECT_EQ(subscription.realizedValue7d[2].date, local(2025, 6, 11));
}

TEST_F(AnalyticsEngineTest, AnAliasIdentifierGetsTheCurrentWindowEstimate) {
    const Date now = local(2025, 6, 15, 18);
    ProviderSubscriptionProfile profile = paidProfile(240, QuotaBillingCycle::yearly); // 20 a month
    // The profile is keyed by the snapshot's own spelling, not the canonical id.
    preferences.setProfile(profile, "Claude_Code");
    const auto timeline = historyOf({sampleAt(local(2025, 6, 12, 9), 80, std::nullopt, "Claude_Code")});
    // The lower-importance window decides; its usage breaks no tie here.
    const auto current = snapshotAt(
        now, {provider("Claude_Code", "Claude", {window(90, std::nullopt, 2), window(25, std::nullopt, 1)})});

    const QuotaAnalyticsSummary summary = summarize(current, timeline, now);

    // The trend is filed under the canonical "claude-code"; the snapshot's own id misses it.
    ASSERT_EQ(summaryIDs(summary), std::vector<std::string>{"claude-code"});
    ASSERT_EQ(summary.subscriptionSummaries.size(), 1u);
    const QuotaSubscriptionSummary& subscription = summary.subscriptionSummaries[0];
    EXPECT_EQ(subscription.id, "Claude_Code");
    // No account level was set on this profile.
    EXPECT_EQ(subscription.accountLevel, std::nullopt);
    // The subscription misses the trend filed under "claude-code" and takes the current top window
    // instead. Importance 1 wins at 25%, so today is 25% of 20 = 5, and the 80% history sample
    // plays no part.
    EXPECT_EQ(valuePoints(subscription), (std::vector<double>{0, 0, 0, 0, 0, 0, 5}));
    EXPECT_EQ(subscription.realizedValue7d.back().date, local(2025, 6, 15));
}

TEST_F(AnalyticsEngineTest, APaidProviderWithoutWindowsHasNoValuePoints) {
    const Date now = local(2025, 6, 15, 18);
    preferences.setProfile(paidProfile(15), "cursor");
    // A window-less provider gets no trend, but its paid profile still yields a subscription
    // summary with no points.
    const auto summary = summarize(snapshotAt(now, {provider("cursor", "Cursor", {})}), historyOf({}), now);
    EXPECT_TRUE(summary.providerSummaries.empty());
    ASSERT_EQ(summary.subscriptionSummaries.size(), 1u);
    EXPECT_TRUE(summary.subscriptionSummaries[0].realizedValue7d.empty());
    EXPECT_EQ(summary.subscriptionSummaries[0].realizedValue7dTotal, 0);
}

// ---- Groups of one canonical identifier ----------------------------------------------------

TEST_F(AnalyticsEngineTest, ProvidersOfOneCanonicalIdentifierMerge) {
    // The catalog names "claude" as canonical for both aliases, with display name "Claude Code";
    // the model list is empty.
    catalog.installCatalog(providerDocument({{"claude", "Claude Code", {"claude-code", "claude_cli"}}}),
                           R"({"version":1,"models":[]})");
    const Date now = local(2025, 6, 15, 18);
    // Two paid profiles under different spellings of one canonical id.
    preferences.setProfile(paidProfile(10), "claude_cli");
    preferences.setProfile(paidProfile(30), "claude");

    // In the history the first provider of an identifier speaks for the snapshot, even
    // without a window: these samples give claude nothing.
    const auto timeline = historyOf({
        snapshotAt(now - 3 * hour, {provider("claude_cli", "CLI", {}), provider("claude", "Claude", {window(77)})}),
        snapshotAt(now - 2 * hour,
                   {provider("Claude", "Claude", {window(50)}), provider("claude-code", "Code", {window(99)})}),
    });
    // The trend takes the provider with a window and the latest update.
    const auto current = snapshotAt(now, {
        provider("claude_cli", "CLI", {window(75)}, now - 2 * hour),
        provider("claude-code", "Code", {}, now),
        provider("claude", "Claude", {window(20)}, now - 1 * hour),
    });

    const QuotaAnalyticsSummary summary = summarize(current, timeline, now);

    ASSERT_EQ(summary.providerSummaries.size(), 1u);
    const QuotaProviderTrendSummary& trend = summary.providerSummaries[0];
    EXPECT_EQ(trend.id, "claude");
    EXPECT_EQ(trend.displayName, "Claude Code"); // the catalog's name
    // "claude" has a window and the latest update among the entries that do, so its 20% is the
    // latest. "claude-code" is newer but has no window.
    EXPECT_EQ(trend.latestUsedPercent, 20);
    // Only the second history snapshot contributes, led by "Claude" at 50%; its 99% "claude-code"
    // entry is ignored.
    EXPECT_EQ(trend.peakUsedPercent30d, 50);
    // Only one history snapshot contributes, so there is one active day.
    EXPECT_EQ(trend.activeDays30d, 1);

    // Each paid entry keeps its own subscription summary, in the snapshot's order.
    ASSERT_EQ(summary.subscriptionSummaries.size(), 2u);
    // "claude_cli" is not the trend's id, so it takes its own current window: 75% of 10 = 7.5.
    EXPECT_EQ(summary.subscriptionSummaries[0].id, "claude_cli");
    EXPECT_EQ(summary.subscriptionSummaries[0].realizedValue7dTotal, 7.5); // current window, not the trend
    EXPECT_EQ(summary.subscriptionSummaries[1].id, "claude");
    // "claude" matches the trend and takes today's history peak: 50% of 30 = 15.
    EXPECT_EQ(valuePoints(summary.subscriptionSummaries[1]), (std::vector<double>{0, 0, 0, 0, 0, 0, 15}));
}

TEST_F(AnalyticsEngineTest, ATrendNeedsAWindowInTheCurrentSnapshot) {
    const Date now = local(2025, 6, 15, 18);
    const auto timeline = historyOf({sampleAt(now - hour, 50)});
    // The history has a sample, but the current entry has no window, so there is no trend.
    const auto summary = summarize(snapshotAt(now, {provider("claude", "Claude", {})}), timeline, now);
    EXPECT_TRUE(summary.providerSummaries.empty());
    // The history sample still counts as today's activity.
    EXPECT_EQ(summary.dailyActivity.back().count, 1);
}

// ---- Ordering -----------------------------------------------------------------------------

TEST_F(AnalyticsEngineTest, SummariesSortByPlainTextOfTheirNames) {
    const Date now = local(2025, 6, 15, 18);
    const auto timeline = historyOf({sampleAt(now - hour, 10)});
    const auto current = snapshotAt(now, {
        provider("zeta", "Zeta", {window(1)}),
        provider("umlaut", "A\u0308rger", {window(1)}), // composes to "Ärger", after every ASCII name
        provider("alpha", "alpha", {window(1)}),
        provider("beta", "Beta", {window(1)}),
        provider("same-2", "Same", {window(1)}),
        provider("same-1", "Same", {window(1)}),
        provider("eclair", "\u00C9clair", {window(1)}),
    });
    // Names compare in plain code-point order. Uppercase comes before lowercase, non-ASCII after
    // every ASCII name, and the composed "Ärger" before "Éclair"; equal names keep the snapshot's
    // order.
    const std::vector<std::string> expected{"beta", "same-2", "same-1", "zeta", "alpha", "umlaut", "eclair"};
    EXPECT_EQ(summaryIDs(summarize(current, timeline, now)), expected);
    // The snapshot-only path sorts the same way.
    EXPECT_EQ(summaryIDs(summarize(current, historyOf({}), now)), expected);
}

}  // namespace quota_analytics_engine_tests
