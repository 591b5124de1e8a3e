// Same-account sync diagnostics: one snapshot over a device holding 50 same-account
// sources, 10,000 session descriptors and 10,000 transcript files, read from the real
// stores (source snapshots, session catalog, transcript folder, mirror, engine shadow).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchScratchFolder.h"
#include "core/QuotaSnapshot.h"
#include "persistence/QuotaSourceSnapshotStore.h"
#include "platform/FileSystem.h"
#include "sessions/QuotaSessionCatalogStore.h"
#include "sessions/QuotaSessionStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2DiagnosticsProvider.h"

using namespace brinkvault;
using platform::Date;

namespace {

constexpr int sourceCount = 50;
constexpr int sessionsPerSource = 200; // 10,000 descriptors and 10,000 transcripts in all

// Source IDs run from "mac-0" to "mac-49".
std::string sourceIDAt(int index) { return "mac-" + std::to_string(index); }

// The stores that fill the device and the diagnostics provider are all built from this same
// configuration, so the provider reads the same app group that fillDevice wrote.
QuotaSyncConfiguration benchConfiguration() {
    QuotaSyncConfiguration configuration;
    configuration.appGroupID = "group.bench.diagnostics";
    return configuration;
}

// Fills the device once per program.
void fillDevice() {
    // The static initializer runs the lambda only on the first call, so later benchmark runs reuse
    // the data already written instead of writing it again.
    static const bool filled = [] {
        bench_support::scratchFolder("bv-bench-same-account-diagnostics");
        const auto configuration = benchConfiguration();
        // Source i gets a snapshot generated i seconds after this base date.
        const Date base(794000000.0);

        const QuotaSourceSnapshotStore sources(configuration);
        for (int index = 0; index < sourceCount; ++index) {
            const std::string sourceID = sourceIDAt(index);
            // Each source is stored with an empty provider list on the kvs channel.
            sources.upsert(QuotaSnapshot(1, base.addingTimeInterval(index),
                                         QuotaSnapshotSource{sourceID, "Mac " + sourceID, sourceID + ".local", "macOS"},
                                         {}),
                           std::nullopt, QuotaSourceSyncChannel::kvs);
        }

        const QuotaSessionCatalogStore catalog(configuration);
        const QuotaSessionStore sessionStore(configuration);
        // Transcripts go under the session store's container, in one subfolder per source ID.
        const auto transcripts =
            sessionStore.containerURL() / std::string(QuotaSessionStore::transcriptDirectoryName);
        for (int index = 0; index < sourceCount; ++index) {
            const std::string sourceID = sourceIDAt(index);
            std::vector<QuotaSessionDescriptor> descriptors;
            std::filesystem::create_directories(transcripts / sourceID);
            for (int session = 0; session < sessionsPerSource; ++session) {
                const std::string sessionID = "s" + std::to_string(session);
                // Session k starts 600k seconds after base and ends 300 s later; for example,
                // session 3 runs from +1800 to +2100.
                descriptors.emplace_back(sessionID, sourceID, "Mac", QuotaSessionProviderIdentity{"claude", "Claude"},
                                         std::string("/src/app"), "Session title",
                                         base.addingTimeInterval(session * 600.0),
                                         base.addingTimeInterval(session * 600.0 + 300), 30, 5,
                                         QuotaSessionTokenUsage{1000, 200, 3000, 40, 0.5},
                                         std::vector<QuotaSessionModelUsageSummary>{}, QuotaSessionSyncMode::lite,
                                         std::nullopt);
                // The count lists the folder; the files' content is not read.
                std::ofstream(transcripts / sourceID / (sessionID + ".json")) << "{}";
            }
            // The catalog receives each source's 200 descriptors in one batch call, not one call
            // per descriptor.
            catalog.upsertBatch(descriptors, sourceID);
        }

        auto mirror = QuotaSameAccountSyncV2MirrorMetadata::resetForEpoch("v2-794000000000-bench", base);
        // The recorded cloud counts are set equal to the local counts: 50 devices, 50 snapshots,
        // 10,000 descriptors and 10,000 transcripts.
        mirror.lastFullCloudRecordCounts = {{"BVSourceDevice", sourceCount},
                                            {"BVSnapshotHot", sourceCount},
                                            {"BVSessionDescriptor", sourceCount * sessionsPerSource},
                                            {"BVTranscriptBundle", sourceCount * sessionsPerSource}};
        QuotaSameAccountSyncV2MirrorStore(configuration).save(mirror);
        QuotaSameAccountSyncV2EngineShadowStore(configuration).recordEvent("bench", base);
        return true;
    }();
    // The flag is used here so the static initializer is not treated as dead code.
    benchmark::DoNotOptimize(filled);
}

void BM_DiagnosticsSnapshot(benchmark::State& state) {
    fillDevice();
    // The provider is built once, outside the loop, so only snapshot() is timed.
    const QuotaSameAccountSyncV2DiagnosticsProvider provider(benchConfiguration());
    QuotaSameAccountSyncV2Diagnostics diagnostics;
    for (auto _ : state) {
        diagnostics = provider.snapshot();
        benchmark::DoNotOptimize(diagnostics.localDescriptorCount);
    }
    // The last snapshot is checked against the filled counts, including an expected three ready
    // checklist items; on a mismatch the run is marked as an error rather than reporting a timing.
    if (diagnostics.localSourceCount != sourceCount || diagnostics.localDescriptorCount != 10000 ||
        diagnostics.localTranscriptBundleCount != 10000 || diagnostics.readyChecklistItemCount() != 3) {
        state.SkipWithError("the device was not filled as planned");
    }
    // The counters report the counts from the last snapshot taken in the loop.
    state.counters["sources"] = static_cast<double>(diagnostics.localSourceCount);
    state.counters["descriptors"] = static_cast<double>(diagnostics.localDescriptorCount);
    state.counters["transcripts"] = static_cast<double>(diagnostics.localTranscriptBundleCount);
}
BENCHMARK(BM_DiagnosticsSnapshot)->Unit(benchmark::kMillisecond);

} // namespace
