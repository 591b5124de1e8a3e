/*
 * Tests the notify event service's gates, publication, tombstones, retries and expiry against a
 * scripted zone service and a scripted saver. The outbox and engine shadow ledger files are read
 * back through fresh stores. service() lets a test give the outbox and the ledger separate,
 * possibly failing, file managers. plantedEntry() and plant() write outbox states directly, so
 * retries and pruning can start from any mix of operations, epochs and times. Observations are
 * filtered to the service's notify events, and notifyEventsAfter drops the ones recorded earlier
 * so each looped case sees only its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/QuotaSnapshotStoreError.h"
#include "platform/Clock.h"
#include "platform/FileManager.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "SameAccountNotifyEventTestSupport.h"
#include "SameAccountSyncTestSupport.h"
#include "sync/same_account/QuotaSameAccountSyncV2NotifyEventService.h"
#include "sync/same_account/QuotaSameAccountSyncV2Observation.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodecError.h"

namespace brinkvault {
namespace same_account_notify_event_service_tests {

namespace ck = platform::cloudkit;
using namespace testsupport;
using Service = QuotaSameAccountSyncV2NotifyEventService;
using Report = QuotaSameAccountSyncV2NotifyEventPushReport;
using OutboxStore = QuotaSameAccountSyncV2NotifyOutboxStore;
using ShadowStore = QuotaSameAccountSyncV2EngineShadowStore;
using Operation = QuotaSameAccountSyncV2NotifyOutboxOperation;
using Details = std::map<std::string, std::string>;
using Codec = QuotaSameAccountSyncV2RecordCodec;

class SameAccountNotifyEventServiceTests : public SameAccountSyncTest {
protected:
    SameAccountNotifyEventServiceTests() {
        configuration.appGroupID = "group.test.notifyevents";
        configuration.cloudKitContainerID = "iCloud.org.brinkvault.notifyevents";
    }

    // Both stores default to the default file manager. Passing a failing manager to one store
    // checks that bookkeeping write failures do not change the outcome.
    Service service(std::shared_ptr<platform::FileManager> outboxFiles = platform::FileManager::defaultManager(),
                    std::shared_ptr<platform::FileManager> ledgerFiles = platform::FileManager::defaultManager()) {
        return Service(configuration, zone, saver, OutboxStore(configuration, std::move(outboxFiles)),
                       ShadowStore(configuration, std::move(ledgerFiles)));
    }
    std::string makeEpoch() { return bootstrapNotifyEpoch(configuration, t0); }
    // Fresh stores on the same configuration read back only what reached disk, not any state held
    // inside the service.
    OutboxStore::State outbox() { return OutboxStore(configuration).load(); }
    ShadowStore::State ledger() { return ShadowStore(configuration).load(); }
    bool outboxFileExists() { return platform::FileSystem::fileExists(OutboxStore(configuration).stateURL()); }
    bool ledgerFileExists() { return platform::FileSystem::fileExists(ShadowStore(configuration).stateURL()); }
    std::string outboxBytes() {
        return platform::stringFromData(platform::FileSystem::readFile(OutboxStore(configuration).stateURL()));
    }

    std::vector<SameAccountObservation> notifyEvents() { return notifyEventsAmong(observations()); }
    // The service's events after the first `skip` of them.
    std::vector<SameAccountObservation> notifyEventsAfter(std::size_t skip) {
        auto events = notifyEvents();
        // Clamps skip to the event count so the erase never runs past the end.
        events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(std::min(skip, events.size())));
        return events;
    }
    static std::string nameOf(const std::string& envelopeID) {
        // Trims before deriving the name, so an identifier with surrounding spaces maps to the
        // same record as its trimmed form.
        return Codec::notifyEventRecordID(platform::trimmed(envelopeID)).recordName;
    }
    static std::string errorTextOf(const std::exception& error) { return QuotaSameAccountSyncV2::errorText(error); }

    // An outbox entry planted as another program could have left it.
    static OutboxStore::Entry plantedEntry(const std::string& epoch, Operation operation, const std::string& id,
                                           platform::Date createdAt) {
        OutboxStore::Entry entry;
        entry.syncEpoch = epoch;
        entry.operation = operation;
        entry.envelopeID = id;
        // Only upsert entries get an envelope; tombstone entries leave it empty.
        if (operation == Operation::upsert) entry.envelope = notifyEnvelope(id, createdAt);
        entry.createdAt = createdAt;
        entry.updatedAt = createdAt;
        return entry;
    }
    void plant(const std::vector<OutboxStore::Entry>& entries) {
        // The planted state replaces the whole outbox file, so no entries carry over between
        // cases.
        auto state = OutboxStore::State::empty(t0);
        state.pendingEntries = entries;
        OutboxStore(configuration).save(state);
    }

    platform::ScopedManualClock clock{instant("2026-03-01T09:00:00Z")};
    const platform::Date t0 = instant("2026-03-01T08:00:00Z");
    const platform::Date created = instant("2026-02-28T07:30:00Z");
    QuotaSyncConfiguration configuration;
    std::shared_ptr<ScriptedZoneService> zone = std::make_shared<ScriptedZoneService>();
    std::shared_ptr<ScriptedNotifySaver> saver = std::make_shared<ScriptedNotifySaver>();
};

// ---- Gates and refusals ---------------------------------------------------------

TEST_F(SameAccountNotifyEventServiceTests, WithoutAnEpochEachCallRecordsOneSkipAndTouchesNothing) {
    struct Case {
        const char* label;
        std::string appGroupID; // blank: the defaults suite cannot be opened
    };
    // Covers two ways to lack an epoch: a suite that holds none, and a blank group identifier
    // whose suite cannot be opened.
    for (const Case& c : {Case{"no epoch in the suite", "group.test.notifyevents.none"}, Case{"no suite", ""}}) {
        SCOPED_TRACE(c.label);
        const std::size_t earlier = notifyEvents().size();
        configuration.appGroupID = c.appGroupID;
        Service notify = service();
        EXPECT_EQ(notify.publishIfReady(notifyEnvelope("env-1", created), "router"), std::nullopt);
        // Even a blank tombstone identifier is logged as a skip here because no epoch exists. In
        // the next test an epoch exists, and blank identifiers throw.
        EXPECT_EQ(notify.tombstoneIfReady("  ", created, t0, "router"), std::nullopt);
        EXPECT_EQ(notify.retryPendingIfReady(50, t0, "router"), std::nullopt);

        const auto events = notifyEventsAfter(earlier);
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].action, "notify_event_push_skip_missing_epoch");
        EXPECT_EQ(events[0].details, (Details{{"envelopeID", "env-1"}}));
        EXPECT_EQ(events[1].action, "notify_event_tombstone_skip_missing_epoch");
        EXPECT_EQ(events[1].details, (Details{{"envelopeID", "  "}}));
        EXPECT_EQ(events[2].action, "notify_event_retry_skip_missing_epoch");
        EXPECT_TRUE(events[2].details.empty());
        for (const auto& event : events) EXPECT_EQ(event.caller, "router");
        EXPECT_TRUE(zone->callers().empty());
        EXPECT_TRUE(saver->batches().empty());
        if (!c.appGroupID.empty()) {
            EXPECT_FALSE(outboxFileExists());
            EXPECT_FALSE(ledgerFileExists());
        }
    }
}

TEST_F(SameAccountNotifyEventServiceTests, BlankEnvelopeIDFailsBeforeAnythingIsTouched) {
    const std::string epoch = makeEpoch();
    Service notify = service();
    // Both the empty string and a whitespace-only string count as blank.
    for (const std::string id : {"", " \n\t"}) {
        SCOPED_TRACE("[" + id + "]");
        try {
            (void)notify.publishIfReady(notifyEnvelope(id, created), "router");
            ADD_FAILURE() << "publish did not fail";
        } catch (const QuotaSameAccountSyncV2RecordCodecError& error) {
            // Publishing fails with exactly the codec's emptyEnvelopeID error.
            EXPECT_EQ(error, QuotaSameAccountSyncV2RecordCodecError::emptyEnvelopeID());
        }
        EXPECT_THROW((void)notify.tombstoneIfReady(id, created, t0, "router"), QuotaSameAccountSyncV2RecordCodecError);
    }
    // The rejection happens before any event, zone call, save or file write.
    EXPECT_TRUE(notifyEvents().empty());
    EXPECT_TRUE(zone->callers().empty());
    EXPECT_TRUE(saver->batches().empty());
    EXPECT_FALSE(outboxFileExists());
    EXPECT_FALSE(ledgerFileExists());
}

// ---- Publication ----------------------------------------------------------------

TEST_F(SameAccountNotifyEventServiceTests, FailedPublishesKeepOneEntryUntilASavedPublishClearsBoth) {
    const std::string epoch = makeEpoch();
    Service notify = service();
    // The spaces are kept in the outbox and in events, while the record name is derived from the
    // trimmed form.
    const QuotaNotifyEnvelope envelope = notifyEnvelope(" env-1 ", created, "mac-studio");
    saver->failWith(networkFailure());

    EXPECT_THROW((void)notify.publishIfReady(envelope, "router.notify"), ck::CloudKitError);
    // The first failure's time becomes the entry's createdAt; a second failure 60 s later must not
    // move it.
    const platform::Date firstFailure = platform::Clock::now();
    clock.advance(60);
    EXPECT_THROW((void)notify.publishIfReady(envelope, "router.notify"), ck::CloudKitError);

    // One ledger entry for the record, stamped with the envelope's time, not the clock's.
    auto shadow = ledger();
    ASSERT_EQ(shadow.pendingChanges.size(), 1u);
    const auto& change = shadow.pendingChanges[0];
    EXPECT_EQ(change.recordName, nameOf("env-1"));
    EXPECT_EQ(change.recordType, "BVNotifyEvent");
    EXPECT_EQ(change.syncEpoch, epoch);
    EXPECT_EQ(change.sourceID, "mac-studio");
    EXPECT_EQ(change.reason, "notify_event_push");
    EXPECT_EQ(change.createdAt, created);
    EXPECT_EQ(change.updatedAt, created);
    EXPECT_EQ(shadow.lastEventReason, "notify_event_push_failed");
    // lastErrorAt is the clock time of the second failure.
    EXPECT_EQ(shadow.lastErrorAt, platform::Clock::now());
    EXPECT_EQ(shadow.lastErrorMessage, errorTextOf(networkFailure()));

    auto pending = outbox().pendingEntries;
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].envelopeID, " env-1 ");
    // attemptCount counts both failures on the single entry.
    EXPECT_EQ(pending[0].attemptCount, 2);
    EXPECT_EQ(pending[0].createdAt, firstFailure);

    auto events = notifyEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].action, "notify_event_push_failed");
    // The zone was made by the first attempt; a failed event never names it.
    EXPECT_EQ(events[0].details, (Details{{"envelopeID", " env-1 "},
                                          {"sync_epoch", epoch},
                                          {"recordName", nameOf("env-1")},
                                          {"pending_notify_outbox_count", "1"},
                                          {"error", errorTextOf(networkFailure())}}));

    // With saves succeeding, a third publish of the same envelope clears both the pending entry
    // and the ledger change.
    saver->failWith(std::nullopt);
    const auto report = notify.publishIfReady(envelope, "router.notify");
    // The report holds the epoch, the envelope as given, zone creation false, 1 sent and 0
    // pending.
    EXPECT_EQ(report, (Report{epoch, " env-1 ", false, 1, 0}));
    shadow = ledger();
    EXPECT_TRUE(shadow.pendingChanges.empty());
    EXPECT_EQ(shadow.lastErrorAt, std::nullopt);
    EXPECT_EQ(shadow.lastErrorMessage, std::nullopt);
    EXPECT_EQ(shadow.lastEventReason, "notify_event_push_saved");
    EXPECT_TRUE(outbox().pendingEntries.empty());
    EXPECT_EQ(outbox().lastPushedEnvelopeID, " env-1 ");

    events = notifyEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].action, "notify_event_push");
    EXPECT_EQ(events[2].caller, "router.notify");
    EXPECT_EQ(events[2].details, (Details{{"envelopeID", " env-1 "},
                                          {"sync_epoch", epoch},
                                          {"recordName", nameOf("env-1")},
                                          {"zone_created", "false"},
                                          {"pending_notify_outbox_count", "0"}}));
    // The zone service is asked on every attempt, failed or not, and each time with the caller's
    // name.
    EXPECT_EQ(zone->callers(), (std::vector<std::string>(3, "router.notify")));
    ASSERT_EQ(saver->batches().size(), 3u);
    EXPECT_EQ(saver->batchNames()[2], (std::vector<std::string>{nameOf("env-1")}));
}

TEST_F(SameAccountNotifyEventServiceTests, ZoneFailureIsHandledAsAFailedSave) {
    const std::string epoch = makeEpoch();
    Service notify = service();
    const ck::CloudKitError zoneDown(ck::ErrorCode::serviceUnavailable, "Zone service down.");
    // The zone fails before any save. No batch reaches the saver, yet the entry waits in the
    // outbox and the error is recorded as it is for a failed save.
    zone->failWith(zoneDown);
    try {
        (void)notify.publish(notifyEnvelope("env-9", created), epoch, "router");
        ADD_FAILURE() << "publish did not fail";
    } catch (const ck::CloudKitError& error) {
        EXPECT_EQ(error.code(), ck::ErrorCode::serviceUnavailable);
    }
    EXPECT_TRUE(saver->batches().empty());
    EXPECT_EQ(outbox().pendingEntries.size(), 1u);
    EXPECT_EQ(ledger().lastErrorMessage, errorTextOf(zoneDown));
    EXPECT_EQ(notifyEvents().at(0).details.at("error"), errorTextOf(zoneDown));
}

TEST_F(SameAccountNotifyEventServiceTests, BookkeepingWriteFailuresNeverChangeTheOutcome) {
    const std::string epoch = makeEpoch();
    // The envelope waits in the outbox from an earlier failure.
    saver->failWith(networkFailure());
    // A failing saver leaves env-1 pending in the outbox.
    EXPECT_THROW((void)service().publish(notifyEnvelope("env-1", created), epoch, "router"), ck::CloudKitError);
    saver->failWith(std::nullopt);
    const std::string outboxBefore = outboxBytes();

    auto failingWrites = std::make_shared<platform::FailingFileManager>();
    // Only atomic writes fail on this manager.
    failingWrites->fail(platform::FileManagerOperation::writeAtomically);
    // The outbox cannot take the success: the count comes from the file as it was.
    EXPECT_EQ(service(failingWrites).publish(notifyEnvelope("env-1", created), epoch, "router"),
              (Report{epoch, "env-1", false, 1, 1}));
    EXPECT_EQ(outboxBytes(), outboxBefore);
    // The ledger cannot be written either: still a report, and the ledger as it was.
    const auto ledgerBefore = platform::FileSystem::readFile(ShadowStore(configuration).stateURL());
    // Now both stores fail to write, and env-2's publish still returns a report. The pending count
    // of 1 comes from the unchanged file, which still holds env-1.
    EXPECT_EQ(service(failingWrites, failingWrites).publish(notifyEnvelope("env-2", created), epoch, "router"),
              (Report{epoch, "env-2", false, 1, 1}));
    EXPECT_EQ(platform::FileSystem::readFile(ShadowStore(configuration).stateURL()), ledgerBefore);
}

// ---- Tombstones -----------------------------------------------------------------

TEST_F(SameAccountNotifyEventServiceTests, TombstoneTakesOverAPendingPublishAndStampsTheLedgerWithItsTime) {
    const std::string epoch = makeEpoch();
    Service notify = service();
    saver->failWith(networkFailure());
    EXPECT_THROW((void)notify.publishIfReady(notifyEnvelope("ABC-1", created, "mac-studio"), "router"),
                 ck::CloudKitError);

    // Withdrawn at a time in the past: every ledger stamp takes it all the same.
    const platform::Date withdrawnAt = instant("2026-02-28T20:00:00Z");
    clock.advance(30);
    // The identifier has surrounding spaces, and the outbox stores it trimmed.
    EXPECT_THROW((void)notify.tombstoneIfReady(" ABC-1 ", created, withdrawnAt, "router"), ck::CloudKitError);
    clock.advance(30);
    EXPECT_THROW((void)notify.tombstoneIfReady(" ABC-1 ", created, withdrawnAt, "router"), ck::CloudKitError);

    auto shadow = ledger();
    ASSERT_EQ(shadow.pendingChanges.size(), 1u);
    // createdAt and sourceID carry over from the replaced publish. updatedAt and every ledger
    // stamp take withdrawnAt, even though it lies before the clock.
    EXPECT_EQ(shadow.pendingChanges[0].createdAt, created);
    EXPECT_EQ(shadow.pendingChanges[0].sourceID, "mac-studio");
    EXPECT_EQ(shadow.pendingChanges[0].reason, "notify_event_tombstone");
    EXPECT_EQ(shadow.pendingChanges[0].updatedAt, withdrawnAt);
    EXPECT_EQ(shadow.updatedAt, withdrawnAt);
    EXPECT_EQ(shadow.lastEventAt, withdrawnAt);
    EXPECT_EQ(shadow.lastErrorAt, withdrawnAt);
    EXPECT_EQ(shadow.lastEventReason, "notify_event_tombstone_failed");

    // The upsert is gone; one fresh tombstone entry of the trimmed identifier.
    const auto pending = outbox().pendingEntries;
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].operation, Operation::tombstone);
    EXPECT_EQ(pending[0].envelopeID, "ABC-1");
    // Each failed tombstone replaces its entry, so after two failures attemptCount is 1 and
    // createdAt is the second failure's clock time.
    EXPECT_EQ(pending[0].attemptCount, 1);
    EXPECT_EQ(pending[0].createdAt, platform::Clock::now());
    EXPECT_EQ(pending[0].tombstoneCreatedAt, created);
    EXPECT_EQ(pending[0].tombstoneUpdatedAt, withdrawnAt);

    saver->failWith(std::nullopt);
    const auto report = notify.tombstoneIfReady(" ABC-1 ", created, withdrawnAt, "router");
    // The success report names the identifier as given, spaces included.
    EXPECT_EQ(report, (Report{epoch, " ABC-1 ", false, 1, 0}));
    EXPECT_TRUE(outbox().pendingEntries.empty());
    shadow = ledger();
    EXPECT_TRUE(shadow.pendingChanges.empty());
    EXPECT_EQ(shadow.lastErrorAt, std::nullopt);
    EXPECT_EQ(shadow.lastEventReason, "notify_event_tombstone_saved");

    // Written over the published event: same name, identifying fields only.
    const auto batches = saver->batches();
    // The last batch holds the tombstone, and the first batch held the failed publish of the same
    // record name.
    const ck::Record& saved = batches.back().at(0);
    EXPECT_EQ(saved.recordID().recordName, nameOf("ABC-1"));
    EXPECT_EQ(saved.recordID().recordName, batches.front().at(0).recordID().recordName);
    EXPECT_TRUE(Codec::flagValue(saved, Codec::Field::isTombstoned));
    EXPECT_EQ(Codec::decodeNotifyEventTombstoneEnvelopeID(saved), "ABC-1");
    EXPECT_FALSE(saved.contains(std::string(Codec::Field::payloadBlob)));

    const auto events = notifyEvents();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3].action, "notify_event_tombstone");
    EXPECT_EQ(events[3].details, (Details{{"envelopeID", " ABC-1 "},
                                          {"sync_epoch", epoch},
                                          {"recordName", nameOf("ABC-1")},
                                          {"zone_created", "false"},
                                          {"pending_notify_outbox_count", "0"}}));
}

// ---- Retry ----------------------------------------------------------------------

TEST_F(SameAccountNotifyEventServiceTests, FailedRetryCountsUpsertsAndRestartsTombstones) {
    const std::string epoch = makeEpoch();
    Service notify = service();
    saver->failWith(networkFailure());
    EXPECT_THROW((void)notify.publishIfReady(notifyEnvelope("env-1", created, "mac-studio"), "router"),
                 ck::CloudKitError);
    // The upsert entry's createdAt is this clock time, and a failed retry must keep it.
    const platform::Date upsertCreated = platform::Clock::now();
    clock.advance(10);
    EXPECT_THROW((void)notify.tombstoneIfReady("env-2", created, t0, "router"), ck::CloudKitError);

    const platform::Date retryAt = instant("2026-03-01T12:00:00Z");
    // retryAt lies after the clock, and the failed retry stamps it on the tombstone entry and on
    // the ledger.
    EXPECT_THROW((void)notify.retryPendingIfReady(50, retryAt, "router.retry"), ck::CloudKitError);

    // The batch sends the upsert before the tombstone, in outbox order.
    EXPECT_EQ(saver->batchNames().back(), (std::vector<std::string>{nameOf("env-1"), nameOf("env-2")}));
    const auto pending = outbox().pendingEntries;
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].envelopeID, "env-1");
    // The upsert's attempt count goes from 1 to 2. The tombstone is rebuilt instead: attempt 1,
    // createdAt and tombstoneUpdatedAt both retryAt, and tombstoneCreatedAt kept.
    EXPECT_EQ(pending[0].attemptCount, 2);
    EXPECT_EQ(pending[0].createdAt, upsertCreated);
    EXPECT_EQ(pending[1].operation, Operation::tombstone);
    EXPECT_EQ(pending[1].attemptCount, 1);
    EXPECT_EQ(pending[1].createdAt, retryAt);
    EXPECT_EQ(pending[1].tombstoneCreatedAt, created);
    EXPECT_EQ(pending[1].tombstoneUpdatedAt, retryAt);

    // The publish's ledger entry is refreshed in place.
    const auto shadow = ledger();
    ASSERT_EQ(shadow.pendingChanges.size(), 2u);
    // The ledger order is not checked, so the publish's change is picked out by name.
    const auto& publishChange = shadow.pendingChanges[0].recordName == nameOf("env-1") ? shadow.pendingChanges[0]
                                                                                        : shadow.pendingChanges[1];
    EXPECT_EQ(publishChange.createdAt, created);
    EXPECT_EQ(publishChange.sourceID, "mac-studio");
    EXPECT_EQ(publishChange.reason, "notify_event_retry");
    EXPECT_EQ(publishChange.updatedAt, retryAt);
    EXPECT_EQ(shadow.lastEventReason, "notify_event_retry_failed");
    EXPECT_EQ(shadow.lastErrorAt, retryAt);

    const auto events = notifyEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].action, "notify_event_retry_failed");
    EXPECT_EQ(events[2].caller, "router.retry");
    EXPECT_EQ(events[2].details, (Details{{"sync_epoch", epoch},
                                          {"pending_notify_outbox_count", "2"},
                                          {"error", errorTextOf(networkFailure())}}));
}

TEST_F(SameAccountNotifyEventServiceTests, SavedRetryOfAnUpsertAndATombstone) {
    const std::string epoch = makeEpoch();
    // A tombstone entry without its creation time falls back to the entry's.
    auto tombstone = plantedEntry(epoch, Operation::tombstone, "env-2", instant("2026-03-01T06:00:00Z"));
    // Only the update time is set, so tombstoneCreatedAt stays empty.
    tombstone.tombstoneUpdatedAt = instant("2026-03-01T06:30:00Z");
    // The third entry belongs to an older epoch. It is not sent, yet it leaves the outbox along
    // with the batch.
    plant({plantedEntry(epoch, Operation::upsert, "env-1", instant("2026-03-01T05:00:00Z")), tombstone,
           plantedEntry("v2-older", Operation::upsert, "env-0", instant("2026-03-01T04:00:00Z"))});

    const platform::Date retryAt = instant("2026-03-01T12:00:00Z");
    const auto report = service().retryPendingIfReady(50, retryAt, "router.retry");
    // The report shows the last entry sent (env-2), zone creation true, 2 sent and 0 pending.
    EXPECT_EQ(report, (Report{epoch, "env-2", true, 2, 0}));

    const auto batches = saver->batches();
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0].size(), 2u);
    EXPECT_EQ(batches[0][0].recordID().recordName, nameOf("env-1"));
    EXPECT_EQ(Codec::decodeNotifyEvent(batches[0][0]).envelope, notifyEnvelope("env-1", instant("2026-03-01T05:00:00Z")));
    const ck::Record& withdrawn = batches[0][1];
    const platform::Date* withdrawnCreated = withdrawn.get(std::string(Codec::Field::createdAt))->asDate();
    const platform::Date* withdrawnUpdated = withdrawn.get(std::string(Codec::Field::updatedAt))->asDate();
    ASSERT_TRUE(withdrawnCreated && withdrawnUpdated);
    EXPECT_EQ(*withdrawnCreated, instant("2026-03-01T06:00:00Z"));
    // The saved updatedAt is the retry time, not the planted tombstoneUpdatedAt.
    EXPECT_EQ(*withdrawnUpdated, retryAt);

    EXPECT_TRUE(outbox().pendingEntries.empty()); // the older epoch went with the batch
    EXPECT_TRUE(ledger().pendingChanges.empty());
    const auto events = notifyEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].action, "notify_event_retry");
    EXPECT_EQ(events[0].details, (Details{{"sync_epoch", epoch}, {"zone_created", "true"},
                                          {"pending_notify_outbox_count", "0"}}));
}

TEST_F(SameAccountNotifyEventServiceTests, RetryDropsEntriesThatCanNeverBecomeRecords) {
    const std::string epoch = makeEpoch();
    auto noEnvelope = plantedEntry(epoch, Operation::upsert, "env-2", instant("2026-03-01T05:30:00Z"));
    // An upsert entry without an envelope cannot be encoded into a record.
    noEnvelope.envelope.reset();
    const auto blankTombstone = plantedEntry(epoch, Operation::tombstone, " \n", instant("2026-03-01T05:40:00Z"));
    struct Case {
        const char* label;
        OutboxStore::Entry bad;
        std::string error;
    };
    const Case cases[] = {
        {"upsert without envelope", noEnvelope,
         errorTextOf(QuotaSameAccountSyncV2RecordCodecError::missingField("notifyOutbox.envelope"))},
        {"tombstone of a blank identifier", blankTombstone,
         errorTextOf(QuotaSameAccountSyncV2RecordCodecError::emptyEnvelopeID())},
    };
    (void)zone->ensureZone("setup");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::size_t earlier = notifyEvents().size();
        // A fresh saver per case means batchNames shows only that case's batch.
        saver = std::make_shared<ScriptedNotifySaver>();
        plant({plantedEntry(epoch, Operation::upsert, "env-1", instant("2026-03-01T05:00:00Z")), c.bad,
               plantedEntry(epoch, Operation::upsert, "env-3", instant("2026-03-01T06:00:00Z"))});

        const auto report = service().retryPendingIfReady(50, t0, "router.retry");
        // The bad entry is skipped and dropped: two records are sent and none stay pending.
        EXPECT_EQ(report, (Report{epoch, "env-3", false, 2, 0}));
        EXPECT_EQ(saver->batchNames(), (std::vector<std::vector<std::string>>{{nameOf("env-1"), nameOf("env-3")}}));
        EXPECT_TRUE(outbox().pendingEntries.empty());
        const auto events = notifyEventsAfter(earlier);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].action, "notify_event_retry_entry_skipped");
        // The skip event carries the entry's identifier and the codec error text.
        EXPECT_EQ(events[0].details, (Details{{"envelopeID", c.bad.envelopeID}, {"error", c.error}}));
        EXPECT_EQ(events[1].action, "notify_event_retry");

        // Alone in the outbox: it leaves, and nothing is sent.
        saver = std::make_shared<ScriptedNotifySaver>();
        // A bad entry on its own yields no batch, so the retry returns nullopt, yet the entry is
        // still removed.
        plant({c.bad});
        EXPECT_EQ(service().retryPendingIfReady(50, t0, "router.retry"), std::nullopt);
        EXPECT_TRUE(saver->batches().empty());
        EXPECT_TRUE(outbox().pendingEntries.empty());
    }
    // The failure bookkeeping leaves such an entry alone.
    plant({noEnvelope});
    const std::string before = outboxBytes();
    // Failure bookkeeping for an entry without an envelope leaves the outbox file unchanged.
    service().recordOutboxFailure(noEnvelope, epoch, networkFailure(), t0);
    EXPECT_EQ(outboxBytes(), before);
}

TEST_F(SameAccountNotifyEventServiceTests, RetryWithNothingToSendTouchesNothing) {
    const std::string epoch = makeEpoch();
    struct Case {
        const char* label;
        std::int64_t limit;
        std::string plantedEpoch;
    };
    // A zero or negative limit, or entries only of another epoch, leave nothing to send.
    for (const Case& c : {Case{"limit 0", 0, epoch}, Case{"negative limit", -5, epoch},
                          Case{"only an older epoch", 50, "v2-older"}}) {
        SCOPED_TRACE(c.label);
        plant({plantedEntry(c.plantedEpoch, Operation::upsert, "env-1", instant("2026-03-01T05:00:00Z"))});
        const std::string before = outboxBytes();
        EXPECT_EQ(service().retryPendingIfReady(c.limit, t0, "router.retry"), std::nullopt);
        // The outbox file is not even rewritten.
        EXPECT_EQ(outboxBytes(), before);
    }
    EXPECT_TRUE(notifyEvents().empty());
    EXPECT_TRUE(zone->callers().empty());
    EXPECT_TRUE(saver->batches().empty());
    EXPECT_FALSE(ledgerFileExists());
}

TEST_F(SameAccountNotifyEventServiceTests, RetryTakesTheOldestEntriesUpToTheLimit) {
    const std::string epoch = makeEpoch();
    // Planted out of time order: env-b and env-a share the earliest time, and env-c is later.
    plant({plantedEntry(epoch, Operation::upsert, "env-c", instant("2026-03-01T07:00:00Z")),
           plantedEntry(epoch, Operation::upsert, "env-b", instant("2026-03-01T05:00:00Z")),
           plantedEntry(epoch, Operation::tombstone, "env-a", instant("2026-03-01T05:00:00Z"))});
    // A limit of 2 sends the two oldest entries.
    const auto report = service().retryPendingIfReady(2, t0, "router.retry");
    // Equal times: "…|tombstone|…" sorts before "…|upsert|…".
    EXPECT_EQ(saver->batchNames(), (std::vector<std::vector<std::string>>{{nameOf("env-a"), nameOf("env-b")}}));
    // The report names env-b as last sent, with zone creation true, 2 sent and 1 pending, which is
    // env-c.
    EXPECT_EQ(report, (Report{epoch, "env-b", true, 2, 1}));
    ASSERT_EQ(outbox().pendingEntries.size(), 1u);
    EXPECT_EQ(outbox().pendingEntries[0].envelopeID, "env-c");
}

// ---- Expiry ---------------------------------------------------------------------

TEST_F(SameAccountNotifyEventServiceTests, PruneRemovesStrictlyOlderEntriesOfEveryEpochAndAlwaysLogs) {
    const platform::Date now = instant("2026-03-08T12:00:00Z");
    const platform::Date cutoff = instant("2026-03-01T12:00:00Z");
    // The entry exactly at the cutoff is kept. The one a second earlier and the older-epoch entry
    // are removed.
    plant({plantedEntry("v2-a", Operation::upsert, "at-cutoff", cutoff),
           plantedEntry("v2-a", Operation::upsert, "before", cutoff.addingTimeInterval(-1)),
           plantedEntry("v2-b", Operation::tombstone, "older-epoch", instant("2026-02-01T00:00:00Z"))});
    // No epoch is needed.
    Service notify = service();
    // 604800 seconds is seven days, so the cutoff is now minus seven days, and ttl_days reads 7.
    EXPECT_EQ(notify.pruneExpiredPendingEvents(604800, now, "router.prune"), 2);
    // A second prune removes nothing but still logs, hence two events.
    EXPECT_EQ(notify.pruneExpiredPendingEvents(604800, now, "router.prune"), 0);
    ASSERT_EQ(outbox().pendingEntries.size(), 1u);
    EXPECT_EQ(outbox().pendingEntries[0].envelopeID, "at-cutoff");
    EXPECT_EQ(outbox().lastPrunedAt, now);

    const auto events = notifyEvents();
    ASSERT_EQ(events.size(), 2u);
    for (const auto& event : events) {
        EXPECT_EQ(event.action, "notify_event_outbox_prune");
        EXPECT_EQ(event.caller, "router.prune");
        EXPECT_EQ(event.details, (Details{{"pending_notify_outbox_count", "1"}, {"ttl_days", "7"}}));
    }
    // Pruning never creates the ledger file.
    EXPECT_FALSE(ledgerFileExists());
}

TEST_F(SameAccountNotifyEventServiceTests, PruneThatCannotRunFailsUnloggedAndRemovesNothing) {
    auto noContainer = std::make_shared<platform::FailingFileManager>();
    noContainer->setHasNoContainer();
    // Without a container, the outbox load throws QuotaSnapshotStoreError.
    EXPECT_THROW((void)service(noContainer).pruneExpiredPendingEvents(604800, t0, "router.prune"),
                 QuotaSnapshotStoreError);

    plant({plantedEntry("v2-a", Operation::upsert, "env-1", t0)});
    const std::string before = outboxBytes();
    // Negative, NaN and infinite ages are all rejected with Error before any entry is removed.
    for (const double age : {-1.0, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(age);
        EXPECT_THROW((void)service().pruneExpiredPendingEvents(age, t0, "router.prune"), Error);
    }
    EXPECT_EQ(outboxBytes(), before);
    // Neither kind of failure logs an event.
    EXPECT_TRUE(notifyEvents().empty());
}

} // namespace same_account_notify_event_service_tests
} // namespace brinkvault
