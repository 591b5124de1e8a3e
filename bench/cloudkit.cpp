// The stand-in CloudKit service: saving 10,000 small records, writing one changed key
// over each, fetching them back as zone changes, and a query with a limit over 10,000
// records.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/cloudkit/BlockingDatabase.h"
#include "platform/cloudkit/Container.h"

namespace {

namespace ck = brinkvault::platform::cloudkit;

// With `batchSize` 400, each full save takes 10,000 / 400 = 25 operations, the last one exactly
// full.
constexpr int recordCount = 10000;
constexpr std::size_t batchSize = 400;  // the most one operation may carry
const ck::ZoneID benchZone("BrinkvaultSameAccountV2");

class TemporaryCloud {
public:
    // Throws on failure rather than benchmarking without a folder.
    TemporaryCloud() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bv-bench-cloudkit-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
    }
    ~TemporaryCloud() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    // Builds a new database handle on each call. Every handle made by the same `TemporaryCloud`
    // works on the same root_/Cloud folder.
    ck::BlockingDatabase database() const {
        return ck::BlockingDatabase(
            ck::Container("iCloud.com.example.bench", ck::ServiceEnvironment{root_ / "Cloud", "bench"}).privateCloudDatabase());
    }

private:
    std::filesystem::path root_;
};

// `sourceID` cycles over 50 sources, so each source has 200 records. `sortKey` grows with the
// index (index 7 gives "1733000000007"). The 64-byte payload repeats the index truncated to a
// byte, so index 300 gives bytes of 44.
ck::Record smallRecord(int index) {
    ck::Record record("BVSnapshotHot", ck::RecordID("snapshot-hot:" + std::to_string(index), benchZone));
    record.set("sourceID", "source-" + std::to_string(index % 50));
    record.set("sortKey", std::to_string(1733000000000LL + index));
    record.set("schemaVersion", 2);
    record.set("generatedAt", brinkvault::platform::Date(760000000.0 + index));
    record.set("payloadBlob", brinkvault::platform::Data(64, static_cast<std::uint8_t>(index)));
    return record;
}

// One changed key of a stored record, sent alone.
ck::Record changedSortKey(int index) {
    // Same record ID as `smallRecord(index)`, but it carries only `sortKey`, whose new base
    // differs from the stored one.
    ck::Record record("BVSnapshotHot", ck::RecordID("snapshot-hot:" + std::to_string(index), benchZone));
    record.set("sortKey", std::to_string(1734000000000LL + index));
    return record;
}

// Sends an operation as soon as it holds 400 records, or at the last index, and throws the outcome
// if one is set. A fresh operation starts with its default policy, which is why `policy` is
// assigned again after each send.
void saveAll(const ck::BlockingDatabase& database, ck::Record (*makeRecord)(int) = smallRecord,
             ck::SavePolicy policy = ck::SavePolicy::allKeys) {
    ck::ModifyRecordsOperation operation;
    operation.savePolicy = policy;
    for (int index = 0; index < recordCount; ++index) {
        operation.recordsToSave.push_back(makeRecord(index));
        if (operation.recordsToSave.size() == batchSize || index + 1 == recordCount) {
            const auto result = database.modify(std::move(operation));
            if (result.outcome) throw *result.outcome;
            operation = ck::ModifyRecordsOperation();
            operation.savePolicy = policy;
        }
    }
}

// A cloud home filled once and shared by the read benchmarks.
struct FilledCloud {
    // `cloud` is declared before `database`, so it is built first and its folder exists when
    // `database` is made from it. The constructor then saves the zone before any record.
    TemporaryCloud cloud;
    ck::BlockingDatabase database = cloud.database();
    FilledCloud() {
        database.saveZone(benchZone);
        saveAll(database);
    }
};

FilledCloud& filledCloud() {
    // Built on the first call and kept for the rest of the process; the three read benchmarks
    // share it.
    static FilledCloud* const filled = new FilledCloud();
    return *filled;
}

void BM_Save10000SmallRecordsIn400RecordOperations(benchmark::State& state) {
    for (auto _ : state) {
        // Making the folder and zone, and removing them again below, is left out of the timing;
        // only the 25 saves are measured.
        state.PauseTiming();
        auto cloud = std::make_unique<TemporaryCloud>();
        const auto database = cloud->database();
        database.saveZone(benchZone);
        state.ResumeTiming();
        saveAll(database);
        state.PauseTiming();
        cloud.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * recordCount);
}
BENCHMARK(BM_Save10000SmallRecordsIn400RecordOperations)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each save is merged into the fields the server holds.
void BM_SaveOneChangedKeyOver10000StoredRecords(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto cloud = std::make_unique<TemporaryCloud>();
        const auto database = cloud->database();
        database.saveZone(benchZone);
        // The 10,000 full records are written while timing is paused, so only the changed-key pass
        // is measured.
        saveAll(database);
        state.ResumeTiming();
        // Each record sent holds only `sortKey`, and the `changedKeys` policy merges it into the
        // stored fields.
        saveAll(database, changedSortKey, ck::SavePolicy::changedKeys);
        state.PauseTiming();
        cloud.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * recordCount);
}
BENCHMARK(BM_SaveOneChangedKeyOver10000StoredRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FetchZoneChangesOf10000Records(benchmark::State& state) {
    const auto& database = filledCloud().database;
    for (auto _ : state) {
        // Asks for the zone from no earlier token. The check below requires all 10,000 records to
        // come back from this one call.
        const auto changes = database.fetchZoneChanges(benchZone, std::nullopt, batchSize, true);
        if (changes.changedRecords.size() != recordCount) state.SkipWithError("wrong number of changes");
        benchmark::DoNotOptimize(changes);
    }
    // Items are records, so throughput is comparable with the save benchmarks.
    state.SetItemsProcessed(state.iterations() * recordCount);
}
BENCHMARK(BM_FetchZoneChangesOf10000Records)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QueryWithLimitOver10000Records(benchmark::State& state) {
    const auto& database = filledCloud().database;
    const auto limit = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        ck::QueryOperation operation;
        // 10,000 / 50 = 200 records carry "source-7", so the expected page is min(limit, 200): 10
        // or 100 for the two arguments below.
        operation.query = ck::Query("BVSnapshotHot", ck::Predicate::format("sourceID == %@", {"source-7"}),
                                    {{"sortKey", false}});
        operation.zoneID = benchZone;
        operation.resultsLimit = limit;
        const auto page = database.query(std::move(operation));
        if (page.records.size() != std::min<std::size_t>(limit, recordCount / 50)) state.SkipWithError("wrong page size");
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_QueryWithLimitOver10000Records)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QueryAllSortedWithLimitOver10000Records(benchmark::State& state) {
    const auto& database = filledCloud().database;
    for (auto _ : state) {
        ck::QueryOperation operation;
        // The empty predicate matches all 10,000 records. With a limit of 200, the page must be
        // full and carry a cursor for the remaining 9,800.
        operation.query = ck::Query("BVSnapshotHot", ck::Predicate(), {{"sortKey", false}});
        operation.zoneID = benchZone;
        operation.resultsLimit = 200;
        const auto page = database.query(std::move(operation));
        if (page.records.size() != 200 || !page.cursor) state.SkipWithError("wrong page");
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_QueryAllSortedWithLimitOver10000Records)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
