// Notify over CloudKit figures: a pending fetch of same-account events among 10,000 stored
// ones, a cross-account mailbox fetch that scans 400 records, and publishing a 50 KB
// envelope through the gate.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchScratchFolder.h"
#include "notify/QuotaNotifyCloudEventPublishGate.h"
#include "notify/QuotaNotifyCloudEventService.h"
#include "notify/QuotaNotifyMailboxService.h"
#include "platform/Clock.h"
#include "platform/cloudkit/BlockingDatabase.h"
#include "platform/cloudkit/Container.h"

namespace {

using namespace brinkvault;
namespace ck = platform::cloudkit;

// The device home and the cloud home of one account live in the program's scratch folder.
const std::filesystem::path& scratchHome() {
    // The static runs the lambda once, exporting the cloud home and the account before any service
    // or container is built from them.
    static const std::filesystem::path& path = []() -> const std::filesystem::path& {
        const auto& folder = bench_support::scratchFolder("bv-bench-notify-cloud");
        ::setenv("BRINKVAULT_CLOUD_HOME", (folder / "Cloud").c_str(), 1);
        ::setenv("BRINKVAULT_ACCOUNT", "alice", 1);
        return folder;
    }();
    return path;
}

QuotaSyncConfiguration benchConfiguration() {
    QuotaSyncConfiguration configuration;
    configuration.cloudKitContainerID = "iCloud.org.brinkvault.bench";
    return configuration;
}

// Each account name gets its own identity under one shared cloud home, so alice and bob see the
// same public database but separate private ones.
ck::ServiceEnvironment account(const std::string& name) {
    return ck::ServiceEnvironment{scratchHome() / "Cloud", name, scratchHome()};
}

QuotaNotifyEnvelope benchEnvelope(const std::string& id, double secondsSince1970, std::optional<std::string> target) {
    QuotaNotifyEnvelope envelope;
    envelope.id = id;
    envelope.createdAt = platform::Date::fromTimeIntervalSince1970(secondsSince1970);
    envelope.title = "Turn completed";
    envelope.body = "The assistant finished a turn in project " + id;
    envelope.targetDeviceKey = std::move(target);
    return envelope;
}

// Records are saved 400 at a time, with end clamped to the vector's size. 10,000 records take 25
// batches, and 450 take batches of 400 and 50.
void saveInBatches(const ck::BlockingDatabase& database, std::vector<ck::Record> records) {
    for (std::size_t start = 0; start < records.size(); start += 400) {
        ck::ModifyRecordsOperation operation;
        const std::size_t end = std::min(records.size(), start + 400);
        operation.recordsToSave.assign(records.begin() + static_cast<std::ptrdiff_t>(start),
                                       records.begin() + static_cast<std::ptrdiff_t>(end));
        database.modify(std::move(operation));
    }
}

void BM_CloudEventFetchPendingAmong10000(benchmark::State& state) {
    const QuotaNotifyCloudEventService service(benchConfiguration(), account("alice"));
    // The static saves the records once per process, even though the library calls this function
    // more than once. The lambda captures service by reference and runs during the first call.
    static const bool filled = [&] {
        std::vector<ck::Record> records;
        for (int index = 0; index < 10000; ++index) {
            // Every third envelope targets "ipad" and the rest have no target device.
            records.push_back(service.makeRecord(benchEnvelope("e" + std::to_string(index), 1.7e9 + index,
                                                               index % 3 == 0 ? std::optional<std::string>("ipad") : std::nullopt))
                                  .record);
        }
        saveInBatches(ck::BlockingDatabase(ck::Container(benchConfiguration().cloudKitContainerID, account("alice")).privateCloudDatabase()),
                      std::move(records));
        return true;
    }();
    benchmark::DoNotOptimize(filled);
    for (auto _ : state) {
        // Each iteration asks for at most 25 pending events for "mac-studio".
        auto pending = service.fetchPending("mac-studio", std::nullopt, 25, "bench");
        benchmark::DoNotOptimize(pending);
    }
}
BENCHMARK(BM_CloudEventFetchPendingAmong10000)->Unit(benchmark::kMillisecond);

void BM_MailboxFetchScanning400(benchmark::State& state) {
    const QuotaNotifyMailboxService sender(benchConfiguration(), account("alice"));
    const QuotaNotifyMailboxService receiver(benchConfiguration(), account("bob"));
    static const bool filled = [&] {
        std::vector<ck::Record> records;
        for (int index = 0; index < 450; ++index) {
            // All 450 records target "mac-studio", so none of them is for the receiver's device.
            records.push_back(sender.makeRecord(benchEnvelope("m" + std::to_string(index), 1.7e9 + index, "mac-studio"), "benchtoken").record);
        }
        saveInBatches(ck::BlockingDatabase(ck::Container(benchConfiguration().cloudKitContainerID, account("alice")).publicCloudDatabase()),
                      std::move(records));
        return true;
    }();
    benchmark::DoNotOptimize(filled);
    for (auto _ : state) {
        // Every record is for another device: four pages of 100 are scanned.
        auto pending = receiver.fetchPending("benchtoken", "iphone-bob", std::nullopt, 100, "bench");
        benchmark::DoNotOptimize(pending);
    }
}
BENCHMARK(BM_MailboxFetchScanning400)->Unit(benchmark::kMillisecond);

void BM_CloudEventPublish50KB(benchmark::State& state) {
    const QuotaNotifyCloudEventService service(benchConfiguration(), account("alice"));
    auto envelope = benchEnvelope("large", 1.7e9, "mac-studio");
    // Text that compresses somewhat, as a long agent transcript would.
    envelope.body.clear();
    // Lines are appended until the body reaches at least 50 × 1024 characters. index × 7919 %
    // 10007 makes the numbers vary from line to line.
    for (int index = 0; envelope.body.size() < 50 * 1024; ++index) {
        envelope.body += "line " + std::to_string(index * 7919 % 10007) + " of the turn output; ";
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(service.publish(envelope, "bench", QuotaNotifyCloudEventPublishMode::strict));
    }
    // The shared cleanup gate is drained after the loop, outside the timed region.
    QuotaNotifyCloudEventCleanupGate::shared().drain();
}
BENCHMARK(BM_CloudEventPublish50KB)->Unit(benchmark::kMillisecond);

} // namespace
