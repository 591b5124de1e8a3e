// Notify inbox and thread builder figures: upserts into a filled inbox from one writer and
// from eight, keyset against offset pages deep in the inbox, and the thread queries over
// large archives; key-value mailbox publishes into a full mailbox and pending scans against
// a long delivery state.

#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BenchScratchFolder.h"
#include "notify/QuotaNotifyArchiveBuilder.h"
#include "notify/QuotaNotifyInboxStore.h"
#include "notify/QuotaNotifyUbiquitousMailboxService.h"
#include "platform/KeyValueStore.h"
#include "platform/Clock.h"
#include "platform/sqlite/SQLite.h"

namespace {

using namespace brinkvault;

// Envelopes take a provider from this list by index % 5.
const char* const providers[] = {"claude", "codex", "gemini", "cursor", "copilot"};

std::filesystem::path scratchFolder() { return bench_support::scratchFolder("bv-bench-notify"); }

// The body names project index % 40. Every third index, starting at 0, gets the turn_completed
// event kind and the rest get quota_low.
QuotaNotifyEnvelope benchEnvelope(const std::string& id, platform::Date createdAt, int index) {
    QuotaNotifyEnvelope envelope;
    envelope.id = id;
    envelope.createdAt = createdAt;
    envelope.title = "Turn completed";
    envelope.body = "The assistant finished a turn in project " + std::to_string(index % 40);
    envelope.providerID = providers[index % 5];
    envelope.sourceName = "Studio";
    envelope.extras["canonical_event_kind"] = index % 3 == 0 ? "turn_completed" : "quota_low";
    return envelope;
}

// A store over a file holding `rows` rows, created newest at "now" and one second apart;
// filled with one SQL statement (the store's own upserts would take longer than the runs).
QuotaNotifyInboxStore& filledStore(std::int64_t rows) {
    // Stores are cached per row count behind a mutex because BM_Upsert runs on eight threads at
    // once. The first caller for a count builds and fills the file, and the rest reuse it until
    // the program exits.
    static std::mutex lock;
    static std::map<std::int64_t, std::unique_ptr<QuotaNotifyInboxStore>> stores;
    std::lock_guard guard(lock);
    auto& slot = stores[rows];
    if (!slot) {
        const auto path = scratchFolder() / ("inbox-" + std::to_string(rows) + ".sqlite");
        // The store opens the file first. The raw connection then writes straight into
        // notify_inbox on that same file.
        slot = std::make_unique<QuotaNotifyInboxStore>(QuotaSyncConfiguration{}, path);
        auto raw = platform::sqlite::Connection::open(path);
        // The busy timeout lets the raw connection wait on a lock held by the store's connection
        // instead of failing at once.
        raw.setBusyTimeout(5000);
        const double now = platform::Clock::now().timeIntervalSince1970();
        // The recursive CTE yields i from 0 to rows − 1. Row i gets ID row-%08d (for example
        // row-00000042), thread provider.(i % 5), and a creation time of now − i seconds.
        raw.execute("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " +
                    std::to_string(rows) +
                    ") INSERT INTO notify_inbox (envelope_id, thread_id, created_at, archived_at, origin, title, body, "
                    "provider_id, category, delivered_via, cold_ext) SELECT printf('row-%08d', i), "
                    "'provider.' || (i % 5), " +
                    std::to_string(now) +
                    " - i, " + std::to_string(now) +
                    ", 'localAPI', 'Title', 'Body', 'claude', 'general', '[\"mac_local\"]', "
                    "'{\"autoCopy\":false,\"extras\":{}}' FROM n");
    }
    return *slot;
}

void BM_Upsert(benchmark::State& state) {
    auto& store = filledStore(state.range(0));
    std::int64_t index = 0;
    for (auto _ : state) {
        // IDs are "bench-<thread>-<index % 2000>", so each thread cycles through 2,000 IDs of its
        // own. After its first 2,000 calls, every upsert hits an existing row.
        const std::string id = "bench-" + std::to_string(state.thread_index()) + "-" + std::to_string(index++ % 2000);
        benchmark::DoNotOptimize(
            store.upsert(benchEnvelope(id, platform::Clock::now(), static_cast<int>(index)),
                         QuotaNotifyArchiveOrigin::localAPI, {"mac_local"}));
    }
    state.SetItemsProcessed(state.iterations());
}
// Each row count runs with one thread and with eight. Real time is reported because the threads
// contend for the same file.
BENCHMARK(BM_Upsert)->Arg(3500)->Arg(50000)->Threads(1)->Threads(8)->UseRealTime();

void BM_OffsetPageAtDepth(benchmark::State& state) {
    auto& store = filledStore(20000);
    // The offset page skips 10,000 rows and returns the next 50.
    for (auto _ : state) benchmark::DoNotOptimize(store.loadPage(10000, 50));
}
BENCHMARK(BM_OffsetPageAtDepth);

void BM_KeysetPageAtDepth(benchmark::State& state) {
    auto& store = filledStore(20000);
    // The cursor is the created time and ID of the row at offset 9,999, so the keyset page starts
    // at the same depth as the offset benchmark. at(0) throws if that page is empty.
    const auto boundary = store.loadPage(9999, 1).at(0);
    const QuotaNotifyInboxCursor cursor{boundary.envelope.createdAt, boundary.id()};
    for (auto _ : state) benchmark::DoNotOptimize(store.loadPage(cursor, 50));
}
BENCHMARK(BM_KeysetPageAtDepth);

std::vector<QuotaNotifyArchiveEntry> archive(std::int64_t count) {
    std::vector<QuotaNotifyArchiveEntry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    const auto start = platform::Date::fromTimeIntervalSince1970(1.74e9);
    for (int index = 0; index < count; ++index) {
        QuotaNotifyArchiveEntry entry;
        // Entries are one second apart from a fixed start, and each is archived at its creation
        // time.
        entry.envelope = benchEnvelope("e" + std::to_string(index), start.addingTimeInterval(index), index);
        entry.archivedAt = entry.envelope.createdAt;
        entries.push_back(std::move(entry));
    }
    return entries;
}

void BM_ThreadSummaries(benchmark::State& state) {
    const auto entries = archive(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            QuotaNotifyArchiveBuilder::threadSummaries(entries, QuotaNotifyArchiveGrouping::event));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ThreadSummaries)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_EnvelopeIDsOfThread(benchmark::State& state) {
    auto& store = filledStore(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.envelopeIDs("provider.claude", QuotaNotifyArchiveGrouping::provider));
    }
    // Items are counted as every row in the file per call, whatever number of IDs the query
    // returns.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EnvelopeIDsOfThread)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// A 1.5 KB envelope: the router mirrors full envelopes into the key-value mailbox.
QuotaNotifyEnvelope largeEnvelope(const std::string& id, platform::Date createdAt, int index) {
    auto envelope = benchEnvelope(id, createdAt, index);
    // The body becomes 1,400 copies of one letter chosen by index % 26; index 27, for example,
    // gives 'b'.
    envelope.body = std::string(1400, static_cast<char>('a' + index % 26));
    return envelope;
}

// A mailbox holding 32 envelopes of 1.5 KB. Argument 0 re-publishes the newest one
// unchanged (no write); 1 publishes a new newest one each time.
void BM_MailboxPublish(benchmark::State& state) {
    scratchFolder();
    const QuotaNotifyUbiquitousMailboxService service{QuotaSyncConfiguration{}};
    platform::InMemoryKeyValueStore store;
    const platform::Date base = platform::Clock::now();
    // Thirty-two envelopes one second apart fill the mailbox to the limit of 32 that every publish
    // passes.
    for (int index = 0; index < 32; ++index) {
        service.publish(largeEnvelope("mb-" + std::to_string(index), base.addingTimeInterval(index), index), store,
                        "bench", 32);
    }
    // front() throws nothing, but it requires the loaded entries to be non-empty.
    const auto newest = service.load(store, "bench").entries.front();
    int counter = 32;
    for (auto _ : state) {
        if (state.range(0) == 0) {
            benchmark::DoNotOptimize(service.publish(newest, store, "bench", 32));
        } else {
            // The counter starts at 33, so each new envelope is one second newer than the last
            // newest one and pushes past the 32-entry limit.
            ++counter;
            benchmark::DoNotOptimize(service.publish(
                largeEnvelope("mb-" + std::to_string(counter), base.addingTimeInterval(counter), counter), store,
                "bench", 32));
        }
    }
}
BENCHMARK(BM_MailboxPublish)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// pending over a 32-entry mailbox with 2,000 delivered ids and no cursor.
void BM_MailboxPending(benchmark::State& state) {
    scratchFolder();
    const QuotaNotifyUbiquitousMailboxService service{QuotaSyncConfiguration{}};
    platform::InMemoryKeyValueStore store;
    const platform::Date base = platform::Clock::now();
    for (int index = 0; index < 32; ++index) {
        service.publish(largeEnvelope("pd-" + std::to_string(index), base.addingTimeInterval(index), index), store,
                        "bench", 32);
    }
    QuotaNotifyDeliveryStateStore delivery(QuotaSyncConfiguration{}, "bench-pending");
    std::vector<std::string> delivered;
    // The 2,000 delivered IDs share no name with the "pd-" envelopes in the mailbox.
    for (int index = 0; index < 2000; ++index) delivered.push_back("delivered-" + std::to_string(index));
    delivery.markDelivered(delivered, 2000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(service.pending("ios_0123456789abcdef0123456789abcdef", delivery, std::nullopt, store,
                                                 "bench"));
    }
}
BENCHMARK(BM_MailboxPending)->Unit(benchmark::kMicrosecond);

} // namespace
