// Data management figures: the storage report and the deep reset of a container whose two
// session folders hold 50,000 files (100 folders of 250 files each, in each session folder),
// beside every state file of the core.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchScratchFolder.h"
#include "core/QuotaSyncConfiguration.h"
#include "maintenance/QuotaDataManagementService.h"
#include "maintenance/QuotaDeepResetService.h"
#include "platform/FileSystem.h"
#include "platform/KeyValueStore.h"

namespace {

using namespace brinkvault;
namespace fs = std::filesystem;

constexpr int foldersPerSessionFolder = 100;
constexpr int filesPerFolder = 250;

// Creates the scratch folder once and sets the cloud-home and account environment variables before
// anything resolves a container; later calls return the same path.
const fs::path& home() {
    static const fs::path path = [] {
        const fs::path scratch = bench_support::scratchFolder("bv-bench-data-management");
        ::setenv("BRINKVAULT_CLOUD_HOME", (scratch / "Cloud").c_str(), 1);
        ::setenv("BRINKVAULT_ACCOUNT", "bench", 1);
        return scratch;
    }();
    return path;
}

fs::path container(const QuotaSyncConfiguration& configuration) {
    (void)home();
    return *platform::FileSystem::appGroupContainer(configuration.appGroupID);
}

// Writes size copies of 'x': 64 bytes per session part and 1,024 per state file below.
void writeFile(const fs::path& path, std::size_t size) { std::ofstream(path, std::ios::binary) << std::string(size, 'x'); }

// 50,000 small files in the session folders and one of each state file.
void populate(const fs::path& containerURL) {
    // 2 session folders × 100 folders × 250 files gives 50,000 files of 64 bytes, or 3,200,000
    // bytes, before the eight 1,024-byte state files.
    for (const char* sessionFolder : {"quota-session-transcripts", "quota-session-archive"}) {
        for (int folder = 0; folder < foldersPerSessionFolder; ++folder) {
            const fs::path folderURL = containerURL / sessionFolder / ("session-" + std::to_string(folder));
            fs::create_directories(folderURL);
            for (int file = 0; file < filesPerFolder; ++file) {
                writeFile(folderURL / ("part-" + std::to_string(file) + ".json"), 64);
            }
        }
    }
    for (const char* name : {"quota-snapshot.json", "quota-history.sqlite", "quota-preferences.json",
                             "quota-session-catalog.json", "quota-paired-sources.json", "quota-lan-sync-status.json",
                             "quota-same-account-sync-v2-mirror.json", "quota-notify-delivery-state-1"}) {
        writeFile(containerURL / name, 1024);
    }
}

void BM_StorageReport(benchmark::State& state) {
    const QuotaSyncConfiguration configuration;
    const fs::path containerURL = container(configuration);
    // Starts from an empty container, so files left by an earlier run do not change the report.
    fs::remove_all(containerURL);
    fs::create_directories(containerURL);
    populate(containerURL);
    const QuotaDataManagementService service(configuration);
    std::int64_t total = 0;
    for (auto _ : state) {
        total = service.storageReport().totalBytes;
        benchmark::DoNotOptimize(total);
    }
    // A fixed count of the generated session files; the eight state files are not included.
    state.counters["files"] = 2.0 * foldersPerSessionFolder * filesPerFolder;
    state.counters["total_bytes"] = double(total);
}
BENCHMARK(BM_StorageReport)->Unit(benchmark::kMillisecond);

void BM_DeepReset(benchmark::State& state) {
    const QuotaSyncConfiguration configuration;
    const fs::path containerURL = container(configuration);
    const QuotaDeepResetService service(configuration, platform::FileManager::defaultManager(),
                                        std::make_shared<platform::AccountKeyValueStore>());
    for (auto _ : state) {
        // Rebuilding the tree is excluded from timing, because each reset deletes what the
        // previous iteration created.
        state.PauseTiming();
        fs::remove_all(containerURL);
        fs::create_directories(containerURL);
        populate(containerURL);
        state.ResumeTiming();
        auto result = service.run(false);
        benchmark::DoNotOptimize(result.sameAccountSyncV2Epoch);
    }
    state.counters["files"] = 2.0 * foldersPerSessionFolder * filesPerFolder;
}
// Only five iterations, since each one recreates 50,000 files before the reset.
BENCHMARK(BM_DeepReset)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
