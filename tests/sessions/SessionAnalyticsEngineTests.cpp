/*
 * Checks QuotaSessionAnalyticsEngine::summarize, which folds a catalog of session descriptors into
 * one analytics summary for a given source, moment and calendar. The fixture installs a model
 * catalog with a priced sonnet family and an unpriced model. It pins the locale and time zone to
 * New York and fixes now at 15:00 on 14 March 2026, so every test buckets days the same way. The
 * tests cover source filtering, the span of daily activity, cost rules, and the merging and
 * ranking of models, projects, clusters and providers. They also cover recent sessions, averages,
 * and two free helpers for end-date order and path names.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "support/ZonedDates.h"

#include "SessionTestSupport.h"
#include "platform/Calendar.h"
#include "platform/Locale.h"
#include "platform/TimeZone.h"
#include "sessions/QuotaSessionAnalyticsEngine.h"
#include "usage/MetadataCatalogEnvironment.h"

namespace session_analytics_engine_tests {

using namespace brinkvault;
using brinkvault::testsupport::MetadataCatalogEnvironment;
using brinkvault::testsupport::modelDocument;
using brinkvault::testsupport::providerDocument;
using brinkvault::testsupport::usage;
using platform::Calendar;
using platform::Date;
using platform::DateComponents;
using testsupport::calendarIn;
using testsupport::localDate;

// Values are in seconds; adding them shifts an instant rather than a calendar day, so now_ minus 3
// * day can differ from three calendar days across a clock change.
constexpr double hour = 3600;
constexpr double day = 86400;

Date operator+(Date date, double seconds) { return date.addingTimeInterval(seconds); }
Date operator-(Date date, double seconds) { return date.addingTimeInterval(-seconds); }

// The display name is the id plus " name", which is the fallback the summary shows for ids the
// catalog does not know.
QuotaSessionModelUsageSummary model(std::string id, QuotaSessionTokenUsage tokens, std::int64_t sessions = 1,
                                    std::int64_t messages = 1) {
    return {id, id + " name", sessions, messages, tokens};
}

// Designated initializers leave unset fields at these defaults; the default tokens usage(10, 20)
// are what the project and cluster totals add up.
struct DescriptorSpec {
    std::string id;
    std::optional<Date> endedAt;
    QuotaSessionTokenUsage tokens = usage(10, 20);
    std::vector<QuotaSessionModelUsageSummary> models = {};
    std::optional<std::string> projectPath = std::nullopt;
    std::string provider = "claude";
    std::string source = "mac";
    std::optional<Date> startedAt = std::nullopt;
    std::optional<Date> transcriptUpdatedAt = std::nullopt;
};

// Every descriptor carries 3 messages and 2 prompts, which the daily and total counts below
// multiply.
QuotaSessionDescriptor descriptor(DescriptorSpec spec) {
    return QuotaSessionDescriptor(spec.id, spec.source, "Mac", {spec.provider, spec.provider + " name"},
                                  spec.projectPath, "Title", spec.startedAt, spec.endedAt, 3, 2, spec.tokens,
                                  spec.models, QuotaSessionSyncMode::lite, spec.transcriptUpdatedAt);
}

QuotaSessionCatalog catalogOf(std::vector<QuotaSessionDescriptor> descriptors) {
    QuotaSessionCatalog catalog;
    catalog.descriptors = std::move(descriptors);
    return catalog;
}

class SessionAnalyticsEngineTest : public ::testing::Test {
protected:
    SessionAnalyticsEngineTest() {
        // Sonnet has two aliases and the prices 3.0 and 15.0; unpriced has neither, for the cost
        // cases.
        environment_.installCatalog(providerDocument({}),
                                    modelDocument({{"sonnet", "Claude Sonnet", {"sonnet-raw", "sonnet-latest"}, 3.0, 15.0},
                                                   {"unpriced", "Unpriced", {}}}));
    }

    QuotaSessionAnalyticsSummary summarize(std::vector<QuotaSessionDescriptor> descriptors,
                                           std::optional<std::string> sourceID = std::nullopt) const {
        return QuotaSessionAnalyticsEngine::summarize(catalogOf(std::move(descriptors)), sourceID, now_, calendar_);
    }

    MetadataCatalogEnvironment environment_;
    platform::ScopedLocaleOverride locale_{"en_US", "America/New_York", {"en"}};
    Calendar calendar_ = calendarIn("America/New_York");
    Date now_ = localDate(calendar_, 2026, 3, 14, 15);
    Date today_ = localDate(calendar_, 2026, 3, 14);
};

TEST_F(SessionAnalyticsEngineTest, UnmatchedSourceGivesTheEmptySummary) {
    // A source filter that matches no descriptor returns the empty summary, with no source id.
    const auto summary = summarize({descriptor({.id = "a", .endedAt = now_})}, std::string("other"));
    EXPECT_EQ(summary.sourceID, std::nullopt);
    EXPECT_EQ(summary.timelineReferenceDate, QuotaSessionAnalyticsSummary::empty().timelineReferenceDate);
    EXPECT_EQ(summary.totalSessions, 0);
    EXPECT_TRUE(summary.dailyActivity.empty());

    // Only the mac descriptor counts, and the reference date becomes now_.
    const auto matched = summarize({descriptor({.id = "a", .endedAt = now_}), descriptor({.id = "b", .endedAt = now_, .source = "pc"})},
                                   std::string("mac"));
    EXPECT_EQ(matched.sourceID, "mac");
    EXPECT_EQ(matched.timelineReferenceDate, now_);
    EXPECT_EQ(matched.totalSessions, 1);
}

TEST_F(SessionAnalyticsEngineTest, DailyActivityRunsFromTheEarliestDayThroughToday) {
    // now_ minus three days is 11 March, so the days run from 11 to 14 March: four entries, with
    // 12 March holding both the start-only and the transcript-only sessions and 13 March left at
    // zero.
    const auto summary = summarize({
        descriptor({.id = "ended", .endedAt = now_ - 3 * day}),
        descriptor({.id = "started", .endedAt = std::nullopt, .startedAt = now_ - 2 * day}),
        descriptor({.id = "transcript", .endedAt = std::nullopt, .transcriptUpdatedAt = now_ - 2 * day + hour}),
        descriptor({.id = "undated", .endedAt = std::nullopt}),
        descriptor({.id = "tomorrow", .endedAt = now_ + day}),
    });
    ASSERT_EQ(summary.dailyActivity.size(), 4u);
    EXPECT_EQ(summary.dailyActivity[0].sessionCount, 1);
    EXPECT_EQ(summary.dailyActivity[0].promptCount, 2);
    EXPECT_EQ(summary.dailyActivity[0].messageCount, 3);
    EXPECT_EQ(summary.dailyActivity[1].sessionCount, 2);
    EXPECT_EQ(summary.dailyActivity[2].sessionCount, 0);
    EXPECT_EQ(summary.dailyActivity[3], QuotaSessionDailyAggregate::zero(today_));
    // Undated and future sessions count everywhere but in the days.
    EXPECT_EQ(summary.totalSessions, 5);
    EXPECT_EQ(summary.recentSessions.size(), 5u);
    EXPECT_EQ(summary.recentSessions.front().id, "tomorrow");

    // A single future session still yields a one-day list holding today.
    const auto onlyFuture = summarize({descriptor({.id = "tomorrow", .endedAt = now_ + day})});
    ASSERT_EQ(onlyFuture.dailyActivity.size(), 1u);
    EXPECT_EQ(onlyFuture.dailyActivity[0], QuotaSessionDailyAggregate::zero(today_));
}

TEST_F(SessionAnalyticsEngineTest, DailyCostUsesTheFamilyFallbackEstimate) {
    // With no per-model usage and no recorded cost, the total stays unpriced, yet the day entry is
    // priced through the provider's family.
    const auto summary = summarize({descriptor({.id = "a", .endedAt = now_, .tokens = usage(1'000'000, 0, 0, 0, 0), .models = {}, .provider = "claude"})});
    ASSERT_EQ(summary.dailyActivity.size(), 1u);
    // The total has no price for these tokens; the day prices them by family.
    EXPECT_EQ(summary.totalCostUSD, 0.0);
    EXPECT_GT(summary.dailyActivity[0].costUSD, 0.0);
}

TEST_F(SessionAnalyticsEngineTest, DailyListsAreBoundedAndSurviveASkippedMidnight) {
    // distantPast is left out of the days, so the list does not stretch back to it, but the
    // session still counts in the total.
    const auto ancient = summarize({descriptor({.id = "ancient", .endedAt = Date::distantPast()}), descriptor({.id = "now", .endedAt = now_})});
    EXPECT_EQ(ancient.totalSessions, 2);
    ASSERT_EQ(ancient.dailyActivity.size(), 1u);
    EXPECT_EQ(ancient.dailyActivity[0].sessionCount, 1);

    // A 3,000-day-old session yields a list of roughly that many days, with the session on its
    // first entry.
    const auto old = summarize({descriptor({.id = "old", .endedAt = now_ - 3000 * day})});
    EXPECT_GT(old.dailyActivity.size(), 2990u);
    EXPECT_EQ(old.dailyActivity.front().sessionCount, 1);

    // Brazil's clocks went from 00:00 to 01:00 on 4 November 2018.
    const Calendar saoPaulo = calendarIn("America/Sao_Paulo");
    const Date saoPauloNow = localDate(saoPaulo, 2018, 11, 8, 12);
    // 2 to 8 November is seven days; the 4 November day, whose midnight does not exist, is still
    // present, so 6 November stays at index 4.
    const auto summary = QuotaSessionAnalyticsEngine::summarize(
        catalogOf({descriptor({.id = "before", .endedAt = localDate(saoPaulo, 2018, 11, 2, 10)}),
                   descriptor({.id = "after", .endedAt = localDate(saoPaulo, 2018, 11, 6, 10)}), descriptor({.id = "today", .endedAt = saoPauloNow})}),
        std::nullopt, saoPauloNow, saoPaulo);
    ASSERT_EQ(summary.dailyActivity.size(), 7u);
    EXPECT_EQ(summary.dailyActivity[4].sessionCount, 1);
    EXPECT_EQ(summary.dailyActivity[4].date, localDate(saoPaulo, 2018, 11, 6));
    EXPECT_EQ(summary.dailyActivity[6].sessionCount, 1);
    EXPECT_EQ(summary.dailyActivity[6].date, localDate(saoPaulo, 2018, 11, 8));
}

TEST_F(SessionAnalyticsEngineTest, TotalCostFollowsTheDescriptorCostRule) {
    struct Case {
        const char* name;
        QuotaSessionTokenUsage totals;
        std::vector<QuotaSessionModelUsageSummary> models;
        double expected;
    };
    // Recorded cost on the totals wins over model prices. sonnet-raw resolves to sonnet, and 2
    // million input at 3.0 plus 1 million output at 15.0 per million gives 6 + 15 = 21. An unknown
    // model falls back to its own recorded cost. With no price anywhere the result is the -1
    // carried on the totals, and with no models it is 0.
    const std::vector<Case> cases{
        {"recorded cost wins", usage(2'000'000, 0, 0, 0, 0.5), {model("sonnet", usage(2'000'000))}, 0.5},
        {"catalog prices", usage(2'000'000, 1'000'000), {model("sonnet-raw", usage(2'000'000, 1'000'000))}, 21},
        {"model's own cost", usage(5), {model("unknown", usage(5, 0, 0, 0, 0.25))}, 0.25},
        {"no price anywhere", usage(5, 0, 0, 0, -1), {model("unpriced", usage(5))}, -1},
        {"no models", usage(5), {}, 0},
    };
    for (const Case& entry : cases) {
        const auto summary = summarize({descriptor({.id = "a", .endedAt = now_, .tokens = entry.totals, .models = entry.models})});
        EXPECT_DOUBLE_EQ(summary.totalCostUSD, entry.expected) << entry.name;
    }
}

TEST_F(SessionAnalyticsEngineTest, ModelsMergeUnderTheCatalogIdentity) {
    // sonnet-raw and sonnet-latest both resolve to sonnet and merge into one entry: 100 + 50 input
    // tokens over 2 sessions, under the catalog's display name.
    const auto summary = summarize({
        descriptor({.id = "a", .endedAt = now_, .tokens = usage(1), .models = {model("sonnet-raw", usage(100)), model("quiet", usage(0), 0, 4)}}),
        descriptor({.id = "b", .endedAt = now_ - hour, .tokens = usage(1), .models = {model("sonnet-latest", usage(50)), model("idle", usage(0), 0, 0)}}),
    });
    ASSERT_EQ(summary.topModels.size(), 3u);
    EXPECT_EQ(summary.topModels[0].id, "sonnet");
    EXPECT_EQ(summary.topModels[0].displayName, "Claude Sonnet");
    EXPECT_EQ(summary.topModels[0].sessionCount, 2);
    EXPECT_EQ(summary.topModels[0].tokenUsage.inputTokens, 150);
    const auto find = [&](const std::string& id) {
        return *std::find_if(summary.topModels.begin(), summary.topModels.end(),
                             [&](const auto& entry) { return entry.id == id; });
    };
    // quiet reports 0 sessions but 4 messages and is counted for one session; idle, with no
    // messages, stays at 0 but is still listed.
    EXPECT_EQ(find("quiet").sessionCount, 1);
    EXPECT_EQ(find("quiet").displayName, "quiet name");
    EXPECT_EQ(find("idle").sessionCount, 0);
}

TEST_F(SessionAnalyticsEngineTest, ProjectsAndClusters) {
    // Projects are keyed by the raw path, so /w/app and /w/app/ stay apart; the blank path and the
    // missing one both go to the unknown project.
    const auto summary = summarize({
        descriptor({.id = "1", .endedAt = now_, .tokens = usage(50), .projectPath = "/w/app"}),
        descriptor({.id = "2", .endedAt = now_ - 1 * hour, .tokens = usage(50), .projectPath = "/w/app/"}),
        descriptor({.id = "3", .endedAt = now_ - 2 * hour, .projectPath = " /x/Tool "}),
        descriptor({.id = "4", .endedAt = now_ - 3 * hour, .projectPath = "/y/tool"}),
        descriptor({.id = "5", .endedAt = now_ - 4 * hour, .projectPath = "/"}),
        descriptor({.id = "6", .endedAt = now_ - 5 * hour, .projectPath = "   "}),
        descriptor({.id = "7", .endedAt = now_ - 6 * hour}),
    });
    const auto project = [&](const std::string& id) {
        return *std::find_if(summary.topProjects.begin(), summary.topProjects.end(),
                             [&](const auto& entry) { return entry.id == id; });
    };
    // Six distinct projects result but only five are listed, ranked by session count and then
    // tokens, so unknown with 2 sessions comes first and an app project with 50 input tokens
    // second.
    EXPECT_EQ(summary.topProjects.size(), 5u);
    EXPECT_EQ(summary.topProjects[0].id, "unknown");
    EXPECT_EQ(summary.topProjects[0].sessionCount, 2);
    EXPECT_EQ(summary.topProjects[0].title, "Unknown");
    EXPECT_EQ(summary.topProjects[0].detail, std::nullopt);
    EXPECT_EQ(summary.topProjects[1].tokenUsage.inputTokens, 50);
    EXPECT_EQ(project("/w/app").title, "app");
    EXPECT_EQ(project("/w/app/").title, "app");
    EXPECT_EQ(project("/w/app/").detail, "/w/app/");

    // Clusters group projects by last path component, ignoring case and surrounding spaces, so
    // /x/Tool and /y/tool form tool; a cluster of several paths gets the detail "2 roots", and app
    // ranks first on its 100 tokens.
    ASSERT_EQ(summary.topProjectClusters.size(), 4u);
    EXPECT_EQ(summary.topProjectClusters[0], (QuotaSessionProjectBreakdown{"app", "app", "2 roots", 2, usage(100)}));
    EXPECT_EQ(summary.topProjectClusters[3], (QuotaSessionProjectBreakdown{"/", "/", "/", 1, usage(10, 20)}));
    // Tied on sessions and tokens: compared without their order.
    std::vector<QuotaSessionProjectBreakdown> tied{summary.topProjectClusters[1], summary.topProjectClusters[2]};
    std::sort(tied.begin(), tied.end(), [](const auto& lhs, const auto& rhs) { return lhs.id < rhs.id; });
    EXPECT_EQ(tied[0], (QuotaSessionProjectBreakdown{"tool", "Tool", "2 roots", 2, usage(20, 40)}));
    EXPECT_EQ(tied[1], (QuotaSessionProjectBreakdown{"unknown", "Unknown", std::nullopt, 2, usage(20, 40)}));

    // A lone / project is titled Unknown, while its cluster above was titled /.
    const auto slashOnly = summarize({descriptor({.id = "5", .endedAt = now_, .projectPath = "/"})});
    ASSERT_EQ(slashOnly.topProjects.size(), 1u);
    EXPECT_EQ(slashOnly.topProjects[0], (QuotaSessionProjectBreakdown{"/", "Unknown", "/", 1, usage(10, 20)}));
}

TEST_F(SessionAnalyticsEngineTest, ProvidersInBreakdownOrder) {
    std::vector<QuotaSessionDescriptor> descriptors;
    const std::vector<std::pair<std::string, int>> sessionsPerProvider{{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4},
                                                                       {"e", 5}, {"f", 5}, {"g", 6}};
    for (const auto& [provider, count] : sessionsPerProvider) {
        for (int index = 0; index < count; ++index) {
            descriptors.push_back(descriptor({.id = provider + std::to_string(index), .endedAt = now_,
                                              .tokens = usage(provider == "f" ? 100 : 10), .models = {}, .provider = provider}));
        }
    }
    // Of seven providers only five are kept: g with 6 sessions first, then f ahead of e on its
    // 100-token sessions, then d and c.
    const auto summary = summarize(descriptors);
    std::vector<std::string> order;
    for (const auto& provider : summary.topProviders) order.push_back(provider.id);
    EXPECT_EQ(order, (std::vector<std::string>{"g", "f", "e", "d", "c"}));
    EXPECT_EQ(summary.topProviders[1].displayName, "f name");
    EXPECT_EQ(summary.topProviders[1].sessionCount, 5);
}

TEST_F(SessionAnalyticsEngineTest, RecentSessionsAndAverages) {
    std::vector<QuotaSessionDescriptor> descriptors;
    // Every tenth descriptor (0, 10 and 20) is undated; the others end one hour apart, so a higher
    // index means an older session.
    for (int index = 0; index < 30; ++index) {
        const bool undated = index % 10 == 0;
        descriptors.push_back(descriptor({.id = std::to_string(index),
                                          .endedAt = undated ? std::nullopt : std::optional(now_ - index * hour), .tokens = usage(0)}));
    }
    descriptors[1].tokenUsage = usage(40, 30, 20, 10);
    const auto summary = summarize(descriptors);
    // 27 dated sessions are capped at 24: ids 1 to 26 without 10 and 20.
    ASSERT_EQ(summary.recentSessions.size(), 24u);
    EXPECT_EQ(summary.recentSessions.front().id, "1");
    EXPECT_EQ(summary.recentSessions.back().id, "26");
    EXPECT_EQ(summary.totalTokens, 100);
    // The average divides by all 30 sessions, undated ones included.
    EXPECT_DOUBLE_EQ(summary.averageTokensPerSession, 100.0 / 30);

    const auto three = summarize({descriptor({.id = "a", .endedAt = now_, .tokens = usage(50)}), descriptor({.id = "b", .endedAt = now_, .tokens = usage(25, 25)}),
                                  descriptor({.id = "c", .endedAt = std::nullopt, .tokens = usage(0)})});
    EXPECT_DOUBLE_EQ(three.averageTokensPerSession, 100.0 / 3);
    // Three sessions of 2 prompts and 3 messages each.
    EXPECT_EQ(three.totalPrompts, 6);
    EXPECT_EQ(three.totalMessages, 9);
    // Undated sessions come last, after every ended one.
    EXPECT_EQ(three.recentSessions.back().id, "c");
}

TEST(SessionDescriptorOrderTest, EndedLaterPutsMissingEndsLast) {
    QuotaSessionDescriptor early;
    early.endedAt = Date(10);
    QuotaSessionDescriptor late;
    late.endedAt = Date(20);
    const QuotaSessionDescriptor open;
    // Orders by end date descending, and any ended descriptor sorts ahead of one without an end;
    // two open ones are not ordered.
    EXPECT_TRUE(endedLater(late, early));
    EXPECT_FALSE(endedLater(early, late));
    EXPECT_TRUE(endedLater(early, open));
    EXPECT_FALSE(endedLater(open, open));
}

TEST(SessionAnalyticsPathTest, LastPathComponent) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/w/app", "app"}, {"/w/app/", "app"}, {"/w/app//", "app"}, {"/", "/"}, {"///", "/"}, {"app", "app"}, {"", ""}};
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(QuotaSessionAnalyticsEngine::lastPathComponent(path), expected) << path;
    }
}

}  // namespace session_analytics_engine_tests
