#include <gtest/gtest.h>

#include <thread>

#include "platform/cloudkit/BlockingDatabase.h"
#include "platform/cloudkit/FaultInjector.h"
#include "SameAccountPullTestSupport.h"
#include "support/FreshProcess.h"
#include "sync/same_account/QuotaSameAccountSyncV2CloudZoneChangeFetcher.h"

namespace brinkvault {
namespace same_account_pull_concurrency_tests {

namespace ck = platform::cloudkit;
using Codec = QuotaSameAccountSyncV2RecordCodec;
using testsupport::recordEpoch;

constexpr const char* raceContainerID = "iCloud.org.brinkvault.pullrace";
constexpr const char* raceStart = "2026-03-02T10:00:00Z";
constexpr int raceDescriptors = 12;

// One of the processes pulling at once (argument: its index): fetches the zone, then
// imports it 25 times, alternating full and incremental imports, each stamped with its
// own time. A fresh process, so the CloudKit stand-in's service threads start in it as in
// any app's; importers that keep what they are handed in memory, as the fixture's do.
const testsupport::FreshProcessRole pullingProcess(
    "SameAccountPullConcurrencyTests.pullingProcess", [](const std::vector<std::string>& arguments) {
        const int worker = std::stoi(arguments.at(0));
        QuotaSyncConfiguration configuration;
        configuration.appGroupID = testsupport::pullTestAppGroupID;
        configuration.cloudKitContainerID = raceContainerID;
        const auto journal = std::make_shared<testsupport::PullImportJournal>();
        const QuotaSameAccountSyncV2PullService pullService(
            configuration, QuotaSameAccountSyncV2MirrorStore(configuration), nullptr,
            std::make_shared<testsupport::ScriptedZoneChangeFetcher>(),
            std::make_shared<testsupport::MemorySnapshotImporter>(journal),
            std::make_shared<testsupport::MemoryCatalogImporter>(journal),
            std::make_shared<testsupport::MemoryTranscriptImporter>(journal),
            std::make_shared<testsupport::MemoryNotifyImporter>(journal));
        const auto changes = QuotaSameAccountSyncV2CloudZoneChangeFetcher(configuration).fetchChanges(std::nullopt, "race");
        const auto start = testsupport::instant(raceStart);
        for (int round = 0; round < 25; ++round) {
            const auto report = pullService.importChanges(changes, recordEpoch, false, false, round % 2 == 0, true,
                                                          start.addingTimeInterval(worker * 1000 + round), "race");
            if (report.importedSessionDescriptorCount != raceDescriptors) return 2;
        }
        return 0;
    });

class SameAccountPullConcurrencyTests : public testsupport::SameAccountPullTest {
protected:
    SameAccountPullConcurrencyTests() {
        configuration.cloudKitContainerID = raceContainerID;
        now = testsupport::instant(raceStart);
    }

    void fillZone(int descriptors) const {
        const ck::BlockingDatabase database(ck::Container(configuration.cloudKitContainerID).privateCloudDatabase());
        (void)database.saveZone(Codec::zoneID());
        for (int index = 0; index < descriptors; ++index) {
            QuotaSessionDescriptor descriptor = testsupport::recordDescriptor();
            descriptor.id = "s" + std::to_string(index);
            (void)database.save(Codec::makeSessionDescriptorRecord(descriptor, recordEpoch, false));
        }
    }
};

// Two processes of one device home (started afresh, as two apps of the app group are)
// pull the same zone at once.
TEST_F(SameAccountPullConcurrencyTests, TwoProcessesPullingAtOnceLeaveAWholeMirror) {
    fillZone(raceDescriptors);
    const auto statuses = testsupport::runInFreshProcesses(2, 120, pullingProcess);
    EXPECT_EQ(statuses, testsupport::allExited(2));
    // Whole, and written by one of the two: the last save wins.
    const auto mirror = mirrorStore().load();
    ASSERT_TRUE(mirror);
    EXPECT_EQ(mirror->syncEpoch, recordEpoch);
    EXPECT_EQ(mirror->repairStatus, QuotaSameAccountSyncV2RepairStatus::ready);
    EXPECT_TRUE(mirror->zoneChangeTokenData.has_value());
    EXPECT_GE(mirror->updatedAt, now);
    EXPECT_EQ(mirror->schemaHealthStatus, QuotaSameAccountSyncV2SchemaHealthStatus::healthy);
    // No set-aside copy: no reader ever met half a file.
    for (const auto& entry : std::filesystem::directory_iterator(mirrorStore().metadataURL().parent_path())) {
        EXPECT_EQ(entry.path().filename().string().find(".corrupt-"), std::string::npos) << entry.path();
    }
}

// Threads of one process: each fetch's callbacks fill only that fetch's box (run under
// ThreadSanitizer too).
TEST_F(SameAccountPullConcurrencyTests, ThreadsFetchingAtOnceEachGetTheWholeZone) {
    fillZone(30);
    const QuotaSameAccountSyncV2CloudZoneChangeFetcher fetcher(configuration);
    std::vector<std::size_t> counts(6, 0);
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < counts.size(); ++index) {
        threads.emplace_back([&, index] { counts[index] = fetcher.fetchChanges(std::nullopt, "race").records.size(); });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counts, std::vector<std::size_t>(6, 30));
}

} // namespace same_account_pull_concurrency_tests
} // namespace brinkvault
