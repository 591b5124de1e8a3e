// Same-account push figures: signing 20,000 records that each carry a 50 KB payload;
// building and signing the 20,002 records of a source with 10,000 sessions and their
// transcripts (what a push does before its first CloudKit request); and whole pushes of
// that source to the CloudKit stand-in, first with nothing stored (every record in
// requests of 200) and then again unchanged (only the device and hot-snapshot records).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "BenchScratchFolder.h"
#include "platform/Data.h"
#include "platform/Date.h"
#include "platform/KeyValueStore.h"
#include "platform/cloudkit/FaultInjector.h"
#include "sync/same_account/QuotaSameAccountSyncV2PushService.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"

namespace {

using namespace brinkvault;
namespace ck = platform::cloudkit;
using Push = QuotaSameAccountSyncV2PushService;

// Every record built here and every push carry this one epoch string, so a second push presents
// the same epoch as the first.
const std::string epoch = "v2-1772366400000-3f2504e0-4f89-11d3-9a0c-0305e82c3301";

// Builds `count` transcript-bundle records named "transcript:0", "transcript:1" and so on in the
// codec's zone. Each holds `payloadBytes` of patterned bytes, so the signature has to cover a
// large blob.
std::vector<ck::Record> payloadRecords(std::size_t count, std::size_t payloadBytes) {
    std::vector<ck::Record> records;
    records.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        ck::Record record("BVTranscriptBundle",
                          ck::RecordID("transcript:" + std::to_string(index), QuotaSameAccountSyncV2RecordCodec::zoneID()));
        record.set("syncEpoch", epoch);
        record.set("schemaVersion", 2);
        record.set("updatedAt", platform::Date(760000000.0 + static_cast<double>(index)));
        platform::Data payload(payloadBytes);
        for (std::size_t byte = 0; byte < payloadBytes; ++byte) {
            // The pattern mixes byte position and record index so that no two records share a
            // payload. For example, byte 10 of record 3 is (310 + 3) & 0xFF = 57.
            payload[byte] = static_cast<std::uint8_t>((byte * 31 + index) & 0xFF);
        }
        record.set("payloadBlob", std::move(payload));
        records.push_back(std::move(record));
    }
    return records;
}

void BM_RecordSignature20kWith50KBPayloads(benchmark::State& state) {
    // The records are built once, outside the timed loop. That is 20,000 × 51,200 bytes, about 1
    // GB of payload held for the whole benchmark.
    const std::vector<ck::Record> records = payloadRecords(20000, 50 * 1024);
    for (auto _ : state) {
        for (const ck::Record& record : records) {
            // DoNotOptimize keeps the signature result alive, so the compiler cannot drop the
            // call.
            benchmark::DoNotOptimize(Push::recordSignature(record));
        }
    }
    // Items are iterations × 20,000, so the reported rate is signatures per second.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records.size()));
}
BENCHMARK(BM_RecordSignature20kWith50KBPayloads)->Unit(benchmark::kMillisecond);

// Fills only id, role and text. Every other message field keeps its default.
QuotaSessionMessage message(std::string id, QuotaSessionRole role, std::string text) {
    QuotaSessionMessage result;
    result.id = std::move(id);
    result.role = role;
    result.text = std::move(text);
    return result;
}

// One source with `sessionCount` sessions, each with a descriptor and a two-message transcript.
struct BenchSource {
    QuotaSourceSnapshotRecord record;
    std::vector<QuotaSessionDescriptor> descriptors;
    std::vector<QuotaSessionTranscriptBundle> bundles;
};

// Session n starts 60·n seconds after the base date, ends 600 s later and is marked updated at 601
// s. For example, session-2 starts at 760000120. Descriptor and bundle share the session's id, so
// each session yields a matching pair.
BenchSource benchSource(int sessionCount) {
    BenchSource source{QuotaSourceSnapshotRecord("record-1", std::string("mac-studio"), "Studio",
                                                 std::string("studio.local"), std::string("macOS"), std::nullopt,
                                                 QuotaSourceSyncChannel::kvs,
                                                 QuotaSnapshot(1, platform::Date(760000000.0), std::nullopt, {}),
                                                 platform::Date(760000001.0)),
                       {},
                       {}};
    for (int index = 0; index < sessionCount; ++index) {
        const std::string id = "session-" + std::to_string(index);
        const platform::Date start(760000000.0 + index * 60.0);
        source.descriptors.emplace_back(id, "mac-studio", "Studio", QuotaSessionProviderIdentity{"claude", "Claude"},
                                        std::string("/Users/me/project"), "Session " + std::to_string(index), start,
                                        start.addingTimeInterval(600), 12, 4,
                                        QuotaSessionTokenUsage{1000, 2000, 300, 40, 0.5},
                                        std::vector<QuotaSessionModelUsageSummary>{},
                                        QuotaSessionSyncMode::fullTranscript, start.addingTimeInterval(601));
        source.bundles.emplace_back(id, "mac-studio", "Studio", QuotaSessionProviderIdentity{"claude", "Claude"},
                                    "Session " + std::to_string(index), std::nullopt,
                                    QuotaSessionSyncMode::fullTranscript, start.addingTimeInterval(601),
                                    std::vector<QuotaSessionMessage>{
                                        message("m1", QuotaSessionRole::user, "Why does the build fail on CI?"),
                                        message("m2", QuotaSessionRole::assistant,
                                                "A header is missing from the module.")},
                                    true);
    }
    return source;
}

void BM_BuildAndSign10kSessionsWithTranscripts(benchmark::State& state) {
    // Built once before timing, so only record building and signing are measured.
    const BenchSource source = benchSource(10000);
    std::size_t recordCount = 0;
    for (auto _ : state) {
        // The third argument is empty. The 20,002 records are 10,000 descriptors, 10,000
        // transcript bundles and the two source-level records.
        const std::vector<ck::Record> records =
            Push::makeRecords(source.record, source.descriptors, {}, source.bundles, epoch);
        for (const ck::Record& record : records) {
            benchmark::DoNotOptimize(Push::recordSignature(record));
        }
        // Only the last iteration's count survives, and it is reported as a counter.
        recordCount = records.size();
    }
    state.counters["records"] = static_cast<double>(recordCount);
}
BENCHMARK(BM_BuildAndSign10kSessionsWithTranscripts)->Unit(benchmark::kMillisecond);

// A device home and cloud home of this program's own, and a push service on them.
struct PushBench {
    // Declared before `service` because members initialize in declaration order and the service is
    // built from this configuration.
    QuotaSyncConfiguration configuration;
    Push service;

    PushBench() : configuration(makeConfiguration()), service(makeService(configuration)) {}

    static QuotaSyncConfiguration makeConfiguration() {
        // The environment variables are set here, inside the constructor's initializer list, so
        // they are already in place when makeService runs next.
        const std::filesystem::path& home = bench_support::scratchFolder("bv-bench-same-account-push");
        ::setenv("BRINKVAULT_CLOUD_HOME", (home / "Cloud").c_str(), 1);
        ::setenv("BRINKVAULT_ACCOUNT", "local", 1);
        QuotaSyncConfiguration configuration;
        configuration.appGroupID = "group.org.brinkvault.bench";
        configuration.cloudKitContainerID = "iCloud.org.brinkvault.bench";
        return configuration;
    }
    static Push makeService(const QuotaSyncConfiguration& configuration) {
        // Uses an in-memory key-value store, nullptr for the third argument, and a cloud record
        // saver with default timeouts and no second executor value.
        return Push(configuration, std::make_shared<platform::InMemoryKeyValueStore>(), nullptr,
                    std::make_shared<QuotaSameAccountSyncV2CloudRecordSaver>(QuotaCloudKitSaveExecutor{
                        QuotaCloudKitSaveExecutor::Timeouts::defaultTimeouts(), std::nullopt}));
    }

    // Forgets every stored signature and pending save, so the next push is a first one.
    void forgetLedgers() const {
        // The error_code overload does not throw, so a missing ledger file, as on the very first
        // run, is simply passed over.
        std::error_code ignored;
        std::filesystem::remove(service.outboxStore.stateURL(), ignored);
        std::filesystem::remove(service.engineShadowStore.stateURL(), ignored);
    }

    QuotaSameAccountSyncV2PushReport push(const BenchSource& source, platform::Date now) {
        // Pushes with an empty third argument, both flags true, the given date and "bench" as the
        // last argument.
        return service.push(source.record, source.descriptors, {}, source.bundles, epoch, true, true, now, "bench");
    }
};

// Counts modifyRecords operations in the shared fault injector's log. The log is cleared before
// each timed push, so the count covers only the final push.
std::int64_t saveRequestCount() {
    std::int64_t count = 0;
    for (const auto& operation : ck::FaultInjector::shared().operationLog()) {
        if (operation.kind == ck::OperationKind::modifyRecords) ++count;
    }
    return count;
}

// Records the push's figures, or stops the benchmark when it did not send what it should.
void checkPush(benchmark::State& state, const QuotaSameAccountSyncV2PushReport& report, std::int64_t savedRecords,
               std::int64_t skippedRecords, std::int64_t saveRequests) {
    // Read after the loop, so every figure describes the last iteration only.
    const std::int64_t requests = saveRequestCount();
    state.counters["records"] = static_cast<double>(report.savedRecordCount);
    state.counters["skipped"] = static_cast<double>(report.skippedUnchangedRecordCount);
    state.counters["save_requests"] = static_cast<double>(requests);
    if (report.savedRecordCount != savedRecords || report.skippedUnchangedRecordCount != skippedRecords ||
        requests != saveRequests) {
        state.SkipWithError("the push did not send the expected records in the expected requests");
    }
}

void BM_FirstPush10kSessionsWithTranscripts(benchmark::State& state) {
    PushBench bench;
    const BenchSource source = benchSource(10000);
    // Keeps fault injection active for this scope. `operations->` reaches the injector whose log
    // is cleared below.
    ck::ScopedFaultInjection operations;
    QuotaSameAccountSyncV2PushReport report;
    for (auto _ : state) {
        // Deleting the ledgers and clearing the log stay outside timing, so only the push itself
        // is measured.
        state.PauseTiming();
        bench.forgetLedgers();
        operations->clearOperationLog();
        state.ResumeTiming();
        report = bench.push(source, platform::Date(770000000.0));
    }
    // 20,002 records in requests of 200 gives 100 full requests plus one holding 2, which makes
    // 101.
    checkPush(state, report, 20002, 0, 101);
}
// UseRealTime reports wall-clock time rather than the main thread's CPU time.
BENCHMARK(BM_FirstPush10kSessionsWithTranscripts)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnchangedSecondPush10kSessionsWithTranscripts(benchmark::State& state) {
    PushBench bench;
    const BenchSource source = benchSource(10000);
    ck::ScopedFaultInjection operations;
    // One untimed first push stores the signatures, so every timed push after it is an unchanged
    // second push.
    bench.forgetLedgers();
    bench.push(source, platform::Date(770000000.0));
    QuotaSameAccountSyncV2PushReport report;
    for (auto _ : state) {
        state.PauseTiming();
        operations->clearOperationLog();
        state.ResumeTiming();
        // The same date every time, so nothing but the date-independent inputs could change, and
        // they stay fixed.
        report = bench.push(source, platform::Date(770000000.0));
    }
    // Two records are saved in a single request, and the other 20,000 are skipped as unchanged.
    checkPush(state, report, 2, 20000, 1);
}
BENCHMARK(BM_UnchangedSecondPush10kSessionsWithTranscripts)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
