/*
 * Follows one device's notify events end to end through the service with a real record saver.
 * Publishes are first skipped for lack of an epoch, then three publishes fail on injected network
 * faults. A tombstone then replaces one pending upsert, and one retry saves all three. A second
 * device reads the zone from its own home through a blocking database on the same container and
 * must find two decoded events and one tombstone. The fault injector's operation log supplies both
 * the count of CloudKit requests and the size of each modify batch.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/cloudkit/BlockingDatabase.h"
#include "platform/cloudkit/Container.h"
#include "platform/cloudkit/FaultInjector.h"
#include "SameAccountNotifyEventTestSupport.h"
#include "SameAccountSyncTestSupport.h"
#include "support/Fixtures.h"
#include "sync/same_account/QuotaSameAccountSyncV2CloudZoneService.h"
#include "sync/same_account/QuotaSameAccountSyncV2NotifyEventService.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"

namespace brinkvault {
namespace same_account_notify_event_scenario_tests {

namespace ck = platform::cloudkit;
using namespace testsupport;
using Service = QuotaSameAccountSyncV2NotifyEventService;
using Report = QuotaSameAccountSyncV2NotifyEventPushReport;
using Codec = QuotaSameAccountSyncV2RecordCodec;

class SameAccountNotifyEventScenarioTests : public SameAccountSyncTest {
protected:
    SameAccountNotifyEventScenarioTests() {
        configuration.appGroupID = "group.org.brinkvault.scenario";
        configuration.cloudKitContainerID = "iCloud.org.brinkvault.scenario";
    }

    // Device A: this process's home, the CloudKit stand-in, no zone service of its own.
    Service deviceA() {
        return Service(configuration, nullptr,
                       std::make_shared<QuotaSameAccountSyncV2CloudRecordSaver>(QuotaCloudKitSaveExecutor{
                           QuotaCloudKitSaveExecutor::Timeouts::defaultTimeouts(), std::nullopt}));
    }
    // Device B: another device home signed into the same account of the same cloud home.
    ck::BlockingDatabase deviceBDatabase() {
        // Device B differs only in its device home, so it reads what device A saved under the same
        // container identifier.
        ck::ServiceEnvironment environment = ck::ServiceEnvironment::current();
        environment.deviceHome = home.path() / "device-b";
        return ck::BlockingDatabase(
            ck::Container(configuration.cloudKitContainerID, environment).privateCloudDatabase());
    }
    // Every logged operation counts as a request, so 0 means the service made no CloudKit call at
    // all.
    std::size_t cloudKitRequests() const { return faults->operationLog().size(); }
    std::vector<std::size_t> saveSizes() const {
        std::vector<std::size_t> sizes;
        // Only modifyRecords operations count as saves; each contributes the number of record IDs
        // in its batch.
        for (const auto& operation : faults->operationLog()) {
            if (operation.kind == ck::OperationKind::modifyRecords) sizes.push_back(operation.recordIDs.size());
        }
        return sizes;
    }
    std::vector<SameAccountObservation> notifyEvents() { return notifyEventsAmong(observations()); }

    platform::ScopedManualClock clock{instant("2026-03-01T09:00:00Z")};
    ck::ScopedFaultInjection faults;
    QuotaSyncConfiguration configuration;
};

TEST_F(SameAccountNotifyEventScenarioTests, FailedPublishesAndATombstoneReachTheOtherDeviceThroughOneRetry) {
    Service notify = deviceA();
    const std::vector<QuotaNotifyEnvelope> envelopes{
        notifyEnvelope("env-1", instant("2026-03-01T08:00:00Z"), "mac-studio"),
        notifyEnvelope("env-2", instant("2026-03-01T08:10:00Z"), "mac-studio"),
        notifyEnvelope("env-3", instant("2026-03-01T08:20:00Z"), "mac-studio")};

    // No epoch yet: one skip per call and nothing else.
    for (const auto& envelope : envelopes) EXPECT_EQ(notify.publishIfReady(envelope, "router"), std::nullopt);
    // Three calls give three skip observations, and neither the outbox file nor the ledger file is
    // created.
    EXPECT_EQ(notifyEvents().size(), 3u);
    for (const auto& event : notifyEvents()) EXPECT_EQ(event.action, "notify_event_push_skip_missing_epoch");
    EXPECT_EQ(cloudKitRequests(), 0u);
    EXPECT_FALSE(platform::FileSystem::fileExists(notify.outboxStore.stateURL()));
    EXPECT_FALSE(platform::FileSystem::fileExists(notify.engineShadowStore.stateURL()));

    // An epoch, and saves that fail on the network.
    const std::string epoch = bootstrapNotifyEpoch(configuration, instant("2026-03-01T00:00:00Z"));
    // Every modifyRecords operation fails from here until the reset below.
    faults->failOperations(networkFailure(), {.kind = ck::OperationKind::modifyRecords}, ck::FaultInjector::always);
    for (const auto& envelope : envelopes) {
        // A one-second tick before each publish gives every outbox entry a distinct clock time,
        // which the fixture file records.
        clock.advance(1);
        EXPECT_THROW((void)notify.publishIfReady(envelope, "router"), ck::CloudKitError);
    }
    // The outbox file must match the fixture exactly, which pins down its on-disk form after three
    // failed publishes.
    EXPECT_EQ(platform::stringFromData(platform::FileSystem::readFile(notify.outboxStore.stateURL())),
              platform::stringFromData(readFixture("same-account/notify-outbox-three-failed-publishes.json")));
    const auto shadow = notify.engineShadowStore.load();
    ASSERT_EQ(shadow.pendingChanges.size(), 3u);
    for (const auto& envelope : envelopes) {
        const auto name = Codec::notifyEventRecordID(envelope.id).recordName;
        const auto found = std::find_if(shadow.pendingChanges.begin(), shadow.pendingChanges.end(),
                                        [&](const auto& change) { return change.recordName == name; });
        ASSERT_NE(found, shadow.pendingChanges.end());
        // Ledger changes take both stamps from each envelope's createdAt, not from the clock.
        EXPECT_EQ(found->createdAt, envelope.createdAt);
        EXPECT_EQ(found->updatedAt, envelope.createdAt);
    }

    // Envelope 2 is withdrawn, and that fails too: its upsert gives way to the tombstone.
    clock.advance(1);
    EXPECT_THROW((void)notify.tombstoneIfReady("env-2", envelopes[1].createdAt, platform::Clock::now(), "router"),
                 ck::CloudKitError);
    // The tombstone entry is appended after the remaining upserts, so the order becomes env-1,
    // env-3, env-2.
    auto pending = notify.pendingOutboxEntries();
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0].envelopeID, "env-1");
    EXPECT_EQ(pending[1].envelopeID, "env-3");
    EXPECT_EQ(pending[2].envelopeID, "env-2");
    EXPECT_EQ(pending[2].operation, QuotaSameAccountSyncV2NotifyOutboxOperation::tombstone);

    // The network is back: one save of the three, in outbox order.
    faults->reset();
    clock.advance(1);
    // One retry with a limit of 50 covers all three entries. The report names env-2, the last
    // entry sent, with zone creation false, 3 sent and 0 still pending.
    const auto report = notify.retryPendingIfReady(50, platform::Clock::now(), "router.retry");
    EXPECT_EQ(report, (Report{epoch, "env-2", false, 3, 0}));
    // All three records go in a single modify request.
    EXPECT_EQ(saveSizes(), (std::vector<std::size_t>{3}));
    const auto afterRetry = notify.loadOutboxState();
    EXPECT_TRUE(afterRetry.pendingEntries.empty());
    EXPECT_EQ(afterRetry.lastPushErrorAt, std::nullopt);
    EXPECT_EQ(afterRetry.lastPushErrorMessage, std::nullopt);
    const auto ledger = notify.engineShadowStore.load();
    EXPECT_TRUE(ledger.pendingChanges.empty());
    EXPECT_EQ(ledger.lastErrorAt, std::nullopt);
    EXPECT_EQ(ledger.lastErrorMessage, std::nullopt);

    // Device B reads the zone.
    const auto changes = deviceBDatabase().fetchZoneChanges(QuotaSameAccountSyncV2CloudZoneService::zoneID(), std::nullopt);
    EXPECT_TRUE(changes.deletedRecords.empty());
    std::map<std::string, const ck::Record*> byName;
    for (const auto& record : changes.changedRecords) byName[record.recordID().recordName] = &record;
    ASSERT_EQ(byName.size(), 3u);
    // Indices 0 and 2 are env-1 and env-3, which must decode to the envelopes exactly as
    // published.
    for (const std::size_t index : {0u, 2u}) {
        const ck::Record* record = byName.at(Codec::notifyEventRecordID(envelopes[index].id).recordName);
        EXPECT_FALSE(Codec::flagValue(*record, Codec::Field::isTombstoned));
        const auto decoded = Codec::decodeNotifyEvent(*record);
        EXPECT_EQ(decoded.syncEpoch, epoch);
        EXPECT_EQ(decoded.envelope, envelopes[index]);
    }
    const ck::Record* withdrawn = byName.at(Codec::notifyEventRecordID("env-2").recordName);
    EXPECT_TRUE(Codec::flagValue(*withdrawn, Codec::Field::isTombstoned));
    EXPECT_EQ(Codec::decodeNotifyEventTombstoneEnvelopeID(*withdrawn), "env-2");
    // The tombstone record carries none of the payload fields.
    for (const auto field : {Codec::Field::payloadBlob, Codec::Field::payloadEncoding, Codec::Field::payloadHash,
                             Codec::Field::payloadOriginalBytes, Codec::Field::payloadStoredBytes}) {
        EXPECT_FALSE(withdrawn->contains(std::string(field))) << field;
    }
}

} // namespace same_account_notify_event_scenario_tests
} // namespace brinkvault
