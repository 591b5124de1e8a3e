/*
 * Runs publishes, tombstones and retries of the notify event service from five threads at once
 * while every save fails. Afterwards the outbox and the engine shadow ledger must each hold
 * exactly one entry per envelope. Each thread works on its own copy of one service, and the final
 * checks read through the original. Entries written through the copies must therefore land in the
 * same stores.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "SameAccountNotifyEventTestSupport.h"
#include "SameAccountSyncTestSupport.h"
#include "sync/same_account/QuotaSameAccountSyncV2NotifyEventService.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"

namespace brinkvault {
namespace same_account_notify_event_concurrency_tests {

using namespace testsupport;
using Service = QuotaSameAccountSyncV2NotifyEventService;

class SameAccountNotifyEventConcurrencyTests : public SameAccountSyncTest {
protected:
    SameAccountNotifyEventConcurrencyTests() {
        configuration.appGroupID = "group.test.notifyevents.threads";
        configuration.cloudKitContainerID = "iCloud.org.brinkvault.notifyevents";
    }

    platform::ScopedManualClock clock{instant("2026-03-01T09:00:00Z")};
    QuotaSyncConfiguration configuration;
};

// Every save fails, so every publish and tombstone must leave its entry in the outbox and
// its pending save in the ledger, however the threads interleave with the retries.
TEST_F(SameAccountNotifyEventConcurrencyTests, PublishTombstoneAndRetryAtOnceLoseNothing) {
    // The epoch exists before any thread starts, so every call passes the epoch gate and reaches
    // the failing saver.
    const std::string epoch = bootstrapNotifyEpoch(configuration, instant("2026-03-01T00:00:00Z"));
    auto saver = std::make_shared<ScriptedNotifySaver>();
    saver->failWith(networkFailure());
    const Service notify(configuration, std::make_shared<ScriptedZoneService>(), saver);
    // Three publisher threads of 8 envelopes each, one tombstone thread of 8, and one retry thread
    // of 8 rounds.
    constexpr int perThread = 8;

    std::set<std::string> expectedUpserts;
    std::set<std::string> expectedTombstones;
    std::vector<std::thread> threads;
    for (int publisher = 0; publisher < 3; ++publisher) {
        for (int index = 0; index < perThread; ++index) {
            // Identifiers of the form p<publisher>-<index> never collide across threads, so 24
            // distinct upserts are expected.
            expectedUpserts.insert("p" + std::to_string(publisher) + "-" + std::to_string(index));
        }
        threads.emplace_back([&, publisher] {
            Service own = notify;
            for (int index = 0; index < perThread; ++index) {
                const std::string id = "p" + std::to_string(publisher) + "-" + std::to_string(index);
                EXPECT_THROW((void)own.publishIfReady(notifyEnvelope(id, instant("2026-03-01T08:00:00Z", index)),
                                                      "threads"),
                             platform::cloudkit::CloudKitError);
            }
        });
    }
    // The t-0 to t-7 tombstones share no identifier with any publish, so none of them replaces an
    // upsert.
    for (int index = 0; index < perThread; ++index) expectedTombstones.insert("t-" + std::to_string(index));
    threads.emplace_back([&] {
        Service own = notify;
        for (int index = 0; index < perThread; ++index) {
            EXPECT_THROW((void)own.tombstoneIfReady("t-" + std::to_string(index), instant("2026-03-01T07:00:00Z"),
                                                    instant("2026-03-01T08:30:00Z"), "threads"),
                         platform::cloudkit::CloudKitError);
        }
    });
    threads.emplace_back([&] {
        Service own = notify;
        for (int round = 0; round < perThread; ++round) {
            // A retry may find an empty batch and return without throwing, so a catch is used
            // instead of EXPECT_THROW.
            try {
                (void)own.retryPendingIfReady(50, instant("2026-03-01T09:00:00Z"), "threads");
            } catch (const platform::cloudkit::CloudKitError&) {
                // Expected whenever the batch was not empty.
            }
        }
    });
    for (auto& thread : threads) thread.join();

    std::set<std::string> upserts;
    std::set<std::string> tombstones;
    // Each envelope must appear exactly once in its operation's bucket, and always under the
    // bootstrapped epoch.
    for (const auto& entry : notify.pendingOutboxEntries()) {
        EXPECT_EQ(entry.syncEpoch, epoch);
        auto& bucket = entry.operation == QuotaSameAccountSyncV2NotifyOutboxOperation::upsert ? upserts : tombstones;
        EXPECT_TRUE(bucket.insert(entry.envelopeID).second) << "twice: " << entry.envelopeID;
    }
    EXPECT_EQ(upserts, expectedUpserts);
    EXPECT_EQ(tombstones, expectedTombstones);

    std::set<std::string> ledgerNames;
    // The ledger is keyed by record name, so the expected names are derived through the codec from
    // both the upsert and the tombstone identifiers.
    for (const auto& change : notify.engineShadowStore.load().pendingChanges) ledgerNames.insert(change.recordName);
    std::set<std::string> expectedNames;
    for (const auto& id : expectedUpserts) {
        expectedNames.insert(QuotaSameAccountSyncV2RecordCodec::notifyEventRecordID(id).recordName);
    }
    for (const auto& id : expectedTombstones) {
        expectedNames.insert(QuotaSameAccountSyncV2RecordCodec::notifyEventRecordID(id).recordName);
    }
    EXPECT_EQ(ledgerNames, expectedNames);
}

} // namespace same_account_notify_event_concurrency_tests
} // namespace brinkvault
