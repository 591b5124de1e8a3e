#include <gtest/gtest.h>

#include <thread>

#include "platform/cloudkit/BlockingDatabase.h"
#include "platform/cloudkit/FaultInjector.h"
#include "SameAccountPullTestSupport.h"
#include "support/BoundedChild.h"
#include "sync/same_account/QuotaSameAccountSyncV2CloudZoneChangeFetcher.h"

namespace brinkvault {
namespace same_account_pull_concurrency_tests {

namespace ck = platform::cloudkit;
using Codec = QuotaSameAccountSyncV2RecordCodec;
using testsupport::recordEpoch;

class SameAccountPullConcurrencyTests : public testsupport::SameAccountPullTest {
protected:
    SameAccountPullConcurrencyTests() { configuration.cloudKitContainerID = "iCloud.org.brinkvault.pullrace"; }

    void fillZone(int descriptors) const {
        const ck::BlockingDatabase database(ck::Container(configuration.cloudKitContainerID).privateCloudDatabase());
        (void)database.saveZone(Codec::zoneID());
        for (int index = 0; index < descriptors; ++index) {
            QuotaSessionDescriptor descriptor = testsupport::recordDescriptor();
            descriptor.id = "s" + std::to_string(index);
            (void)database.save(Codec::makeSessionDescriptorRecord(descriptor, recordEpoch, false));
        }
    }
    // Imports the fetched zone `rounds` times, alternating full and incremental imports,
    // each stamped with its own time. (CloudKit's service threads do not survive a fork,
    // so the fetch happens before it.)
    int importRounds(const QuotaSameAccountSyncV2FetchedZoneChanges& changes, int worker, int rounds) const {
        const QuotaSameAccountSyncV2PullService pullService(configuration, QuotaSameAccountSyncV2MirrorStore(configuration),
                                                            nullptr, fetcher, snapshots, catalog, transcripts, notify);
        for (int round = 0; round < rounds; ++round) {
            const auto report = pullService.importChanges(changes, recordEpoch, false, false, round % 2 == 0, true,
                                                          now.addingTimeInterval(worker * 1000 + round), "race");
            if (report.importedSessionDescriptorCount != 12) return 2;
        }
        return 0;
    }
};

TEST_F(SameAccountPullConcurrencyTests, TwoProcessesPullingAtOnceLeaveAWholeMirror) {
#if defined(__SANITIZE_THREAD__)
    // The stand-in's service threads are running, and ThreadSanitizer cannot follow a
    // fork of a multi-threaded process; the processes' race is covered by the other builds.
    GTEST_SKIP() << "fork of a multi-threaded process under ThreadSanitizer";
#endif
    fillZone(12);
    const auto changes = QuotaSameAccountSyncV2CloudZoneChangeFetcher(configuration).fetchChanges(std::nullopt, "race");
    const auto statuses =
        testsupport::runInBoundedChildren(2, 120, [&](int worker) { return importRounds(changes, worker, 25); });
    EXPECT_EQ(statuses, (std::vector<int>{0, 0}));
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
