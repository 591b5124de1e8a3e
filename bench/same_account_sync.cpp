// Same-account ledger figures: an outbox success that merges 20,000 record signatures into
// a file already holding 20,000, and engine-shadow pending saves of 20,000 records into an
// empty ledger and into one that already holds 20,000 other records.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "BenchScratchFolder.h"
#include "platform/FileManager.h"
#include "sync/same_account/QuotaSameAccountSyncV2CloudZoneService.h"
#include "sync/same_account/QuotaSameAccountSyncV2EngineShadowStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2PushOutboxStore.h"

namespace {

using namespace brinkvault;
namespace ck = platform::cloudkit;

constexpr int recordCount = 20000;

// All stores in this file live under one scratch folder, in the "outbox" and "shadow" subfolders.
std::filesystem::path scratchFolder() { return bench_support::scratchFolder("bv-bench-same-account"); }

// Record names as the codec makes them: a prefix and a 64-digit digest.
std::string recordName(const char* prefix, int index) {
    // The index is zero-padded to 64 digits. For example, index 7 becomes 63 zeros followed by 7,
    // giving "session:000…07".
    std::string digest = std::to_string(index);
    digest.insert(0, 64 - digest.size(), '0');
    return std::string(prefix) + ":" + digest;
}

// Maps all 20,000 names to the one given signature.
std::map<std::string, std::string> signatures(const char* prefix, const char* signature) {
    std::map<std::string, std::string> result;
    for (int index = 0; index < recordCount; ++index) result[recordName(prefix, index)] = signature;
    return result;
}

std::vector<ck::Record> records(const char* prefix) {
    std::vector<ck::Record> result;
    result.reserve(recordCount);
    for (int index = 0; index < recordCount; ++index) {
        // Each record has only a type and an ID, with no fields.
        result.emplace_back("BVSessionDescriptor",
                            ck::RecordID(recordName(prefix, index), QuotaSameAccountSyncV2CloudZoneService::zoneID()));
    }
    return result;
}

const platform::Date now = platform::Date::fromTimeIntervalSince1970(1772359200);

void BM_OutboxSuccessMerging20000Signatures(benchmark::State& state) {
    QuotaSameAccountSyncV2PushOutboxStore outbox(QuotaSyncConfiguration{}, platform::FileManager::defaultManager(),
                                                 scratchFolder() / "outbox");
    auto seeded = QuotaSameAccountSyncV2PushOutboxState::empty(now);
    seeded.lastPushedRecordSignatures = signatures("session", "old-signature");
    outbox.save(seeded);
    // The same names as the seeded file but with a different signature, so the merge replaces
    // every one of the 20,000 entries.
    const auto updated = signatures("session", "new-signature");
    QuotaSameAccountSyncV2PushReport report;
    report.syncEpoch = "v2-epoch";
    report.sourceID = "mac";
    report.savedRecordCount = recordCount;
    for (auto _ : state) {
        // The outbox is not reseeded between iterations. Every call after the first merges into
        // whatever the previous call left.
        benchmark::DoNotOptimize(outbox.recordSuccess(report, true, true, true, true, updated, now));
    }
}
BENCHMARK(BM_OutboxSuccessMerging20000Signatures)->Unit(benchmark::kMillisecond);

void BM_ShadowPendingSaves20000(benchmark::State& state) {
    const bool intoFullLedger = state.range(0) != 0;
    QuotaSameAccountSyncV2EngineShadowStore shadow(QuotaSyncConfiguration{}, platform::FileManager::defaultManager(),
                                                   scratchFolder() / "shadow");
    const auto incoming = records("session");
    QuotaSameAccountSyncV2EngineShadowState seeded = QuotaSameAccountSyncV2EngineShadowState::empty(now);
    // The full ledger is the state returned after recording 20,000 transcript records. Their names
    // differ from the incoming session names.
    if (intoFullLedger) seeded = shadow.recordPendingSaves(records("transcript"), "v2-epoch", "mac", "push", now);
    for (auto _ : state) {
        state.PauseTiming();
        // Saving the seed is untimed, so every timed call starts from the same ledger: empty for
        // 0, full for 1.
        shadow.save(seeded);
        state.ResumeTiming();
        benchmark::DoNotOptimize(shadow.recordPendingSaves(incoming, "v2-epoch", "mac", "push", now));
    }
}
// Argument 0 measures an empty ledger, and argument 1 a ledger that already holds 20,000 other
// records.
BENCHMARK(BM_ShadowPendingSaves20000)->Arg(0)->Arg(1)->ArgNames({"existing20000"})->Unit(benchmark::kMillisecond);

} // namespace
