// Sync-engine shadow figures: what one record(for:) of the authority record provider
// costs when the session catalog holds 10,000 descriptors of the source, with one
// pending save in the ledger and with 1,000. The provider caches nothing, so every call
// re-reads the ledger and loads every named source's descriptors afresh.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BenchScratchFolder.h"
#include "platform/Date.h"
#include "sessions/QuotaSessionCatalogStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineAuthorityRecordProvider.h"
#include "sync/same_account/QuotaSameAccountSyncV2EngineShadowStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"

namespace {

using namespace brinkvault;
namespace ck = platform::cloudkit;
using Codec = QuotaSameAccountSyncV2RecordCodec;

const std::string epoch = "v2-1772366400000-3f2504e0-4f89-11d3-9a0c-0305e82c3301";
constexpr int descriptorCount = 10000;

QuotaSyncConfiguration configuration() {
    bench_support::scratchFolder("bv-bench-same-account-shadow");
    QuotaSyncConfiguration result;
    result.appGroupID = "group.bench.shadow";
    return result;
}

QuotaSessionDescriptor descriptor(int index) {
    const platform::Date start(760000000.0 + index * 60.0);
    return QuotaSessionDescriptor("session-" + std::to_string(index), "mac-studio", "Studio",
                                  QuotaSessionProviderIdentity{"claude", "Claude"}, std::string("/Users/me/project"),
                                  "Session " + std::to_string(index), start, start.addingTimeInterval(600), 12, 4,
                                  QuotaSessionTokenUsage{1000, 2000, 300, 40, 0.5},
                                  std::vector<QuotaSessionModelUsageSummary>{}, QuotaSessionSyncMode::fullTranscript,
                                  start.addingTimeInterval(601));
}

// The catalog once per program; the ledger per benchmark: `pendingSaves` descriptor saves
// of the source; the newest session is the one asked for.
ck::RecordID seed(int pendingSaves) {
    static const bool catalogSeeded = [] {
        std::vector<QuotaSessionDescriptor> descriptors;
        for (int index = 0; index < descriptorCount; ++index) descriptors.push_back(descriptor(index));
        QuotaSessionCatalogStore(configuration()).upsertBatch(descriptors, "mac-studio");
        return true;
    }();
    (void)catalogSeeded;
    QuotaSameAccountSyncV2EngineShadowStore ledger(configuration());
    ledger.clear();
    std::vector<ck::Record> records;
    for (int index = 0; index < pendingSaves; ++index) {
        records.push_back(Codec::makeSessionDescriptorRecord(descriptor(descriptorCount - 1 - index), epoch, false));
    }
    (void)ledger.recordPendingSaves(records, epoch, std::string("mac-studio"), "bench", platform::Date(760000000.0));
    return records.front().recordID();
}

void BM_AuthorityRecordFor(benchmark::State& state) {
    const ck::RecordID asked = seed(static_cast<int>(state.range(0)));
    const QuotaSameAccountSyncV2CKSyncEngineAuthorityRecordProvider provider(configuration());
    for (auto _ : state) {
        auto record = provider.record(asked);
        if (!record) state.SkipWithError("the record was not rebuilt");
        benchmark::DoNotOptimize(record);
    }
    state.counters["descriptors"] = descriptorCount;
}
BENCHMARK(BM_AuthorityRecordFor)->ArgName("pendingSaves")->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
