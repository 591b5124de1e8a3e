// Same-account pull figures: a full import of 10,000 session descriptors, 1,000 transcripts
// of about 100 KB and 2,000 notify events into the real stores of an empty device; and the
// transcript rule for 1,000 pulled bundles over 1,000 already stored (as new, so nothing is
// written: the cost is the load and compare of each stored transcript).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchScratchFolder.h"
#include "notify/QuotaNotifyInboxStore.h"
#include "persistence/QuotaSourceSnapshotStore.h"
#include "sessions/QuotaSessionCatalogStore.h"
#include "sessions/QuotaSessionStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2PullService.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"

namespace {

using namespace brinkvault;
namespace ck = platform::cloudkit;
using Codec = QuotaSameAccountSyncV2RecordCodec;

// The same epoch string is used to encode every record and is passed to every import.
const std::string epoch = "v2-1772366400000-3f2504e0-4f89-11d3-9a0c-0305e82c3301";
const platform::Date baseTime(794000000.0);

// The index modulo 10 gives ten sources; for example, index 23 maps to "mac-3".
std::string sourceOf(std::size_t index) { return "mac-" + std::to_string(index % 10); }

// Descriptor i starts i seconds after baseTime, ends 600 s later, and its last time argument is
// 601 s after baseTime plus i.
QuotaSessionDescriptor descriptor(std::size_t index) {
    return QuotaSessionDescriptor("session-" + std::to_string(index), sourceOf(index), "Studio", {"claude", "Claude"},
                                  std::string("/Users/me/project"), "Session " + std::to_string(index),
                                  baseTime.addingTimeInterval(static_cast<double>(index)),
                                  baseTime.addingTimeInterval(static_cast<double>(index) + 600), 12, 4,
                                  QuotaSessionTokenUsage{1000, 2000, 300, 40, 1.25}, {},
                                  QuotaSessionSyncMode::promptsAndAnswers,
                                  baseTime.addingTimeInterval(static_cast<double>(index) + 601));
}

// About `bytes` of message text in 20 messages.
QuotaSessionTranscriptBundle transcript(std::size_t index, std::size_t bytes) {
    // There are always 20 messages with bytes/20 characters each, so 100 * 1024 bytes gives 5120
    // characters per message and 102,400 in all.
    std::vector<QuotaSessionMessage> messages;
    for (std::size_t number = 0; number < 20; ++number) {
        QuotaSessionMessage message;
        message.id = "m" + std::to_string(number);
        // Even-numbered messages are from the user and odd-numbered ones from the assistant.
        message.role = number % 2 == 0 ? QuotaSessionRole::user : QuotaSessionRole::assistant;
        message.text.reserve(bytes / 20);
        for (std::size_t character = 0; character < bytes / 20; ++character) {
            // The letter depends on the character, message and bundle index, and the modulo keeps
            // it within 'a' to 'z'.
            message.text += static_cast<char>('a' + (character * 7 + number + index) % 26);
        }
        messages.push_back(std::move(message));
    }
    return QuotaSessionTranscriptBundle("session-" + std::to_string(index), sourceOf(index), "Studio",
                                        {"claude", "Claude"}, "Session " + std::to_string(index), std::nullopt,
                                        QuotaSessionSyncMode::fullTranscript,
                                        baseTime.addingTimeInterval(static_cast<double>(index)), std::move(messages),
                                        true);
}

// Envelope i is created i seconds after baseTime and is spread over the same ten sources as
// descriptors.
QuotaNotifyEnvelope envelope(std::size_t index) {
    QuotaNotifyEnvelope value;
    value.id = "env-" + std::to_string(index);
    value.createdAt = baseTime.addingTimeInterval(static_cast<double>(index));
    value.title = "Build finished";
    value.body = "All green";
    value.sourceID = sourceOf(index);
    value.category = QuotaNotifyMessageCategory::taskComplete;
    return value;
}

// Only the notify inbox store is supplied; every other collaborator argument is nullopt or
// nullptr.
QuotaSameAccountSyncV2PullService realStoreService(const QuotaSyncConfiguration& configuration) {
    return QuotaSameAccountSyncV2PullService(configuration, std::nullopt, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             std::make_shared<QuotaNotifyInboxStore>(configuration));
}

void BM_FullImportIntoRealStores(benchmark::State& state) {
    const auto& home = bench_support::scratchFolder("bv-bench-same-account-pull");
    QuotaSameAccountSyncV2FetchedZoneChanges changes;
    // All 13,000 records (10,000 descriptors, 1,000 transcripts and 2,000 notify events) are
    // encoded once before the loop, so encoding is not timed.
    for (std::size_t index = 0; index < 10000; ++index) {
        changes.records.push_back(Codec::makeSessionDescriptorRecord(descriptor(index), epoch, false));
    }
    for (std::size_t index = 0; index < 1000; ++index) {
        changes.records.push_back(Codec::makeTranscriptBundleRecord(transcript(index, 100 * 1024), epoch, false));
    }
    for (std::size_t index = 0; index < 2000; ++index) {
        changes.records.push_back(Codec::makeNotifyEventRecord(envelope(index), epoch, false));
    }
    std::size_t run = 0;
    for (auto _ : state) {
        // Every run starts from an empty device: a container of its own.
        state.PauseTiming();
        QuotaSyncConfiguration configuration;
        // The run counter gives each iteration a new app group ID, and so a container of its own.
        configuration.appGroupID = "group.bench.pull.full." + std::to_string(run++);
        const auto service = realStoreService(configuration);
        state.ResumeTiming();
        // This import differs from the one in the rule benchmark only in its third boolean
        // argument, which is true here.
        const auto report = service.importChanges(changes, epoch, false, false, true, true, baseTime, "bench");
        if (report.importedTranscriptBundleCount != 1000 || report.failedRecordCount != 0) {
            state.SkipWithError("the import did not take every record");
        }
        state.PauseTiming();
        // This iteration's container folder is deleted with timing paused, so cleanup does not
        // count.
        std::filesystem::remove_all(home / "GroupContainers" / configuration.appGroupID);
        state.ResumeTiming();
    }
    // Items are counted as iterations × 13,000 records.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(changes.records.size()));
}
// The count is fixed at three iterations, each with a fresh container.
BENCHMARK(BM_FullImportIntoRealStores)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TranscriptRuleOverStoredBundles(benchmark::State& state) {
    (void)bench_support::scratchFolder("bv-bench-same-account-pull");
    QuotaSyncConfiguration configuration;
    configuration.appGroupID = "group.bench.pull.rule";
    const QuotaSessionStore store(configuration);
    QuotaSameAccountSyncV2FetchedZoneChanges changes;
    for (std::size_t index = 0; index < 1000; ++index) {
        // Bundles of 10 * 1024 bytes have 512 characters per message.
        const auto bundle = transcript(index, 10 * 1024);
        // The same bundle is stored and then encoded, so every pulled record matches a stored
        // transcript.
        store.saveTranscript(bundle);
        changes.records.push_back(Codec::makeTranscriptBundleRecord(bundle, epoch, false));
    }
    // The service is built once; if no transcript is written, every iteration meets the same
    // stored data.
    const auto service = realStoreService(configuration);
    for (auto _ : state) {
        const auto report = service.importChanges(changes, epoch, false, false, false, true, baseTime, "bench");
        // Any written transcript makes the run an error.
        if (report.importedTranscriptBundleCount != 0) state.SkipWithError("a stored transcript was written again");
    }
    // Each iteration counts the 1,000 pulled bundles.
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_TranscriptRuleOverStoredBundles)->Unit(benchmark::kMillisecond);

} // namespace
