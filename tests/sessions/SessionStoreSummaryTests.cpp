/*
 * Checks how QuotaSessionStore::summarizeTranscript turns a transcript's messages into totals,
 * ranked model and tool lists, and per-day breakdowns keyed by the current calendar's day starts.
 * A message with blank text and token usage acts as a usage report. It counts in the totals, but
 * it adds no message to any day, and proportionalShares spreads its tokens and cost over the days
 * of the messages since the previous report with usage. When no message precedes a report, its
 * share goes to the whole span, or stays on its own day when that span is too long. daysBetween
 * and proportionalShares are also tested directly.
 */
#include <gtest/gtest.h>

#include <limits>

#include "SessionStoreTestSupport.h"
#include "platform/Calendar.h"
#include "platform/TimeZone.h"

namespace session_store_summary_tests {

using namespace brinkvault;
using namespace brinkvault::testsupport;
using platform::Date;

constexpr double monday = 1767571200; // 2026-01-05 00:00 UTC
constexpr double day = 86400;

Date at(double secondsSince1970) { return Date::fromTimeIntervalSince1970(secondsSince1970); }

// The blank text together with token usage is what makes this message a usage report rather than a
// counted day message.
QuotaSessionMessage usageReport(std::string id, std::optional<Date> timestamp, QuotaSessionTokenUsage tokens) {
    auto report = message(std::move(id), QuotaSessionRole::assistant, "  \n", timestamp);
    report.tokenUsage = tokens;
    return report;
}

QuotaSessionTranscriptSummary summarize(std::vector<QuotaSessionMessage> messages) {
    return QuotaSessionStore::summarizeTranscript(transcriptOf("s", std::move(messages)));
}

// Returns the breakdown whose bucket starts exactly at bucketStart, or nullptr. The pointer refers
// into summary, which must outlive it.
const QuotaSessionDayBreakdown* breakdownOn(const QuotaSessionTranscriptSummary& summary, Date bucketStart) {
    for (const auto& breakdown : summary.dayBreakdowns) {
        if (breakdown.bucketStart == bucketStart) return &breakdown;
    }
    return nullptr;
}

class SessionStoreSummaryTests : public SessionStoreTest {};

TEST_F(SessionStoreSummaryTests, EmptyAndUntimedTranscripts) {
    const auto empty = summarize({});
    EXPECT_EQ(empty, QuotaSessionTranscriptSummary{});

    // Messages without timestamps fall on the day of the store's clock. With the clock one hour
    // into Monday, both land in the Monday bucket, which counts 2 messages and 1 user prompt,
    // while startedAt and endedAt stay empty.
    clock_.set(at(monday + 3600));
    const auto untimed = summarize({message("a", QuotaSessionRole::user, "hi"),
                                    message("b", QuotaSessionRole::assistant, "hello")});
    EXPECT_FALSE(untimed.startedAt);
    EXPECT_FALSE(untimed.endedAt);
    ASSERT_EQ(untimed.dayBreakdowns.size(), 1u);
    EXPECT_EQ(untimed.dayBreakdowns[0].bucketStart, at(monday));
    EXPECT_EQ(untimed.dayBreakdowns[0].messageCount, 2);
    EXPECT_EQ(untimed.dayBreakdowns[0].promptCount, 1);
}

TEST_F(SessionStoreSummaryTests, TotalsModelsAndTools) {
    auto first = message("a", QuotaSessionRole::user, "q", at(monday + 10));
    first.model = QuotaSessionModelIdentity{"sonnet", "Sonnet 4"};
    first.tokenUsage = usage(1, 1);
    first.toolCalls = {{"t1", "Read", std::nullopt, std::nullopt, true}, {"t2", "read", std::nullopt, std::nullopt, false}};
    auto second = message("b", QuotaSessionRole::assistant, "a", at(monday + 5));
    second.model = QuotaSessionModelIdentity{"sonnet", "Renamed"};
    second.tokenUsage = usage(10, 0, 0, 0, 0.5);
    second.toolCalls = {{"t3", "Read", std::nullopt, std::nullopt, std::nullopt}};
    auto third = message("c", QuotaSessionRole::assistant, "b", at(monday + 20));
    third.model = QuotaSessionModelIdentity{"opus", "Opus"};
    third.tokenUsage = usage(100);
    const auto untimed = message("d", QuotaSessionRole::user, "later");

    const auto summary = summarize({first, second, third, untimed});
    // startedAt and endedAt are the earliest and latest timestamps, +5 s from the second message
    // and +20 s from the third, not the first and last listed. The token usages of all messages
    // add to usage(111, 1, 0, 0, 0.5).
    EXPECT_EQ(summary.startedAt, at(monday + 5));
    EXPECT_EQ(summary.endedAt, at(monday + 20));
    EXPECT_EQ(summary.messageCount, 4);
    EXPECT_EQ(summary.promptCount, 2);
    EXPECT_EQ(summary.tokenUsage, usage(111, 1, 0, 0, 0.5));
    EXPECT_EQ(summary.lastModelID, "opus");
    // opus ranks above sonnet even though sonnet has two messages to its one. Both sonnet messages
    // merge by model id under the first message's display name.
    ASSERT_EQ(summary.topModels.size(), 2u);
    EXPECT_EQ(summary.topModels[0].id, "opus");
    EXPECT_EQ(summary.topModels[1].displayName, "Sonnet 4"); // the first message's name
    EXPECT_EQ(summary.topModels[1].messageCount, 2);
    EXPECT_EQ(summary.topModels[1].sessionCount, 1);
    // Tool calls group by exact name. Read gets t1 and t3, with one error from t1's true flag, and
    // lowercase read stays a separate entry.
    ASSERT_EQ(summary.toolUsage.size(), 2u);
    EXPECT_EQ(summary.toolUsage[0].displayName, "Read");
    EXPECT_EQ(summary.toolUsage[0].callCount, 2);
    EXPECT_EQ(summary.toolUsage[0].errorCount, 1);
    EXPECT_EQ(summary.toolUsage[1].id, "read");
    EXPECT_EQ(summary.toolUsage[1].displayName, "read");
    // The untimed prompt joins the last message's day.
    ASSERT_EQ(summary.dayBreakdowns.size(), 1u);
    EXPECT_EQ(summary.dayBreakdowns[0].messageCount, 4);
    EXPECT_EQ(summary.dayBreakdowns[0].tokenUsage, usage(111, 1, 0, 0, 0.5));
}

TEST_F(SessionStoreSummaryTests, AClosingReportIsSplitOverItsDays) {
    // The report's 101 tokens and 1.0 cost cover the prompt's Monday and the reply's Tuesday. They
    // split 50 and 51, the later day taking the remainder, with 0.5 cost each. The report's sonnet
    // model is credited on Tuesday, the report's own day.
    auto report = usageReport("u", at(monday + day + 7200), usage(101, 0, 0, 0, 1.0));
    report.model = QuotaSessionModelIdentity{"sonnet", "Sonnet"};
    const auto summary = summarize({message("p", QuotaSessionRole::user, "q", at(monday + 3600)),
                                    message("r", QuotaSessionRole::assistant, "a", at(monday + day + 3600)), report});
    const auto* mondayBreakdown = breakdownOn(summary, at(monday));
    const auto* tuesdayBreakdown = breakdownOn(summary, at(monday + day));
    ASSERT_TRUE(mondayBreakdown && tuesdayBreakdown);
    EXPECT_EQ(mondayBreakdown->tokenUsage, usage(50, 0, 0, 0, 0.5));
    EXPECT_EQ(tuesdayBreakdown->tokenUsage, usage(51, 0, 0, 0, 0.5));
    EXPECT_EQ(tuesdayBreakdown->messageCount, 1); // the report itself is not counted
    ASSERT_EQ(tuesdayBreakdown->modelUsage.size(), 1u);
    EXPECT_EQ(tuesdayBreakdown->modelUsage[0].id, "sonnet");
    // The summary's total still counts the report, giving 3 messages.
    EXPECT_EQ(summary.messageCount, 3);
}

TEST_F(SessionStoreSummaryTests, WindowsEndAtTheLastReportWithUsage) {
    const auto summary = summarize({
        message("p1", QuotaSessionRole::user, "q", at(monday + 3600)),
        message("r1", QuotaSessionRole::assistant, "a", at(monday + day + 3600)),
        usageReport("u1", at(monday + day + 3660), usage(30)),
        usageReport("zero", at(monday + day + 3720), usage(0)), // neither counts nor ends a window
        message("p2", QuotaSessionRole::user, "q", at(monday + 2 * day + 3600)),
        message("r2", QuotaSessionRole::assistant, "a", at(monday + 3 * day + 3600)),
        usageReport("u2", at(monday + 3 * day + 3660), usage(7)),
    });
    // u1 covers Monday and Tuesday; u2 only what came after it: Wednesday and Thursday.
    EXPECT_EQ(breakdownOn(summary, at(monday))->tokenUsage, usage(15));
    EXPECT_EQ(breakdownOn(summary, at(monday + day))->tokenUsage, usage(15));
    // u2's 7 tokens split 3 and then 4, the later day taking the remainder.
    EXPECT_EQ(breakdownOn(summary, at(monday + 2 * day))->tokenUsage, usage(3));
    EXPECT_EQ(breakdownOn(summary, at(monday + 3 * day))->tokenUsage, usage(4));
    EXPECT_EQ(breakdownOn(summary, at(monday + day))->messageCount, 1); // reports with usage are not counted
}

TEST_F(SessionStoreSummaryTests, TwoReportsInARowSpreadOverTheWholeSpan) {
    const auto summary = summarize({
        message("p", QuotaSessionRole::user, "q", at(monday + 3600)),
        message("r", QuotaSessionRole::assistant, "a", at(monday + 2 * day + 3600)),
        usageReport("u1", at(monday + 2 * day + 3700), usage(10)),
        usageReport("u2", at(monday + 2 * day + 3800), usage(300, 0, 0, 0, 3.0)),
    });
    // u1: Monday + Wednesday (5 + 5). u2's window is empty: Monday, Tuesday, Wednesday.
    EXPECT_EQ(breakdownOn(summary, at(monday))->tokenUsage, usage(105, 0, 0, 0, 1.0));
    EXPECT_EQ(breakdownOn(summary, at(monday + 2 * day))->tokenUsage, usage(105, 0, 0, 0, 1.0));
    EXPECT_EQ(breakdownOn(summary, at(monday + day)), nullptr); // a share but no message
    EXPECT_EQ(summary.dayBreakdowns.size(), 2u);
    // The total of 10 + 300 = 310 still includes Tuesday's 100, so the two breakdowns add to only
    // 210.
    EXPECT_EQ(summary.tokenUsage, usage(310, 0, 0, 0, 3.0));
}

TEST_F(SessionStoreSummaryTests, ABlankPromptWithUsageCountsOnlyInTheTotals) {
    auto blankPrompt = usageReport("b", at(monday + 60), usage(5));
    blankPrompt.role = QuotaSessionRole::user;
    // The blank user message with usage counts as a prompt and as a message in the totals, making
    // 2 of each. The day breakdown counts only the real prompt, 1 and 1.
    const auto summary = summarize({message("p", QuotaSessionRole::user, "q", at(monday + 30)), blankPrompt});
    EXPECT_EQ(summary.promptCount, 2);
    EXPECT_EQ(summary.messageCount, 2);
    ASSERT_EQ(summary.dayBreakdowns.size(), 1u);
    EXPECT_EQ(summary.dayBreakdowns[0].promptCount, 1);
    EXPECT_EQ(summary.dayBreakdowns[0].messageCount, 1);
}

TEST_F(SessionStoreSummaryTests, DaysFollowTheCurrentZone) {
    const platform::ScopedLocaleOverride newYork(platform::LocaleOverride{"en_US", "America/New_York", {{"en-US"}}});
    // 23:59 and 00:01 local time on 2026-01-05/06 (UTC−5).
    const auto midnight = summarize({message("a", QuotaSessionRole::user, "q", at(monday + 5 * 3600 - 60)),
                                     message("b", QuotaSessionRole::user, "q", at(monday + 5 * 3600 + 60))});
    ASSERT_EQ(midnight.dayBreakdowns.size(), 2u);
    EXPECT_EQ(midnight.dayBreakdowns[0].bucketStart, at(monday - day + 5 * 3600));
    EXPECT_EQ(midnight.dayBreakdowns[1].bucketStart, at(monday + 5 * 3600));

    // Across the spring change (2026-03-08, a 23-hour day): three calendar days.
    const double saturdayNoon = 1772902800; // 2026-03-07 12:00 EST
    // r comes two 86400-second days after p. u1's usage(0, 2) covers both message days. u2 has no
    // message after u1, so its 3 tokens spread over the whole span: Saturday, Sunday and Monday.
    const auto spring = summarize({
        message("p", QuotaSessionRole::user, "q", at(saturdayNoon)),
        message("r", QuotaSessionRole::assistant, "a", at(saturdayNoon + 2 * day)),
        usageReport("u1", at(saturdayNoon + 2 * day), usage(0, 2)),
        usageReport("u2", at(saturdayNoon + 2 * day + 1), usage(3)),
    });
    const platform::Calendar calendar = platform::Calendar::current();
    const Date saturday = calendar.startOfDay(at(saturdayNoon));
    const Date sunday = calendar.startOfDay(at(saturdayNoon + day));
    const Date mondayAfter = calendar.startOfDay(at(saturdayNoon + 2 * day - 3600));
    // The 23-hour gap shows the clock change lies inside the span. Keys come from the calendar's
    // day starts, so Saturday and Monday each get 1 from each report, while Sunday, with no
    // message, has no breakdown.
    EXPECT_EQ(mondayAfter.timeIntervalSinceReferenceDate() - sunday.timeIntervalSinceReferenceDate(), 23 * 3600);
    EXPECT_EQ(breakdownOn(spring, saturday)->tokenUsage, usage(1, 1));
    EXPECT_EQ(breakdownOn(spring, mondayAfter)->tokenUsage, usage(1, 1));
    EXPECT_EQ(breakdownOn(spring, sunday), nullptr);
    EXPECT_EQ(spring.dayBreakdowns.size(), 2u);
}

TEST_F(SessionStoreSummaryTests, DaysBetweenAndBoundedSpans) {
    const platform::DayCalendar calendar(platform::Calendar::current());
    // daysBetween lists each day start from the first date to the second, inclusive: three for
    // Monday to Wednesday. A start after the end yields a single day, here Monday.
    EXPECT_EQ(QuotaSessionStore::daysBetween(at(monday), at(monday + 2 * day), calendar),
              (std::vector<Date>{at(monday), at(monday + day), at(monday + 2 * day)}));
    EXPECT_EQ(QuotaSessionStore::daysBetween(at(monday + day), at(monday), calendar), (std::vector<Date>{at(monday)}));

    // Year 1 to year 9999: the second report's empty window does not walk the span; it
    // stays on its own day.
    const Date yearOne = calendar.startOfDay(Date(-63113904000.0)).value();
    const auto summary = summarize({message("p", QuotaSessionRole::user, "q", yearOne),
                                    message("r", QuotaSessionRole::assistant, "a", at(253402214400.0)),
                                    usageReport("u1", at(253402214400.0 + 1), usage(2)),
                                    usageReport("u2", at(253402214400.0 + 2), usage(4))});
    // u1's 2 tokens split 1 and 1 over the two message days. u2's 4 join the later day, giving 5
    // there. The breakdowns are ordered earliest first.
    ASSERT_EQ(summary.dayBreakdowns.size(), 2u);
    EXPECT_EQ(summary.dayBreakdowns[0].tokenUsage, usage(1));
    EXPECT_EQ(summary.dayBreakdowns[1].tokenUsage, usage(5));
}

TEST_F(SessionStoreSummaryTests, ProportionalShares) {
    constexpr auto maximum = std::numeric_limits<std::int64_t>::max();
    // Each case gives a total, the weights, and the shares expected in weight order.
    struct Case {
        std::int64_t total;
        std::vector<std::int64_t> weights;
        std::vector<std::int64_t> shares;
    };
    // For these positive totals, each share before the last is its weighted part rounded down,
    // except where the double conversion rounds up, and the last share takes what is left. For
    // example, 10 over three equal weights gives 3, 3 and then 10 − 6 = 4, and 9 over weights 2
    // and 1 gives 6 and 3. Empty weights give no shares.
    const std::vector<Case> cases = {
        {101, {1, 1}, {50, 51}},
        {10, {1, 1, 1}, {3, 3, 4}},
        {5, {1}, {5}},
        {9, {2, 1}, {6, 3}},
        {-5, {1, 1}, {-3, 0}},
        {0, {1, 1}, {0, 0}},
        {maximum, {1, 1}, {maximum / 2 + 1, maximum / 2}}, // the double rounds up; the rest stays ≥ 0
        {7, {}, {}},
    };
    for (const auto& testCase : cases) {
        // SCOPED_TRACE labels any failure with the failing case's total.
        SCOPED_TRACE(testCase.total);
        EXPECT_EQ(QuotaSessionStore::proportionalShares(testCase.total, testCase.weights), testCase.shares);
    }
}

}  // namespace session_store_summary_tests
