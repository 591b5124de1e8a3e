// Sync-engine shadow figures: a dry run of the default (authority) record provider over
// 1,000 pending descriptor saves against a catalog of 10,000 descriptors (the provider
// caches nothing, so every save reloads the ledger and the local data), and one event
// stamp on an engine-shadow ledger of 10,000 entries.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BenchScratchFolder.h"
#include "platform/Clock.h"
#include "platform/FileManager.h"
#include "platform/UserDefaults.h"
#include "sessions/QuotaSessionCatalogStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineShadowDiagnosticsService.h"
#include "sync/same_account/QuotaSameAccountSyncV2EngineShadowStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"

namespace {

using namespace brinkvault;

constexpr int descriptorCount = 10000;
constexpr int pendingSaveCount = 1000;
constexpr int ledgerEntryCount = 10000;
const std::string epoch = "v2-1772366400000-3f2504e0-4f89-11d3-9a0c-0305e82c3301";
// A fixed date, so every descriptor, pending change and ledger gets the same timestamps.
const platform::Date now = platform::Date::fromTimeIntervalSince1970(1772359200);

// Each benchmark passes its own app group ID, built on the same scratch folder.
QuotaSyncConfiguration configurationFor(const std::string& appGroupID) {
    (void)bench_support::scratchFolder("bv-bench-shadow-engine");
    QuotaSyncConfiguration configuration;
    configuration.appGroupID = appGroupID;
    return configuration;
}

QuotaSessionDescriptor descriptor(int index) {
    // Start, end and update dates are all `now`. Only the id and title differ between descriptors.
    return QuotaSessionDescriptor("session-" + std::to_string(index), "mac-studio", "Studio", {"claude", "Claude"},
                                  std::string("/Users/me/project"), "Session " + std::to_string(index), now, now, 12, 4,
                                  QuotaSessionTokenUsage{1000, 2000, 300, 40, 1.25}, {},
                                  QuotaSessionSyncMode::promptsAndAnswers, now);
}

QuotaSameAccountSyncV2EnginePendingChange pending(QuotaSameAccountSyncV2EnginePendingChangeOperation operation,
                                                  std::string recordName) {
    // Every change gets the shared epoch, the session-descriptor record type, source "mac-studio"
    // and "push", with `now` used for both dates.
    return {epoch, operation, std::string(QuotaSameAccountSyncV2::RecordType::sessionDescriptor), std::move(recordName),
            std::string("mac-studio"), "push", now, now};
}

void BM_DryRun1000PendingSavesAgainst10000Descriptors(benchmark::State& state) {
    const auto configuration = configurationFor("group.bench.shadow.dryrun");
    std::vector<QuotaSessionDescriptor> descriptors;
    for (int index = 0; index < descriptorCount; ++index) descriptors.push_back(descriptor(index));
    QuotaSessionCatalogStore(configuration).upsertBatch(descriptors, "mac-studio");

    QuotaSameAccountSyncV2EngineShadowStore shadow(configuration);
    auto ledger = QuotaSameAccountSyncV2EngineShadowState::empty(now);
    for (int index = 0; index < pendingSaveCount; ++index) {
        // Names sessions 0, 10, 20 up to 9990. All of them lie within the 10,000 catalog entries,
        // so every one of the 1,000 saves should resolve.
        ledger.pendingChanges.push_back(
            pending(QuotaSameAccountSyncV2EnginePendingChangeOperation::saveRecord,
                    QuotaSameAccountSyncV2RecordCodec::sessionDescriptorRecordID("mac-studio",
                                                                                "session-" + std::to_string(index * 10))
                        .recordName));
    }
    // The ledger is written before the service is built, so the service starts from these 1,000
    // pending saves.
    shadow.save(ledger);
    QuotaSameAccountSyncV2CKSyncEngineShadowDiagnosticsService service(
        configuration,
        QuotaSameAccountSyncV2CKSyncEngineShadowControl(platform::UserDefaults::suite("group.bench.shadow.dryrun")),
        shadow);

    for (auto _ : state) {
        // nullptr is passed for the provider argument. The result must report all 1,000 saves as
        // resolved, or the benchmark stops.
        const auto report = service.dryRunRecordProvider(nullptr, "bench");
        if (report.resolvedRecordCount != pendingSaveCount) state.SkipWithError("a pending save did not resolve");
        benchmark::DoNotOptimize(report);
    }
}
// A single iteration measured in seconds, because one dry run reloads data for each of the 1,000
// saves.
BENCHMARK(BM_DryRun1000PendingSavesAgainst10000Descriptors)->Unit(benchmark::kSecond)->Iterations(1);

void BM_OneStampOnA10000EntryLedger(benchmark::State& state) {
    const auto configuration = configurationFor("group.bench.shadow.stamp");
    QuotaSameAccountSyncV2EngineShadowStore shadow(configuration);
    auto ledger = QuotaSameAccountSyncV2EngineShadowState::empty(now);
    for (int index = 0; index < ledgerEntryCount; ++index) {
        // Every fourth entry is a delete, which gives 2,500 deletes and 7,500 saves.
        const auto operation = index % 4 == 0 ? QuotaSameAccountSyncV2EnginePendingChangeOperation::deleteRecord
                                              : QuotaSameAccountSyncV2EnginePendingChangeOperation::saveRecord;
        ledger.pendingChanges.push_back(pending(
            operation,
            QuotaSameAccountSyncV2RecordCodec::sessionDescriptorRecordID("mac-studio", "session-" + std::to_string(index))
                .recordName));
    }
    shadow.save(ledger);

    for (auto _ : state) {
        // Each iteration stamps the same event on the saved ledger. The ledger is not reset
        // between iterations.
        benchmark::DoNotOptimize(shadow.recordEvent("cksyncengine.will_send_changes", now));
    }
}
BENCHMARK(BM_OneStampOnA10000EntryLedger)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
