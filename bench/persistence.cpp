// The SQLite stores at the sizes they meet in use: the widget's read of every source
// snapshot, the rate of received snapshots, a history append against a year of
// snapshots, the decoding of one stored snapshot, the token ledger's write and read of a
// month of per-day totals, and a one-row write and read of a kept connection with the
// check it makes before each.
// Every benchmark works in a private device home under /tmp, removed at exit.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "persistence/QuotaHistoryStore.h"
#include "persistence/QuotaSessionTokenLedger.h"
#include "persistence/QuotaSnapshotStore.h"
#include "persistence/QuotaSourceSnapshotStore.h"
#include "platform/Clock.h"
#include "platform/Data.h"
#include "platform/DateFormatting.h"
#include "platform/Locale.h"
#include "platform/TimeZone.h"
#include "platform/sqlite/SQLite.h"

using namespace brinkvault;
using platform::Date;

namespace {

const Date base = Date::fromTimeIntervalSince1970(1738310400); // 2025-01-31T08:00:00Z

// A device home of our own, so nothing touches the user's files.
class BenchmarkHome {
public:
    BenchmarkHome() {
        std::string pattern = "/tmp/bv-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
        ::setenv("BRINKVAULT_HOME", path_.c_str(), 1);
        // "Now" is the snapshots' own time, so retention and day windows meet them.
        platform::Clock::setTimeSource(std::make_shared<platform::ManualClock>(base.addingTimeInterval(3600)));
    }
    ~BenchmarkHome() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }

    // Removes every store file, so each benchmark starts from empty databases.
    void reset() const {
        std::error_code error;
        std::filesystem::remove_all(path_ / "GroupContainers", error);
        std::filesystem::remove_all(path_ / "ApplicationSupport", error);
    }

private:
    std::filesystem::path path_;
};

const BenchmarkHome& home() {
    static const BenchmarkHome instance;
    return instance;
}

QuotaWindow window(std::string id, double usedPercent, std::int64_t importance, Date resetsAt) {
    QuotaWindow result;
    result.id = id;
    result.label = std::move(id);
    result.usedPercent = usedPercent;
    result.resetsAt = resetsAt;
    result.windowMinutes = 300;
    result.importance = importance;
    result.semantic = QuotaWindowSemantic::rollingSession;
    return result;
}

// A provider as the Mac application reports one: two windows, token totals and,
// optionally, a run of per-day entries.
ProviderQuota provider(int index, Date at, int days) {
    QuotaTokenUsageSummary usage;
    usage.sessionTokens = 120000 + index;
    usage.sessionCostUSD = 1.25;
    usage.last30DaysTokens = 9000000;
    usage.last30DaysCostUSD = 87.5;
    static const platform::DateFormatter dayFormatter = platform::DateFormatter::withPattern("yyyy-MM-dd")
                                                            .locale(std::string(platform::posixLocaleIdentifier))
                                                            .timeZone(platform::TimeZone::gmt());
    std::vector<QuotaDailyTokenEntry> daily;
    for (int day = 0; day < days; ++day) {
        QuotaDailyTokenEntry entry;
        entry.dayKey = dayFormatter.format(at.addingTimeInterval(-86400.0 * day));
        entry.totalTokens = 300000 + day;
        entry.costUSD = 2.75 + day;
        daily.push_back(std::move(entry));
    }
    return ProviderQuota("provider-" + std::to_string(index), "Provider " + std::to_string(index), "model-x",
                         "Model X", at, 42.5,
                         {window("session", 37.5, 0, at.addingTimeInterval(3600)),
                          window("weekly", 12.0, 1, at.addingTimeInterval(86400 * 3))},
                         QuotaProviderStrategy::multiWindow, usage,
                         days > 0 ? std::optional(std::move(daily)) : std::nullopt);
}

QuotaSnapshot makeSnapshot(const std::string& sourceID, Date at, int providerCount, int days = 0) {
    std::vector<ProviderQuota> providers;
    for (int index = 0; index < providerCount; ++index) providers.push_back(provider(index, at, days));
    return QuotaSnapshot(1, at, QuotaSnapshotSource{sourceID, "Mac " + sourceID, sourceID + ".local", "macOS 15.1"},
                         std::move(providers));
}

// The widget's read of every stored source: rows of 20-provider snapshots.
void BM_SourceSnapshotLoad(benchmark::State& state) {
    home().reset();
    const QuotaSourceSnapshotStore store{QuotaSyncConfiguration()};
    for (std::int64_t row = 0; row < state.range(0); ++row) {
        store.upsert(makeSnapshot("mac-" + std::to_string(row), base, 20), std::nullopt, QuotaSourceSyncChannel::kvs);
    }
    std::size_t entries = 0;
    for (auto _ : state) {
        const auto registry = store.load();
        entries = registry.entries.size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["rows"] = static_cast<double>(entries);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SourceSnapshotLoad)->Arg(20)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

// Received snapshots per second: each one newer than the stored row of its source,
// spread over ten sources already in the table.
void BM_SourceSnapshotUpsert(benchmark::State& state) {
    home().reset();
    const QuotaSourceSnapshotStore store{QuotaSyncConfiguration()};
    std::vector<QuotaSnapshot> snapshots;
    for (int source = 0; source < 10; ++source) {
        snapshots.push_back(makeSnapshot("mac-" + std::to_string(source), base, 20));
        store.upsert(snapshots.back(), std::nullopt, QuotaSourceSyncChannel::kvs);
    }
    std::int64_t count = 0;
    for (auto _ : state) {
        QuotaSnapshot& next = snapshots[static_cast<std::size_t>(count % 10)];
        next.generatedAt = next.generatedAt.addingTimeInterval(1);
        store.upsert(next, std::nullopt, QuotaSourceSyncChannel::kvs);
        ++count;
    }
    state.SetItemsProcessed(count);
}
BENCHMARK(BM_SourceSnapshotUpsert)->Unit(benchmark::kMicrosecond);

// The smallest operations of a kept connection, where what every operation pays before it
// runs (whether the file is still the one at its path) weighs most: a one-provider
// snapshot written over its row, and the read of that one row.
void BM_SourceSnapshotOneRowUpsert(benchmark::State& state) {
    home().reset();
    const QuotaSourceSnapshotStore store{QuotaSyncConfiguration()};
    QuotaSnapshot snapshot = makeSnapshot("mac-1", base, 1);
    for (auto _ : state) {
        snapshot.generatedAt = snapshot.generatedAt.addingTimeInterval(1);
        store.upsert(snapshot, std::nullopt, QuotaSourceSyncChannel::kvs);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SourceSnapshotOneRowUpsert)->Unit(benchmark::kMicrosecond);

void BM_SourceSnapshotOneRowLoad(benchmark::State& state) {
    home().reset();
    const QuotaSourceSnapshotStore store{QuotaSyncConfiguration()};
    store.upsert(makeSnapshot("mac-1", base, 1), std::nullopt, QuotaSourceSyncChannel::kvs);
    std::size_t entries = 0;
    for (auto _ : state) {
        entries = store.load().entries.size();
        benchmark::DoNotOptimize(entries);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SourceSnapshotOneRowLoad)->Unit(benchmark::kMicrosecond);

// What a kept connection asks before each operation, alone: whether its file is still the
// one at its path.
void BM_KeptConnectionFileCheck(benchmark::State& state) {
    home().reset();
    const QuotaSourceSnapshotStore store{QuotaSyncConfiguration()};
    store.walCheckpoint(); // makes the file
    const auto connection = platform::sqlite::Connection::open(store.databaseURL());
    bool moved = false;
    for (auto _ : state) {
        moved = connection.fileHasMoved();
        benchmark::DoNotOptimize(moved);
    }
    if (moved) state.SkipWithError("the file moved");
}
BENCHMARK(BM_KeptConnectionFileCheck)->Unit(benchmark::kMicrosecond);

// A store holding `storedRows` snapshots of 8 providers, one every 5 minutes from `base`
// (a year at that rate is 105,120).
QuotaHistoryStore historyWithRows(int storedRows) {
    home().reset();
    QuotaHistoryStore store{QuotaSyncConfiguration()};
    QuotaHistoryTimeline history(1, {});
    for (int index = 0; index < storedRows; ++index) {
        history.snapshots.push_back(makeSnapshot("mac-1", base.addingTimeInterval(index * 300.0), 8));
    }
    store.saveTimeline(history);
    return store;
}

// One append (with the yearly retention trim, which meets no row here) and the read-back
// of the whole history that append returns, against 1,000 to 100,000 stored snapshots.
void BM_HistoryAppend(benchmark::State& state) {
    const int storedRows = static_cast<int>(state.range(0));
    const QuotaHistoryStore store = historyWithRows(storedRows);
    QuotaSnapshot next = makeSnapshot("mac-1", base.addingTimeInterval(storedRows * 300.0), 8);
    std::size_t stored = 0;
    for (auto _ : state) {
        next.generatedAt = next.generatedAt.addingTimeInterval(300);
        stored = store.append(next, 365).snapshots.size();
        benchmark::DoNotOptimize(stored);
    }
    state.counters["snapshots"] = static_cast<double>(stored);
}
BENCHMARK(BM_HistoryAppend)->Arg(1000)->Arg(20000)->Arg(100000)->ArgNames({"stored"})->Unit(benchmark::kMillisecond);

// The read-back alone, at the same sizes: what append costs beyond its insert and trim.
void BM_HistoryLoadTimeline(benchmark::State& state) {
    const QuotaHistoryStore store = historyWithRows(static_cast<int>(state.range(0)));
    std::size_t stored = 0;
    for (auto _ : state) {
        stored = store.loadTimeline().snapshots.size();
        benchmark::DoNotOptimize(stored);
    }
    state.counters["snapshots"] = static_cast<double>(stored);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HistoryLoadTimeline)->Arg(1000)->Arg(20000)->Arg(100000)->ArgNames({"stored"})->Unit(benchmark::kMillisecond);

// One stored 8-provider snapshot decoded from its JSON, as every store row is read: the
// part of a row read that grows with the snapshot.
void BM_SnapshotRowDecode(benchmark::State& state) {
    const QuotaSnapshotStore store{QuotaSyncConfiguration()};
    const platform::Data json = store.encoder().encode(makeSnapshot("mac-1", base, 8));
    for (auto _ : state) {
        QuotaSnapshot decoded = store.decoder().decode<QuotaSnapshot>(json);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(json.size()));
    state.counters["bytes"] = static_cast<double>(json.size());
}
BENCHMARK(BM_SnapshotRowDecode)->Unit(benchmark::kMicrosecond);

// Upsert of 30 providers × 30 days: a first write of every row, a repeat of the same
// snapshot (lookups only), and a later snapshot that replaces every row.
void BM_TokenLedgerUpsert(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    home().reset();
    const QuotaSessionTokenLedger ledger{QuotaSyncConfiguration()};
    QuotaSnapshot snapshot = makeSnapshot("mac-1", base, 30, 30);
    for (auto _ : state) {
        if (mode == 0) {
            state.PauseTiming();
            ledger.clear();
            state.ResumeTiming();
        } else if (mode == 2) {
            snapshot.generatedAt = snapshot.generatedAt.addingTimeInterval(1);
        }
        ledger.upsert(snapshot);
    }
    state.SetItemsProcessed(state.iterations() * 900);
}
BENCHMARK(BM_TokenLedgerUpsert)
    ->Arg(0)->Arg(1)->Arg(2)
    ->ArgNames({"fresh0_same1_newer2"})
    ->Unit(benchmark::kMillisecond);

// A 30-day summary of one source out of a ledger of 10,000 rows (10 sources).
void BM_TokenLedgerSummary(benchmark::State& state) {
    home().reset();
    const QuotaSessionTokenLedger ledger{QuotaSyncConfiguration()};
    for (int source = 0; source < 10; ++source) {
        ledger.upsert(makeSnapshot("mac-" + std::to_string(source), base, 25, 40));
    }
    std::size_t entries = 0;
    for (auto _ : state) {
        entries = ledger.dailySummary("mac-3", 30).size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_TokenLedgerSummary)->Unit(benchmark::kMicrosecond);

} // namespace
