// Whole summarize runs over two sources, derived aggregates and two aliases of one
// provider, compared with checked-in JSON of the rollups and the overall timeline.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "MetadataCatalogEnvironment.h"
#include "platform/Calendar.h"
#include "platform/JSON.h"
#include "platform/Locale.h"
#include "platform/TimeZone.h"
#include "usage/QuotaUsageMonitorEngine.h"

namespace usage_monitor_fixture_tests {

using namespace brinkvault;
using brinkvault::testsupport::MetadataCatalogEnvironment;
using brinkvault::testsupport::modelDocument;
using brinkvault::testsupport::providerDocument;
using platform::Calendar;
using platform::Date;
using platform::DateComponents;

// Seconds in an hour; each session below starts this long before it ends.
constexpr double hour = 3600;

// Expected JSON files live under the test data directory that the build passes in through
// BV_TEST_DATA_DIR.
const std::filesystem::path fixtureDirectory = std::filesystem::path(BV_TEST_DATA_DIR) / "usage-monitor";

// Only the id "five-hour" gets the "5h" label and every other id gets "Weekly". Every window is
// marked as a rolling session, so only the id, percent, length and reset date vary between
// windows.
QuotaWindow window(std::string id, double usedPercent, std::int64_t minutes, Date resetsAt) {
    QuotaWindow result;
    result.id = id;
    result.label = id == "five-hour" ? "5h" : "Weekly";
    result.usedPercent = usedPercent;
    result.windowMinutes = minutes;
    result.resetsAt = resetsAt;
    result.semantic = QuotaWindowSemantic::rollingSession;
    return result;
}

// Fills only the id, name, update date and windows, and leaves the strategy unknown, so the engine
// has just these fields to merge aliases and choose rollups.
ProviderQuota entry(std::string id, std::string name, std::vector<QuotaWindow> windows, std::optional<Date> updatedAt) {
    ProviderQuota provider(std::move(id), std::move(name), std::nullopt, std::nullopt, updatedAt, std::nullopt, {},
                           QuotaProviderStrategy::unknown, std::nullopt, std::nullopt);
    provider.windows = std::move(windows);
    return provider;
}

// Repeats the source id in the first three fields of the snapshot source, so the id alone tells
// the "mac" and "pc" data apart.
QuotaSnapshot snapshotOf(Date generatedAt, std::string sourceID, std::vector<ProviderQuota> providers) {
    QuotaSnapshot snapshot(1, generatedAt, QuotaSnapshotSource{sourceID, sourceID, sourceID, "macOS"}, {});
    snapshot.providers = std::move(providers);
    return snapshot;
}

// Every session lasts one hour, has the fixed counts 6 and 2 and uses lite sync. The provider
// field is the given alias with an empty second part, which leaves alias resolution to the
// catalog.
QuotaSessionDescriptor session(std::string id, std::string source, std::string provider, Date endedAt,
                               QuotaSessionTokenUsage usage, std::vector<QuotaSessionModelUsageSummary> models,
                               std::string projectPath) {
    return QuotaSessionDescriptor(std::move(id), source, source, {provider, ""}, std::move(projectPath), "Title",
                                  endedAt.addingTimeInterval(-hour), endedAt, 6, 2, usage, std::move(models), QuotaSessionSyncMode::lite,
                                  std::nullopt);
}

// Reads in binary so the comparison is byte for byte, line endings included. A missing fixture
// reads as an empty string, which makes the test fail instead of throwing.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

class UsageMonitorFixtureTest : public ::testing::Test {
protected:
    // The provider document maps the aliases "anthropic" and "claude-code" to claude and "openai"
    // to codex. The model document maps "sonnet-raw" and "gpt-raw" to their models, which is how
    // the sessions' raw model names are resolved.
    UsageMonitorFixtureTest() {
        environment_.installCatalog(
            providerDocument({{"claude", "Claude", {"anthropic", "claude-code"}}, {"codex", "Codex", {"openai"}}}),
            modelDocument({{"sonnet", "Claude Sonnet", {"sonnet-raw"}, 3.0, 15.0, 0.3, 3.75},
                           {"gpt", "GPT", {"gpt-raw"}, 1.25, 10.0, 0.125, std::nullopt, "codex"}}));
    }

    // All dates fall in March 2026 on the New York calendar of this fixture. The day and the hour
    // are the only things that vary.
    Date at(int day, int hourOfDay) const {
        return *calendar_.date(DateComponents{.year = 2026, .month = 3, .day = day, .hour = hourOfDay});
    }

    // The current snapshot comes from "pc" at 14:00 on the 14th. It holds claude with two windows,
    // the anthropic alias with one window and a later reset stamp, and codex, which was last
    // updated on the 12th.
    QuotaUsageMonitorSummary run(const std::optional<std::string>& sourceID) const {
        const QuotaSnapshot current = snapshotOf(
            at(14, 14), "pc",
            {entry("claude", "Claude", {window("five-hour", 42, 300, at(14, 18)), window("weekly", 63, 10080, at(18, 9))},
                   at(14, 14)),
             entry("anthropic", "Anthropic", {window("five-hour", 55, 300, at(14, 18))}, at(14, 10)),
             entry("codex", "Codex", {window("weekly", 12, 10080, at(20, 9))}, at(12, 9))});
        // The older snapshots are a mac one with codex and no windows, and a pc one with an
        // unnamed anthropic entry updated at 11:00. Both predate the current snapshot.
        QuotaHistoryTimeline history(1, {});
        history.snapshots = {snapshotOf(at(13, 9), "mac", {entry("codex", "Codex", {}, std::nullopt)}),
                             snapshotOf(at(14, 12), "pc", {entry("anthropic", "", {}, at(14, 11))})};
        QuotaSessionCatalog catalog;
        // There are three mac sessions and one pc session, which gives the counts 3 and 4 asserted
        // below. m2's path differs from m1's only in case and a trailing slash. p1 names the model
        // "sonnet" directly, while m1 uses the raw alias.
        catalog.descriptors = {
            session("m1", "mac", "claude", at(12, 10), {1'000'000, 200'000, 4'000'000, 100'000, 0},
                    {{"sonnet-raw", "Sonnet", 1, 12, {1'000'000, 200'000, 4'000'000, 100'000, 0}}}, "/work/app"),
            session("m2", "mac", "claude-code", at(13, 16), {50'000, 10'000, 0, 0, 0.42}, {}, "/work/App/"),
            session("m3", "mac", "openai", at(10, 8), {300'000, 40'000, 0, 0, 0},
                    {{"gpt-raw", "GPT", 1, 4, {300'000, 40'000, 0, 0, 0}}}, "/src/tool"),
            session("p1", "pc", "anthropic", at(14, 9), {20'000, 5'000, 0, 0, 0},
                    {{"sonnet", "Sonnet", 1, 3, {20'000, 5'000, 0, 0, 0}}}, "/home/site"),
        };
        // The reference time is 15:00, one hour after the current snapshot was generated.
        // Preferences are empty, and sourceID chooses between one source and all sources.
        return QuotaUsageMonitorEngine::summarize(current, history, catalog, QuotaUserPreferences::empty(), sourceID,
                                                  at(14, 15), calendar_);
    }

    // The failure is non-fatal, so both fixtures of a test are always compared. The actual output
    // is written under the same name in the temp directory so it can be inspected or copied over
    // the checked-in file.
    void expectMatchesFixture(const std::string& name, const std::string& actual) const {
        const std::string expected = readFile(fixtureDirectory / name);
        if (expected != actual) {
            const auto written = std::filesystem::path(::testing::TempDir()) / name;
            std::ofstream(written, std::ios::binary) << actual;
            ADD_FAILURE() << name << " differs; the actual output is in " << written;
        }
    }

    // Sorted keys, pretty printing, ISO 8601 dates and a trailing newline make the output
    // deterministic and byte-identical to the checked-in files. Slashes stay unescaped, so project
    // paths read as written.
    std::string encoded(const auto& value) const {
        platform::JSONEncoder encoder;
        encoder.prettyPrinted = true;
        encoder.sortedKeys = true;
        encoder.withoutEscapingSlashes = true;
        encoder.dateEncodingStrategy = platform::DateCodingStrategy::iso8601;
        return encoder.encodeToString(value) + "\n";
    }

    // Members are built in declaration order, so the catalog environment, locale override and
    // calendar all exist before the constructor body installs the catalog.
    MetadataCatalogEnvironment environment_;
    platform::ScopedLocaleOverride locale_{"en_US", "America/New_York", {"en"}};
    Calendar calendar_ = Calendar(*platform::TimeZone::named("America/New_York"));
};

// Only the three mac sessions count for the "mac" source. They resolve through aliases to just
// claude and codex, which gives two tracked providers.
TEST_F(UsageMonitorFixtureTest, OneSourceMatchesTheCheckedInSummary) {
    const QuotaUsageMonitorSummary summary = run(std::string("mac"));
    expectMatchesFixture("mac-rollups.json", encoded(summary.providerRollups));
    expectMatchesFixture("mac-timeline.json", encoded(summary.overallTimeline));
    EXPECT_EQ(summary.totalSessions, 3);
    EXPECT_EQ(summary.trackedProviderCount, 2);
}

// With no source filter, the pc session p1 is added to the three mac sessions.
TEST_F(UsageMonitorFixtureTest, AllSourcesMatchTheCheckedInSummary) {
    const QuotaUsageMonitorSummary summary = run(std::nullopt);
    expectMatchesFixture("all-rollups.json", encoded(summary.providerRollups));
    expectMatchesFixture("all-timeline.json", encoded(summary.overallTimeline));
    EXPECT_EQ(summary.totalSessions, 4);
}

}  // namespace usage_monitor_fixture_tests
