// Refresh-event figures for a 30-provider × 8-window snapshot pair in which every window
// renewed early: the detection, the recovery merge of its 240 renewals into 30 provider
// events, and the 270 envelopes built from them.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "notifications/QuotaRefreshEventDetector.h"

namespace {

using namespace brinkvault;

// Both snapshots use the same 30 providers with 8 windows each, so every one of the 240 windows in
// the current snapshot has a partner with the same provider ID and window ID in the previous one.
constexpr int providerCount = 30;
constexpr int windowCount = 8;
// The two dates are 3600 seconds apart, but every resetsAt in either snapshot is measured from
// currentAt, not from the snapshot's own generation time.
const platform::Date previousAt(762505200);
const platform::Date currentAt(762508800);

// Both snapshots come from this one builder, so provider IDs, window IDs, lengths and importance
// match; only usedPercent and resetsAt depend on `renewed`.
QuotaSnapshot benchSnapshot(platform::Date generatedAt, bool renewed) {
    // Window length in minutes, indexed by window position; for example, window 2 is 10080
    // minutes.
    static const std::int64_t lengths[windowCount] = {300, 1440, 10080, 43200, 60, 720, 2880, 20160};
    std::vector<ProviderQuota> providers;
    for (int providerIndex = 0; providerIndex < providerCount; ++providerIndex) {
        std::vector<QuotaWindow> windows;
        for (int windowIndex = 0; windowIndex < windowCount; ++windowIndex) {
            QuotaWindow window;
            window.id = "window_" + std::to_string(windowIndex);
            window.label = "Window " + std::to_string(windowIndex);
            window.windowMinutes = lengths[windowIndex];
            window.importance = windowIndex;
            // Before: 90 % used, resetting in two hours; after: empty, resetting in a week.
            window.usedPercent = renewed ? 1 : 90;
            // In the previous snapshot, adding windowIndex gives each window a reset time one
            // second apart, so window 3 resets 7203 s after currentAt; in the current snapshot,
            // every window resets 604800 s after it.
            window.resetsAt = currentAt.addingTimeInterval(renewed ? 604800 : 7200 + windowIndex);
            windows.push_back(window);
        }
        // Providers 0, 10 and 20 get IDs "claude0", "claude10" and "claude20"; every other index
        // gets an ID like "provider-13".
        const std::string id = providerIndex % 10 == 0 ? "claude" + std::to_string(providerIndex)
                                                       : "provider-" + std::to_string(providerIndex);
        providers.emplace_back(id, "Provider " + std::to_string(providerIndex), std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, windows, QuotaProviderStrategy::multiWindow, std::nullopt,
                               std::nullopt);
    }
    return QuotaSnapshot(1, generatedAt, QuotaSnapshotSource{"studio-mac", "Studio", "studio.local", "macOS"},
                         std::move(providers));
}

// The snapshot is built on the first call and reused on later calls, so later iterations only read
// it.
const QuotaSnapshot& previousSnapshot() {
    static const QuotaSnapshot snapshot = benchSnapshot(previousAt, false);
    return snapshot;
}

const QuotaSnapshot& currentSnapshot() {
    static const QuotaSnapshot snapshot = benchSnapshot(currentAt, true);
    return snapshot;
}

void BM_WindowEarlyRenewDetection(benchmark::State& state) {
    std::size_t found = 0;
    for (auto _ : state) {
        // Detection runs in full on every iteration; only the event count from the last iteration
        // is kept, and it goes into the counter.
        const auto events = QuotaRefreshEventDetector::windowEarlyRenewEvents(currentSnapshot(), previousSnapshot());
        found = events.size();
        // Passing the data pointer makes the benchmark treat the vector as used, so the detection
        // call is not removed.
        benchmark::DoNotOptimize(events.data());
    }
    state.counters["events"] = double(found);
}
BENCHMARK(BM_WindowEarlyRenewDetection)->Unit(benchmark::kMillisecond);

void BM_ProviderRecoveryMerge(benchmark::State& state) {
    // Detection runs once, outside the timed loop, so the loop times only the merge of these
    // renewals.
    const auto renewals = QuotaRefreshEventDetector::windowEarlyRenewEvents(currentSnapshot(), previousSnapshot());
    std::size_t found = 0;
    for (auto _ : state) {
        const auto recoveries = QuotaRefreshEventDetector::providerRecoveryEvents(renewals);
        found = recoveries.size();
        benchmark::DoNotOptimize(recoveries.data());
    }
    state.counters["renewals"] = double(renewals.size());
    state.counters["recoveries"] = double(found);
}
BENCHMARK(BM_ProviderRecoveryMerge)->Unit(benchmark::kMillisecond);

void BM_RefreshEventEnvelopes(benchmark::State& state) {
    auto events = QuotaRefreshEventDetector::windowEarlyRenewEvents(currentSnapshot(), previousSnapshot());
    const auto recoveries = QuotaRefreshEventDetector::providerRecoveryEvents(events);
    // Recoveries are appended after the renewals, so one pass over the list builds envelopes for
    // both kinds of event.
    events.insert(events.end(), recoveries.begin(), recoveries.end());
    // The zone is looked up once, outside the timed loop, and its result is dereferenced.
    const auto timeZone = *platform::TimeZone::named("Asia/Shanghai");
    for (auto _ : state) {
        for (const auto& event : events) {
            // Every iteration builds one envelope per event in the merged list, with a Chinese
            // Simplified preference and a device label.
            auto envelope = event.makeNotificationEnvelope(QuotaLanguagePreference::chineseSimplified, timeZone,
                                                           std::string("Studio · macOS"));
            benchmark::DoNotOptimize(envelope);
        }
    }
    // The count of events is also the number of envelopes built in each iteration.
    state.counters["envelopes"] = double(events.size());
}
BENCHMARK(BM_RefreshEventEnvelopes)->Unit(benchmark::kMillisecond);

// What the notification manager does per new snapshot: detect, merge, build every envelope.
void BM_RefreshEventsEndToEnd(benchmark::State& state) {
    // Unlike the separate benchmarks, this one times detection, merge, appending and envelope
    // building together on every iteration.
    const auto timeZone = *platform::TimeZone::named("Asia/Shanghai");
    for (auto _ : state) {
        auto events = QuotaRefreshEventDetector::windowEarlyRenewEvents(currentSnapshot(), previousSnapshot());
        const auto recoveries = QuotaRefreshEventDetector::providerRecoveryEvents(events);
        events.insert(events.end(), recoveries.begin(), recoveries.end());
        for (const auto& event : events) {
            // Here the preference is English, and a default-constructed value is passed where the
            // envelope benchmark passes a device label.
            auto envelope = event.makeNotificationEnvelope(QuotaLanguagePreference::english, timeZone, {});
            benchmark::DoNotOptimize(envelope);
        }
    }
}
BENCHMARK(BM_RefreshEventsEndToEnd)->Unit(benchmark::kMillisecond);

} // namespace
