// Session analytics: summarize over 10,000 and 50,000 session descriptors spread over
// two years, with five models, 12 providers and 300 project paths.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/Calendar.h"
#include "platform/Locale.h"
#include "platform/TimeZone.h"
#include "sessions/QuotaSessionAnalyticsEngine.h"

using namespace brinkvault;
using platform::Date;

namespace {

// Descriptors cycle through these five IDs by index, so each model is the primary model for every
// fifth descriptor and the secondary one for the descriptors just before those.
const std::vector<std::string> modelIDs{"claude-sonnet-4-5", "claude-opus-4-1", "gpt-5-codex", "gemini-2.5-pro",
                                        "unknown-local-model"};

// Each descriptor ends a whole number of days before `now` (index % 730), minus a further 37
// seconds per index; for example, index 731 ends 86400 + 27047 = 113447 seconds before `now`.
QuotaSessionCatalog catalogOf(std::int64_t count, Date now) {
    QuotaSessionCatalog catalog;
    catalog.descriptors.reserve(static_cast<std::size_t>(count));
    for (std::int64_t index = 0; index < count; ++index) {
        const Date endedAt = now.addingTimeInterval(-86400.0 * (index % 730) - 37.0 * index);
        // Only the first usage field varies, over 2000 to 2499, so totals differ across
        // descriptors.
        QuotaSessionTokenUsage usage{2000 + index % 500, 400, 9000, 300, 0};
        std::vector<QuotaSessionModelUsageSummary> models{
            {modelIDs[index % modelIDs.size()], "Model", 1, 10, usage},
            {modelIDs[(index + 1) % modelIDs.size()], "Model", 1, 2, {100, 20, 0, 0, 0}}};
        const std::string provider = "provider-" + std::to_string(index % 12);
        // Paths combine index % 7 and index % 300; since 7 and 300 share no factor, the path
        // strings repeat only every 2,100 descriptors. Each session starts 900 seconds before it
        // ends.
        catalog.descriptors.push_back(QuotaSessionDescriptor(
            "s" + std::to_string(index), "mac", "Mac", {provider, provider},
            "/Users/me/src/group-" + std::to_string(index % 7) + "/project-" + std::to_string(index % 300), "Title",
            endedAt.addingTimeInterval(-900), endedAt, 14, 5, usage, std::move(models), QuotaSessionSyncMode::lite,
            std::nullopt));
    }
    return catalog;
}

void BM_SessionAnalyticsSummarize(benchmark::State& state) {
    // The override lasts until the function returns, so summarising runs under a fixed locale and
    // zone.
    const platform::ScopedLocaleOverride locale("en_US", "America/New_York", {"en"});
    const platform::Calendar calendar(*platform::TimeZone::named("America/New_York"));
    // A fixed `now` keeps the catalog and its summaries independent of the wall clock.
    const Date now(800'000'000);
    // The catalog is built before the timed loop, so only summarize is measured.
    const QuotaSessionCatalog catalog = catalogOf(state.range(0), now);
    for (auto _ : state) {
        QuotaSessionAnalyticsSummary summary =
            QuotaSessionAnalyticsEngine::summarize(catalog, std::nullopt, now, calendar);
        benchmark::DoNotOptimize(summary);
    }
    // Each iteration counts as one item per descriptor in the catalog.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

// The two arguments are the descriptor counts passed to catalogOf.
BENCHMARK(BM_SessionAnalyticsSummarize)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
