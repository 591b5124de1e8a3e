// The usage monitor's summarize over 20,000 session descriptors, 10,000 daily
// aggregates, 10 providers and 9,000 history snapshots, for all sources and for one.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/Calendar.h"
#include "platform/Locale.h"
#include "platform/TimeZone.h"
#include "usage/QuotaUsageMonitorEngine.h"

using namespace brinkvault;
using platform::Date;

namespace {

// Seconds in a day, used to step dates back by whole days.
constexpr double day = 86400;
const std::vector<std::string> providerIDs{"claude", "codex", "gemini", "copilot", "cursor",
                                           "windsurf", "kimi", "qwen", "amp", "anthropic-api"};

// The fixed now keeps every date derived from it identical between runs.
struct MonitorInputs {
    QuotaSnapshot snapshot = QuotaSnapshot(1, Date(0), std::nullopt, {});
    QuotaHistoryTimeline history = QuotaHistoryTimeline(1, {});
    QuotaSessionCatalog catalog;
    Date now = Date(800'000'000);
};

// The label copies the id.
QuotaWindow window(std::string id, double usedPercent, std::int64_t minutes, Date resetsAt) {
    QuotaWindow result;
    result.id = std::move(id);
    result.label = result.id;
    result.usedPercent = usedPercent;
    result.windowMinutes = minutes;
    result.resetsAt = resetsAt;
    return result;
}

// Two windows, 300 minutes and 10,080 minutes (a week), at 40 % and 60 %, both resetting at
// updatedAt.
ProviderQuota entry(const std::string& id, Date updatedAt) {
    return ProviderQuota(id, id, std::nullopt, std::nullopt, updatedAt, std::nullopt,
                         {window("five-hour", 40, 300, updatedAt), window("weekly", 60, 10080, updatedAt)},
                         QuotaProviderStrategy::unknown, std::nullopt, std::nullopt);
}

// Built on the first call, as a function-local static, and reused by both arguments. That first
// call happens before the timed loop.
const MonitorInputs& inputs() {
    static const MonitorInputs built = [] {
        MonitorInputs made;
        std::vector<ProviderQuota> current;
        for (const auto& id : providerIDs) current.push_back(entry(id, made.now));
        made.snapshot.providers = current;
        // 9,000 snapshots, one every 20 minutes, from two sources.
        for (int index = 0; index < 9000; ++index) {
            // Index 0 lies 10,800,000 seconds (125 days) before now, and the last snapshot lies
            // 1,200 seconds before now.
            const Date generatedAt = made.now.addingTimeInterval(-1200.0 * (9000 - index));
            QuotaSnapshot snapshot(1, generatedAt,
                                   QuotaSnapshotSource{index % 2 ? "mac" : "pc", "Device", "host", "macOS"}, {});
            snapshot.providers = current;
            made.history.snapshots.push_back(std::move(snapshot));
        }
        // 20,000 sessions over a year, and 10,000 daily aggregates (about 1,000 days × 10 providers).
        for (int index = 0; index < 20000; ++index) {
            // index % 10 picks the provider and index % 2 the source, and both have the same
            // parity. So each provider always comes from one source, and filtering on "mac" keeps
            // exactly the five providers at odd positions.
            const std::string& provider = providerIDs[index % providerIDs.size()];
            // Index 400 ends 35 days (400 % 365) and 400 minutes before now. The minute term adds
            // up to about 13.9 days at index 19,999.
            const Date endedAt = made.now.addingTimeInterval(-day * (index % 365) - 60.0 * index);
            QuotaSessionTokenUsage usage{1000 + index, 200, 5000, 100, index % 3 == 0 ? 0.02 : 0};
            made.catalog.descriptors.push_back(QuotaSessionDescriptor(
                "s" + std::to_string(index), index % 2 ? "mac" : "pc", "Device", {provider, provider},
                "/work/project-" + std::to_string(index % 40), "Title", endedAt.addingTimeInterval(-600), endedAt, 12,
                4, usage, {{"claude-sonnet-4-5", "Claude Sonnet 4.5", 1, 12, usage}}, QuotaSessionSyncMode::lite,
                std::nullopt));
        }
        for (int index = 0; index < 10000; ++index) {
            const std::string& provider = providerIDs[index % providerIDs.size()];
            // index / 10 gives ten aggregates per day, one per provider, going back 1,000 days.
            const Date bucketStart = made.now.addingTimeInterval(-day * (index / 10));
            QuotaSessionTokenUsage usage{5000, 1000, 20000, 500, 0};
            made.catalog.aggregates.push_back(QuotaSessionAggregateSnapshot(
                "a" + std::to_string(index), index % 2 ? "mac" : "pc", "Device", {provider, provider}, bucketStart,
                QuotaSessionGranularity::day, 3, 9, 30, usage, {{"claude-sonnet-4-5", "Claude Sonnet 4.5", 3, 30, usage}},
                {}));
        }
        return made;
    }();
    return built;
}

void BM_UsageMonitorSummarize(benchmark::State& state) {
    // The locale and calendar are pinned to New York, so day boundaries are the same on every
    // machine.
    const platform::ScopedLocaleOverride locale("en_US", "America/New_York", {"en"});
    const platform::Calendar calendar(*platform::TimeZone::named("America/New_York"));
    const MonitorInputs& data = inputs();
    // Argument 0 passes no source, meaning all sources. Argument 1 restricts the summary to "mac".
    const std::optional<std::string> sourceID =
        state.range(0) ? std::optional<std::string>("mac") : std::optional<std::string>();
    for (auto _ : state) {
        QuotaUsageMonitorSummary summary = QuotaUsageMonitorEngine::summarize(
            data.snapshot, data.history, data.catalog, QuotaUserPreferences::empty(), sourceID, data.now, calendar);
        benchmark::DoNotOptimize(summary);
    }
    state.SetLabel(state.range(0) ? "one source" : "all sources");
}

} // namespace

// Registers one run for all sources and one for the "mac" source.
BENCHMARK(BM_UsageMonitorSummarize)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
