// Decoding and encoding a large snapshot in the snapshot file's coder settings
// (pretty-printed, sorted keys, ISO 8601 dates): 30 providers of 8 windows each, with
// per-day token usage, about 200 KB of JSON.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/QuotaSnapshot.h"

using namespace brinkvault;
using platform::Date;

namespace {

// 30 providers × 8 windows gives 240 windows, and 30 × 28 gives 840 daily entries in the snapshot.
constexpr int providerCount = 30;
constexpr int windowsPerProvider = 8;
constexpr int daysPerProvider = 28; // one per day of a month

// Builds the snapshot deterministically, so the encode and decode runs see identical content.
QuotaSnapshot largeSnapshot() {
    const Date generatedAt = Date::fromTimeIntervalSince1970(1714557600); // 2024-05-01T10:00:00Z
    std::vector<ProviderQuota> providers;
    for (int providerIndex = 0; providerIndex < providerCount; ++providerIndex) {
        const std::string id = "provider-" + std::to_string(providerIndex);
        std::vector<QuotaWindow> windows;
        for (int windowIndex = 0; windowIndex < windowsPerProvider; ++windowIndex) {
            QuotaWindow window;
            window.id = id + "-window-" + std::to_string(windowIndex);
            window.label = "Window " + std::to_string(windowIndex);
            // usedPercent cycles from 0.25 to 99.25; for example, provider 2, window 3 gives (14 +
            // 39) % 100 + 0.25 = 53.25.
            window.usedPercent = (providerIndex * 7 + windowIndex * 13) % 100 + 0.25;
            // Reset times step by one hour per window, from one to eight hours after generatedAt;
            // window lengths step by 300 minutes, from 300 to 2,400.
            window.resetsAt = generatedAt.addingTimeInterval(3600.0 * (windowIndex + 1));
            window.windowMinutes = 300 * (windowIndex + 1);
            window.sourceDescription = "usage endpoint/v2";
            window.importance = windowIndex;
            // Even windows are rollingSession and odd ones perModel, so both enum values appear in
            // the JSON.
            window.semantic = windowIndex % 2 == 0 ? QuotaWindowSemantic::rollingSession : QuotaWindowSemantic::perModel;
            window.modelSlug = "model-" + std::to_string(windowIndex);
            windows.push_back(std::move(window));
        }
        std::vector<QuotaDailyTokenEntry> days;
        for (int day = 0; day < daysPerProvider; ++day) {
            const std::string dayOfMonth = std::to_string(day + 1);
            // Single-digit days are padded to two digits: day 0 gives "2024-04-01" and day 27
            // gives "2024-04-28". Cost rises by 0.125 and tokens by 997 per day.
            days.push_back({"2024-04-" + std::string(dayOfMonth.size() == 1 ? "0" : "") + dayOfMonth,
                            1.5 + day * 0.125, 100000 + day * 997});
        }
        providers.emplace_back(id, "Provider " + std::to_string(providerIndex), "model-" + std::to_string(providerIndex),
                               "Model " + std::to_string(providerIndex), generatedAt, 42.5, std::move(windows),
                               QuotaProviderStrategy::multiWindow,
                               QuotaTokenUsageSummary{3.25, 120000, 210.5, 9800000}, std::move(days));
    }
    return QuotaSnapshot(1, generatedAt, QuotaSnapshotSource{"source-1", "Studio Mac", "studio.local", "macOS"},
                         std::move(providers));
}

// Pretty-printing with sorted keys and ISO 8601 dates matches the snapshot file, so jsonBytes
// reflects that layout.
platform::JSONEncoder fileEncoder() {
    platform::JSONEncoder encoder;
    encoder.prettyPrinted = true;
    encoder.sortedKeys = true;
    encoder.dateEncodingStrategy = platform::DateCodingStrategy::iso8601;
    return encoder;
}

// The ISO 8601 strategy matches fileEncoder, so the decoder reads back the date strings the
// encoder wrote.
platform::JSONDecoder fileDecoder() {
    platform::JSONDecoder decoder;
    decoder.dateDecodingStrategy = platform::DateCodingStrategy::iso8601;
    return decoder;
}

void BM_DecodeSnapshot(benchmark::State& state) {
    // Encoding happens once outside the loop, so only decoding is timed; throughput is JSON bytes
    // decoded per second.
    const platform::Data bytes = fileEncoder().encode(largeSnapshot());
    const platform::JSONDecoder decoder = fileDecoder();
    for (auto _ : state) {
        QuotaSnapshot decoded = decoder.decode<QuotaSnapshot>(bytes);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
    state.counters["jsonBytes"] = double(bytes.size());
}
BENCHMARK(BM_DecodeSnapshot)->Unit(benchmark::kMillisecond);

void BM_EncodeSnapshot(benchmark::State& state) {
    const QuotaSnapshot snapshot = largeSnapshot();
    const platform::JSONEncoder encoder = fileEncoder();
    std::size_t size = 0;
    for (auto _ : state) {
        platform::Data bytes = encoder.encode(snapshot);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes);
    }
    // size comes from the last iteration; every iteration encodes the same snapshot.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
    state.counters["jsonBytes"] = double(size);
}
BENCHMARK(BM_EncodeSnapshot)->Unit(benchmark::kMillisecond);

} // namespace
