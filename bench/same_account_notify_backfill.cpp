// Notify backfill figures: one run over an inbox of 1,000 and of 10,000 unmarked entries, with a sleep
// that returns at once. Publication goes through the real notify event service (ledger and
// outbox bookkeeping included) with a saver that answers without a network, so the figure
// is the backfill's own cost plus the per-entry files, not CloudKit's. The run works on
// the service's own queue, so only wall time says anything (the main thread only waits).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BenchScratchFolder.h"
#include "notify/QuotaNotifyInboxStore.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2NotifyBackfillService.h"

namespace {

using namespace brinkvault;

const platform::Date benchNow = platform::Date::fromTimeIntervalSince1970(1772359200);

class AcceptingSaver final : public QuotaSameAccountSyncV2CloudRecordSaving {
public:
    void save(const std::vector<platform::cloudkit::Record>& records, const QuotaSyncConfiguration&) override {
        benchmark::DoNotOptimize(records.data());
    }
};

class ExistingZone final : public QuotaSameAccountSyncV2ZoneEnsuring {
public:
    QuotaSameAccountSyncV2ZoneEnsureResult ensureZone(const std::string&) override {
        return {std::string(QuotaSameAccountSyncV2::privateZoneName), false};
    }
};

// A fresh app group whose inbox holds `count` unmarked entries and whose defaults hold an epoch.
QuotaSyncConfiguration seededGroup(int run, int count) {
    bench_support::scratchFolder("bv-bench-notify-backfill");
    QuotaSyncConfiguration configuration;
    configuration.appGroupID = "group.bench.backfill." + std::to_string(run);
    configuration.cloudKitContainerID = "iCloud.org.brinkvault.bench";
    QuotaSameAccountSyncV2::ensureBootstrapped(platform::UserDefaults::suite(configuration.appGroupID).get(), nullptr,
                                               platform::Clock::now(), "bench-uuid");
    QuotaNotifyInboxStore inbox(configuration);
    for (int index = 0; index < count; ++index) {
        QuotaNotifyEnvelope envelope;
        envelope.id = "bench-envelope-" + std::to_string(index);
        envelope.createdAt = platform::Clock::now().addingTimeInterval(-index);
        envelope.title = "Quota low";
        envelope.body = "Your Claude quota is at 12 percent.";
        envelope.providerID = "claude";
        inbox.upsert(envelope, QuotaNotifyArchiveOrigin::localAPI, {"local"});
    }
    return configuration;
}

void BM_NotifyBackfillRun(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    static int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QuotaSyncConfiguration configuration = seededGroup(++run, count);
        QuotaSameAccountSyncV2NotifyEventService events(configuration, std::make_shared<ExistingZone>(),
                                                        std::make_shared<AcceptingSaver>());
        QuotaSameAccountSyncV2NotifyBackfillService backfill(
            configuration, QuotaNotifyInboxStore(configuration), events, std::nullopt,
            QuotaSyncConstants::NotifyBackfill::maxBatchSize, QuotaSyncConstants::NotifyBackfill::interBatchDelayMillis,
            QuotaSyncConstants::NotifyBackfill::maxRetryAttempts, QuotaSyncConstants::NotifyBackfill::baseBackoffMillis,
            QuotaSyncConstants::NotifyBackfill::maxBackoffMillis, [](std::uint64_t) {});
        state.ResumeTiming();

        const auto report = backfill.runIfNeeded("bench");
        if (!report || report->pushedEntryCount != count) state.SkipWithError("the run did not push every entry");
        benchmark::DoNotOptimize(report);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_NotifyBackfillRun)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
