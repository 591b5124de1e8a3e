/*
 * Tests `CalendarHeatmapDataBuilder` in two ways. The fixture writes sessions into a real catalog
 * store under a temporary home and hands the builder that store, a snapshot and a clock pinned to
 * one instant, and a Sunday-first calendar in a named zone. Whole builds are flattened by `dump`
 * into one field per line and compared with checked-in text files through `expectDump`. The
 * builder's individual rules (heat bands, quantiles, deltas, source choice, paging, provider
 * order, host label, model mix, peak days and the cost feed) are called directly with hand-made
 * inputs, so each expected number can be traced by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <limits>
#include <sstream>

#include "calendar/CalendarHeatmapDataBuilder.h"
#include "core/QuotaSyncConfiguration.h"
#include "platform/Locale.h"
#include "platform/TimeZone.h"
#include "support/TemporaryHome.h"

namespace brinkvault {
namespace calendar_heatmap_data_builder_tests {

using platform::Calendar;
using platform::Date;
using Builder = CalendarHeatmapDataBuilder;

// An unparsable literal records a non-fatal failure and yields `Date()`, so the test goes on to
// report its other mismatches.
Date at(const char* iso8601) {
    const auto date = platform::ISO8601::parse(iso8601);
    EXPECT_TRUE(date.has_value()) << iso8601;
    return date.value_or(Date());
}

// firstWeekday 1 makes Sunday the first day of the week. The zone is dereferenced unchecked, so it
// must be a known identifier.
Calendar sundayCalendar(const char* zone) {
    return Calendar(*platform::TimeZone::named(zone), "en_US").withFirstWeekday(1);
}

struct SessionSpec {
    const char* id;
    const char* provider;
    const char* model; // "" for a session without models
    const char* start; // nullptr: none
    const char* end;   // nullptr: none
    std::int64_t messages;
    double cost;
    std::int64_t inputTokens = 1'000;
    std::int64_t cacheReadTokens = 0;
};

// Every session belongs to source "mac-1". The provider's display name is its id followed by "
// app".
QuotaSessionDescriptor makeSession(const SessionSpec& spec) {
    QuotaSessionDescriptor session;
    session.id = spec.id;
    session.sourceID = "mac-1";
    session.sourceName = "Studio";
    session.provider = {spec.provider, std::string(spec.provider) + " app"};
    if (spec.start) session.startedAt = at(spec.start);
    if (spec.end) session.endedAt = at(spec.end);
    session.messageCount = spec.messages;
    session.tokenUsage.inputTokens = spec.inputTokens;
    session.tokenUsage.cacheReadTokens = spec.cacheReadTokens;
    session.tokenUsage.exactCostUSD = spec.cost;
    // Tests the first character, so the empty string "" means no model summary. Otherwise the
    // single model copies the session's token usage, and so carries all of it.
    if (*spec.model) {
        QuotaSessionModelUsageSummary model;
        model.id = spec.model;
        model.displayName = std::string("Model ") + spec.model;
        model.tokenUsage = session.tokenUsage;
        session.topModels.push_back(model);
    }
    return session;
}

// Models and providers whose family has no built-in price, so a session costs what it
// recorded.
const std::vector<SessionSpec> decemberSessions = {
    {"s1", "acme", "alpha-1", "2026-12-15T09:00:00Z", "2026-12-15T10:00:00Z", 40, 3.0, 1'000, 3'000},
    {"s2", "zeta", "beta-2", "2026-12-15T11:00:00Z", "2026-12-15T12:00:00Z", 10, 1.5},
    {"s3", "acme", "alpha-1", "2026-12-14T08:00:00Z", "2026-12-14T09:00:00Z", 20, 2.0},
    {"s4", "kite", "", "2026-12-03T08:00:00Z", "2026-12-03T09:00:00Z", 5, 0.5},
    {"s5", "acme", "alpha-1", "2026-12-31T23:00:00Z", "2027-01-01T01:00:00Z", 8, 4.0},
    {"s6", "acme", "alpha-1", "2026-11-20T08:00:00Z", "2026-11-20T09:00:00Z", 3, 2.5},
    {"s7", "acme", "alpha-1", nullptr, "2026-12-10T09:00:00Z", 50, 9.0},
};

class CalendarHeatmapDataBuilderTests : public ::testing::Test {
protected:
    // A fresh catalog folder inside the temporary home for each test, with the store opened on it
    // under a default configuration.
    void SetUp() override {
        folder_ = home_.path() / "catalog";
        std::filesystem::create_directories(folder_);
        store_ = std::make_shared<QuotaSessionCatalogStore>(QuotaSyncConfiguration{}, folder_);
    }

    void store(const std::vector<SessionSpec>& specs) {
        std::vector<QuotaSessionDescriptor> sessions;
        for (const auto& spec : specs) sessions.push_back(makeSession(spec));
        // Upserts under "mac-1", the same source `makeSession` stamps and the snapshot below
        // names.
        store_->upsertBatch(sessions, "mac-1");
    }

    // The snapshot date and the now override are the same instant. An absent offset means the
    // month containing that instant.
    Builder builder(const char* now, const char* zone, std::optional<std::int64_t> offset = std::nullopt) const {
        Builder result;
        result.snapshot = QuotaSnapshot(1, at(now), QuotaSnapshotSource{"mac-1", "Studio", "Studio", "15.7.4"}, {});
        result.catalogStore = store_;
        result.monthOffsetOverride = offset;
        result.nowOverride = at(now);
        result.calendar = sundayCalendar(zone);
        return result;
    }

    testsupport::TemporaryHome home_;
    platform::ScopedLocaleOverride locale_{platform::LocaleOverride{.localeIdentifier = "en_US",
                                                                   .timeZoneIdentifier = "UTC"}};
    std::filesystem::path folder_;
    std::shared_ptr<QuotaSessionCatalogStore> store_;
};

// Ten significant digits in default float format, so last-bit noise in sums does not show: 0.1 +
// 0.2 prints "0.3", and 11.0 prints "11".
std::string number(double value) {
    std::ostringstream text;
    text << std::setprecision(10) << value;
    return text.str();
}

// Every field but the cost entries' random ids, one per line.
std::string dump(const CalendarHeatmapData& data) {
    std::ostringstream out;
    out << "monthAnchor " << platform::ISO8601::format(data.monthAnchor) << "\n";
    // Booleans are streamed without boolalpha, so they appear as 0 or 1.
    out << "isCurrentMonth " << data.isCurrentMonth << "\n";
    out << "heatLevels";
    for (const int level : data.heatLevels) out << " " << level;
    // The day count is written after the levels, so a month of the wrong length shows up even when
    // the trailing levels are 0.
    out << " (" << data.heatLevels.size() << " days)\n";
    out << "todayDayOfMonth " << (data.todayDayOfMonth ? std::to_string(*data.todayDayOfMonth) : "none") << "\n";
    out << "todaySpend " << number(data.todaySpend) << "\n";
    out << "deltaVsPrev " << (data.deltaVsPrev ? number(*data.deltaVsPrev) : "none") << "\n";
    out << "sparkline7d";
    for (const double value : data.sparkline7d) out << " " << number(value);
    out << "\n";
    out << "todayTokens " << data.todayTokens << "\n";
    out << "todaySessions " << data.todaySessions << "\n";
    out << "cacheHitRate " << number(data.cacheHitRate) << "\n";
    for (const auto& row : data.providerRows) {
        out << "providerRow " << row.id << " | " << row.displayName << " | " << number(row.usage) << "\n";
    }
    out << "hostLabel " << data.hostLabel << "\n";
    out << "providersPageCount " << data.providersPageCount << "\n";
    for (const auto& segment : data.modelMix) {
        out << "modelSegment " << segment.id << " | " << segment.displayName << " | " << number(segment.share) << " | "
            << segment.providerID << "\n";
    }
    for (const auto& peak : data.peakDays) {
        out << "peakDay " << peak.dayOfMonth << " | " << platform::ISO8601::format(peak.date) << " | "
            << number(peak.spend) << " | " << number(peak.barRatio) << "\n";
    }
    out << "monthTotalSpend " << number(data.monthTotalSpend) << "\n";
    for (const auto& entry : data.costFeed) {
        out << "costEntry " << entry.modelID << " | " << entry.modelDisplayName << " | " << entry.providerID << " | "
            << number(entry.costDelta) << "\n";
    }
    out << "costFeedOverflow " << data.costFeedOverflow << "\n";
    return out.str();
}

// Compares with the checked-in dump; BV_UPDATE_CALENDAR_DUMPS=1 rewrites it instead.
void expectDump(const CalendarHeatmapData& data, const std::string& name) {
    const auto path = std::filesystem::path(BV_TEST_DATA_DIR) / "calendar" / (name + ".txt");
    const std::string actual = dump(data);
    // Presence of the variable alone triggers the rewrite, even with an empty value. This is
    // unlike the frame-dump tests, which need a non-empty value.
    if (std::getenv("BV_UPDATE_CALENDAR_DUMPS")) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file.good()) << path;
    std::ostringstream expected;
    expected << file.rdbuf();
    EXPECT_EQ(actual, expected.str()) << name;
}

TEST_F(CalendarHeatmapDataBuilderTests, MonthsMatchTheirCheckedInDumps) {
    // Of the seven sessions, s6 lies in November and s7 has no start. The months below therefore
    // draw on s1 to s5, with s5 starting on 31 December.
    store(decemberSessions);
    // A 31-day current month; a session without a start never joins a month.
    expectDump(builder("2026-12-15T18:00:00Z", "UTC").build(), "december-2026-current");
    // The same month seen a month later: the session ending on 1 January is counted there.
    expectDump(builder("2027-01-10T12:00:00Z", "UTC", -1).build(), "december-2026-offset-minus-1");
    // The month after the current one: nothing started in it.
    expectDump(builder("2026-12-15T18:00:00Z", "UTC", 1).build(), "january-2027-offset-plus-1");
}

// Every session has zero messages and zero cost, so the dump shows which figures still move. Two
// sessions fall on 2 February and one on the leap day, the 29th.
TEST_F(CalendarHeatmapDataBuilderTests, LeapFebruaryWithoutMessagesFollowsSessionCounts) {
    store({
        {"f1", "acme", "alpha-1", "2028-02-02T08:00:00Z", "2028-02-02T09:00:00Z", 0, 0.0},
        {"f2", "acme", "alpha-1", "2028-02-02T10:00:00Z", "2028-02-02T11:00:00Z", 0, 0.0},
        {"f3", "zeta", "beta-2", "2028-02-29T10:00:00Z", "2028-02-29T11:00:00Z", 0, 0.0},
    });
    expectDump(builder("2028-02-29T18:00:00Z", "UTC").build(), "february-2028-leap-no-messages");
}

// Times carry explicit offsets on both sides of the change. d2 starts at -05:00 and ends at
// -04:00, and d1 and d3 sit within half an hour of the local midnights on either side of the
// 23-hour day.
TEST_F(CalendarHeatmapDataBuilderTests, DaylightSavingMonthCountsEachLocalDay) {
    // 8 March 2026 has 23 hours in New York.
    store({
        {"d1", "acme", "alpha-1", "2026-03-07T23:30:00-05:00", "2026-03-07T23:50:00-05:00", 4, 1.0},
        {"d2", "acme", "alpha-1", "2026-03-08T00:30:00-05:00", "2026-03-08T03:30:00-04:00", 6, 2.0},
        {"d3", "zeta", "beta-2", "2026-03-08T23:30:00-04:00", "2026-03-08T23:45:00-04:00", 2, 0.5},
        {"d4", "zeta", "beta-2", "2026-03-09T00:10:00-04:00", "2026-03-09T00:20:00-04:00", 1, 0.25},
    });
    expectDump(builder("2026-03-09T12:00:00-04:00", "America/New_York").build(), "march-2026-new-york-dst");
}

// With no sessions, every figure is zero: 31 zero heat levels for December and seven zero
// sparkline points.
TEST_F(CalendarHeatmapDataBuilderTests, EmptyOrUnreadableCatalogGivesEmptyFigures) {
    const auto empty = builder("2026-12-15T18:00:00Z", "UTC").build();
    expectDump(empty, "december-2026-empty-catalog");
    EXPECT_EQ(empty.heatLevels, std::vector<int>(31, 0));
    EXPECT_EQ(empty.sparkline7d, std::vector<double>(7, 0.0));

    // Replaces the catalog file with text that is not a database. The build must then match the
    // empty-catalog dump exactly, instead of failing or throwing.
    std::ofstream(folder_ / QuotaSessionCatalogStore::defaultFilename, std::ios::binary) << "not a database";
    EXPECT_EQ(dump(builder("2026-12-15T18:00:00Z", "UTC").build()), dump(empty));
}

TEST_F(CalendarHeatmapDataBuilderTests, OffsetsTheCalendarCannotApplyFallBackToTheCurrentMonth) {
    store(decemberSessions);
    // Offsets at the int64 extremes that the calendar cannot apply. The build keeps December but
    // marks it as not current and shows no today.
    for (const std::int64_t offset : {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
        const auto data = builder("2026-12-15T18:00:00Z", "UTC", offset).build();
        EXPECT_EQ(data.monthAnchor, at("2026-12-01T00:00:00Z")) << offset;
        EXPECT_FALSE(data.isCurrentMonth);
        EXPECT_EQ(data.todayDayOfMonth, std::nullopt);
        EXPECT_EQ(data.heatLevels.size(), 31u);
        // 11.0 is the whole December total: s1 3.0 + s2 1.5 + s3 2.0 + s4 0.5 + s5 4.0. November's
        // s6 and the startless s7 are left out.
        EXPECT_EQ(data.todaySpend, 11.0); // the whole month's figures
    }
}

// Levels 1 to 4 come from quantile bands of the active days. {1,2,3,4} gets one level each,
// {1,2,3,4,5} puts the two lowest in band 1, and a zero or negative day stays at 0.
TEST(CalendarHeatmapDataBuilderRules, QuantileBandsForSmallMonths) {
    struct Case {
        std::vector<double> activity; // days 1, 2, ...
        std::vector<int> levels;
    };
    const Case cases[] = {
        {{5}, {1}},
        {{2, 9}, {1, 4}},
        {{3, 3}, {1, 1}},
        {{1, 2, 3, 4}, {1, 2, 3, 4}},
        {{1, 2, 3, 4, 5}, {1, 1, 2, 3, 4}},
        {{0, -1, 7}, {0, 0, 1}},
    };
    Builder builder;
    builder.calendar = sundayCalendar("UTC");
    const Date monthStart = at("2026-12-01T00:00:00Z");
    for (const auto& testCase : cases) {
        Builder::DayTable activity;
        for (std::size_t index = 0; index < testCase.activity.size(); ++index) {
            const auto day = builder.calendar.adding(platform::CalendarComponent::day, static_cast<std::int64_t>(index),
                                                     monthStart);
            // Activity is keyed by the day's start in seconds since the reference date, the same
            // key the builder uses for each day of the month.
            activity[day->timeIntervalSinceReferenceDate()] = testCase.activity[index];
        }
        auto levels = builder.heatLevels(monthStart, 31, activity);
        // The 31 computed levels are cut to the number of days given, so the days without activity
        // are not compared.
        levels.resize(testCase.levels.size());
        EXPECT_EQ(levels, testCase.levels);
    }
    // An empty list yields 0, and the 0.25 quantile of 1 to 5 is 2.
    EXPECT_EQ(Builder::quantile({}, 0.5), 0);
    EXPECT_EQ(Builder::quantile({1, 2, 3, 4, 5}, 0.25), 2);
}

TEST_F(CalendarHeatmapDataBuilderTests, DeltaNeedsAComparisonAboveATenthOfACent) {
    struct Case {
        double yesterday;
        std::optional<double> delta;
    };
    const Case cases[] = {{0.001, std::nullopt}, {0.0011, (1.0 - 0.0011) / 0.0011}};
    for (const auto& testCase : cases) {
        // Replaces the source's sessions on each pass, so the second case does not also see the
        // first case's yesterday.
        store_->replaceDescriptorsForSource(
            "mac-1", {makeSession({"t", "acme", "alpha-1", "2026-12-15T09:00:00Z", "2026-12-15T10:00:00Z", 1, 1.0}),
                      makeSession({"y", "acme", "alpha-1", "2026-12-14T09:00:00Z", "2026-12-14T10:00:00Z", 1,
                                   testCase.yesterday, 10})});
        const auto data = builder("2026-12-15T18:00:00Z", "UTC").build();
        ASSERT_EQ(data.deltaVsPrev.has_value(), testCase.delta.has_value()) << testCase.yesterday;
        if (testCase.delta) {
            EXPECT_DOUBLE_EQ(*data.deltaVsPrev, *testCase.delta);
        }
    }
}

TEST_F(CalendarHeatmapDataBuilderTests, SourceSelectionAndPageCounts) {
    store({{"s", "acme", "alpha-1", "2026-12-15T09:00:00Z", "2026-12-15T10:00:00Z", 1, 1.0}});
    auto locked = builder("2026-12-15T18:00:00Z", "UTC");
    // Without a target, the snapshot's source decides. A target then overrides it, and "mac-2" has
    // no sessions, so nothing counts.
    EXPECT_EQ(locked.resolvedSourceID(), "mac-1");
    locked.targetSourceID = "mac-2";
    EXPECT_EQ(locked.resolvedSourceID(), "mac-2");
    EXPECT_EQ(locked.build().todaySessions, 0);
    locked.targetSourceID = "";
    locked.snapshot.source->sourceID = "";
    EXPECT_EQ(locked.resolvedSourceID(), "");
    EXPECT_EQ(locked.build().todaySessions, 0);
    // Only with no snapshot source at all does the id become absent. The build then counts
    // sessions of every source, here the single one.
    locked.snapshot.source.reset();
    EXPECT_EQ(locked.resolvedSourceID(), std::nullopt);
    EXPECT_EQ(locked.build().todaySessions, 1);

    // Pairs of row count and expected page count: up to eight rows fit one page, and zero rows
    // still give one page. For example, 17 rows need 3 pages.
    for (const auto& [count, pages] : std::vector<std::pair<int, std::int64_t>>{{0, 1}, {8, 1}, {9, 2}, {17, 3}}) {
        std::vector<ProviderQuota> providers;
        for (int index = 0; index < count; ++index) {
            providers.emplace_back("p" + std::to_string(index), "P" + std::to_string(index), std::nullopt,
                                   std::nullopt, std::nullopt, std::nullopt, std::vector<QuotaWindow>{},
                                   QuotaProviderStrategy::unknown, std::nullopt, std::nullopt);
        }
        locked.snapshot.providers = providers;
        const auto data = locked.build();
        EXPECT_EQ(data.providerRows.size(), static_cast<std::size_t>(count));
        EXPECT_EQ(data.providersPageCount, pages) << count;
    }
}

// Each percent becomes one quota window carrying only its used percent.
ProviderQuota provider(const char* id, const char* name, std::vector<double> percents = {}) {
    std::vector<QuotaWindow> windows;
    for (const double percent : percents) {
        QuotaWindow window;
        window.usedPercent = percent;
        windows.push_back(window);
    }
    return ProviderQuota(id, name, std::nullopt, std::nullopt, std::nullopt, std::nullopt, windows,
                         QuotaProviderStrategy::unknown, std::nullopt, std::nullopt);
}

TEST(CalendarHeatmapDataBuilderRules, ProviderOrderUsageAndHostLabel) {
    const std::vector<ProviderQuota> providers = {provider("d", "Delta"), provider("b", "bravo"), provider("a", "Alpha"),
                                                  provider("c", "Charlie")};
    const auto ids = [](const std::vector<ProviderQuota>& ordered) {
        std::string text;
        for (const auto& entry : ordered) text += entry.id;
        return text;
    };
    auto preferences = QuotaUserPreferences::empty();
    // With no preferences, the order follows display names ignoring case: Alpha, bravo, Charlie,
    // Delta. The lowercase "bravo" sits second rather than last.
    EXPECT_EQ(ids(Builder::orderedProviders(providers, preferences)), "abcd");
    preferences.pinnedProviderIDs = {"d", "c", "d"};
    // Pins come first in pin order, and the repeated "d" counts once. The unpinned providers
    // follow in name order.
    EXPECT_EQ(ids(Builder::orderedProviders(providers, preferences)), "dcab");
    preferences.providerProfiles["b"].billingAmount = 20.0;
    preferences.providerProfiles["a"].billingAmount = 0.0;
    // As these cases show, a positive billing amount puts "b" ahead of the pins, while the zero
    // amount leaves "a" after them.
    EXPECT_EQ(ids(Builder::orderedProviders(providers, preferences)), "bdca");
    preferences.providerPriorities["a"] = 1;
    // A priority set for "a" puts it ahead of everything, including the billed provider and the
    // pins.
    EXPECT_EQ(ids(Builder::orderedProviders(providers, preferences)), "abdc");

    // No windows gives 0. 150% is capped at 1. With several windows the largest counts, so {20,
    // 75} gives 0.75. Negative and NaN percents give 0.
    EXPECT_EQ(Builder::providerUsage(provider("x", "X")), 0);
    EXPECT_EQ(Builder::providerUsage(provider("x", "X", {150})), 1);
    EXPECT_EQ(Builder::providerUsage(provider("x", "X", {20, 75})), 0.75);
    EXPECT_EQ(Builder::providerUsage(provider("x", "X", {-5, std::nan("")})), 0);

    struct Case {
        std::optional<QuotaSnapshotSource> source;
        std::vector<QuotaSourceSnapshotRecord> records;
        const char* label;
    };
    const auto record = [](std::optional<std::string> host, std::optional<std::string> platformLabel) {
        return QuotaSourceSnapshotRecord("r", "mac-9", "Record Mac", std::move(host), std::move(platformLabel),
                                         std::nullopt, QuotaSourceSyncChannel{}, QuotaSnapshot::empty(), Date(0));
    };
    // A snapshot source wins over records, even an empty one, and an empty host still keeps the
    // separator. Only when there is no source do the records matter: the first record's host and
    // platform are used, or its name when the host is absent. With no records, the text is
    // "Brinkvault".
    const Case cases[] = {
        {QuotaSnapshotSource{"id", "name", "Studio", "15.7.4"}, {record("Other", "14")}, "Studio \u00B7 15.7.4"},
        {QuotaSnapshotSource{"id", "name", "", "15.7.4"}, {}, " \u00B7 15.7.4"},
        {QuotaSnapshotSource{"id", "name", "", ""}, {}, ""},
        {std::nullopt, {}, "Brinkvault"},
        {std::nullopt, {record(std::nullopt, "")}, "Record Mac"},
        {std::nullopt, {record("Air", "14.1"), record("Other", "x")}, "Air \u00B7 14.1"},
    };
    for (const auto& testCase : cases) {
        Builder builder;
        builder.snapshot.source = testCase.source;
        builder.sourceRecords = testCase.records;
        EXPECT_EQ(builder.hostLabel(), testCase.label);
    }
}

// Start and end are the same instant, and the provider's id and name are equal. The session's
// usage is that of its one model.
QuotaSessionDescriptor priced(const char* id, const char* provider, const char* model, std::int64_t input,
                              double exact, const char* end) {
    QuotaSessionDescriptor session;
    session.id = id;
    session.provider = {provider, provider};
    session.startedAt = at(end);
    session.endedAt = at(end);
    QuotaSessionModelUsageSummary summary;
    summary.id = model;
    summary.displayName = model;
    summary.tokenUsage.inputTokens = input;
    summary.tokenUsage.exactCostUSD = exact;
    session.topModels.push_back(summary);
    session.tokenUsage = summary.tokenUsage;
    return session;
}

std::vector<const QuotaSessionDescriptor*> pointers(const std::vector<QuotaSessionDescriptor>& sessions) {
    std::vector<const QuotaSessionDescriptor*> result;
    for (const auto& session : sessions) result.push_back(&session);
    return result;
}

TEST(CalendarHeatmapDataBuilderRules, ModelMixPricesByFamilyAndKeepsThreeSegments) {
    // An unknown "claude" model with a million input tokens: 3 USD by its family, or the
    // recorded 5 USD when that is larger.
    const std::vector<QuotaSessionDescriptor> claude = {
        priced("a", "claude", "claude-zz-unknown", 1'000'000, 0, "2026-12-15T09:00:00Z"),
        priced("b", "other", "mystery-zz", 1'000, 1.0, "2026-12-15T09:00:00Z")};
    // The family price of 3 USD beats the recorded 0 USD, so the claude share is 3 / (3 + 1) =
    // 0.75.
    const auto mix = Builder::modelMix(pointers(claude), false);
    ASSERT_EQ(mix.size(), 2u);
    EXPECT_EQ(mix[0].id, "claude-zz-unknown");
    EXPECT_DOUBLE_EQ(mix[0].share, 3.0 / 4.0);
    EXPECT_EQ(mix[0].providerID, "claude");
    const std::vector<QuotaSessionDescriptor> recorded = {
        priced("a", "claude", "claude-zz-unknown", 1'000'000, 5, "2026-12-15T09:00:00Z"),
        priced("b", "other", "mystery-zz", 1'000, 1.0, "2026-12-15T09:00:00Z")};
    // A recorded 5 USD above the family's 3 USD is what counts: 5 / (5 + 1).
    EXPECT_DOUBLE_EQ(Builder::modelMix(pointers(recorded), false)[0].share, 5.0 / 6.0);

    const std::vector<QuotaSessionDescriptor> four = {
        priced("1", "p", "mystery-a", 10, 0.4, "2026-12-15T09:00:00Z"),
        priced("2", "p", "mystery-b", 10, 0.3, "2026-12-15T09:00:00Z"),
        priced("3", "p", "mystery-c", 10, 0.2, "2026-12-15T09:00:00Z"),
        priced("4", "p", "mystery-d", 10, 0.1, "2026-12-15T09:00:00Z")};
    // Only the three largest models are kept, but shares stay relative to all four. So the third
    // share is 0.2 out of a total of 1.0.
    const auto three = Builder::modelMix(pointers(four), false);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_DOUBLE_EQ(three[0].share, 0.4);
    EXPECT_DOUBLE_EQ(three[2].share, 0.2);

    const std::vector<QuotaSessionDescriptor> free = {priced("1", "p", "mystery-a", 10, 0, "2026-12-15T09:00:00Z")};
    // Without the flag, a model that cost nothing gives no segment. With it, the model appears. An
    // empty session list gives nothing either way.
    EXPECT_TRUE(Builder::modelMix(pointers(free), false).empty());
    EXPECT_EQ(Builder::modelMix(pointers(free), true).size(), 1u);
    EXPECT_TRUE(Builder::modelMix({}, true).empty());
}

TEST(CalendarHeatmapDataBuilderRules, PeaksAndCostFeed) {
    Builder builder;
    builder.calendar = sundayCalendar("UTC");
    Builder::DayTable spend;
    for (int day = 1; day <= 10; ++day) {
        spend[at("2026-12-01T00:00:00Z").timeIntervalSinceReferenceDate() + (day - 1) * 86'400.0] = day;
    }
    // Ten days spending 1 to 10 USD give eight peaks, largest first. Each bar is the day's spend
    // over the largest: day 3 gives 3 / 10 = 0.3.
    const auto peaks = builder.peakDays(spend, spend);
    ASSERT_EQ(peaks.size(), 8u);
    EXPECT_EQ(peaks[0].dayOfMonth, 10);
    EXPECT_EQ(peaks[0].barRatio, 1.0);
    EXPECT_EQ(peaks[7].dayOfMonth, 3);
    EXPECT_DOUBLE_EQ(peaks[7].barRatio, 0.3);
    Builder::DayTable activity{{at("2026-12-04T00:00:00Z").timeIntervalSinceReferenceDate(), 3.0}};
    // A day that has activity but no spend still becomes a peak, with 0 spend and a full bar.
    const auto single = builder.peakDays(activity, {});
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].spend, 0);
    EXPECT_EQ(single[0].barRatio, 1.0);

    // Same provider and model fold into one charge; equal costs put the later one first.
    const std::vector<QuotaSessionDescriptor> sessions = {
        priced("1", "p", "mystery-a", 10, 1.0, "2026-12-15T09:00:00Z"),
        priced("2", "p", "mystery-a", 10, 1.0, "2026-12-15T10:00:00Z"),
        priced("3", "q", "mystery-b", 10, 2.0, "2026-12-15T08:00:00Z"),
        priced("4", "q", "mystery-c", 10, 0.5, "2026-12-15T11:00:00Z"),
        priced("5", "r", "mystery-d", 10, 0.5, "2026-12-15T12:00:00Z"),
        priced("6", "s", "mystery-e", 10, 0.1, "2026-12-15T07:00:00Z")};
    // Folding gives five charges (a 2.0, b 2.0, c 0.5, d 0.5, e 0.1), of which the feed keeps the
    // four largest. On a tie, the later charge comes first.
    const auto feed = Builder::costFeed(pointers(sessions), {});
    ASSERT_EQ(feed.size(), 4u);
    EXPECT_EQ(feed[0].modelID, "mystery-a"); // the folded 2.0, last charged at 10:00
    EXPECT_DOUBLE_EQ(feed[0].costDelta, 2.0);
    EXPECT_EQ(feed[1].modelID, "mystery-b"); // 2.0 at 08:00
    EXPECT_EQ(feed[2].modelID, "mystery-d"); // 0.5 at 12:00 before 0.5 at 11:00
    EXPECT_EQ(feed[3].modelID, "mystery-c");
    // Five folded charges with four shown leave one over.
    EXPECT_EQ(Builder::costFeedOverflow(pointers(sessions), 4), 1);
    // Entries get fresh ids on each call, which is why `dump` leaves them out.
    EXPECT_NE(Builder::costFeed(pointers(sessions), {})[0].id, feed[0].id);

    // An empty period falls back to the month's charges; the overflow counts the period only.
    const auto fallback = Builder::costFeed({}, pointers(sessions));
    EXPECT_EQ(fallback.size(), 4u);
    // The overflow counts only the period's charges, so an empty period overflows nothing even
    // when the fallback fills the feed.
    EXPECT_EQ(Builder::costFeedOverflow({}, 4), 0);
}

}  // namespace calendar_heatmap_data_builder_tests
} // namespace brinkvault
