// Dialkite import figures: a widget snapshot of 30 providers, each with three windows and
// 90 days of usage, decoded and normalised from memory and read from a file.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "maintenance/DialkiteSnapshotImporter.h"

namespace {

using namespace brinkvault;

// Builds the JSON text once and caches it, so both benchmarks read the same bytes and their
// figures can be compared.
const std::string& dialkiteFile() {
    static const std::string json = [] {
        static const char* const names[] = {"claude", "codex", "cursor", "gemini", "antigravity", "copilot"};
        std::string text = R"({"generatedAt": "2025-03-01T08:00:00Z", "entries": [)";
        for (int provider = 0; provider < 30; ++provider) {
            if (provider > 0) text += ",";
            // The first six providers take the listed ids; the rest are named provider_6 through
            // provider_29.
            const std::string id = provider < 6 ? names[provider] : "provider_" + std::to_string(provider);
            text += R"({"provider": ")" + id + R"(", "model": "model-)" + std::to_string(provider) +
                    R"(", "updatedAt": "2025-03-01T07:59:00Z", "creditsRemaining": 12.5,)";
            text += R"("primary": {"usedPercent": 42.5, "resetsAt": "2025-03-01T12:00:00Z", "windowMinutes": 300},)";
            text += R"("secondary": {"usedPercent": 10, "resetsAt": "2025-03-07T00:00:00Z", "windowMinutes": 10080},)";
            text += R"("tertiary": {"usedPercent": 3, "label": "Opus", "resetDescription": "monthly"},)";
            text +=
                R"("tokenUsage": {"sessionCostUSD": 1.5, "sessionTokens": 12000, "last30DaysCostUSD": 80.25, "last30DaysTokens": 9000000},)";
            text += R"("dailyUsage": [)";
            for (int day = 0; day < 90; ++day) {
                if (day > 0) text += ",";
                char dayKey[16];
                // Month is 1 + day / 30 and day of month is 1 + day % 28; for example, day 45
                // gives 2025-02-18. Keys repeat: day 28 gives 2025-01-01 again, the same as day 0.
                std::snprintf(dayKey, sizeof dayKey, "2025-%02d-%02d", 1 + day / 30, 1 + day % 28);
                text += R"({"dayKey": ")" + std::string(dayKey) + R"(", "totalTokens": )" +
                        std::to_string(100000 + day) +
                        (day % 3 == 0 ? R"(, "costUsd": 1.25})" : R"(, "costUSD": 2.5})");
            }
            text += "]}";
        }
        // Closes the entries array and the top-level object after the 30th provider.
        return text + "]}";
    }();
    return json;
}

void BM_DialkiteDecodeAndNormalize(benchmark::State& state) {
    for (auto _ : state) {
        auto snapshot = DialkiteSnapshotImporter::decodeAndNormalize(dialkiteFile());
        benchmark::DoNotOptimize(snapshot.providers.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(dialkiteFile().size()));
    state.counters["file_bytes"] = double(dialkiteFile().size());
}
BENCHMARK(BM_DialkiteDecodeAndNormalize)->Unit(benchmark::kMillisecond);

// The process id in the file name keeps separate runs from sharing a file; the file is removed
// after the loop.
void BM_DialkiteLoadFromFile(benchmark::State& state) {
    const auto path =
        std::filesystem::temp_directory_path() / ("bv-bench-dialkite-" + std::to_string(::getpid()) + ".json");
    std::ofstream(path) << dialkiteFile();
    const DialkiteSnapshotImporter importer;
    for (auto _ : state) {
        auto snapshot = importer.loadAndNormalize(path);
        benchmark::DoNotOptimize(snapshot.providers.data());
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_DialkiteLoadFromFile)->Unit(benchmark::kMillisecond);

} // namespace
