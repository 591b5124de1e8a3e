// Notify outbox figures: an upsert failure, a read of the pending entries of the epoch and
// a success report, each against an outbox already holding 10, 100, 1,000 or 10,000
// entries.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/FileManager.h"
#include "sync/same_account/QuotaSameAccountSyncV2NotifyOutboxStore.h"

namespace {

using namespace brinkvault;
using Store = QuotaSameAccountSyncV2NotifyOutboxStore;

// Removed when the program ends.
struct NotifyBenchScratch {
    // This is the root of all outbox files for the process.
    std::filesystem::path path;
    // The error_code overload makes removal failures at program exit silent instead of throwing.
    ~NotifyBenchScratch() {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
};

std::filesystem::path notifyBenchFolder() {
    // The static is built once per process, and its destructor removes the folder at exit; the
    // process ID in the name keeps runs that happen at the same time apart.
    static const NotifyBenchScratch folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("bv-bench-notify-outbox-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        ::setenv("BRINKVAULT_HOME", path.c_str(), 1);
        return NotifyBenchScratch{path};
    }();
    return folder.path;
}

// A fixed clock value makes the seeded timestamps the same on every run.
const platform::Date now = platform::Date::fromTimeIntervalSince1970(1772359200);

// Envelope i is created i seconds before now, and its ID "env-i" matches the envelopeID that
// seededState gives entry i.
QuotaNotifyEnvelope benchEnvelope(int index) {
    QuotaNotifyEnvelope envelope;
    envelope.id = "env-" + std::to_string(index);
    envelope.createdAt = now.addingTimeInterval(-index);
    envelope.title = "Quota low";
    envelope.body = "Your Claude quota is at 12 percent.";
    envelope.providerID = "claude";
    return envelope;
}

// An outbox file holding `count` upsert entries of one epoch.
Store::State seededState(int count) {
    // Every entry belongs to "v2-epoch", the epoch that each benchmark passes to the store.
    auto state = Store::State::empty(now);
    for (int index = 0; index < count; ++index) {
        Store::Entry entry;
        entry.syncEpoch = "v2-epoch";
        entry.envelopeID = "env-" + std::to_string(index);
        entry.envelope = benchEnvelope(index);
        entry.createdAt = now.addingTimeInterval(-index);
        entry.updatedAt = entry.createdAt;
        entry.lastFailureMessage = "The network connection was lost.";
        state.pendingEntries.push_back(std::move(entry));
    }
    // The entries are pushed newest first; sorting puts them into the order the store keeps before
    // the state is saved.
    Store::sortIntoOutboxOrder(state.pendingEntries);
    return state;
}

// Each benchmark passes its own subfolder, so the three never share an outbox file.
Store benchStore(const char* folder) {
    return Store(QuotaSyncConfiguration{}, platform::FileManager::defaultManager(), notifyBenchFolder() / folder);
}

void BM_NotifyOutboxRecordFailure(benchmark::State& state) {
    auto outbox = benchStore("failure");
    // The file is written once before the loop, and every timed recordFailure call works on it.
    outbox.save(seededState(static_cast<int>(state.range(0))));
    const std::runtime_error error("The network connection was lost.");
    const auto envelope = benchEnvelope(1); // updates an entry in place: the size stays
    for (auto _ : state) benchmark::DoNotOptimize(outbox.recordFailure("v2-epoch", envelope, error, now));
}
BENCHMARK(BM_NotifyOutboxRecordFailure)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_NotifyOutboxPendingEntries(benchmark::State& state) {
    auto outbox = benchStore("pending");
    outbox.save(seededState(static_cast<int>(state.range(0))));
    // Each call asks for at most 50 entries, whatever the outbox size.
    for (auto _ : state) benchmark::DoNotOptimize(outbox.pendingEntries("v2-epoch", 50));
}
BENCHMARK(BM_NotifyOutboxPendingEntries)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_NotifyOutboxRecordSuccess(benchmark::State& state) {
    auto outbox = benchStore("success");
    const auto seeded = seededState(static_cast<int>(state.range(0)));
    // These are the three newest entries' IDs, and three is also passed as the count in
    // recordSuccess.
    const std::vector<std::string> saved = {"env-0", "env-1", "env-2"};
    for (auto _ : state) {
        state.PauseTiming();
        // The seeded file is rewritten with timing paused before each call, so every timed
        // recordSuccess starts from the same full outbox.
        outbox.save(seeded);
        state.ResumeTiming();
        benchmark::DoNotOptimize(outbox.recordSuccess("v2-epoch", saved, 3, now));
    }
}
BENCHMARK(BM_NotifyOutboxRecordSuccess)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
