// The month build reads only the sessions started in the month (and in the one before)
// instead of the whole catalog. Held to the whole-catalog build it replaced
// (CalendarWholeCatalogBuild.h) on a randomized catalog of two years: boundaries, copies of
// one session in several sources, sessions without a start, unreadable rows, equal end
// times, several time zones and daylight-saving months; every field of the month data of
// the previous, current and next month must be the same.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "calendar/CalendarHeatmapDataBuilder.h"
#include "core/QuotaSyncConfiguration.h"
#include "platform/Locale.h"
#include "platform/TimeZone.h"
#include "support/TemporaryHome.h"
#include "tests/calendar/CalendarWholeCatalogBuild.h"
#include "tests/persistence/PersistenceTestSupport.h"
#include "tests/sessions/CatalogStoreTestSupport.h"

namespace brinkvault {
namespace calendar_month_read_tests {

using platform::Calendar;
using platform::Date;

constexpr double day = 86'400;

Date at(const char* iso8601) {
    const auto date = platform::ISO8601::parse(iso8601);
    EXPECT_TRUE(date.has_value()) << iso8601;
    return date.value_or(Date());
}

Calendar zoneCalendar(const char* zone) {
    return Calendar(*platform::TimeZone::named(zone), "en_US").withFirstWeekday(1);
}

// New York and Berlin change to summer time in March 2026 and back in the autumn of 2025;
// Lord Howe moves by half an hour, in April and October; Kolkata never moves.
const std::vector<const char*> zones = {"America/New_York", "Europe/Berlin", "Australia/Lord_Howe", "Asia/Kolkata",
                                        "UTC"};
// One "now" in a month where summer time starts, one at the first hour of a month in UTC
// (still the previous month west of it), one where it ends.
const std::vector<const char*> nows = {"2026-03-20T14:00:00Z", "2025-11-01T03:30:00Z", "2026-10-26T09:15:00Z"};

const char* const providers[] = {"claude", "codex", "gemini", "acme"};
const char* const models[] = {"claude-sonnet-4-5", "gpt-5-codex", "gemini-2.5-pro", "alpha-1", ""};
const char* const sources[] = {"mac-1", "iphone-2", "linux-3"};

class Catalog {
public:
    explicit Catalog(std::uint64_t seed) : random_(seed) {}

    // A session of a random provider, with one to three models (one may have no id).
    QuotaSessionDescriptor session(const std::string& id, const std::string& source) {
        QuotaSessionDescriptor session;
        session.id = id;
        session.sourceID = source;
        session.sourceName = source + " name";
        const auto provider = pick(4);
        session.provider = {providers[provider], std::string(providers[provider]) + " app"};
        session.messageCount = std::int64_t(pick(4) == 0 ? 0 : pick(60));
        session.promptCount = session.messageCount / 2;
        session.tokenUsage = tokens();
        const std::size_t modelCount = pick(4);
        for (std::size_t index = 0; index < modelCount; ++index) {
            QuotaSessionModelUsageSummary model;
            model.id = models[(provider + index + pick(2)) % 5];
            model.displayName = model.id.empty() ? "Unnamed" : "Model " + model.id;
            model.tokenUsage = tokens();
            session.topModels.push_back(model);
        }
        return session;
    }

    QuotaSessionTokenUsage tokens() {
        QuotaSessionTokenUsage usage;
        usage.inputTokens = std::int64_t(pick(200'000));
        usage.outputTokens = std::int64_t(pick(50'000));
        usage.cacheReadTokens = pick(3) == 0 ? 0 : std::int64_t(pick(900'000));
        usage.cacheWriteTokens = std::int64_t(pick(40'000));
        usage.exactCostUSD = pick(3) == 0 ? 0.0 : double(pick(5'000)) / 997.0;
        return usage;
    }

    // A session started at `start`, ending a little later (or never, or earlier).
    void dated(const std::string& id, const std::string& source, Date start) {
        QuotaSessionDescriptor descriptor = session(id, source);
        descriptor.startedAt = start;
        const auto shape = pick(10);
        if (shape == 0) {
            // Still open: no end.
        } else if (shape == 1) {
            descriptor.endedAt = start.addingTimeInterval(-double(pick(7200))); // a clock that went back
        } else {
            descriptor.endedAt = start.addingTimeInterval(double(pick(5 * 3600)));
        }
        if (pick(5) == 0) descriptor.transcriptUpdatedAt = start.addingTimeInterval(double(pick(9000)));
        // Equal ends and changes: whole hours.
        if (pick(6) == 0 && descriptor.endedAt) {
            descriptor.endedAt = Date(std::floor(descriptor.endedAt->timeIntervalSinceReferenceDate() / 3600) * 3600);
            descriptor.transcriptUpdatedAt = std::nullopt;
        }
        add(std::move(descriptor));
    }

    void add(QuotaSessionDescriptor descriptor) { rows_.push_back(std::move(descriptor)); }

    std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }
    double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); }

    std::vector<QuotaSessionDescriptor>& rows() { return rows_; }
    std::mt19937_64& random() { return random_; }

private:
    std::mt19937_64 random_;
    std::vector<QuotaSessionDescriptor> rows_;
};

// The month starts of every zone around every "now", and a hair on either side.
std::vector<Date> boundaries() {
    std::vector<Date> result;
    for (const char* zone : zones) {
        const Calendar calendar = zoneCalendar(zone);
        for (const char* now : nows) {
            const auto parts = calendar.components(at(now));
            const Date current = *calendar.date({.year = parts.year, .month = parts.month, .day = 1});
            for (int offset = -3; offset <= 3; ++offset) {
                const Date start = *calendar.adding(platform::CalendarComponent::month, offset, current);
                const double since2001 = start.timeIntervalSinceReferenceDate();
                result.push_back(start);
                result.push_back(Date(std::nextafter(since2001, -INFINITY)));
                result.push_back(Date(std::nextafter(since2001, INFINITY)));
                result.push_back(start.addingTimeInterval(-0.001));
            }
        }
    }
    return result;
}

// Several thousand sessions over the two years before the latest "now" and a little after,
// then rows made to sit on the edges of the months.
Catalog makeCatalog(std::uint64_t seed) {
    Catalog catalog(seed);
    const Date first = at("2024-10-01T00:00:00Z");
    const Date last = at("2026-12-15T00:00:00Z");
    int next = 0;
    const auto newID = [&] { return "s" + std::to_string(next++); };
    for (int index = 0; index < 3'000; ++index) {
        const Date start(catalog.uniform(first.timeIntervalSinceReferenceDate(), last.timeIntervalSinceReferenceDate()));
        catalog.dated(newID(), sources[catalog.pick(3)], start);
    }
    // Sessions of the days around each "now", so today's figures and yesterday's are full.
    for (const char* now : nows) {
        for (int index = 0; index < 60; ++index) {
            catalog.dated(newID(), sources[catalog.pick(3)], at(now).addingTimeInterval(-catalog.uniform(0, 2.5 * day)));
        }
    }
    // On the edges.
    for (const Date boundary : boundaries()) catalog.dated(newID(), sources[catalog.pick(3)], boundary);
    // Without a start: an end, a transcript change, or nothing at all.
    for (int index = 0; index < 120; ++index) {
        QuotaSessionDescriptor undated = catalog.session(newID(), sources[catalog.pick(3)]);
        const Date when(catalog.uniform(first.timeIntervalSinceReferenceDate(), last.timeIntervalSinceReferenceDate()));
        if (index % 3 == 0) undated.endedAt = when;
        if (index % 3 == 1) undated.transcriptUpdatedAt = when;
        catalog.add(std::move(undated));
    }
    // Copies of one session in other sources: the same, a later or an earlier one, started
    // elsewhere, without a start, with the same end but more messages or more tokens, or
    // with white space around the id (another key, the same row key).
    const std::size_t originals = catalog.rows().size();
    for (int index = 0; index < 500; ++index) {
        const QuotaSessionDescriptor original = catalog.rows()[catalog.pick(originals)];
        QuotaSessionDescriptor copy = original;
        copy.sourceID = sources[(std::find(std::begin(sources), std::end(sources), original.sourceID) -
                                 std::begin(sources) + 1 + catalog.pick(2)) %
                                3];
        switch (catalog.pick(8)) {
        case 0: break;
        case 1:
            copy.endedAt = original.endedAt.value_or(Date(0)).addingTimeInterval(catalog.uniform(-3 * day, 3 * day));
            break;
        case 2:
            copy.startedAt = original.startedAt.value_or(Date(0)).addingTimeInterval(catalog.uniform(-40 * day, 40 * day));
            copy.endedAt = copy.startedAt->addingTimeInterval(600);
            break;
        case 3:
            copy.startedAt = std::nullopt;
            copy.endedAt = original.endedAt.value_or(Date(0)).addingTimeInterval(catalog.uniform(-day, day));
            break;
        case 4: copy.messageCount = original.messageCount + 1 + std::int64_t(catalog.pick(5)); break;
        case 5:
            copy.tokenUsage.inputTokens = original.tokenUsage.inputTokens + 1;
            copy.messageCount = original.messageCount - 1;
            copy.tokenUsage.exactCostUSD = original.tokenUsage.exactCostUSD + 1;
            break;
        case 6: copy.id = " " + original.id; break;
        case 7:
            copy.provider.id = providers[(catalog.pick(4))];
            copy.topModels.clear();
            break;
        }
        catalog.add(std::move(copy));
    }
    return catalog;
}

// Writes the catalog in batches of shuffled rows, so row order follows no date, then
// damages a few rows as another program might have left them.
void writeCatalog(Catalog& catalog, const QuotaSessionCatalogStore& store) {
    auto rows = catalog.rows();
    std::shuffle(rows.begin(), rows.end(), catalog.random());
    for (std::size_t start = 0; start < rows.size(); start += 700) {
        const std::vector<QuotaSessionDescriptor> batch(
            rows.begin() + std::ptrdiff_t(start), rows.begin() + std::ptrdiff_t(std::min(rows.size(), start + 700)));
        store.upsertBatch(batch, "unused");
    }
    auto connection = testsupport::openRaw(store.databaseURL());
    connection.execute("UPDATE session_descriptors SET descriptor_data = X'62767832FFFF' WHERE rowid % 97 = 5");
    connection.execute("UPDATE session_descriptors SET descriptor_data = CAST('{' AS BLOB), descriptor_encoding = "
                       "'plain' WHERE rowid % 89 = 7");
}

std::string where(const char* zone, const char* now, std::int64_t offset, const std::optional<std::string>& source) {
    std::ostringstream text;
    text << zone << ", now " << now << ", offset " << offset << ", source " << source.value_or("(all)");
    return text.str();
}

// Field by field, every value exactly; cost entries carry a random id of their own.
void expectSameMonth(const CalendarHeatmapData& whole, const CalendarHeatmapData& read) {
    EXPECT_EQ(read.monthAnchor, whole.monthAnchor);
    EXPECT_EQ(read.isCurrentMonth, whole.isCurrentMonth);
    EXPECT_EQ(read.heatLevels, whole.heatLevels);
    EXPECT_EQ(read.todayDayOfMonth, whole.todayDayOfMonth);
    EXPECT_EQ(read.todaySpend, whole.todaySpend);
    EXPECT_EQ(read.deltaVsPrev, whole.deltaVsPrev);
    EXPECT_EQ(read.sparkline7d, whole.sparkline7d);
    EXPECT_EQ(read.todayTokens, whole.todayTokens);
    EXPECT_EQ(read.todaySessions, whole.todaySessions);
    EXPECT_EQ(read.cacheHitRate, whole.cacheHitRate);
    EXPECT_EQ(read.providerRows, whole.providerRows);
    EXPECT_EQ(read.hostLabel, whole.hostLabel);
    EXPECT_EQ(read.providersPageCount, whole.providersPageCount);
    EXPECT_EQ(read.modelMix, whole.modelMix);
    EXPECT_EQ(read.peakDays, whole.peakDays);
    EXPECT_EQ(read.monthTotalSpend, whole.monthTotalSpend);
    ASSERT_EQ(read.costFeed.size(), whole.costFeed.size());
    for (std::size_t index = 0; index < read.costFeed.size(); ++index) {
        EXPECT_EQ(read.costFeed[index].modelID, whole.costFeed[index].modelID);
        EXPECT_EQ(read.costFeed[index].modelDisplayName, whole.costFeed[index].modelDisplayName);
        EXPECT_EQ(read.costFeed[index].providerID, whole.costFeed[index].providerID);
        EXPECT_EQ(read.costFeed[index].costDelta, whole.costFeed[index].costDelta);
    }
    EXPECT_EQ(read.costFeedOverflow, whole.costFeedOverflow);
}

class CalendarMonthReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = home_.path() / "catalog";
        std::filesystem::create_directories(folder_);
        store_ = std::make_shared<QuotaSessionCatalogStore>(QuotaSyncConfiguration{}, folder_);
    }

    CalendarHeatmapDataBuilder builder(const char* zone, const char* now, std::int64_t offset,
                                       const std::optional<std::string>& source) const {
        CalendarHeatmapDataBuilder result;
        // Without a source in the snapshot nor a locked one, every source is read.
        result.snapshot =
            QuotaSnapshot(1, at(now), source ? std::optional(QuotaSnapshotSource{*source, "Host", "Host", "15.7"})
                                             : std::nullopt,
                          {});
        result.catalogStore = store_;
        result.monthOffsetOverride = offset;
        result.nowOverride = at(now);
        result.calendar = zoneCalendar(zone);
        return result;
    }

    testsupport::TemporaryHome home_;
    platform::ScopedLocaleOverride locale_{platform::LocaleOverride{.localeIdentifier = "en_US",
                                                                   .timeZoneIdentifier = "UTC"}};
    std::filesystem::path folder_;
    std::shared_ptr<QuotaSessionCatalogStore> store_;
};

TEST_F(CalendarMonthReadTest, EveryMonthIsTheWholeCatalogMonth) {
    Catalog catalog = makeCatalog(64);
    writeCatalog(catalog, *store_);
    ASSERT_GT(store_->totalCount(std::nullopt), 3'500);

    // Read once per source: the catalog does not change between the months.
    const std::vector<std::optional<std::string>> sourceChoices = {std::nullopt, "mac-1"};
    std::vector<std::vector<QuotaSessionDescriptor>> wholeCatalogs;
    for (const auto& source : sourceChoices) wholeCatalogs.push_back(store_->loadAllDescriptors(source));
    EXPECT_EQ(testsupport::whole_catalog::buildFromWholeCatalog(builder(zones[0], nows[0], 0, std::nullopt))
                  .monthTotalSpend,
              testsupport::whole_catalog::buildFromWholeCatalog(builder(zones[0], nows[0], 0, std::nullopt),
                                                                wholeCatalogs[0])
                  .monthTotalSpend);

    int withSessions = 0, withChange = 0, withFeed = 0, withToday = 0;
    for (const char* zone : zones) {
        for (const char* now : nows) {
            for (const std::int64_t offset : {-1, 0, 1}) {
                for (std::size_t choice = 0; choice < sourceChoices.size(); ++choice) {
                    const std::optional<std::string>& source = sourceChoices[choice];
                    SCOPED_TRACE(where(zone, now, offset, source));
                    const CalendarHeatmapDataBuilder month = builder(zone, now, offset, source);
                    const CalendarHeatmapData whole =
                        testsupport::whole_catalog::buildFromWholeCatalog(month, wholeCatalogs[choice]);
                    expectSameMonth(whole, month.build());
                    withSessions += whole.monthTotalSpend > 0;
                    withChange += whole.deltaVsPrev.has_value();
                    withFeed += !whole.costFeed.empty();
                    withToday += whole.isCurrentMonth && whole.todaySessions > 0;
                }
            }
        }
    }
    // The comparison covered months that hold something, in each of their parts.
    EXPECT_GE(withSessions, 60);
    EXPECT_GE(withChange, 40);
    EXPECT_GE(withFeed, 60);
    EXPECT_GE(withToday, 10);
}

// Rows as another program may write them, whose columns say less than the blob: a
// started_at that is not a number (NULL, ISO 8601 text, '', a blob), or copies of every row
// under a second source of its own (or in its own source) whose id or provider column is in
// another case or untrimmed. The whole-catalog build reads where a session starts and
// which rows are its copies from the blob, and so must the month. Each case writes a
// catalog of its own, made from its seed, and runs as a test of its own.
struct ForeignRowsCase {
    const char* name;
    std::uint64_t seed;
    std::vector<std::string> sql;
};

void PrintTo(const ForeignRowsCase& testCase, std::ostream* stream) { *stream << testCase.name; }

const std::vector<ForeignRowsCase> foreignRowsCases = {
    {"half the rows without started_at", 7, {"UPDATE session_descriptors SET started_at = NULL WHERE rowid % 2 = 0"}},
    {"half the rows with started_at as ISO 8601 text",
     8,
     {"UPDATE session_descriptors SET started_at = strftime('%Y-%m-%dT%H:%M:%SZ', started_at, 'unixepoch') "
      "WHERE rowid % 2 = 0"}},
    {"half the rows with started_at ''", 9, {"UPDATE session_descriptors SET started_at = '' WHERE rowid % 2 = 0"}},
    {"copied to another source, provider column in capitals",
     10,
     {testsupport::copiedDescriptorRows("source_id || '-copy'", "id", "upper(provider_id)")}},
    {"copied to another source, id column in capitals and untrimmed, half without started_at",
     11,
     {testsupport::copiedDescriptorRows("source_id || '-copy'", "' ' || upper(id)", "provider_id"),
      "UPDATE session_descriptors SET started_at = NULL WHERE source_id LIKE '%-copy' AND rowid % 2 = 0"}},
    {"copied to another source, started_at as text on half the copies, '' or a blob on half the others",
     12,
     {testsupport::copiedDescriptorRows("source_id || '-copy'", "id", "provider_id"),
      "UPDATE session_descriptors SET started_at = strftime('%Y-%m-%dT%H:%M:%S', started_at, 'unixepoch') "
      "WHERE source_id LIKE '%-copy' AND rowid % 2 = 0",
      "UPDATE session_descriptors SET started_at = iif(rowid % 4 = 1, '', CAST(started_at AS BLOB)) "
      "WHERE source_id NOT LIKE '%-copy' AND rowid % 2 = 1"}},
    {"copied within each source, id column in capitals",
     13,
     {testsupport::copiedDescriptorRows("source_id", "upper(id)", "provider_id")}},
};

class CalendarMonthReadForeignRowsTest : public CalendarMonthReadTest,
                                         public ::testing::WithParamInterface<ForeignRowsCase> {};

TEST_P(CalendarMonthReadForeignRowsTest, ColumnsAnotherProgramWroteGiveTheWholeCatalogMonth) {
    const ForeignRowsCase& testCase = GetParam();
    Catalog catalog = makeCatalog(testCase.seed);
    writeCatalog(catalog, *store_);
    auto connection = testsupport::openRaw(store_->databaseURL());
    for (const std::string& statement : testCase.sql) connection.execute(statement);

    const std::vector<std::optional<std::string>> sourceChoices = {std::nullopt, "mac-1"};
    std::vector<std::vector<QuotaSessionDescriptor>> wholeCatalogs;
    for (const auto& source : sourceChoices) wholeCatalogs.push_back(store_->loadAllDescriptors(source));
    // New York: its months begin hours after UTC's, so rows near the edges matter.
    const char* const zone = zones[0];
    int withSessions = 0;
    for (const char* now : nows) {
        for (const std::int64_t offset : {-1, 0, 1}) {
            for (std::size_t choice = 0; choice < sourceChoices.size(); ++choice) {
                SCOPED_TRACE(where(zone, now, offset, sourceChoices[choice]));
                const CalendarHeatmapDataBuilder month = builder(zone, now, offset, sourceChoices[choice]);
                const CalendarHeatmapData whole =
                    testsupport::whole_catalog::buildFromWholeCatalog(month, wholeCatalogs[choice]);
                expectSameMonth(whole, month.build());
                withSessions += whole.monthTotalSpend > 0;
            }
        }
    }
    EXPECT_GE(withSessions, 12);
}

INSTANTIATE_TEST_SUITE_P(Cases, CalendarMonthReadForeignRowsTest, ::testing::ValuesIn(foreignRowsCases));

// The store's range read itself, against the whole catalog filtered: the month bounds of
// every zone, and ranges of random length starting anywhere.
TEST_F(CalendarMonthReadTest, TheRangeReadIsTheWholeCatalogFiltered) {
    Catalog catalog = makeCatalog(2026);
    writeCatalog(catalog, *store_);
    std::vector<std::pair<Date, Date>> ranges;
    const std::vector<Date> edges = boundaries();
    // Every other month of each zone and "now", from its exact start to the next one's.
    for (std::size_t index = 0; index + 4 < edges.size(); index += 8) ranges.emplace_back(edges[index], edges[index + 4]);
    for (int index = 0; index < 12; ++index) {
        const Date from(catalog.uniform(at("2024-09-01T00:00:00Z").timeIntervalSinceReferenceDate(),
                                        at("2026-12-31T00:00:00Z").timeIntervalSinceReferenceDate()));
        ranges.emplace_back(from, from.addingTimeInterval(catalog.uniform(0, 70 * day)));
    }
    std::size_t compared = 0;
    const std::vector<std::optional<std::string>> sourceChoices = {std::nullopt, "iphone-2", " linux-3 "};
    for (const std::optional<std::string>& source : sourceChoices) {
        const auto whole = store_->loadAllDescriptors(source);
        for (const auto& [from, to] : ranges) {
            std::vector<QuotaSessionDescriptor> expected;
            for (const auto& descriptor : whole) {
                if (descriptor.startedAt && *descriptor.startedAt >= from && *descriptor.startedAt < to) {
                    expected.push_back(descriptor);
                }
            }
            std::vector<QuotaSessionDescriptor> read;
            ASSERT_TRUE(store_->visitDescriptorsStartedIn(source, from, to, [&](QuotaSessionDescriptor&& descriptor) {
                read.push_back(std::move(descriptor));
            }));
            EXPECT_EQ(read, expected) << source.value_or("(all)") << " " << platform::ISO8601::format(from) << " "
                                      << platform::ISO8601::format(to);
            compared += expected.size();
        }
    }
    EXPECT_GT(compared, 5'000u);
}

} // namespace calendar_month_read_tests
} // namespace brinkvault
