// Same-account push figures: signing 20,000 records that each carry a 50 KB payload, and
// building and signing the 20,002 records of a source with 10,000 sessions and their
// transcripts (what a push does before its first CloudKit request).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Data.h"
#include "platform/Date.h"
#include "sync/same_account/QuotaSameAccountSyncV2PushService.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"

namespace {

using namespace brinkvault;
namespace ck = platform::cloudkit;
using Push = QuotaSameAccountSyncV2PushService;

const std::string epoch = "v2-1772366400000-3f2504e0-4f89-11d3-9a0c-0305e82c3301";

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
            payload[byte] = static_cast<std::uint8_t>((byte * 31 + index) & 0xFF);
        }
        record.set("payloadBlob", std::move(payload));
        records.push_back(std::move(record));
    }
    return records;
}

void BM_RecordSignature20kWith50KBPayloads(benchmark::State& state) {
    const std::vector<ck::Record> records = payloadRecords(20000, 50 * 1024);
    for (auto _ : state) {
        for (const ck::Record& record : records) {
            benchmark::DoNotOptimize(Push::recordSignature(record));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records.size()));
}
BENCHMARK(BM_RecordSignature20kWith50KBPayloads)->Unit(benchmark::kMillisecond);

QuotaSessionMessage message(std::string id, QuotaSessionRole role, std::string text) {
    QuotaSessionMessage result;
    result.id = std::move(id);
    result.role = role;
    result.text = std::move(text);
    return result;
}

void BM_BuildAndSign10kSessionsWithTranscripts(benchmark::State& state) {
    const QuotaSourceSnapshotRecord source("record-1", std::string("mac-studio"), "Studio", std::string("studio.local"),
                                           std::string("macOS"), std::nullopt, QuotaSourceSyncChannel::kvs,
                                           QuotaSnapshot(1, platform::Date(760000000.0), std::nullopt, {}),
                                           platform::Date(760000001.0));
    std::vector<QuotaSessionDescriptor> descriptors;
    std::vector<QuotaSessionTranscriptBundle> bundles;
    for (int index = 0; index < 10000; ++index) {
        const std::string id = "session-" + std::to_string(index);
        const platform::Date start(760000000.0 + index * 60.0);
        descriptors.emplace_back(id, "mac-studio", "Studio", QuotaSessionProviderIdentity{"claude", "Claude"},
                                 std::string("/Users/me/project"), "Session " + std::to_string(index), start,
                                 start.addingTimeInterval(600), 12, 4, QuotaSessionTokenUsage{1000, 2000, 300, 40, 0.5},
                                 std::vector<QuotaSessionModelUsageSummary>{}, QuotaSessionSyncMode::fullTranscript,
                                 start.addingTimeInterval(601));
        bundles.emplace_back(id, "mac-studio", "Studio", QuotaSessionProviderIdentity{"claude", "Claude"},
                             "Session " + std::to_string(index), std::nullopt, QuotaSessionSyncMode::fullTranscript,
                             start.addingTimeInterval(601),
                             std::vector<QuotaSessionMessage>{
                                 message("m1", QuotaSessionRole::user, "Why does the build fail on CI?"),
                                 message("m2", QuotaSessionRole::assistant, "A header is missing from the module.")},
                             true);
    }
    std::size_t recordCount = 0;
    for (auto _ : state) {
        const std::vector<ck::Record> records = Push::makeRecords(source, descriptors, {}, bundles, epoch);
        for (const ck::Record& record : records) {
            benchmark::DoNotOptimize(Push::recordSignature(record));
        }
        recordCount = records.size();
    }
    state.counters["records"] = static_cast<double>(recordCount);
}
BENCHMARK(BM_BuildAndSign10kSessionsWithTranscripts)->Unit(benchmark::kMillisecond);

} // namespace
