/*
 * Tests the usage monitor's record types directly, with no engine involved. It covers the ratio
 * helpers on timeline points, series points and rollups, the series point identifier, and the rule
 * that constructors sort timelines while JSON decoding keeps their stored order. It also checks
 * how summary cost metrics are combined, when a summary has content, and which JSON forms are
 * accepted or rejected. The range views are tested last, with a New York calendar whose 8 March
 * daylight-saving change falls inside the test data. Every helper-built point counts one prompt
 * and one session, so prompt totals equal point counts.
 */
#include <gtest/gtest.h>

#include "support/ZonedDates.h"

#include "platform/Calendar.h"
#include "platform/JSON.h"
#include "platform/Locale.h"
#include "platform/TimeZone.h"
#include "usage/QuotaUsageMonitorSummary.h"

namespace usage_monitor_records_tests {

using namespace brinkvault;
using platform::Calendar;
using platform::Date;
using platform::DateComponents;
using testsupport::calendarIn;
using testsupport::localDate;

// Seconds in a day, used to shift dates in whole days.
constexpr double day = 86400;

// Lets tests shift a date by seconds, as in latest + 20 * day.
Date operator+(Date date, double seconds) { return date.addingTimeInterval(seconds); }

// The standard token count is derived as tokens minus cacheTokens and is not clamped. For example,
// point(d, 10, 0, {}, 30) stores -20 standard tokens.
QuotaUsageTimelinePoint point(Date date, std::int64_t tokens = 0, double cost = 0,
                              QuotaUsageCostMetrics metrics = QuotaUsageCostMetrics::zero, std::int64_t cacheTokens = 0) {
    return {date, 1, 1, tokens, tokens - cacheTokens, cacheTokens, cost, metrics};
}

// The name fills both the identifying field and the display name, and every figure is zero, so
// only the name and the date tell points apart.
QuotaUsageProviderSeriesPoint seriesPoint(std::string name, Date date) {
    return {name, name, date, 0, 0, 0, 0, 0, 0, QuotaUsageCostMetrics::zero};
}

// Every counter is zero, so only the reference date, the overall timeline and the provider series
// affect the behaviour under test.
QuotaUsageMonitorSummary summaryOf(Date reference, std::vector<QuotaUsageTimelinePoint> timeline,
                                   std::vector<QuotaUsageProviderSeriesPoint> series = {}) {
    return QuotaUsageMonitorSummary(std::nullopt, reference, 0, 0, 0, 0, 0, 0, std::move(timeline), std::move(series),
                                    {});
}

// Builds an active claude rollup in which only the timeline and totalTokens vary. The rollup cache
// share is measured against that totalTokens.
QuotaProviderUsageRollup rollupWithTimeline(std::vector<QuotaUsageTimelinePoint> timeline, std::int64_t totalTokens = 0) {
    return QuotaProviderUsageRollup("claude", "Claude", std::nullopt, std::nullopt, 0, std::nullopt, std::nullopt,
                                    std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt, QuotaUsageProviderStatus::active, 0, 0, totalTokens, 0,
                                    QuotaUsageCostMetrics::zero, {}, {}, std::move(timeline), {});
}

std::vector<Date> datesOf(const std::vector<QuotaUsageTimelinePoint>& points) {
    std::vector<Date> dates;
    for (const auto& entry : points) dates.push_back(entry.date);
    return dates;
}

// Only DecodingError is turned into nullopt, so EXPECT_FALSE can assert a rejection. Any other
// exception still propagates and fails the test.
template <typename T>
std::optional<T> decoded(const std::string& json) {
    try {
        return platform::JSONDecoder().decode<T>(json);
    } catch (const platform::DecodingError&) {
        return std::nullopt;
    }
}

class UsageMonitorRecordsTest : public ::testing::Test {
protected:
    // Locale and calendar are both New York, which puts the 8 March daylight-saving change inside
    // the March test data.
    platform::ScopedLocaleOverride locale_{"en_US", "America/New_York", {"en"}};
    Calendar calendar_ = calendarIn("America/New_York");
};

// Zero or negative tokens give a share and a per-million cost of 0, even with a cost of 2.5. A
// share is not clamped: 6 cache tokens over 4 tokens gives 1.5. The per-million cost of 3 over
// 2,000,000 tokens is 3 / 2 = 1.5.
TEST_F(UsageMonitorRecordsTest, PointRatios) {
    struct Case {
        std::int64_t tokens;
        std::int64_t cacheTokens;
        double cost;
        double cacheShare;
        double perMillion;
    };
    for (const Case& entry : std::vector<Case>{{0, 0, 2.5, 0, 0}, {-3, 0, 2.5, 0, 0}, {4, 6, 0, 1.5, 0},
                                                {2'000'000, 0, 3, 0, 1.5}}) {
        QuotaUsageTimelinePoint timelinePoint;
        timelinePoint.tokens = entry.tokens;
        timelinePoint.cacheTokens = entry.cacheTokens;
        timelinePoint.costUSD = entry.cost;
        EXPECT_EQ(timelinePoint.cacheShare(), entry.cacheShare) << entry.tokens;
        EXPECT_EQ(timelinePoint.effectiveCostPerMillionTokensUSD(), entry.perMillion) << entry.tokens;
        QuotaUsageProviderSeriesPoint series;
        series.tokens = entry.tokens;
        series.cacheTokens = entry.cacheTokens;
        series.costUSD = entry.cost;
        EXPECT_EQ(series.cacheShare(), entry.cacheShare);
    }
    // The rollup share divides the summed cache tokens by the rollup's totalTokens, not by the
    // timeline's tokens: (30 + 50) / 100 = 0.8. With no timeline there are no cache tokens, so the
    // share is 0.
    auto rollup = rollupWithTimeline({point(Date(0), 10, 0, {}, 30), point(Date(day), 10, 0, {}, 50)}, 100);
    EXPECT_DOUBLE_EQ(rollup.cacheShare(), 0.8);
    EXPECT_EQ(rollupWithTimeline({}, 100).cacheShare(), 0);
}

// The id is the provider name, a dash, and the seconds since 1970. A whole value keeps ".0" and a
// fraction keeps its digits.
TEST_F(UsageMonitorRecordsTest, SeriesPointIdentifier) {
    auto whole = seriesPoint("claude", Date::fromTimeIntervalSince1970(1'700'000'000));
    EXPECT_EQ(whole.id(), "claude-1700000000.0");
    auto fraction = seriesPoint("claude", Date::fromTimeIntervalSince1970(1'700'000'000.25));
    EXPECT_EQ(fraction.id(), "claude-1700000000.25");
}

// The constructor sorts the activity timeline by date. Assigning the member afterwards skips that
// sort, and an encode–decode round trip keeps the stored order and compares equal.
TEST_F(UsageMonitorRecordsTest, ConstructionOrdersTimelinesButDecodingKeepsThem) {
    const Date may1 = localDate(calendar_, 2026, 5, 1), may2 = localDate(calendar_, 2026, 5, 2), may3 = localDate(calendar_, 2026, 5, 3);
    const auto rollup = rollupWithTimeline({point(may3), point(may1), point(may2)});
    EXPECT_EQ(datesOf(rollup.activityTimeline), (std::vector<Date>{may1, may2, may3}));

    auto unsorted = rollup;
    unsorted.activityTimeline = {point(may3), point(may1), point(may2)};
    const auto roundTrip = decoded<QuotaProviderUsageRollup>(platform::JSONEncoder().encodeToString(unsorted));
    ASSERT_TRUE(roundTrip);
    EXPECT_EQ(datesOf(roundTrip->activityTimeline), (std::vector<Date>{may3, may1, may2}));
    EXPECT_EQ(*roundTrip, unsorted);

    // Provider series are ordered by date, then by display name among equal dates: Codex (1 May),
    // then Claude and Gemini (2 May).
    const auto summary = summaryOf(may3, {point(may2), point(may1)},
                                   {seriesPoint("Gemini", may2), seriesPoint("Codex", may1), seriesPoint("Claude", may2)});
    std::vector<std::string> names;
    for (const auto& entry : summary.providerSeries) names.push_back(entry.providerDisplayName);
    EXPECT_EQ(names, (std::vector<std::string>{"Codex", "Claude", "Gemini"}));
    EXPECT_EQ(datesOf(summary.overallTimeline), (std::vector<Date>{may1, may2}));
}

TEST_F(UsageMonitorRecordsTest, SummaryCostMetrics) {
    using Source = QuotaUsageCostSource;
    const auto metrics = [](double baseline, double savings, Source source) {
        return QuotaUsageCostMetrics{baseline, savings, source};
    };
    struct Case {
        const char* name;
        std::vector<QuotaUsageTimelinePoint> timeline;
        QuotaUsageCostMetrics expected;
    };
    // A point takes part when it has tokens, cost or a baseline. Exact and estimated sources
    // together become mixed. The idle point's savings of 4 and its exact source are ignored.
    const std::vector<Case> cases{
        {"empty", {}, metrics(0, 0, Source::unavailable)},
        {"exact twice", {point(Date(0), 5, 1, metrics(2, 1, Source::exact)), point(Date(1), 5, 1, metrics(3, 2, Source::exact))},
         metrics(5, 3, Source::exact)},
        {"exact and estimated", {point(Date(0), 5, 0, metrics(1, 0, Source::exact)), point(Date(1), 0, 1, metrics(0, 0, Source::estimated))},
         metrics(1, 0, Source::mixed)},
        {"idle point skipped", {point(Date(0), 5, 0, metrics(1, 0, Source::estimated)), point(Date(1), 0, 0, metrics(0, 4, Source::exact))},
         metrics(1, 0, Source::estimated)},
        {"baseline alone takes part", {point(Date(0), 0, 0, metrics(2, 0, Source::unavailable))},
         metrics(2, 0, Source::unavailable)},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(summaryOf(Date(0), entry.timeline).costMetrics(), entry.expected) << entry.name;
    }
}

// empty() returns the same object on every call. Content depends on tokens only: a point with one
// prompt and one session but zero tokens gives no content.
TEST_F(UsageMonitorRecordsTest, SummaryContent) {
    EXPECT_FALSE(QuotaUsageMonitorSummary::empty().hasContent());
    EXPECT_EQ(&QuotaUsageMonitorSummary::empty(), &QuotaUsageMonitorSummary::empty());
    EXPECT_TRUE(summaryOf(Date(0), {point(Date(0), 1)}).hasContent());
    EXPECT_FALSE(summaryOf(Date(0), {point(Date(0), 0)}).hasContent());
}

// Absent optionals such as monthlyFee are left out of the encoding, with no nulls written.
TEST_F(UsageMonitorRecordsTest, JSONForms) {
    const auto rollup = rollupWithTimeline({});
    const std::string encoded = platform::JSONEncoder().encodeToString(rollup);
    EXPECT_EQ(encoded.find("monthlyFee"), std::string::npos);
    EXPECT_EQ(encoded.find("null"), std::string::npos);

    // The minimal rollup JSON has no status and is left open so each case can append its own
    // ending.
    const std::string minimal =
        R"({"id":"claude","displayName":"Claude","totalRequests":0,"totalPrompts":0,"totalSessions":0,)"
        R"("totalTokens":0,"totalCostUSD":0,"costMetrics":{"baselineCostWithoutCacheUSD":0,"estimatedSavingsUSD":0,)"
        R"("costSource":"unavailable"},"topModels":[],"topProjects":[],"activityTimeline":[],"windows":[])";
    // status is required and must match a known case-sensitive value. windowLabel may be absent or
    // null, but a number is rejected.
    const auto withoutLabel = decoded<QuotaProviderUsageRollup>(minimal + R"(,"status":"stale"})");
    ASSERT_TRUE(withoutLabel);
    EXPECT_EQ(withoutLabel->windowLabel, std::nullopt);
    EXPECT_EQ(withoutLabel->status, QuotaUsageProviderStatus::stale);
    const auto nullLabel = decoded<QuotaProviderUsageRollup>(minimal + R"(,"status":"quotaOnly","windowLabel":null})");
    ASSERT_TRUE(nullLabel);
    EXPECT_EQ(nullLabel->windowLabel, std::nullopt);
    EXPECT_FALSE(decoded<QuotaProviderUsageRollup>(minimal + "}"));
    EXPECT_FALSE(decoded<QuotaProviderUsageRollup>(minimal + R"(,"status":"paused"})"));
    EXPECT_FALSE(decoded<QuotaProviderUsageRollup>(minimal + R"(,"status":"Active"})"));
    EXPECT_FALSE(decoded<QuotaProviderUsageRollup>(minimal + R"(,"status":"active","windowLabel":3})"));

    // A timeline point needs costMetrics to decode. Unknown keys such as "extra" are ignored, and
    // a fractional prompt count is rejected.
    const std::string figures = R"("date":0,"prompts":1,"sessions":1,"tokens":2,"standardTokens":2,"cacheTokens":0,"costUSD":0.5)";
    EXPECT_FALSE(decoded<QuotaUsageTimelinePoint>("{" + figures + "}"));
    const auto withExtra = decoded<QuotaUsageTimelinePoint>(
        "{" + figures + R"(,"extra":true,"costMetrics":{"baselineCostWithoutCacheUSD":1,"estimatedSavingsUSD":0.5,"costSource":"exact"}})");
    ASSERT_TRUE(withExtra);
    EXPECT_EQ(withExtra->costSource(), QuotaUsageCostSource::exact);
    EXPECT_FALSE(decoded<QuotaUsageTimelinePoint>("{" + figures +
                                                  R"(,"prompts":1.5,"costMetrics":{"baselineCostWithoutCacheUSD":1,"estimatedSavingsUSD":0.5,"costSource":"exact"}})"));
}

// ---- Range views ---------------------------------------------------------------------------

class UsageRangeViewTest : public UsageMonitorRecordsTest {
protected:
    // Ten points, one at 06:00 on each of 1 to 10 March.
    std::vector<QuotaUsageTimelinePoint> marchDays() const {
        std::vector<QuotaUsageTimelinePoint> days;
        for (int dayOfMonth = 1; dayOfMonth <= 10; ++dayOfMonth) days.push_back(point(localDate(calendar_, 2026, 3, dayOfMonth, 6)));
        return days;
    }
    std::size_t count(const std::vector<QuotaUsageTimelinePoint>& timeline, QuotaSessionTrendRange range, Date reference) const {
        return filteredTimeline(timeline, range, calendar_, reference).size();
    }
};

// Windows cover whole calendar days that end on the reference day. Points after the reference are
// dropped, even for the all range. From 10 March the week covers 4–10 March (7 points); from 5
// March every range keeps 1–5 March; from 20 February nothing is left.
TEST_F(UsageRangeViewTest, WindowsEndOnTheReferenceDay) {
    const auto days = marchDays();
    struct Case {
        Date reference;
        std::size_t week, month, year, all;
    };
    // The 8 March change to daylight-saving time lies inside every window.
    for (const Case& entry : std::vector<Case>{{localDate(calendar_, 2026, 3, 10, 15), 7, 10, 10, 10},
                                               {localDate(calendar_, 2026, 3, 5, 9), 5, 5, 5, 5},
                                               {localDate(calendar_, 2026, 2, 20), 0, 0, 0, 0}}) {
        EXPECT_EQ(count(days, QuotaSessionTrendRange::week, entry.reference), entry.week);
        EXPECT_EQ(count(days, QuotaSessionTrendRange::month, entry.reference), entry.month);
        EXPECT_EQ(count(days, QuotaSessionTrendRange::year, entry.reference), entry.year);
        EXPECT_EQ(count(days, QuotaSessionTrendRange::all, entry.reference), entry.all);
    }
    const auto week = filteredTimeline(days, QuotaSessionTrendRange::week, calendar_, localDate(calendar_, 2026, 3, 10, 15));
    EXPECT_EQ(week.front().date, localDate(calendar_, 2026, 3, 4, 6));
}

// 3 March at 23:59 falls outside the week and 4 March at 00:00 falls inside it. 10 March at 20:00
// is kept even though the reference is 12:00. The two equal 09:00 points keep their input order
// (2, then 4) after sorting by date.
TEST_F(UsageRangeViewTest, DayEdgesSameDayPointsAndOrder) {
    const Date reference = localDate(calendar_, 2026, 3, 10, 12);
    const std::vector<QuotaUsageTimelinePoint> timeline{
        point(localDate(calendar_, 2026, 3, 10, 9), 2), point(localDate(calendar_, 2026, 3, 3, 23, 59), 1),
        point(localDate(calendar_, 2026, 3, 4), 3),     point(localDate(calendar_, 2026, 3, 10, 9), 4),
        point(localDate(calendar_, 2026, 3, 10, 20), 5)};
    const auto week = filteredTimeline(timeline, QuotaSessionTrendRange::week, calendar_, reference);
    std::vector<std::int64_t> tokens;
    for (const auto& entry : week) tokens.push_back(entry.tokens);
    EXPECT_EQ(tokens, (std::vector<std::int64_t>{3, 2, 4, 5}));
}

// Without a reference, the window ends on the day of the latest point, 10 March. A reference 20
// days later leaves the week empty. Each point adds one prompt, so the all range totals 10.
TEST_F(UsageRangeViewTest, RollupAndSummaryViews) {
    const Date latest = localDate(calendar_, 2026, 3, 10, 6);
    const auto rollup = rollupWithTimeline(marchDays());
    // Without a reference date the window ends on the latest point's day.
    EXPECT_EQ(rollup.timeline(QuotaSessionTrendRange::week, calendar_, std::nullopt).size(), 7u);
    EXPECT_EQ(rollup.recentTimeline().size(), 7u);
    EXPECT_TRUE(rollup.timeline(QuotaSessionTrendRange::week, calendar_, latest + 20 * day).empty());
    EXPECT_EQ(rollup.totals(QuotaSessionTrendRange::all, calendar_, std::nullopt).prompts, 10);

    // With no overall timeline points, no series points are returned, even for the all range.
    const auto noOverall = summaryOf(latest, {}, {seriesPoint("Claude", latest)});
    EXPECT_TRUE(noOverall.providerSeriesFor(QuotaSessionTrendRange::all, calendar_).empty());

    // With the reference at 06:00 on 10 March, the week keeps the 9 and 10 March points and
    // Claude's 9 March series point, and drops 1 and 2 March. The exact cost equality relies on
    // summing in date order: 0.3 (1 March), then 0.1, then 0.2.
    const Date march9 = localDate(calendar_, 2026, 3, 9, 10);
    const auto summary = summaryOf(latest, {point(localDate(calendar_, 2026, 3, 9), 1, 0.1), point(latest, 1, 0.2),
                                            point(localDate(calendar_, 2026, 3, 1), 1, 0.3)},
                                   {seriesPoint("Claude", march9), seriesPoint("Codex", localDate(calendar_, 2026, 3, 2))});
    const auto series = summary.providerSeriesFor(QuotaSessionTrendRange::week, calendar_);
    ASSERT_EQ(series.size(), 1u);
    EXPECT_EQ(series[0].date, march9);
    EXPECT_EQ(summary.totals(QuotaSessionTrendRange::all, calendar_).costUSD, (0.3 + 0.1) + 0.2);
    const QuotaUsageRangeTotals week = summary.totals(QuotaSessionTrendRange::week, calendar_);
    EXPECT_EQ(week.tokens, 2);
    EXPECT_EQ(week.costUSD, 0.1 + 0.2);
}

}  // namespace usage_monitor_records_tests
