// The shadow delegate's stamps and a dry run racing the push side's writes to the
// engine-shadow ledger: every write lands, no stamp is lost, nothing deadlocks.
// Meant for the ThreadSanitizer build as much as for the plain one.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/UserDefaults.h"
#include "SameAccountShadowEngineTestSupport.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineShadowDelegate.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineShadowDiagnosticsService.h"

namespace brinkvault {
namespace same_account_shadow_engine_concurrency_tests {

namespace ck = platform::cloudkit;
using Event = ck::SyncEngineEvent;

// Three push writers, each writing roundsPerThread entries, so the expected ledger at the end
// holds 3 × 8 = 24 "pushed-" names.
constexpr int writerCount = 3;
// Also bounds the seeded "sent-" entries and the delegate's rounds, so each sent stamp has exactly
// one seeded entry to take off.
constexpr int roundsPerThread = 8;

class SameAccountShadowEngineConcurrencyTests : public testsupport::SameAccountShadowTest {
protected:
    SameAccountShadowEngineConcurrencyTests() : SameAccountShadowTest("group.test.shadowrace") {}
};

// Three push writers, one delegate thread and one dry-run thread run at once against the same
// ledger file; afterwards only the pushed entries may remain, and the miss count must equal what
// the dry runs reported.
TEST_F(SameAccountShadowEngineConcurrencyTests, DelegateStampsAndDryRunsRaceThePushWritersWithoutLosingAnything) {
    const std::string epoch = "v2-e1";
    // Entries the delegate will be told were sent.
    for (int round = 0; round < roundsPerThread; ++round) {
        seed(epoch, Operation::saveRecord, "BVSnapshotHot", "sent-" + std::to_string(round));
    }
    // The delegate writes to the same ledger as the writers; only its SentRecordZoneChanges and
    // StateUpdate handling is exercised here.
    auto delegate = std::make_shared<QuotaSameAccountSyncV2CKSyncEngineShadowDelegate>(
        store(), std::make_shared<testsupport::ScriptedRecordProvider>(),
        std::make_shared<testsupport::ScriptedFetchedChangesImporter>());
    ck::SyncEngineConfiguration engineConfiguration(database(), std::nullopt, delegate);
    // With automatic sync off the engine does nothing by itself, so every event it sees comes from
    // the delegate thread below.
    engineConfiguration.automaticallySync = false;
    ck::SyncEngine engine(std::move(engineConfiguration));
    // The service reads its control from the same app-group suite the fixture uses, and it stamps
    // into the same ledger.
    QuotaSameAccountSyncV2CKSyncEngineShadowDiagnosticsService service(
        configuration, QuotaSameAccountSyncV2CKSyncEngineShadowControl(platform::UserDefaults::suite("group.test.shadowrace")),
        store());

    // Sum of missingRecordCount over every dry run; it is compared with the ledger's stored miss
    // count once all threads are joined.
    std::atomic<std::int64_t> reportedMisses{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int writer = 0; writer < writerCount; ++writer) {
        // writer is captured by value so each thread builds its own names; everything else is
        // shared by reference, and each thread opens its own store handle.
        threads.emplace_back([&, writer] {
            auto shadow = store();
            try {
                for (int round = 0; round < roundsPerThread; ++round) {
                    const auto name = "pushed-" + std::to_string(writer) + "-" + std::to_string(round);
                    (void)shadow.recordPendingSaves({syncRecord("BVSnapshotHot", name, epoch)}, epoch, std::nullopt,
                                                    "push", platform::Clock::now());
                }
            } catch (...) {
                // An exception escaping a std::thread body would call std::terminate, so it is
                // counted here and checked after the join.
                ++failures;
            }
        });
    }
    // The delegate thread has no try block; its events are expected not to throw even when a write
    // fails.
    threads.emplace_back([&] {
        for (int round = 0; round < roundsPerThread; ++round) {
            const auto name = "sent-" + std::to_string(round);
            // Each send reports one seeded "sent-N" record in the same epoch, which takes that
            // entry off the ledger while pushes may be adding theirs.
            delegate->handleEvent(Event{Event::SentRecordZoneChanges{{syncRecord("BVSnapshotHot", name, epoch)}, {}, {}, {}}},
                                  engine);
            // A state update follows each send, so the serialization stamp races the writers as
            // well.
            delegate->handleEvent(Event{Event::StateUpdate{ck::SyncEngineStateSerialization{platform::dataFromString(name)}}},
                                  engine);
        }
    });
    threads.emplace_back([&] {
        try {
            // The default provider: its ledger reads and miss stamps race the writers too.
            for (int round = 0; round < 2; ++round) {
                // Two dry runs, each reading the ledger and stamping its misses while the other
                // threads write.
                reportedMisses += service.dryRunRecordProvider(nullptr, "race").missingRecordCount;
            }
        } catch (...) {
            ++failures;
        }
    });
    // Every thread must finish before the final ledger is read.
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(failures.load(), 0);
    // A fresh load after the join sees the last write of every thread.
    const auto state = store().load();
    std::set<std::string> names;
    for (const auto& pending : state.pendingChanges) names.insert(pending.recordName);
    std::set<std::string> expected;
    for (int writer = 0; writer < writerCount; ++writer) {
        for (int round = 0; round < roundsPerThread; ++round) {
            expected.insert("pushed-" + std::to_string(writer) + "-" + std::to_string(round));
        }
    }
    // A lost write would drop a "pushed-" name, and a lost removal would leave a "sent-" name;
    // either makes the sets differ.
    EXPECT_EQ(names, expected) << "every push write stays and every sent entry is gone";
    // value_or(0) covers the case where no dry run missed and no miss was ever stamped; a lost
    // increment would leave the stored count below the reported sum.
    EXPECT_EQ(state.recordProviderMissCount.value_or(0), reportedMisses.load()) << "one miss stamp per miss";
    // Set only if a dry-run stamp reached the file.
    EXPECT_TRUE(state.lastDryRunAt.has_value());
    // Set only if at least one of the delegate's state updates was kept.
    EXPECT_TRUE(state.ckSyncEngineStateSerializationData.has_value());
}

} // namespace same_account_shadow_engine_concurrency_tests
} // namespace brinkvault
