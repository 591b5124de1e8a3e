/*
 * Checks the analytics summary value type. The empty summary holds no summaries, no activity and
 * no time slot. hasContent turns true only for provider summaries or daily activity, even when
 * every day is zero. Each point type is identified by its date, or by its hour for hourly points.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "usage/QuotaAnalyticsSummary.h"

namespace quota_analytics_summary_tests {

using namespace brinkvault;
using platform::Date;

TEST(QuotaAnalyticsSummaryTests, EmptyHasNothing) {
    const QuotaAnalyticsSummary empty = QuotaAnalyticsSummary::empty();
    EXPECT_TRUE(empty.providerSummaries.empty());
    EXPECT_TRUE(empty.subscriptionSummaries.empty());
    EXPECT_TRUE(empty.dailyActivity.empty());
    EXPECT_TRUE(empty.hourlyActivity.empty());
    EXPECT_FALSE(empty.topActiveTimeSlot.has_value());
    EXPECT_FALSE(empty.hasContent());
}

TEST(QuotaAnalyticsSummaryTests, ContentIsProviderSummariesOrDailyActivity) {
    std::vector<QuotaDailyActivityPoint> zeroDays;
    // Twenty-eight days one day (86400 seconds) apart from Date(0), each with zero activity; the
    // "28 empty days" case shows that zero-valued days still count as content.
    for (int day = 0; day < 28; ++day) zeroDays.push_back({Date(day * 86400.0), 0});

    struct Case {
        const char* name;
        QuotaAnalyticsSummary summary;
        bool hasContent;
    };
    // Summaries are built by position in field order: provider summaries, subscription summaries,
    // daily activity, hourly activity, top time slot.
    const std::vector<Case> cases{
        {"only subscriptions", {{}, {QuotaSubscriptionSummary{"p", "P", {}, 10, {}, {}, 0}}, {}, {}, {}}, false},
        {"only hourly activity", {{}, {}, {}, {QuotaHourlyActivityPoint{9, 3}}, {}}, false},
        {"only a time slot", {{}, {}, {}, {}, std::string("09:00-10:00")}, false},
        {"28 empty days", {{}, {}, zeroDays, {}, {}}, true},
        {"one provider", {{QuotaProviderTrendSummary{"p", "P", 40, {}, {}, 0, 0, {}}}, {}, {}, {}, {}}, true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(testCase.summary.hasContent(), testCase.hasContent);
    }
}

TEST(QuotaAnalyticsSummaryTests, PointsAreIdentifiedByDateOrHour) {
    EXPECT_EQ(QuotaDailyUsagePoint{Date(5)}.id(), Date(5));
    EXPECT_EQ((QuotaSubscriptionValuePoint{Date(6), 1.5}.id()), Date(6));
    EXPECT_EQ((QuotaDailyActivityPoint{Date(7), 2}.id()), Date(7));
    EXPECT_EQ((QuotaHourlyActivityPoint{23, 4}.id()), 23);
}

}  // namespace quota_analytics_summary_tests
