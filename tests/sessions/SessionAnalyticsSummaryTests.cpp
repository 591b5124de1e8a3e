/*
 * Checks the views a QuotaSessionAnalyticsSummary derives from its daily activity and reference
 * date. dailySeries fills every calendar day of a trend range ending on the reference day with
 * zero entries. For all it extends back to the earliest stored day, any later stored day extends
 * it forward, and dates the date coder cannot write are skipped. metricPoints and totalValue read
 * one metric from that series. Other tests cover the shared empty summary, content and active-day
 * checks, date sorting on construction, enum text parsing and the JSON form of a project
 * breakdown.
 */
#include <gtest/gtest.h>

#include <limits>

#include "support/ZonedDates.h"

#include "SessionTestSupport.h"
#include "platform/Calendar.h"
#include "platform/Locale.h"
#include "platform/TimeZone.h"
#include "sessions/QuotaSessionAnalyticsSummary.h"

namespace session_analytics_summary_tests {

using namespace brinkvault;
using brinkvault::testsupport::decoded;
using brinkvault::testsupport::encoded;
using platform::Calendar;
using platform::Date;
using platform::DateComponents;
using testsupport::calendarIn;
using testsupport::localDate;

// A day entry with 1 in the field after sessions, tokens only as input tokens, and a cost of 0.5.
QuotaSessionDailyAggregate activity(Date date, std::int64_t sessions, std::int64_t messages = 1,
                                    std::int64_t tokens = 10) {
    return {date, sessions, 1, messages, {tokens, 0, 0, 0, 0}, 0.5};
}

// All totals are zero and every list but the days is empty, so only the reference date and the
// daily activity drive the views.
QuotaSessionAnalyticsSummary summaryWith(Date reference, std::vector<QuotaSessionDailyAggregate> days) {
    return QuotaSessionAnalyticsSummary(std::nullopt, reference, 0, 0, 0, 0, 0, 0, std::move(days), {}, {}, {}, {},
                                        {});
}

class SessionAnalyticsSummaryTest : public ::testing::Test {
protected:
    platform::ScopedLocaleOverride locale_{"en_US", "America/New_York", {"en"}};
    Calendar calendar_ = calendarIn("America/New_York");
    Date reference_ = localDate(calendar_, 2026, 3, 14, 15);
    Date referenceDay_ = localDate(calendar_, 2026, 3, 14);
};

TEST_F(SessionAnalyticsSummaryTest, EmptySummaryHasNothingToShow) {
    const auto& empty = QuotaSessionAnalyticsSummary::empty();
    EXPECT_FALSE(empty.hasContent());
    EXPECT_EQ(empty.activeDays30d(), 0);
    // empty() returns the same instance on each call.
    EXPECT_EQ(&empty, &QuotaSessionAnalyticsSummary::empty());
    for (const auto range : allQuotaSessionTrendRanges) {
        EXPECT_TRUE(empty.dailySeries(range, calendar_).empty());
        EXPECT_TRUE(empty.metricPoints(range, QuotaSessionTrendValueMetric::sessions, calendar_).empty());
        EXPECT_EQ(empty.totalValue(range, QuotaSessionTrendValueMetric::costUSD, calendar_), 0.0);
    }
}

TEST_F(SessionAnalyticsSummaryTest, SeriesAreZeroFilledAroundTheReferenceDay) {
    // 4 March is ten days before the 14 March reference, outside the week.
    const Date tenDaysBefore = localDate(calendar_, 2026, 3, 4, 9);
    const auto summary = summaryWith(reference_, {activity(tenDaysBefore, 2)});

    // The week ends on the reference day and starts 6 days earlier, on 8 March; no stored day
    // falls in it, so every entry is zero.
    const auto week = summary.dailySeries(QuotaSessionTrendRange::week, calendar_);
    ASSERT_EQ(week.size(), 7u);
    EXPECT_EQ(week.front().date, localDate(calendar_, 2026, 3, 8));
    EXPECT_EQ(week.back().date, referenceDay_);
    for (const auto& day : week) EXPECT_EQ(day, QuotaSessionDailyAggregate::zero(day.date));

    const auto month = summary.dailySeries(QuotaSessionTrendRange::month, calendar_);
    // 30 days ending on 14 March start on 13 February, so 4 March lands at index 19.
    ASSERT_EQ(month.size(), 30u);
    // Stored unchanged, its own time of day included.
    EXPECT_EQ(month[19], activity(tenDaysBefore, 2));

    const auto all = summary.dailySeries(QuotaSessionTrendRange::all, calendar_);
    // all starts at the earliest stored day, 4 March, giving 11 days through 14 March.
    ASSERT_EQ(all.size(), 11u);
    EXPECT_EQ(all.back().date, referenceDay_);
    EXPECT_EQ(summary.dailySeries(QuotaSessionTrendRange::year, calendar_).size(), 365u);
}

TEST_F(SessionAnalyticsSummaryTest, ActivityAfterTheReferenceDayExtendsTheSeries) {
    const auto summary = summaryWith(reference_, {activity(localDate(calendar_, 2026, 3, 16, 8), 1)});
    const auto week = summary.dailySeries(QuotaSessionTrendRange::week, calendar_);
    // 8 to 14 March plus 15 and 16 March gives 9 days, the last one holding the entry.
    ASSERT_EQ(week.size(), 9u);
    EXPECT_EQ(week.front().date, localDate(calendar_, 2026, 3, 8));
    EXPECT_EQ(week.back().sessionCount, 1);
}

TEST_F(SessionAnalyticsSummaryTest, SeriesCrossingASkippedMidnightKeepsEveryDay) {
    // Brazil's clocks went from 00:00 to 01:00 on 4 November 2018.
    const Calendar saoPaulo = calendarIn("America/Sao_Paulo");
    const auto summary = summaryWith(localDate(saoPaulo, 2018, 11, 10, 12),
                                     {activity(localDate(saoPaulo, 2018, 11, 1, 10), 1),
                                      activity(localDate(saoPaulo, 2018, 11, 7, 10), 3)});
    const auto all = summary.dailySeries(QuotaSessionTrendRange::all, saoPaulo);
    // 1 to 10 November is 10 days; the 4 November entry starts at its day's first existing instant
    // rather than at midnight, and later days keep their usual dates.
    ASSERT_EQ(all.size(), 10u);
    EXPECT_EQ(all[3].date, saoPaulo.startOfDay(localDate(saoPaulo, 2018, 11, 4, 12)));
    EXPECT_EQ(all[4].date, localDate(saoPaulo, 2018, 11, 5));
    EXPECT_EQ(all[6].sessionCount, 3);
    EXPECT_EQ(all.back().date, localDate(saoPaulo, 2018, 11, 10));
}

// The `all` series runs from the earliest entry's day, however far back: 4,000 days back
// gives 4,001 days, and the entry counts in the total.
TEST_F(SessionAnalyticsSummaryTest, TheAllSeriesRunsFromTheEarliestEntryHoweverFarBack) {
    const Date longAgo = calendar_.adding(platform::CalendarComponent::day, -4000, reference_).value();
    const auto summary = summaryWith(reference_, {activity(longAgo, 1)});
    const auto all = summary.dailySeries(QuotaSessionTrendRange::all, calendar_);
    ASSERT_EQ(all.size(), 4001u);
    EXPECT_EQ(all.front(), activity(longAgo, 1));
    EXPECT_EQ(all.back().date, referenceDay_);
    EXPECT_EQ(summary.totalValue(QuotaSessionTrendRange::all, QuotaSessionTrendValueMetric::sessions, calendar_), 1.0);
    EXPECT_EQ(summary.metricPoints(QuotaSessionTrendRange::all, QuotaSessionTrendValueMetric::sessions, calendar_).size(),
              4001u);
    // The same entry as far ahead extends the series to its day.
    const Date farAhead = calendar_.adding(platform::CalendarComponent::day, 4000, reference_).value();
    const auto ahead = summaryWith(reference_, {activity(farAhead, 2)});
    // The week runs from 8 March through the entry's day: 6 + 4,000 + 1 = 4,007 entries.
    EXPECT_EQ(ahead.dailySeries(QuotaSessionTrendRange::week, calendar_).size(), 4007u);
    EXPECT_EQ(ahead.totalValue(QuotaSessionTrendRange::all, QuotaSessionTrendValueMetric::sessions, calendar_), 2.0);
}

// Only dates the date coder cannot write (outside the years 0000 to 9999) are refused.
TEST_F(SessionAnalyticsSummaryTest, DatesOutsideTheCodableYearsAreRefused) {
    const Date beforeYearZero = Date::fromTimeIntervalSince1970(-62167219201.0);
    const Date afterYear9999 = Date::fromTimeIntervalSince1970(253402300800.0);
    const Date notANumber = Date::fromTimeIntervalSince1970(std::numeric_limits<double>::quiet_NaN());
    const Date infinity = Date::fromTimeIntervalSince1970(std::numeric_limits<double>::infinity());
    const auto summary = summaryWith(reference_, {activity(beforeYearZero, 1), activity(afterYear9999, 1),
                                                  activity(notANumber, 1), activity(infinity, 1),
                                                  activity(reference_, 3)});
    const auto all = summary.dailySeries(QuotaSessionTrendRange::all, calendar_);
    // The four refused entries are left out of both the series and the total, leaving only the
    // reference day's 3 sessions.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].sessionCount, 3);
    EXPECT_EQ(summary.totalValue(QuotaSessionTrendRange::all, QuotaSessionTrendValueMetric::sessions, calendar_), 3.0);
    // A reference date outside them gives no series at all.
    EXPECT_TRUE(summaryWith(afterYear9999, {activity(reference_, 1)}).dailySeries(QuotaSessionTrendRange::all, calendar_).empty());
    // A summary whose only entry is NaN gives no series, even for the week range.
    EXPECT_TRUE(summaryWith(reference_, {activity(notANumber, 1)}).dailySeries(QuotaSessionTrendRange::week, calendar_).empty());
}

TEST_F(SessionAnalyticsSummaryTest, MetricPointsTotalsAndLabels) {
    // The token fields read as input, output, cache read, cache write and cost: total 200,
    // standard (input plus output) 150, cache 50.
    QuotaSessionDailyAggregate busy{localDate(calendar_, 2026, 3, 13, 9), 2, 4, 6, {100, 50, 30, 20, 0}, 1.25};
    const auto summary = summaryWith(reference_, {busy});
    const std::vector<std::pair<QuotaSessionTrendValueMetric, double>> cases{
        {QuotaSessionTrendValueMetric::sessions, 2},     {QuotaSessionTrendValueMetric::totalTokens, 200},
        {QuotaSessionTrendValueMetric::standardTokens, 150}, {QuotaSessionTrendValueMetric::cacheTokens, 50},
        {QuotaSessionTrendValueMetric::costUSD, 1.25}};
    for (const auto& [metric, expected] : cases) {
        const auto points = summary.metricPoints(QuotaSessionTrendRange::week, metric, calendar_);
        ASSERT_EQ(points.size(), 7u);
        // 13 March is index 5 of the week from 8 March; index 6, the reference day, is zero.
        EXPECT_EQ(points[5].value, expected) << toString(metric);
        EXPECT_EQ(points[6].value, 0);
        EXPECT_EQ(summary.totalValue(QuotaSessionTrendRange::week, metric, calendar_), expected);
    }
    const auto points = summary.metricPoints(QuotaSessionTrendRange::week, QuotaSessionTrendValueMetric::sessions, calendar_);
    // Labels are month/day in the en_US locale set by the fixture.
    EXPECT_EQ(points.back().label, "3/14");
    EXPECT_EQ(points.back().date, referenceDay_);
}

TEST_F(SessionAnalyticsSummaryTest, ContentAndActiveDays) {
    // A day with a message but no session still counts as content, not as an active day.
    const auto quiet = summaryWith(reference_, {activity(reference_, 0, 1)});
    EXPECT_TRUE(quiet.hasContent());
    EXPECT_EQ(quiet.activeDays30d(), 0);

    // Active days need at least one session: 1 and 14 March count, but the 10 March day with
    // messages and no sessions does not.
    const auto active = summaryWith(reference_, {activity(localDate(calendar_, 2026, 3, 1), 1, 0),
                                                 activity(localDate(calendar_, 2026, 3, 10), 0, 5, 500),
                                                 activity(reference_, 3, 0)});
    EXPECT_EQ(active.activeDays30d(), 2);
    // These take no range or calendar and still produce a week and a month of days.
    EXPECT_EQ(active.dailySessions7d().size(), 7u);
    EXPECT_EQ(active.dailyTokens30d().size(), 30u);
    EXPECT_FALSE(summaryWith(reference_, {activity(reference_, 0, 0, 0)}).hasContent());
}

TEST_F(SessionAnalyticsSummaryTest, ConstructionSortsDaysStably) {
    const Date first = localDate(calendar_, 2026, 3, 1);
    const Date second = localDate(calendar_, 2026, 3, 2);
    // Days are sorted by date, keeping input order on ties, so the 2 March entries stay in the
    // order 1 then 2.
    const auto summary = summaryWith(reference_, {activity(second, 1), activity(first, 7), activity(second, 2)});
    ASSERT_EQ(summary.dailyActivity.size(), 3u);
    EXPECT_EQ(summary.dailyActivity[0].sessionCount, 7);
    EXPECT_EQ(summary.dailyActivity[1].sessionCount, 1);
    EXPECT_EQ(summary.dailyActivity[2].sessionCount, 2);
}

TEST(SessionTrendEnumerationTest, TextsAreExactCaseNames) {
    // Parsing accepts only exact case names; capitalised, longer or empty text fails.
    const std::vector<std::pair<std::string, std::optional<QuotaSessionTrendRange>>> ranges{
        {"week", QuotaSessionTrendRange::week}, {"Week", std::nullopt}, {"weekly", std::nullopt},
        {"all", QuotaSessionTrendRange::all}, {"", std::nullopt}};
    for (const auto& [text, expected] : ranges) {
        QuotaSessionTrendRange range{};
        const bool found = fromString(text, range);
        EXPECT_EQ(found, expected.has_value()) << text;
        if (expected) {
            EXPECT_EQ(range, *expected);
        }
    }
    QuotaSessionTrendValueMetric metric{};
    EXPECT_TRUE(fromString("costUSD", metric));
    EXPECT_EQ(metric, QuotaSessionTrendValueMetric::costUSD);
    EXPECT_FALSE(fromString("cost", metric));
    EXPECT_EQ(dayCount(QuotaSessionTrendRange::year), 365);
    // all has no fixed day count.
    EXPECT_EQ(dayCount(QuotaSessionTrendRange::all), std::nullopt);
}

TEST(SessionProjectBreakdownTest, JSONForm) {
    const QuotaSessionProjectBreakdown breakdown{"app", "app", std::nullopt, 2, {1, 2, 3, 4, 0.5}};
    // A null detail is omitted from the encoding.
    EXPECT_EQ(encoded(breakdown),
              R"({"id":"app","title":"app","sessionCount":2,"tokenUsage":{"inputTokens":1,"outputTokens":2,)"
              R"("cacheReadTokens":3,"cacheWriteTokens":4,"exactCostUSD":0.5}})");
    const std::string usage = R"("tokenUsage":{"inputTokens":1,"outputTokens":2,"cacheReadTokens":3,"cacheWriteTokens":4,"exactCostUSD":0.5})";
    // Decoding accepts an explicit null detail and ignores unknown keys.
    const auto withNull = decoded<QuotaSessionProjectBreakdown>(
        R"({"id":"app","title":"app","detail":null,"sessionCount":2,"extra":1,)" + usage + "}");
    ASSERT_TRUE(withNull);
    EXPECT_EQ(*withNull, breakdown);
    const auto withDetail = decoded<QuotaSessionProjectBreakdown>(
        R"({"id":"app","title":"app","detail":"2 roots","sessionCount":2,)" + usage + "}");
    ASSERT_TRUE(withDetail);
    EXPECT_EQ(withDetail->detail, "2 roots");
    // A missing sessionCount, or a title of the wrong type, fails the decode.
    EXPECT_FALSE(decoded<QuotaSessionProjectBreakdown>(R"({"id":"app","title":"app",)" + usage + "}"));
    EXPECT_FALSE(decoded<QuotaSessionProjectBreakdown>(R"({"id":"app","title":1,"sessionCount":2,)" + usage + "}"));
}

}  // namespace session_analytics_summary_tests
