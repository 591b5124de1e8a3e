// Cost of one analytics summary over a realistic history: a snapshot every five minutes
// for 30 days (8,640 snapshots), each with four providers of two windows.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/Locale.h"
#include "usage/QuotaAnalyticsEngine.h"

using namespace brinkvault;
using platform::Date;

namespace {

// Builds a multi-window provider from two windows: "session" at `usedPercent`, and a "weekly" copy
// that keeps the same reset time but has importance 1 and half the usage. For example,
// `usedPercent` 60 gives the weekly window 30.
ProviderQuota benchProvider(const std::string& id, double usedPercent, Date resetsAt, Date updatedAt) {
    QuotaWindow session;
    session.id = "session";
    session.usedPercent = usedPercent;
    session.resetsAt = resetsAt;
    QuotaWindow weekly = session;
    weekly.id = "weekly";
    weekly.importance = 1;
    weekly.usedPercent = usedPercent / 2;
    return ProviderQuota(id, id, std::nullopt, std::nullopt, updatedAt, std::nullopt, {session, weekly},
                         QuotaProviderStrategy::multiWindow, std::nullopt, std::nullopt);
}

QuotaSnapshot benchSnapshot(Date generatedAt, int step) {
    std::vector<ProviderQuota> providers;
    const char* ids[] = {"claude", "codex", "gemini", "cursor"};
    for (int index = 0; index < 4; ++index) {
        // Provider `index` moves to its next cycle every 60 + 12·index steps. For provider 1 that
        // is every 72 steps: steps 0–71 share cycle 0, and `resetsAt` then steps forward by 18,000
        // s per cycle.
        const int cycle = step / (60 + index * 12); // each provider resets on its own rhythm
        // Always in [0, 99]. For example, step 10 of provider 2 gives (10 · 5) % 100 = 50.
        const double used = static_cast<double>((step * (index + 3)) % 100);
        providers.push_back(benchProvider(ids[index], used, Date(cycle * 18000.0), generatedAt));
    }
    // Made with no providers and filled afterwards, so the four built above are moved in rather
    // than passed to the constructor.
    QuotaSnapshot snapshot(1, generatedAt, std::nullopt, {});
    snapshot.providers = std::move(providers);
    return snapshot;
}

// `now` is fixed so every run summarizes the same history. `count` is 30 · 24 · 12 = 8,640 steps
// of 300 s each.
struct History {
    Date now{7.6e8};
    int count = 30 * 24 * 12;
    QuotaHistoryTimeline timeline{1, {}};
    QuotaSnapshot current{1, Date(), std::nullopt, {}};
    QuotaUserPreferences preferences = QuotaUserPreferences::empty();
};

// Built once: the benchmark runs its function several times.
const History& history() {
    static const History built = [] {
        History result;
        std::vector<QuotaSnapshot> snapshots;
        for (int step = 0; step < result.count; ++step) {
            // Step 0 lies 8,640 · 300 s before `now` and the last step 300 s before it. `current`
            // below continues the pattern at `now` with step `count`.
            snapshots.push_back(benchSnapshot(result.now.addingTimeInterval(-300.0 * (result.count - step)), step));
        }
        result.timeline = QuotaHistoryTimeline(1, std::move(snapshots));
        result.current = benchSnapshot(result.now, result.count);
        ProviderSubscriptionProfile profile;
        profile.billingAmount = 20;
        result.preferences.setProfile(profile, "claude");
        return result;
    }();
    return built;
}

void BM_SummarizeThirtyDaysEveryFiveMinutes(benchmark::State& state) {
    // Pins locale and time zone while this function runs, so the engine's day boundaries do not
    // depend on the machine's settings.
    const platform::ScopedLocaleOverride locale(
        platform::LocaleOverride{"en_US", "Europe/Berlin", std::vector<std::string>{"en-US"}});
    const History& input = history();
    for (auto _ : state) {
        QuotaAnalyticsSummary summary =
            QuotaAnalyticsEngine::summarize(input.current, input.timeline, input.preferences, input.now);
        benchmark::DoNotOptimize(summary);
    }
    // Reports the history length next to the time.
    state.counters["snapshots"] = input.count;
}
BENCHMARK(BM_SummarizeThirtyDaysEveryFiveMinutes)->Unit(benchmark::kMillisecond);

} // namespace
