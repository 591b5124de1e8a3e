/*
 * Checks the usage monitor engine using small builders for token usage, model summaries,
 * aggregates, session descriptors, quota windows, provider entries, snapshots, histories and
 * catalogs. A fixture installs a metadata catalog with two providers and two models. It also pins
 * the locale and the New York calendar, and fixes the clock at 15:00 on 14 March 2026, so every
 * date below is relative to that moment. The tests run in this order: the daily timeline and how
 * it blends costs, then name resolution, window merging and orderings, then top lists, then
 * single-provider rollups, and last the full summary with source filtering and aliases.
 */
#include <gtest/gtest.h>

#include "support/ZonedDates.h"

#include "MetadataCatalogEnvironment.h"
#include "platform/Calendar.h"
#include "platform/Locale.h"
#include "core/QuotaModelTexts.h"
#include "platform/TimeZone.h"
#include "preferences/QuotaProductCatalog.h"
#include "sessions/QuotaModelCostEstimator.h"
#include "usage/QuotaUsageMonitorEngine.h"

namespace usage_monitor_engine_tests {

using namespace brinkvault;
using brinkvault::testsupport::MetadataCatalogEnvironment;
using brinkvault::testsupport::modelDocument;
using brinkvault::testsupport::providerDocument;
using platform::Calendar;
using platform::Date;
using platform::DateComponents;
using testsupport::calendarIn;
using testsupport::localDate;
using Source = QuotaUsageCostSource;

// Durations are in seconds, the unit the operators below pass to addingTimeInterval, so now_ - 2 *
// day moves back exactly 172800 seconds rather than two calendar days.
constexpr double hour = 3600;
constexpr double day = 86400;

// These operators are local to this namespace so that test expressions such as now_ + 2 * day read
// as plain arithmetic; subtraction simply negates the interval.
Date operator+(Date date, double seconds) { return date.addingTimeInterval(seconds); }
Date operator-(Date date, double seconds) { return date.addingTimeInterval(-seconds); }

// Argument order is input, output, cache read, cache write, then recorded cost in dollars. The
// timeline test shows input plus output counted as standard tokens and the two cache counts
// counted as cache tokens.
QuotaSessionTokenUsage tokens(std::int64_t input, std::int64_t output = 0, std::int64_t cacheRead = 0,
                              std::int64_t cacheWrite = 0, double cost = 0) {
    return {input, output, cacheRead, cacheWrite, cost};
}

// Each model entry gets a display name derived from its id and, unless overridden, one session;
// the topModels test relies on that single session per entry.
QuotaSessionModelUsageSummary model(std::string id, QuotaSessionTokenUsage usage, std::int64_t sessions = 1) {
    return {id, id + " name", sessions, 1, usage};
}

QuotaSessionAggregateSnapshot aggregate(std::string provider, Date bucketStart, QuotaSessionTokenUsage usage,
                                        std::vector<QuotaSessionModelUsageSummary> models = {},
                                        std::string source = "mac", std::string providerName = "") {
    // Builds a day-granularity bucket whose id joins provider and source. The timeline tests read
    // the constants 2 and 3 back as that day's sessions and prompts, so two aggregates on one day
    // give four sessions.
    return QuotaSessionAggregateSnapshot(provider + "-" + source, source, "Mac", {provider, providerName}, bucketStart,
                                         QuotaSessionGranularity::day, 2, 3, 4, usage, std::move(models), {});
}

// Options for descriptor(), set by designated initialisers; only provider and endedAt need
// setting. The default usage of ten input tokens is what the alias test counts in its totals.
struct DescriptorSpec {
    std::string provider;
    std::optional<Date> endedAt;
    QuotaSessionTokenUsage usage = tokens(10);
    std::vector<QuotaSessionModelUsageSummary> models = {};
    std::string source = "mac";
    std::optional<std::string> projectPath = std::nullopt;
    std::string providerName = "";
};

QuotaSessionDescriptor descriptor(DescriptorSpec spec) {
    // This function-local counter is shared across every test in the binary, so session ids s1, s2
    // and onward stay unique even when several descriptors are built in one expression.
    static int counter = 0;
    // The constant 2 appears in the totals test as two prompts and two requests per descriptor.
    // The trailing nullopt leaves endedAt as the only date that can place the session on a day.
    return QuotaSessionDescriptor("s" + std::to_string(++counter), spec.source, "Mac", {spec.provider, spec.providerName},
                                  spec.projectPath, "Title", std::nullopt, spec.endedAt, 5, 2, spec.usage, spec.models,
                                  QuotaSessionSyncMode::lite, std::nullopt);
}

// Defaults give a 300-minute window with importance 0 and no reset. Passing nullopt minutes makes
// a window with no length, which windowPrecedes puts first.
QuotaWindow window(std::string id, double usedPercent, std::optional<std::int64_t> minutes = 300,
                   std::int64_t importance = 0, std::optional<Date> resetsAt = std::nullopt) {
    QuotaWindow result;
    result.id = id;
    result.label = id;
    result.usedPercent = usedPercent;
    result.windowMinutes = minutes;
    result.importance = importance;
    result.resetsAt = resetsAt;
    result.semantic = QuotaWindowSemantic::rollingSession;
    return result;
}

ProviderQuota entry(std::string id, std::string displayName, std::vector<QuotaWindow> windows,
                    std::optional<Date> updatedAt = std::nullopt) {
    // Windows are assigned after construction because the constructor takes none; updatedAt is the
    // date the rollups read as the provider's last update.
    ProviderQuota provider(std::move(id), std::move(displayName), std::nullopt, std::nullopt, updatedAt, std::nullopt, {},
                           QuotaProviderStrategy::unknown, std::nullopt, std::nullopt);
    provider.windows = std::move(windows);
    return provider;
}

QuotaSnapshot snapshotOf(Date generatedAt, std::vector<ProviderQuota> providers,
                         std::optional<std::string> sourceID = std::nullopt) {
    std::optional<QuotaSnapshotSource> source;
    // A snapshot carries a source only when an id is given, which lets the source-selection test
    // mix sourced and sourceless history.
    if (sourceID) source = QuotaSnapshotSource{*sourceID, "Mac", "host", "macOS"};
    QuotaSnapshot snapshot(1, generatedAt, source, {});
    snapshot.providers = std::move(providers);
    return snapshot;
}

QuotaHistoryTimeline historyOf(std::vector<QuotaSnapshot> snapshots) {
    QuotaHistoryTimeline history(1, {});
    history.snapshots = std::move(snapshots);
    return history;
}

// Aggregates default to empty, which is the case in which summarize derives them from the
// descriptors, as SourceSelection shows.
QuotaSessionCatalog catalogOf(std::vector<QuotaSessionDescriptor> descriptors,
                              std::vector<QuotaSessionAggregateSnapshot> aggregates = {}) {
    QuotaSessionCatalog catalog;
    catalog.descriptors = std::move(descriptors);
    catalog.aggregates = std::move(aggregates);
    return catalog;
}

class UsageMonitorEngineTest : public ::testing::Test {
protected:
    UsageMonitorEngineTest() {
        // Claude answers to the aliases anthropic and claude-code, and Codex to openai. Sonnet
        // answers to sonnet-raw and sonnet-latest, and is priced so that a million input tokens
        // cost 3.0 dollars and a million cache reads cost 0.3, numbers the cost tests depend on.
        environment_.installCatalog(
            providerDocument({{"claude", "Claude", {"anthropic", "claude-code"}}, {"codex", "Codex", {"openai"}}}),
            modelDocument({{"sonnet", "Claude Sonnet", {"sonnet-raw", "sonnet-latest"}, 3.0, 15.0, 0.3, 3.75},
                           {"gpt", "GPT", {}, 1.0, 2.0, std::nullopt, std::nullopt, "codex"}}));
    }

    std::vector<QuotaUsageTimelinePoint> timeline(const std::vector<QuotaSessionDescriptor>& descriptors,
                                                  const std::vector<QuotaSessionAggregateSnapshot>& aggregates) const {
        // Every timeline is built against the fixed now_ and the New York calendar, so day
        // boundaries do not move between runs.
        return QuotaUsageMonitorEngine::dailyTimeline(descriptors, aggregates, now_, calendar_);
    }

    std::optional<QuotaProviderUsageRollup> rollup(const std::string& providerID, const std::vector<ProviderQuota>& entries,
                                                   const std::vector<QuotaSessionDescriptor>& descriptors = {},
                                                   const std::vector<QuotaSessionAggregateSnapshot>& aggregates = {},
                                                   const std::vector<QuotaSnapshot>& history = {},
                                                   const QuotaUserPreferences& preferences = QuotaUserPreferences::empty()) const {
        // The current snapshot is stamped with now_ and carries no source, and preferences default
        // to empty, so each rollup test supplies only what it varies.
        return QuotaUsageMonitorEngine::providerRollup(providerID, snapshotOf(now_, entries), history, descriptors,
                                                       aggregates, preferences, now_, calendar_);
    }

    MetadataCatalogEnvironment environment_;
    // Held as a fixture member, the override fixes locale, time zone and languages, so labels and
    // calendar days do not depend on the machine running the tests.
    platform::ScopedLocaleOverride locale_{"en_US", "America/New_York", {"en"}};
    Calendar calendar_ = calendarIn("America/New_York");
    // now_ is mid-afternoon, so it and today_ are fifteen hours apart yet share a calendar day.
    Date now_ = localDate(calendar_, 2026, 3, 14, 15);
    Date today_ = localDate(calendar_, 2026, 3, 14);
};

// ---- Daily timeline ---------------------------------------------------------------------------

TEST_F(UsageMonitorEngineTest, TimelineSpansTheEarliestAggregateThroughToday) {
    // Descriptors never add points: a session ending now still yields a single all-zero day for
    // today.
    const auto empty = timeline({descriptor({.provider = "claude", .endedAt = now_})}, {});
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0], (QuotaUsageTimelinePoint{today_, 0, 0, 0, 0, 0, 0, QuotaUsageCostMetrics::zero}));

    // An aggregate only in the future yields an empty timeline rather than a lone point for today.
    EXPECT_TRUE(timeline({}, {aggregate("claude", now_ + 2 * day, tokens(5))}).empty());

    // Ten days back gives eleven points, 4 March through 14 March inclusive. The 15 tokens split
    // into 10 standard (5 input plus 5 output) and 5 cache (3 read plus 2 write).
    const auto tenDays = timeline({}, {aggregate("claude", now_ - 10 * day, tokens(5, 5, 3, 2))});
    ASSERT_EQ(tenDays.size(), 11u);
    EXPECT_EQ(tenDays[0].date, localDate(calendar_, 2026, 3, 4));
    EXPECT_EQ(tenDays[0].tokens, 15);
    EXPECT_EQ(tenDays[0].standardTokens, 10);
    EXPECT_EQ(tenDays[0].cacheTokens, 5);
    EXPECT_EQ(tenDays[0].prompts, 3);
    EXPECT_EQ(tenDays[0].sessions, 2);
    // Days without aggregates are still emitted, with zero tokens.
    EXPECT_EQ(tenDays[10].tokens, 0);

    // Buckets at 01:00 and 09:00 fall on the same local day, so tokens sum to 5 + 7 = 12 and
    // sessions to 2 + 2.
    const auto sameDay = timeline({}, {aggregate("claude", today_ + 1 * hour, tokens(5)),
                                      aggregate("claude", today_ + 9 * hour, tokens(7))});
    ASSERT_EQ(sameDay.size(), 1u);
    EXPECT_EQ(sameDay[0].tokens, 12);
    EXPECT_EQ(sameDay[0].sessions, 4);
}

TEST_F(UsageMonitorEngineTest, DescriptorsLendTheirCostToAggregatesWithoutCostData) {
    // The third descriptor has no end date, so its 9 dollars never reach any day.
    const std::vector<QuotaSessionDescriptor> descriptors{
        descriptor({.provider = "claude", .endedAt = now_ - day, .usage = tokens(10, 0, 0, 0, 1.5)}),
        descriptor({.provider = "claude", .endedAt = now_ - day, .usage = tokens(10, 0, 0, 0, 0.5)}),
        descriptor({.provider = "claude", .endedAt = std::nullopt, .usage = tokens(10, 0, 0, 0, 9)}),
    };
    // Tokens, no exact cost and empty model entries: the day's descriptors pay, once.
    const auto points = timeline(descriptors, {aggregate("claude", now_ - day, tokens(100), {model("nothing", tokens(0))}),
                                               aggregate("claude", now_ - day, tokens(100)),
                                               aggregate("claude", now_ - 3 * day, tokens(100))});
    // The four points run from three days ago through today, so index 2 is yesterday. Its cost of
    // 2.0 is 1.5 plus 0.5 from the two finished descriptors.
    ASSERT_EQ(points.size(), 4u);
    // The second qualifying aggregate adds its own (zero, unavailable) estimate, so the
    // day's sessions are not paid twice.
    EXPECT_DOUBLE_EQ(points[2].costUSD, 2.0);
    EXPECT_DOUBLE_EQ(points[2].baselineCostWithoutCacheUSD(), 2.0);
    EXPECT_EQ(points[2].costSource(), Source::mixed);
    // With a single aggregate that carries no cost, the descriptors are the day's only cost input,
    // so the source stays exact.
    const auto once = timeline(descriptors, {aggregate("claude", now_ - day, tokens(100))});
    ASSERT_EQ(once.size(), 2u);
    EXPECT_DOUBLE_EQ(once[0].costUSD, 2.0);
    EXPECT_EQ(once[0].costSource(), Source::exact);
    // On a day without descriptors the aggregate keeps its own (zero) estimate.
    EXPECT_EQ(points[0].costUSD, 0);
    // This compares against the estimator itself rather than a fixed source, so the test follows
    // whatever the estimator reports for tokens without model entries.
    EXPECT_EQ(points[0].costSource(), QuotaModelCostEstimator::costSource({}, tokens(100)));

    // One recorded dollar plus a million Sonnet input tokens estimated at 3.0 makes 4.0, and
    // combining an exact contribution with an estimated one yields mixed.
    const auto mixed = timeline({}, {aggregate("claude", today_, tokens(10, 0, 0, 0, 1)),
                                    aggregate("claude", today_, tokens(0), {model("sonnet", tokens(1'000'000))})});
    ASSERT_EQ(mixed.size(), 1u);
    EXPECT_EQ(mixed[0].costSource(), Source::mixed);
    EXPECT_DOUBLE_EQ(mixed[0].costUSD, 4.0);
    const auto exact = timeline({}, {aggregate("claude", today_, tokens(10, 0, 0, 0, 1))});
    EXPECT_EQ(exact[0].costSource(), Source::exact);
}

TEST_F(UsageMonitorEngineTest, CostContributionsNeverSaveLessThanNothing) {
    // Cache reads make the baseline higher than the cost: savings are the difference.
    const auto cached = timeline({}, {aggregate("claude", today_, tokens(0, 0, 1'000'000), {model("sonnet", tokens(0, 0, 1'000'000))})});
    // A million cache reads cost 0.3, while the baseline prices the same tokens as plain input at
    // 3.0.
    EXPECT_DOUBLE_EQ(cached[0].costUSD, 0.3);
    EXPECT_DOUBLE_EQ(cached[0].baselineCostWithoutCacheUSD(), 3.0);
    EXPECT_DOUBLE_EQ(cached[0].estimatedSavingsUSD(), 2.7);
    // A recorded cost above the catalog baseline saves nothing.
    const auto dear = timeline({}, {aggregate("claude", today_, tokens(1'000'000, 0, 0, 0, 10), {model("sonnet", tokens(1'000'000))})});
    // The recorded 10 dollars is kept over the 3.0 catalog estimate, and savings clamp at zero
    // instead of going to minus 7.
    EXPECT_DOUBLE_EQ(dear[0].costUSD, 10);
    EXPECT_EQ(dear[0].estimatedSavingsUSD(), 0);
}

TEST_F(UsageMonitorEngineTest, CombinedCostMetrics) {
    // Each case pairs inputs with the expected combination. Amounts add field by field, and no
    // inputs give unavailable. A source shared by every input survives, while any disagreement,
    // even with unavailable, gives mixed.
    const std::vector<std::pair<std::vector<QuotaUsageCostMetrics>, QuotaUsageCostMetrics>> cases{
        {{}, {0, 0, Source::unavailable}},
        {{{1, 0.5, Source::exact}, {2, 0.25, Source::exact}}, {3, 0.75, Source::exact}},
        {{{1, 0, Source::exact}, {0, 0, Source::unavailable}}, {1, 0, Source::mixed}},
        {{{0, 0, Source::estimated}, {0, 0, Source::exact}, {0, 0, Source::estimated}}, {0, 0, Source::mixed}},
    };
    for (const auto& [metrics, expected] : cases) EXPECT_EQ(QuotaUsageMonitorEngine::combinedCostMetrics(metrics), expected);
}

TEST_F(UsageMonitorEngineTest, DescriptorCostSummariesByDay) {
    // The first descriptor has no end date but carries a date an hour past midnight in its last
    // argument, which places its 0.75 dollars on today. The second has neither date and is left
    // out.
    const std::vector<QuotaSessionDescriptor> descriptors{
        QuotaSessionDescriptor("t", "mac", "Mac", {"claude", ""}, std::nullopt, "T", std::nullopt, std::nullopt, 1, 1,
                               tokens(1, 0, 0, 0, 0.75), {}, QuotaSessionSyncMode::lite, today_ + hour),
        descriptor({.provider = "claude", .endedAt = std::nullopt, .usage = tokens(1, 0, 0, 0, 5)}),
    };
    const auto summaries = QuotaUsageMonitorEngine::dailyDescriptorCostSummaries(descriptors, calendar_);
    ASSERT_EQ(summaries.size(), 1u);
    // Keys are the start of the local day, in seconds since the reference date.
    EXPECT_EQ(summaries.at(today_.timeIntervalSinceReferenceDate()).costUSD, 0.75);
}

TEST_F(UsageMonitorEngineTest, TimelinesAreBoundedAndSurviveASkippedMidnight) {
    const Date yearOne = Date::distantPast();
    // The year-one aggregate would stretch the range far past the limit, and the descriptor at the
    // Unix epoch does not extend it either.
    const auto bounded = timeline({descriptor({.provider = "claude", .endedAt = Date::fromTimeIntervalSince1970(0)})},
                                  {aggregate("claude", yearOne, tokens(5)), aggregate("claude", today_, tokens(7))});
    // The range is cut to maximumTimelineDays plus today, and the distant aggregate's 5 tokens are
    // not folded into the first point.
    ASSERT_EQ(bounded.size(), static_cast<std::size_t>(QuotaUsageMonitorEngine::maximumTimelineDays) + 1);
    EXPECT_EQ(bounded.front().tokens, 0);
    EXPECT_EQ(bounded.back().tokens, 7);

    // Brazil's clocks went from 00:00 to 01:00 on 4 November 2018.
    const Calendar saoPaulo = calendarIn("America/Sao_Paulo");
    // Stepping day by day across the skipped midnight must still hit each local date once: 2
    // through 8 November is seven points, with 6 November at index 4.
    const auto points = QuotaUsageMonitorEngine::dailyTimeline(
        {}, {aggregate("claude", localDate(saoPaulo, 2018, 11, 2), tokens(1)), aggregate("claude", localDate(saoPaulo, 2018, 11, 6), tokens(2))},
        localDate(saoPaulo, 2018, 11, 8, 12), saoPaulo);
    ASSERT_EQ(points.size(), 7u);
    EXPECT_EQ(points[4].tokens, 2);
    EXPECT_EQ(points[6].date, localDate(saoPaulo, 2018, 11, 8));
}

// ---- Names, windows and orders -------------------------------------------------------------------

TEST_F(UsageMonitorEngineTest, DisplayNames) {
    using QuotaUsageMonitorEngine::resolvedProviderDisplayName;
    // A catalog name outranks the entry's own display name.
    EXPECT_EQ(resolvedProviderDisplayName("claude", {entry("claude", "Claude Pro", {})}, {}, {}), "Claude");
    // For a provider the catalog does not know, the first non-empty entry name wins and keeps its
    // surrounding spaces.
    EXPECT_EQ(resolvedProviderDisplayName("zed", {entry("zed", "", {}), entry("zed", " Zed ", {})}, {}, {}), " Zed ");
    // A descriptor's provider name is preferred to an aggregate's, and a descriptor with an empty
    // name is passed over.
    EXPECT_EQ(resolvedProviderDisplayName("zed", {}, {descriptor({.provider = "zed", .endedAt = now_}), descriptor({.provider = "zed", .endedAt = now_, .providerName = "Zed AI"})},
                                          {aggregate("zed", now_, tokens(1), {}, "mac", "Zed Agg")}),
              "Zed AI");
    // An aggregate's name is used when no descriptor names the provider.
    EXPECT_EQ(resolvedProviderDisplayName("zed", {}, {}, {aggregate("zed", now_, tokens(1), {}, "mac", "Zed Agg")}), "Zed Agg");
    // With no names anywhere, the product catalog's fallback decides.
    EXPECT_EQ(resolvedProviderDisplayName("zed", {}, {}, {}), QuotaProductCatalog::displayName("zed", std::nullopt));
}

TEST_F(UsageMonitorEngineTest, MergedWindowsAndWindowOrder) {
    const Date reset = now_ + hour;
    // Three entries for one provider hold four windows with the same id. The three that share a
    // reset time collapse into one, and the one resetting an hour later stays separate.
    const auto merged = QuotaUsageMonitorEngine::mergedWindows(
        {entry("claude", "", {window("five", 40, 300, 1, reset)}), entry("claude", "", {window("five", 70, 300, 1, reset)}),
         entry("claude", "", {window("five", 55, 300, 1, reset), window("five", 20, 300, 1, reset + hour)})});
    ASSERT_EQ(merged.size(), 2u);
    const auto withReset = [&](Date date) {
        return *std::find_if(merged.begin(), merged.end(), [&](const auto& item) { return item.resetsAt == date; });
    };
    // Among windows of equal importance, the highest used share (70 of 40, 70 and 55) is kept.
    EXPECT_EQ(withReset(reset).usedPercent, 70);
    // When the duplicates differ in importance, the 10 percent window replaces the 70 percent one,
    // so used share alone does not decide.
    const auto replaced = QuotaUsageMonitorEngine::mergedWindows(
        {entry("claude", "", {window("five", 70, 300, 1, reset), window("five", 10, 300, 0, reset)})});
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced[0].usedPercent, 10);

    using QuotaUsageMonitorEngine::windowPrecedes;
    // A window without a length sorts before one with a length, and not the other way round.
    EXPECT_TRUE(windowPrecedes(window("a", 0, std::nullopt), window("b", 0, 60)));
    EXPECT_FALSE(windowPrecedes(window("b", 0, 60), window("a", 0, std::nullopt)));
    // Importance 0 sorts before importance 2.
    EXPECT_TRUE(windowPrecedes(window("a", 0, 300, 0), window("b", 0, 300, 2)));
    // Equal importance and length order the pair neither way; the ids a and b do not break the
    // tie.
    EXPECT_FALSE(windowPrecedes(window("a", 0, 300, 1), window("b", 0, 300, 1)));
}

TEST_F(UsageMonitorEngineTest, RollupOrder) {
    // Builds a rollup with only the fields the ordering looks at; the rest keep their defaults.
    const auto make = [](std::string name, QuotaUsageProviderStatus status, std::int64_t totalTokens, double cost = 0,
                         std::optional<double> used = std::nullopt) {
        QuotaProviderUsageRollup rollup;
        rollup.id = name;
        rollup.displayName = name;
        rollup.status = status;
        rollup.totalTokens = totalTokens;
        rollup.totalCostUSD = cost;
        rollup.latestUsedPercent = used;
        return rollup;
    };
    using Status = QuotaUsageProviderStatus;
    std::vector<QuotaProviderUsageRollup> rollups{
        make("stale-big", Status::stale, 1000), make("quota", Status::quotaOnly, 5), make("quota-big", Status::quotaOnly, 2000),
        make("beta", Status::active, 10),       make("alpha", Status::active, 10), make("costly", Status::active, 10, 2)};
    // A stable sort keeps list position for any pair that rollupPrecedes leaves unordered.
    std::stable_sort(rollups.begin(), rollups.end(), QuotaUsageMonitorEngine::rollupPrecedes);
    // Active providers lead. Their tokens tie at 10, so the 2-dollar one comes first and alpha
    // precedes beta by name. The rest follow by tokens, 2000, 1000 and 5, whatever their status.
    std::vector<std::string> order;
    for (const auto& rollup : rollups) order.push_back(rollup.id);
    // Stale and quota-only providers are ordered among themselves by the later steps.
    EXPECT_EQ(order, (std::vector<std::string>{"costly", "alpha", "beta", "quota-big", "stale-big", "quota"}));
    // With tokens and cost tied, the higher used share, 80 against 20, outranks the alphabetical
    // order of the names.
    EXPECT_TRUE(QuotaUsageMonitorEngine::rollupPrecedes(make("z", Status::active, 10, 0, 80), make("a", Status::active, 10, 0, 20)));
    EXPECT_FALSE(QuotaUsageMonitorEngine::rollupPrecedes(make("a", Status::active, 10, 0, 20), make("z", Status::active, 10, 0, 80)));
}

// ---- Top lists -----------------------------------------------------------------------------------

TEST_F(UsageMonitorEngineTest, TopModelsAndProjects) {
    // Empty input gives empty lists, not placeholder rows.
    EXPECT_TRUE(QuotaUsageMonitorEngine::topModels({}).empty());
    EXPECT_TRUE(QuotaUsageMonitorEngine::topProjects({}).empty());

    // The aliases sonnet-raw and sonnet-latest fold into the catalog model sonnet, which takes its
    // catalog name and one session from each descriptor.
    const auto models = QuotaUsageMonitorEngine::topModels({
        descriptor({.provider = "claude", .endedAt = now_, .usage = tokens(1), .models = {model("sonnet-raw", tokens(100)), {"silent", "Silent", 0, 0, tokens(0)}}}),
        descriptor({.provider = "claude", .endedAt = now_, .usage = tokens(1), .models = {model("sonnet-latest", tokens(100)), {"tokens-only", "T", 0, 0, tokens(5)},
                                                 model("small", tokens(5), 3)}}),
    });
    // Zero-token entries are still listed; only the ordering puts them last.
    ASSERT_EQ(models.size(), 4u);
    EXPECT_EQ(models[0].id, "sonnet");
    EXPECT_EQ(models[0].displayName, "Claude Sonnet");
    EXPECT_EQ(models[0].sessionCount, 2);
    // Equal tokens: more sessions first.
    EXPECT_EQ(models[1].id, "small");
    // An entry that reports zero sessions is still counted as one once it has tokens, whereas the
    // zero-token entry keeps zero.
    EXPECT_EQ(models[2].id, "tokens-only");
    EXPECT_EQ(models[2].sessionCount, 1);
    EXPECT_EQ(models[3].id, "silent");
    EXPECT_EQ(models[3].sessionCount, 0);

    // Paths with the same last component, compared after trimming and without case, merge into one
    // project, and a blank path becomes the unknown project.
    std::vector<QuotaSessionDescriptor> sessions{
        descriptor({.provider = "claude", .endedAt = now_, .usage = tokens(1'000'000), .projectPath = "/big/repo"}),
        descriptor({.provider = "claude", .endedAt = now_, .usage = tokens(1), .projectPath = "/one/App "}),
        descriptor({.provider = "claude", .endedAt = now_, .usage = tokens(1), .projectPath = "/two/app"}),
        descriptor({.provider = "claude", .endedAt = now_, .usage = tokens(1), .projectPath = "   "}),
    };
    // Eight more 100-token sessions under /many/app make app the project with the most sessions.
    for (int index = 0; index < 8; ++index) sessions.push_back(descriptor({.provider = "claude", .endedAt = now_, .usage = tokens(100), .projectPath = "/many/app"}));
    const auto projects = QuotaUsageMonitorEngine::topProjects(sessions);
    ASSERT_EQ(projects.size(), 3u);
    // App keeps the spelling from the trimmed /one/App path, notes three roots, and sums 10
    // sessions and 1 + 1 + 800 tokens. Its session count ranks it above the million tokens of
    // repo.
    EXPECT_EQ(projects[0], (QuotaSessionProjectBreakdown{"app", "App", "3 roots", 10, tokens(802)}));
    EXPECT_EQ(projects[1].id, "repo");
    // A project with a single root shows that full path as its detail.
    EXPECT_EQ(projects[1].detail, "/big/repo");
    // The blank path gets no detail; with one session and one token it sorts after repo.
    EXPECT_EQ(projects[2], (QuotaSessionProjectBreakdown{"unknown", "Unknown", std::nullopt, 1, tokens(1)}));
}

// ---- Rollup ----------------------------------------------------------------------------------------

TEST_F(UsageMonitorEngineTest, PrimaryEntryDecidesTheLastUpdate) {
    // Both entries resolve to claude, one through the alias. The entry with the requested id
    // supplies the last update, 30 hours ago, even though the alias entry is fresher, which makes
    // the provider stale.
    const auto result = rollup("claude", {entry("claude", "", {window("a", 10), window("b", 20), window("c", 30)}, now_ - 30 * hour),
                                          entry("anthropic", "", {window("d", 90, 60), window("e", 5, 600)}, now_ - hour)});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->lastUpdatedAt, now_ - 30 * hour);
    EXPECT_EQ(result->status, QuotaUsageProviderStatus::stale);
    // Windows from both entries are kept: three plus two.
    EXPECT_EQ(result->windows.size(), 5u);
    // Window d supplies the latest used share and the label, and the secondary share of 10 comes
    // from window a rather than the busier c.
    EXPECT_EQ(result->latestUsedPercent, 90);
    EXPECT_EQ(result->latestRemainingPercent, 10);
    EXPECT_EQ(result->windowLabel, widgetLabel(window("d", 90, 60)));
    EXPECT_EQ(result->secondaryUsedPercent, 10);

    // Two primary entries updated at the same moment give that moment.
    const auto tie = rollup("claude", {entry("claude", "", {window("a", 1)}, now_ - 2 * hour),
                                       entry("claude", "", {window("b", 2)}, now_ - 2 * hour)});
    EXPECT_EQ(tie->lastUpdatedAt, now_ - 2 * hour);
}

TEST_F(UsageMonitorEngineTest, StatusFromTheLastUpdate) {
    using Status = QuotaUsageProviderStatus;
    // The cutoff includes exactly one day: a day old is active, one second more is stale, and an
    // update in the future counts as active.
    const std::vector<std::pair<double, Status>> ages{
        {23 * hour, Status::active}, {25 * hour, Status::stale}, {day, Status::active}, {day + 1, Status::stale}, {-hour, Status::active}};
    for (const auto& [age, expected] : ages) {
        EXPECT_EQ(rollup("claude", {entry("claude", "", {}, now_ - age)})->status, expected) << age;
    }
    // No update date and no sessions means only quota data is known.
    const auto quotaOnly = rollup("claude", {entry("claude", "", {})});
    EXPECT_EQ(quotaOnly->status, Status::quotaOnly);
    EXPECT_EQ(quotaOnly->lastUpdatedAt, std::nullopt);

    // History: the latest updatedAt of the provider's entries, else the snapshot's date.
    const std::vector<QuotaSnapshot> history{snapshotOf(now_ - 2 * hour, {entry("claude", "", {})}),
                                             snapshotOf(now_ - 5 * hour, {entry("claude", "", {}, now_ - 3 * day)}),
                                             snapshotOf(now_, {entry("codex", "", {})})};
    // The history yields 2 hours ago (the snapshot date, since the entry has none) and 3 days ago
    // (the entry's own date), and the codex snapshot is ignored. The later date replaces the
    // current entry's 30 hours and makes the provider active.
    const auto fromHistory = rollup("claude", {entry("claude", "", {}, now_ - 30 * hour)}, {}, {}, history);
    EXPECT_EQ(fromHistory->lastUpdatedAt, now_ - 2 * hour);
    EXPECT_EQ(fromHistory->status, Status::active);

    // A session ending now makes a provider active without any quota entry.
    const auto sessionsOnly = rollup("claude", {}, {descriptor({.provider = "claude", .endedAt = now_})});
    EXPECT_EQ(sessionsOnly->status, Status::active);
    // A provider with no entries, sessions or aggregates yields no rollup.
    EXPECT_EQ(rollup("nobody", {}), std::nullopt);
}

TEST_F(UsageMonitorEngineTest, PlanFromTheSubscriptionProfile) {
    struct Case {
        std::optional<double> amount;
        QuotaBillingCycle cycle;
        std::optional<double> fee;
    };
    // A yearly 120 spreads to 10 a month, lifetime gives no monthly fee, monthly passes through
    // unchanged, and a missing amount gives none.
    for (const Case& item : std::vector<Case>{{120, QuotaBillingCycle::yearly, 10},
                                              {120, QuotaBillingCycle::lifetime, std::nullopt},
                                              {20, QuotaBillingCycle::monthly, 20},
                                              {std::nullopt, QuotaBillingCycle::monthly, std::nullopt}}) {
        QuotaUserPreferences preferences = QuotaUserPreferences::empty();
        ProviderSubscriptionProfile profile;
        profile.billingAmount = item.amount;
        profile.billingCycle = item.cycle;
        profile.accountLevel = "Max";
        // Stored under the raw identifier of the snapshot entry, found through the aliases.
        preferences.providerProfiles["Anthropic"] = profile;
        // The entry id differs in case from the alias anthropic and still resolves to claude.
        const auto result = rollup("claude", {entry("Anthropic", "", {})}, {}, {}, {}, preferences);
        EXPECT_EQ(result->monthlyFee, item.fee);
        EXPECT_EQ(result->accountLevel, "Max");
    }
    // Without a stored profile there is no account level.
    EXPECT_EQ(rollup("claude", {entry("claude", "", {})})->accountLevel, std::nullopt);
}

TEST_F(UsageMonitorEngineTest, WindowFields) {
    // A used share above 100 clamps the remaining share at zero, and a single window leaves
    // nothing secondary.
    const auto over = rollup("claude", {entry("claude", "", {window("a", 130)})});
    EXPECT_EQ(over->latestRemainingPercent, 0);
    EXPECT_EQ(over->secondaryWindowLabel, std::nullopt);
    EXPECT_EQ(over->secondaryUsedPercent, std::nullopt);
    EXPECT_EQ(rollup("claude", {entry("claude", "", {window("a", 40)})})->latestRemainingPercent, 60);
    const auto none = rollup("claude", {entry("claude", "", {})});
    // No windows leaves a dash as the label and every percentage and reset empty.
    EXPECT_EQ(none->windowLabel, "-");
    EXPECT_EQ(none->latestUsedPercent, std::nullopt);
    EXPECT_EQ(none->resetAt, std::nullopt);
    EXPECT_EQ(none->secondaryWindowLabel, std::nullopt);
}

TEST_F(UsageMonitorEngineTest, TotalsFromDescriptorsActivityFromAggregates) {
    // Aggregates alone feed no totals or top models, but they do set the cost source, the activity
    // timeline and the last update.
    const auto aggregatesOnly = rollup("claude", {}, {}, {aggregate("claude", now_ - 2 * day, tokens(10, 0, 0, 0, 1.5))});
    EXPECT_EQ(aggregatesOnly->totalTokens, 0);
    EXPECT_EQ(aggregatesOnly->totalRequests, 0);
    EXPECT_EQ(aggregatesOnly->totalCostUSD, 0);
    EXPECT_TRUE(aggregatesOnly->topModels.empty());
    EXPECT_EQ(aggregatesOnly->costMetrics.costSource, Source::exact);
    // Three points: two days ago through today.
    EXPECT_EQ(aggregatesOnly->activityTimeline.size(), 3u);
    // The last update is the aggregate's bucket start two days back, hence stale.
    EXPECT_EQ(aggregatesOnly->lastUpdatedAt, now_ - 2 * day);
    EXPECT_EQ(aggregatesOnly->status, QuotaUsageProviderStatus::stale);

    std::vector<QuotaSessionDescriptor> sessions;
    for (int index = 0; index < 6; ++index) {
        // Six sessions of 16 tokens each (10 + 1 + 2 + 3), with six distinct models and five
        // distinct project paths, since index 5 reuses /p/0.
        sessions.push_back(descriptor({.provider = "claude", .endedAt = now_, .usage = tokens(10, 1, 2, 3),
                                       .models = {model("m" + std::to_string(index), tokens(index + 1))},
                                       .projectPath = "/p/" + std::to_string(index % 5)}));
    }
    const auto result = rollup("claude", {}, sessions);
    // Top lists are capped: four of six models and three of five projects.
    EXPECT_EQ(result->topModels.size(), 4u);
    EXPECT_EQ(result->topProjects.size(), 3u);
    // 96 is six times 16, and each descriptor brings two prompts and two requests.
    EXPECT_EQ(result->totalTokens, 96);
    EXPECT_EQ(result->totalSessions, 6);
    EXPECT_EQ(result->totalPrompts, 12);
    EXPECT_EQ(result->totalRequests, 12);
}

// ---- Summary -----------------------------------------------------------------------------------------

TEST_F(UsageMonitorEngineTest, EmptyInputsGiveOneZeroDay) {
    // With no entries, sessions or source, the summary still reports one zero day for today and
    // uses now_ as its reference date.
    const auto summary = QuotaUsageMonitorEngine::summarize(snapshotOf(now_, {}), historyOf({}), catalogOf({}),
                                                            QuotaUserPreferences::empty(), std::nullopt, now_, calendar_);
    EXPECT_EQ(summary.sourceID, std::nullopt);
    EXPECT_EQ(summary.timelineReferenceDate, now_);
    EXPECT_EQ(summary.totalTokens, 0);
    EXPECT_EQ(summary.trackedProviderCount, 0);
    EXPECT_TRUE(summary.providerSeries.empty());
    EXPECT_TRUE(summary.providerRollups.empty());
    ASSERT_EQ(summary.overallTimeline.size(), 1u);
    EXPECT_EQ(summary.overallTimeline[0].date, today_);
}

TEST_F(UsageMonitorEngineTest, SourceSelection) {
    // No stored aggregates: they are derived from both sources, then filtered.
    const auto catalog = catalogOf({descriptor({.provider = "claude", .endedAt = now_ - day, .usage = tokens(10, 0, 0, 0, 2.5), .source = "mac"}),
                                    descriptor({.provider = "codex", .endedAt = now_ - day, .usage = tokens(70), .source = "pc"}),
                                    descriptor({.provider = "claude", .endedAt = now_ - 2 * day, .usage = tokens(5), .source = "mac"})});
    // The current snapshot comes from pc, yet its gemini provider is tracked. The history holds a
    // pc snapshot and a sourceless one, both an hour old.
    const auto snapshot = snapshotOf(now_, {entry("gemini", "Gemini", {window("a", 10)}, now_)}, std::string("pc"));
    const auto history = historyOf({snapshotOf(now_ - hour, {entry("claude", "", {})}, std::string("pc")),
                                    snapshotOf(now_ - hour, {entry("claude", "", {})})});
    // Selecting mac keeps the two mac descriptors, 10 + 5 tokens and 2.5 dollars, and drops the 70
    // codex tokens from pc.
    const auto summary = QuotaUsageMonitorEngine::summarize(snapshot, history, catalog, QuotaUserPreferences::empty(),
                                                            std::string("mac"), now_, calendar_);
    EXPECT_EQ(summary.sourceID, "mac");
    EXPECT_EQ(summary.totalSessions, 2);
    EXPECT_EQ(summary.totalTokens, 15);
    EXPECT_DOUBLE_EQ(summary.totalCostUSD, 2.5);
    std::int64_t timelineTokens = 0;
    for (const auto& point : summary.overallTimeline) timelineTokens += point.tokens;
    // The derived aggregates put the same 15 tokens on the timeline.
    EXPECT_EQ(timelineTokens, 15);
    // The current snapshot is not filtered: its provider is tracked whatever its source.
    std::vector<std::string> ids;
    for (const auto& rollup : summary.providerRollups) ids.push_back(rollup.id);
    std::sort(ids.begin(), ids.end());
    // Codex appears only in pc sessions, so it gets no rollup.
    EXPECT_EQ(ids, (std::vector<std::string>{"claude", "gemini"}));
    // Claude's last update comes from the derived aggregate for yesterday, stamped at the start of
    // that day, rather than from either hour-old history snapshot.
    const auto claude = std::find_if(summary.providerRollups.begin(), summary.providerRollups.end(),
                                     [](const auto& rollup) { return rollup.id == "claude"; });
    // History of other sources, or without a source, takes no part.
    EXPECT_EQ(claude->lastUpdatedAt, calendar_.startOfDay(now_ - day));
}

TEST_F(UsageMonitorEngineTest, AliasesFormOneProvider) {
    // The claude and anthropic entries, the claude-code descriptor and the anthropic aggregate all
    // fold into one claude rollup; the codex aggregate alone makes a second.
    const auto summary = QuotaUsageMonitorEngine::summarize(
        snapshotOf(now_, {entry("claude", "", {window("a", 10)}, now_), entry("anthropic", "", {window("b", 20)}, now_ - day * 3)}),
        historyOf({}),
        catalogOf({descriptor({.provider = "claude-code", .endedAt = now_})}, {aggregate("anthropic", today_, tokens(3)), aggregate("codex", today_, tokens(4))}),
        QuotaUserPreferences::empty(), std::nullopt, now_, calendar_);
    ASSERT_EQ(summary.providerRollups.size(), 2u);
    EXPECT_EQ(summary.providerRollups[0].id, "claude");
    // Both entries' windows survive under claude.
    EXPECT_EQ(summary.providerRollups[0].windows.size(), 2u);
    EXPECT_EQ(summary.providerRollups[1].id, "codex");
    EXPECT_EQ(summary.trackedProviderCount, 2);
    // Codex counts as active from its aggregate dated today.
    EXPECT_EQ(summary.activeProviderCount, 2);
    EXPECT_EQ(summary.providerSeries.size(), 2u);
    // Descriptors are counted in totals only, aggregates in the timelines.
    EXPECT_EQ(summary.totalTokens, 10);
    EXPECT_EQ(summary.overallTimeline.back().tokens, 7);
}

TEST_F(UsageMonitorEngineTest, TrackedAndActiveCounts) {
    // The three providers were updated now, three days ago and never: active, stale and
    // quota-only.
    const auto summary = QuotaUsageMonitorEngine::summarize(
        snapshotOf(now_, {entry("claude", "", {}, now_), entry("codex", "", {}, now_ - 3 * day), entry("gemini", "", {})}),
        historyOf({}), catalogOf({}), QuotaUserPreferences::empty(), std::nullopt, now_, calendar_);
    EXPECT_EQ(summary.trackedProviderCount, 3);
    // Only the fresh provider is active, yet all three are tracked and each gets a series.
    EXPECT_EQ(summary.activeProviderCount, 1);
    // The active provider sorts first.
    EXPECT_EQ(summary.providerRollups[0].id, "claude");
    EXPECT_EQ(summary.providerSeries.size(), 3u);
}

}  // namespace usage_monitor_engine_tests
