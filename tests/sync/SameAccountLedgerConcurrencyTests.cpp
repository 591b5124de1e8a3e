/*
 * Stress tests for the same-account sync ledgers under concurrency. Sixteen threads each build
 * their own shadow or outbox store over one shared configuration and interleave writes, reads and
 * nested lock use; a fresh store then loads the result to check that no update was lost. A third
 * test runs failingProcess in two fresh processes, so the outbox file is written from separate
 * processes, and counts the entries afterwards. Thread bodies catch every exception into an atomic
 * counter, because an exception escaping a std::thread body would terminate the process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/NotificationCenter.h"
#include "SameAccountSyncTestSupport.h"
#include "support/FreshProcess.h"
#include "sync/same_account/QuotaSameAccountSyncV2CloudZoneService.h"
#include "sync/same_account/QuotaSameAccountSyncV2EngineShadowStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2PushOutboxStore.h"

namespace brinkvault {
namespace same_account_ledger_concurrency_tests {

namespace ck = platform::cloudkit;
using testsupport::instant;

// Threads per test. With roundsPerThread it fixes the expected totals, e.g. 16 × 6 = 96 pending
// shadow changes.
constexpr int threadCount = 16;
// A multiple of 3, so each of the three switch branches runs equally often: 6 rounds gives each
// thread 2 provider misses.
constexpr int roundsPerThread = 6;
// Each child records this many failures under distinct sources, so two children must leave 2 × 200
// = 400 outbox entries.
constexpr int failuresPerProcess = 200;
// Shared by the child processes and the fixture's now, so every record is stamped with the same
// instant.
constexpr const char* ledgerTime = "2026-03-01T10:00:00Z";

// The fixture and the child processes both call this, so they resolve the same app group and
// therefore the same ledger files.
QuotaSyncConfiguration ledgerConfiguration() {
    QuotaSyncConfiguration configuration;
    configuration.appGroupID = "group.test.ledgers";
    return configuration;
}

// One of the processes of TwoProcessesLoseNoOutboxFailure (argument: its index): records
// a push failure for each of its own sources.
const testsupport::FreshProcessRole failingProcess(
    "SameAccountLedgerConcurrencyTests.failingProcess", [](const std::vector<std::string>& arguments) {
        // Each child opens its own store; only the shared files tie the two processes together.
        QuotaSameAccountSyncV2PushOutboxStore outbox(ledgerConfiguration());
        for (int round = 0; round < failuresPerProcess; ++round) {
            // Sources such as "p0-17" are unique per process and round, so no failure can fold
            // into another's entry and the total counts each one.
            const std::string source = "p" + arguments.at(0) + "-" + std::to_string(round);
            (void)outbox.recordFailure("v2-e1", source, std::nullopt, 0, {}, 0, true, false, false,
                                       std::runtime_error("offline"), instant(ledgerTime));
        }
        return 0;
    });

class SameAccountLedgerConcurrencyTests : public testsupport::SameAccountSyncTest {
protected:

    // Passes each thread its index, then joins them all, so the caller's checks run only after
    // every body has finished.
    static void runThreads(const std::function<void(int)>& body) {
        std::vector<std::thread> threads;
        for (int index = 0; index < threadCount; ++index) threads.emplace_back(body, index);
        for (auto& thread : threads) thread.join();
    }

    // Built from ledgerConfiguration, so the tests' final loads read the same files the threads
    // and children wrote.
    QuotaSyncConfiguration configuration = ledgerConfiguration();
    const platform::Date now = instant(ledgerTime);
};

TEST_F(SameAccountLedgerConcurrencyTests, ShadowThreadsWithNestedReadsAndWritesLoseNothing) {
    std::atomic<int> failures{0};
    runThreads([&](int index) {
        // Each thread has its own store instance, so any sharing goes through the store's static
        // lock and the file, which is what is under test.
        QuotaSameAccountSyncV2EngineShadowStore shadow(configuration);
        try {
            for (int round = 0; round < roundsPerThread; ++round) {
                // Names like "t3-4" are unique per thread and round, so every pending save adds
                // its own change.
                const std::string name = "t" + std::to_string(index) + "-" + std::to_string(round);
                ck::Record record("BVSnapshotHot", ck::RecordID(name, QuotaSameAccountSyncV2CloudZoneService::zoneID()));
                (void)shadow.recordPendingSaves({record}, "v2-e1", std::to_string(index), "push", now);
                // Rotates among a nested locked read-modify-write, an error record and a provider
                // miss, so the pending-save writes interleave with other kinds of write.
                switch (round % 3) {
                case 0: {
                    // A caller combining its own read and write under the lock, as the
                    // epoch migration does; the nested save re-enters the lock.
                    const std::lock_guard guard(QuotaSameAccountSyncV2EngineShadowStore::lock());
                    // The unlocked variant is needed because the guard above already holds the
                    // lock.
                    auto state = shadow.loadUnlocked();
                    state.lastEventReason = "nested";
                    shadow.save(state);
                    (void)shadow.load();
                    break;
                }
                case 1: (void)shadow.recordError(std::runtime_error("offline"), "push_failed", now); break;
                // Only round 2 of every 3 lands here: 2 misses per thread, 32 in all, which the
                // final check expects.
                default: (void)shadow.recordRecordProviderMiss("provider", "BVSnapshotHot", name, now); break;
                }
            }
        } catch (...) {
            // Counted rather than rethrown, since an exception leaving a thread body ends the
            // process; any count above zero fails the test.
            ++failures;
        }
    });
    EXPECT_EQ(failures.load(), 0);
    const auto state = QuotaSameAccountSyncV2EngineShadowStore(configuration).load();
    // One pending change per recordPendingSaves call, 16 × 6 = 96; a lost concurrent update shows
    // up as fewer.
    EXPECT_EQ(state.pendingChanges.size(), std::size_t(threadCount * roundsPerThread));
    EXPECT_EQ(state.recordProviderMissCount, threadCount * (roundsPerThread / 3));
}

TEST_F(SameAccountLedgerConcurrencyTests, OutboxThreadsLoseNoFailure) {
    std::atomic<int> posts{0};
    // Counts every didUpdateNotification post while the observer lives; each recordFailure is
    // expected to post exactly once, 96 in all.
    platform::ScopedNotificationObserver observer(platform::NotificationCenter::defaultCenter(),
                                                  QuotaSameAccountSyncV2PushOutboxStore::didUpdateNotification,
                                                  [&] { ++posts; });
    std::atomic<int> failures{0};
    runThreads([&](int index) {
        QuotaSameAccountSyncV2PushOutboxStore outbox(configuration);
        try {
            for (int round = 0; round < roundsPerThread; ++round) {
                // All rounds of a thread share one source, so its six failures must fold into a
                // single entry.
                const std::string source = "source-" + std::to_string(index);
                (void)outbox.recordFailure("v2-e1", source, std::nullopt, round, {"d" + std::to_string(round)}, 0, true,
                                           false, false, std::runtime_error("offline"), now);
                (void)outbox.load();
            }
        } catch (...) {
            ++failures;
        }
    });
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(posts.load(), threadCount * roundsPerThread);
    const auto state = QuotaSameAccountSyncV2PushOutboxStore(configuration).load();
    // One entry per source, and so one per thread.
    ASSERT_EQ(state.pendingEntries.size(), std::size_t(threadCount));
    for (const auto& entry : state.pendingEntries) {
        // Each round raises the count once, so a lost concurrent update shows as fewer than 6.
        EXPECT_EQ(entry.attemptCount, roundsPerThread) << entry.sourceID;
        // Each round adds a distinct "d<round>" tombstone ID, so 6 are expected per entry.
        EXPECT_EQ(entry.pendingDescriptorTombstoneIDs.size(), std::size_t(roundsPerThread)) << entry.sourceID;
    }
}

TEST_F(SameAccountLedgerConcurrencyTests, TwoProcessesLoseNoOutboxFailure) {
    // Well under the limit of the test's CTest entry, so a hung writer is reported as
    // timed out rather than ended with the entry.
    const auto statuses = testsupport::runInFreshProcesses(2, 120, failingProcess);
    EXPECT_EQ(statuses, testsupport::allExited(2));
    const auto state = QuotaSameAccountSyncV2PushOutboxStore(configuration).load();
    // 2 × 200 distinct sources; fewer means one process's write replaced the other's.
    EXPECT_EQ(state.pendingEntries.size(), std::size_t(2 * failuresPerProcess));
}

}  // namespace same_account_ledger_concurrency_tests
} // namespace brinkvault
