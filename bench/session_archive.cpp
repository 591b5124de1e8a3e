// The session archive, the file registry and the import checkpoints: 50,000 registry
// upserts and a list by provider over them; loadAllManifests over 10 sources of 5,000
// archived transcripts each, with their Markdown and HTML renderings; and a checkpoint
// save holding 20,000 file fingerprints.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "sessions/QuotaSessionArchiveStore.h"
#include "sessions/QuotaSessionFileRegistry.h"
#include "sessions/QuotaSessionImportStateStore.h"

using namespace brinkvault;
using platform::Date;

namespace {

// Base timestamp, in seconds since 1970, for the registry rows and the manifest descriptors.
constexpr double startOfJanuary = 1767225600; // 2026-01-01 00:00 UTC
// Used both for the number of rows and for the item count of the upsert benchmark.
constexpr int registryRows = 50000;

// Every container lives in one folder of the working directory, removed at exit.
const std::filesystem::path& archiveBenchRoot() {
    // Because the instance is a function-local static, its destructor runs at program exit and
    // removes every container. The process ID in the folder name keeps runs in the same working
    // directory apart.
    struct Root {
        std::filesystem::path path =
            std::filesystem::current_path() / ("bench-session-archive-" + std::to_string(::getpid()));
        ~Root() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Root root;
    return root.path;
}

// Removes whatever a previous call left under the same name, so every caller starts from an empty
// folder. Unlike the destructor, these calls pass no error_code and throw on failure.
std::filesystem::path freshContainer(const std::string& name) {
    const auto path = archiveBenchRoot() / name;
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

// Fields derive from `number` alone. sourceID cycles over three values, and odd numbers get
// "codex" while even numbers get "claude". For example, number 7 gives mac-1, codex, and size
// 4103.
QuotaSessionFileRegistryEntry registryRow(int number) {
    QuotaSessionFileRegistryEntry entry;
    entry.path = "/home/user/.codex/sessions/2026/01/rollout-" + std::to_string(number) + ".jsonl";
    entry.sourceID = "mac-" + std::to_string(number % 3);
    entry.sessionID = "session-" + std::to_string(number);
    entry.fileIdentifier = "2049:" + std::to_string(1000000 + number);
    entry.size = 4096 + number;
    entry.modifiedAt = Date::fromTimeIntervalSince1970(startOfJanuary + number);
    entry.lastOffset = 4096 + number;
    entry.providerID = number % 2 ? "codex" : "claude";
    entry.captureMode = QuotaSessionContentCaptureMode::fullTranscript;
    entry.parserVersion = 3;
    entry.updatedAt = Date::fromTimeIntervalSince1970(startOfJanuary + number);
    return entry;
}

// The rows are built once, outside the timed loop.
void BM_RegistryUpserts50000(benchmark::State& state) {
    std::vector<QuotaSessionFileRegistryEntry> rows;
    for (int number = 0; number < registryRows; ++number) rows.push_back(registryRow(number));
    for (auto _ : state) {
        // Timing stops while a fresh container and registry are made and emptied, so each
        // iteration measures only the 50,000 upserts into an empty registry.
        state.PauseTiming();
        const QuotaSessionFileRegistry registry(QuotaSyncConfiguration{}, "registry.sqlite", freshContainer("upserts"));
        registry.removeAll();
        state.ResumeTiming();
        for (const auto& row : rows) registry.upsert(row);
    }
    state.SetItemsProcessed(state.iterations() * registryRows);
}
// The iteration count is fixed at two because each iteration writes every row.
BENCHMARK(BM_RegistryUpserts50000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_RegistryListByProvider(benchmark::State& state) {
    // The registry is filled once before timing; the loop only reads it.
    const QuotaSessionFileRegistry registry(QuotaSyncConfiguration{}, "registry.sqlite", freshContainer("list"));
    for (int number = 0; number < registryRows; ++number) registry.upsert(registryRow(number));
    std::size_t listed = 0;
    for (auto _ : state) {
        // Filters only by provider "codex", which the odd-numbered half of the rows carry; the
        // other two filters are left unset.
        const auto rows = registry.list(std::string("codex"), std::nullopt, std::nullopt);
        listed = rows.size();
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rows"] = static_cast<double>(listed);
}
BENCHMARK(BM_RegistryListByProvider)->Unit(benchmark::kMillisecond);

void writeSmallFile(const std::filesystem::path& path, const std::string& text) {
    // The temporary stream is flushed and closed at the end of the statement.
    std::ofstream(path, std::ios::binary) << text;
}

// Ten sources each get a manifest of the same 100 descriptors plus 5,000 transcripts, each with a
// Markdown and an HTML rendering: 150,000 small files in all.
void BM_LoadAllManifests(benchmark::State& state) {
    const auto container = freshContainer("manifests");
    const QuotaSessionArchiveStore archive(QuotaSyncConfiguration{}, container);
    std::vector<QuotaSessionDescriptor> descriptors;
    for (int number = 0; number < 100; ++number) {
        descriptors.emplace_back("session-" + std::to_string(number), "", "Mac",
                                 QuotaSessionProviderIdentity{"claude", "Claude"}, "/work/app", "Session", std::nullopt,
                                 Date::fromTimeIntervalSince1970(startOfJanuary + number), 10, 3,
                                 QuotaSessionTokenUsage{100, 200, 0, 0, 0}, std::vector<QuotaSessionModelUsageSummary>{},
                                 QuotaSessionSyncMode::fullTranscript, std::nullopt);
    }
    for (int source = 0; source < 10; ++source) {
        const std::string sourceID = "source-" + std::to_string(source);
        // The same descriptor vector is reused, with its sourceID rewritten before each source's
        // manifest is saved.
        for (auto& descriptor : descriptors) descriptor.sourceID = sourceID;
        archive.saveSourceManifest({sourceID, "Mac", "mac.local", "macOS"}, descriptors, {}, 5000);
        // The files go where the archive lays out each source and provider under the container.
        const auto provider = container / "quota-session-archive" / sourceID / "providers" / "claude";
        for (const char* folder : {"transcripts", "derived/markdown", "derived/html"}) {
            std::filesystem::create_directories(provider / folder);
        }
        for (int number = 0; number < 5000; ++number) {
            const std::string name = "session-" + std::to_string(number);
            writeSmallFile(provider / "transcripts" / (name + ".json"), "{}");
            writeSmallFile(provider / "derived" / "markdown" / (name + ".md"), "# Session");
            writeSmallFile(provider / "derived" / "html" / (name + ".html"), "<html></html>");
        }
    }
    std::size_t loaded = 0;
    // Only loadAllManifests is timed; the counter keeps the size from the last iteration.
    for (auto _ : state) loaded = archive.loadAllManifests().size();
    state.counters["manifests"] = static_cast<double>(loaded);
}
BENCHMARK(BM_LoadAllManifests)->Unit(benchmark::kMillisecond);

void BM_CheckpointSave20000Fingerprints(benchmark::State& state) {
    // The 20,000 fingerprints each hold a path, a size and a time, with the size and time stepping
    // by one per entry.
    const QuotaSessionImportStateStore checkpoints(QuotaSyncConfiguration{}, freshContainer("checkpoints"));
    QuotaSessionImportCheckpoint checkpoint;
    checkpoint.sourceID = "mac";
    checkpoint.providerID = "codex";
    checkpoint.scanSignature = "signature";
    checkpoint.syncMode = QuotaSessionSyncMode::fullTranscript;
    checkpoint.rangePresetID = "90d";
    checkpoint.depthPresetID = "full";
    checkpoint.parserVersion = 3;
    checkpoint.updatedAt = Date::fromTimeIntervalSince1970(startOfJanuary);
    for (int number = 0; number < 20000; ++number) {
        checkpoint.candidateFileFingerprints.push_back(
            {"/home/user/.codex/sessions/2026/01/rollout-" + std::to_string(number) + ".jsonl", 4096 + number,
             Date::fromTimeIntervalSince1970(startOfJanuary + number)});
    }
    // A first save happens before timing, so every timed save writes over an existing checkpoint.
    checkpoints.saveCheckpoint(checkpoint);
    for (auto _ : state) checkpoints.saveCheckpoint(checkpoint);
}
BENCHMARK(BM_CheckpointSave20000Fingerprints)->Unit(benchmark::kMillisecond);

} // namespace
