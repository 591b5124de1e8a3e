// The cost of the diagnostics that every sync path pays, and of publishing a large snapshot:
// - one recordSyncObservation call: the line handed to the shared writer (batched on its
//   queue) plus the counter update, one read-modify-write of the app group's suite;
// - a push of a snapshot of about 200 KB of JSON under the legacy key: encoding, LZFSE,
//   the skip test, two writes, synchronize and the observation; each iteration publishes a
//   changed snapshot, so nothing is skipped. Measured on the in-memory store (the store's
//   own cost) and on the account store (SQLite in the cloud home), and the skipped push of
//   an unchanged snapshot for comparison.
// Everything lives in a scratch device home that is removed at exit.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/QuotaSyncObservationJSONLWriter.h"
#include "core/SyncObservationRecorder.h"
#include "persistence/QuotaSnapshotStore.h"
#include "platform/KeyValueStore.h"

using namespace brinkvault;
using platform::Date;

namespace {

// Points the device home and the cloud home at a fresh folder for the whole run.
class ScratchHome {
public:
    ScratchHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bv-bench-diagnostics-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
        ::setenv("BRINKVAULT_HOME", path_.c_str(), 1);
        ::setenv("BRINKVAULT_CLOUD_HOME", (path_ / "Cloud").c_str(), 1);
        ::setenv("BRINKVAULT_ACCOUNT", "local", 1);
    }
    ~ScratchHome() {
        // The shared writer would otherwise create the folders again on its next flush.
        auto& writer = QuotaSyncObservationJSONLWriter::shared();
        writer.queue().sync([&writer] { writer.flush(); });
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

private:
    std::filesystem::path path_;
};

ScratchHome& scratchHome() {
    static ScratchHome home;
    return home;
}

QuotaSyncConfiguration benchConfiguration() {
    QuotaSyncConfiguration configuration;
    configuration.appGroupID = "group.bench.diagnostics";
    return configuration;
}

// 20 providers of 8 windows with 60 days of token usage each: about 200 KB of file JSON.
QuotaSnapshot largeSnapshot(Date generatedAt) {
    std::vector<ProviderQuota> providers;
    for (int providerIndex = 0; providerIndex < 20; ++providerIndex) {
        const std::string id = "provider-" + std::to_string(providerIndex);
        std::vector<QuotaWindow> windows;
        for (int windowIndex = 0; windowIndex < 8; ++windowIndex) {
            QuotaWindow window;
            window.id = id + "-window-" + std::to_string(windowIndex);
            window.label = "Window " + std::to_string(windowIndex);
            window.usedPercent = (providerIndex * 7 + windowIndex * 13) % 100 + 0.25;
            window.resetsAt = generatedAt.addingTimeInterval(3600.0 * (windowIndex + 1));
            window.windowMinutes = 300 * (windowIndex + 1);
            window.sourceDescription = "usage endpoint/v2";
            window.importance = windowIndex;
            window.modelSlug = "model-" + std::to_string(windowIndex);
            windows.push_back(std::move(window));
        }
        std::vector<QuotaDailyTokenEntry> days;
        for (int day = 0; day < 60; ++day) {
            const int dayOfMonth = day % 28 + 1;
            days.push_back({std::string("2024-") + (day < 28 ? "03" : "04") + "-" + (dayOfMonth < 10 ? "0" : "") +
                                std::to_string(dayOfMonth),
                            1.5 + day * 0.125, 100000 + day * 997});
        }
        providers.emplace_back(id, "Provider " + std::to_string(providerIndex), "model-" + std::to_string(providerIndex),
                               "Model " + std::to_string(providerIndex), generatedAt, 42.5, std::move(windows),
                               QuotaProviderStrategy::multiWindow,
                               QuotaTokenUsageSummary{3.25, 120000, 210.5, 9800000}, std::move(days));
    }
    return QuotaSnapshot(1, generatedAt, QuotaSnapshotSource{"3f2b8c1a-0d4e-4f6a-9b7c-1e2d3c4b5a69", "Studio Mac",
                                                             "studio", "macOS 14.5.0"},
                         std::move(providers));
}

void BM_RecordSyncObservation(benchmark::State& state) {
    scratchHome();
    const QuotaSyncConfiguration configuration = benchConfiguration();
    const SyncObservationDetails details{{"encoding", "lzfse"}, {"key", "quota_snapshot_v1"},
                                         {"originalBytes", "204800"}, {"storedBytes", "20480"}};
    std::int64_t call = 0;
    for (auto _ : state) {
        recordSyncObservation(configuration, "snapshot_kvs", "push", "pushToUbiquitousStore(_:store:caller:)", 20480,
                              std::nullopt, Date::fromTimeIntervalSince1970(1741064767.0 + double(call++)),
                              std::nullopt, 12, details);
    }
}
BENCHMARK(BM_RecordSyncObservation)->Unit(benchmark::kMicrosecond);

void pushChangedSnapshots(benchmark::State& state, QuotaKeyValueStore& store) {
    const QuotaSnapshotStore snapshotStore(benchConfiguration());
    // Two snapshots that differ only in their time, so every push writes.
    const std::vector<QuotaSnapshot> snapshots{largeSnapshot(Date::fromTimeIntervalSince1970(1714557600)),
                                               largeSnapshot(Date::fromTimeIntervalSince1970(1714557660))};
    const auto jsonBytes = snapshotStore.encoder().encode(snapshots[0]).size();
    std::size_t index = 0;
    for (auto _ : state) {
        snapshotStore.pushToUbiquitousStore(snapshots[index++ % 2], store, "bench");
    }
    state.counters["jsonBytes"] = double(jsonBytes);
    state.counters["storedBytes"] = double(store.data("quota_snapshot_v1")->size());
}

void BM_SnapshotPush200KB_InMemoryStore(benchmark::State& state) {
    scratchHome();
    platform::InMemoryKeyValueStore store;
    pushChangedSnapshots(state, store);
}
BENCHMARK(BM_SnapshotPush200KB_InMemoryStore)->Unit(benchmark::kMillisecond);

void BM_SnapshotPush200KB_AccountStore(benchmark::State& state) {
    scratchHome();
    platform::AccountKeyValueStore store;
    pushChangedSnapshots(state, store);
}
BENCHMARK(BM_SnapshotPush200KB_AccountStore)->Unit(benchmark::kMillisecond);

void BM_SnapshotPushSkip200KB(benchmark::State& state) {
    scratchHome();
    platform::InMemoryKeyValueStore store;
    const QuotaSnapshotStore snapshotStore(benchConfiguration());
    const QuotaSnapshot snapshot = largeSnapshot(Date::fromTimeIntervalSince1970(1714557600));
    snapshotStore.pushToUbiquitousStore(snapshot, store, "bench");
    for (auto _ : state) snapshotStore.pushToUbiquitousStore(snapshot, store, "bench");
    if (store.synchronizeCount() != 1) state.SkipWithError("an unchanged snapshot was published again");
}
BENCHMARK(BM_SnapshotPushSkip200KB)->Unit(benchmark::kMillisecond);

} // namespace
