// The shadow delegate: how each engine event and each batch request ends in the
// engine-shadow file, with synthetic events and scripted collaborators.

#include <gtest/gtest.h>

#include "platform/cloudkit/CloudKitError.h"
#include "platform/cloudkit/SyncEngine.h"
#include "SameAccountShadowEngineTestSupport.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineShadowDelegate.h"

namespace brinkvault {
namespace same_account_shadow_engine_tests {

namespace ck = platform::cloudkit;
using Event = ck::SyncEngineEvent;
using testsupport::instant;

// Fixture for the delegate alone: events are handed in directly, and the scripted provider and
// importer stand in for real collaborators.
class SameAccountShadowEngineTests : public testsupport::SameAccountShadowTest {
protected:
    // Gives this suite its own app group and ledger file.
    SameAccountShadowEngineTests() : SameAccountShadowTest("group.test.shadowdelegate") {}

    // Built on first use, so a test can script provider and importer before the delegate captures
    // them; the engine is made at the same time and lives as long as the delegate.
    std::shared_ptr<QuotaSameAccountSyncV2CKSyncEngineShadowDelegate> delegate() {
        if (!delegate_) {
            delegate_ = std::make_shared<QuotaSameAccountSyncV2CKSyncEngineShadowDelegate>(store(), provider, importer);
            ck::SyncEngineConfiguration engineConfiguration(database(), std::nullopt, delegate_);
            engineConfiguration.automaticallySync = false;
            // Automatic sync is off so the engine never sends or fetches on its own during a test.
            engine_ = std::make_unique<ck::SyncEngine>(std::move(engineConfiguration));
        }
        return delegate_;
    }
    // In C++17 delegate() is evaluated before the argument, so engine_ already exists when it is
    // dereferenced.
    void handle(Event::Payload payload) { delegate()->handleEvent(Event{std::move(payload)}, *engine_); }
    // An earlier failure, so a test sees whether the error fields stay.
    void stampEarlierError() {
        (void)store().recordError(testsupport::TwoTextError("earlier", "earlier"), "push", instant("2026-04-01T07:00:00Z"));
    }

    // Shared with the delegate, so a test can add records and count lookups after the delegate has
    // been built.
    std::shared_ptr<testsupport::ScriptedRecordProvider> provider = std::make_shared<testsupport::ScriptedRecordProvider>();
    // Tests set report or failure on it and read back what it received and from which caller.
    std::shared_ptr<testsupport::ScriptedFetchedChangesImporter> importer =
        std::make_shared<testsupport::ScriptedFetchedChangesImporter>();

private:
    // Null until delegate() is first called.
    std::shared_ptr<QuotaSameAccountSyncV2CKSyncEngineShadowDelegate> delegate_;
    // Kept alive because the delegate is handed this engine in every event.
    std::unique_ptr<ck::SyncEngine> engine_;
};

// Events that carry no send result or fetched records must only stamp their reason and time; mode,
// the earlier error and the ledger stay as they were.
TEST_F(SameAccountShadowEngineTests, PlainEventsStampTheirReasonAndKeepErrorsAndLedger) {
    const ck::ZoneID zone = QuotaSameAccountSyncV2CloudZoneService::zoneID();
    struct Case {
        Event::Payload payload;
        const char* reason;
    };
    // One entry for each event kind that has no failure or payload to act on, paired with the
    // reason it stamps.
    const std::vector<Case> cases{
        {Event::AccountChange{Event::AccountChange::ChangeType::signOut}, "cksyncengine.account_change"},
        {Event::FetchedDatabaseChanges{{zone}, {}}, "cksyncengine.fetched_database_changes"},
        {Event::SentDatabaseChanges{{zone}, {}, {}, {}}, "cksyncengine.sent_database_changes"},
        {Event::WillFetchChanges{}, "cksyncengine.will_fetch_changes"},
        {Event::WillFetchRecordZoneChanges{zone}, "cksyncengine.will_fetch_record_zone_changes"},
        {Event::DidFetchRecordZoneChanges{zone, std::nullopt}, "cksyncengine.did_fetch_record_zone_changes"},
        {Event::DidFetchChanges{}, "cksyncengine.did_fetch_changes"},
        {Event::WillSendChanges{}, "cksyncengine.will_send_changes"},
        {Event::DidSendChanges{}, "cksyncengine.did_send_changes"},
        {Event::Unknown{}, "cksyncengine.unknown_event"},
    };
    // One entry that no plain event may remove.
    seed("v2-e1", Operation::saveRecord, "BVSnapshotHot", "hot-1");
    stampEarlierError();
    for (const auto& testCase : cases) {
        // Advancing one second before each event shows that lastEventAt is rewritten every time
        // and not left from the previous case.
        clock.advance(1);
        handle(testCase.payload);
        const auto state = store().load();
        EXPECT_EQ(state.lastEventReason, testCase.reason);
        EXPECT_EQ(state.lastEventAt, clock.now()) << testCase.reason;
        EXPECT_EQ(state.mode, QuotaSameAccountSyncV2EngineMode::ckSyncEngineShadow) << testCase.reason;
        EXPECT_EQ(state.lastErrorMessage, "earlier") << testCase.reason;
        // Unchanged after every case, including the account sign-out.
        EXPECT_EQ(ledgerNames(), std::vector<std::string>{"hot-1"}) << testCase.reason;
    }
}

// Any per-item failure in a send, or a failed zone fetch, becomes an error stamp, and no entry is
// taken off even when other items in the same event succeeded.
TEST_F(SameAccountShadowEngineTests, FailuresBecomeErrorStampsAndKeepTheWholeLedger) {
    const ck::ZoneID zone = QuotaSameAccountSyncV2CloudZoneService::zoneID();
    // One error reused for every failed item, so only the counts differ between messages.
    const ck::CloudKitError networkError(ck::ErrorCode::networkFailure, "The network went away");
    struct Case {
        Event::Payload payload;
        const char* reason;
        std::string message;
    };
    // The message counts failed saves first and failed deletes second: (0, 1) for the one failed
    // delete, (1, 0) for the one failed save, and (1, 2) for one failed zone save and two failed
    // zone deletes.
    const std::vector<Case> cases{
        // Three saves went through, one delete did not: nothing leaves the ledger.
        {Event::SentRecordZoneChanges{{syncRecord("BVSnapshotHot", "hot-1", "v2-e1"),
                                       syncRecord("BVSnapshotHot", "hot-2", "v2-e1"),
                                       syncRecord("BVSourceDevice", "device-1", "v2-e1")},
                                      {},
                                      {},
                                      {{syncRecordID("gone-1"), networkError}}},
         "cksyncengine.sent_record_zone_changes", "recordZoneSendFailed(0, 1)"},
        {Event::SentRecordZoneChanges{{}, {{syncRecord("BVSnapshotHot", "hot-1", "v2-e1"), networkError}}, {syncRecordID("gone-1")}, {}},
         "cksyncengine.sent_record_zone_changes", "recordZoneSendFailed(1, 0)"},
        {Event::SentDatabaseChanges{{}, {{zone, networkError}}, {}, {{zone, networkError}, {zone, networkError}}},
         "cksyncengine.sent_database_changes", "databaseSendFailed(1, 2)"},
        {Event::DidFetchRecordZoneChanges{zone, networkError}, "cksyncengine.did_fetch_record_zone_changes",
         networkError.textualDescription()},
    };
    // Four entries that match the records in the cases by epoch, type and name, so the size check
    // shows a failure cost no removal.
    for (const auto& name : {"hot-1", "hot-2"}) seed("v2-e1", Operation::saveRecord, "BVSnapshotHot", name);
    seed("v2-e1", Operation::saveRecord, "BVSourceDevice", "device-1");
    seed("v2-e1", Operation::deleteRecord, "BVSessionDescriptor", "gone-1");
    for (const auto& testCase : cases) {
        clock.advance(1);
        handle(testCase.payload);
        const auto state = store().load();
        EXPECT_EQ(state.lastEventReason, testCase.reason);
        EXPECT_EQ(state.lastErrorMessage, testCase.message);
        EXPECT_EQ(state.lastErrorAt, clock.now()) << testCase.message;
        // Still 4 after the second case too, although gone-1's delete succeeded there.
        EXPECT_EQ(state.pendingChanges.size(), 4u) << testCase.message;
    }
}

// A clean send removes exactly the matching entries; the old error stays while any entry is left
// and is cleared when the ledger empties.
TEST_F(SameAccountShadowEngineTests, SuccessfulSendTakesEntriesOffAndClearsTheErrorOnlyWhenEmpty) {
    seed("v2-e1", Operation::saveRecord, "BVSnapshotHot", "hot-1");
    seed("v2-e1", Operation::saveRecord, "BVSnapshotHot", "hot-2");
    seed("v2-e1", Operation::deleteRecord, "BVSessionDescriptor", "gone-1");
    stampEarlierError();

    // hot-1 is matched as a save and gone-1 as a delete, so only hot-2 remains.
    handle(Event::SentRecordZoneChanges{{syncRecord("BVSnapshotHot", "hot-1", "v2-e1")}, {}, {syncRecordID("gone-1")}, {}});
    EXPECT_EQ(ledgerNames(), std::vector<std::string>{"hot-2"});
    // One entry is still pending, so the earlier error is kept.
    EXPECT_EQ(store().load().lastErrorMessage, "earlier");
    EXPECT_EQ(store().load().lastEventReason, "cksyncengine.sent_record_zone_changes");

    // A record of another epoch, or without its epoch field, matches no entry.
    auto withoutEpoch = syncRecord("BVSnapshotHot", "hot-2", "v2-e1");
    withoutEpoch.remove("syncEpoch");
    // Matching needs both the name and the same epoch; neither record here qualifies, so hot-2
    // stays.
    handle(Event::SentRecordZoneChanges{{syncRecord("BVSnapshotHot", "hot-2", "v2-e2"), withoutEpoch}, {}, {}, {}});
    EXPECT_EQ(ledgerNames(), std::vector<std::string>{"hot-2"});

    // The last pending entry goes, and with an empty ledger both error fields are cleared.
    handle(Event::SentRecordZoneChanges{{syncRecord("BVSnapshotHot", "hot-2", "v2-e1")}, {}, {}, {}});
    const auto state = store().load();
    EXPECT_TRUE(state.pendingChanges.empty());
    EXPECT_EQ(state.lastErrorMessage, std::nullopt);
    EXPECT_EQ(state.lastErrorAt, std::nullopt);
}

// With no file yet, a state update creates a new state in shadow mode instead of failing to load
// one.
TEST_F(SameAccountShadowEngineTests, StateUpdateWithoutAFileWritesAFreshStateCarryingTheSerialization) {
    const ck::SyncEngineStateSerialization serialization{platform::dataFromString("engine state")};
    handle(Event::StateUpdate{serialization});
    const auto state = store().load();
    EXPECT_EQ(state.mode, QuotaSameAccountSyncV2EngineMode::ckSyncEngineShadow);
    EXPECT_EQ(state.lastEventReason, "cksyncengine.state_update");
    // The format version of a freshly written serialization is 1.
    EXPECT_EQ(state.stateSerializationFormatVersion, 1);
    EXPECT_EQ(state.lastStateSerializationAt, clock.now());
    EXPECT_TRUE(state.pendingChanges.empty());
    // The serialization is read back separately from the main state and must equal what the event
    // carried.
    EXPECT_EQ(store().loadStateSerialization(), serialization);
}

// Fetched changes go to the importer as they came; the reason gets an "_imported" suffix only when
// the importer returns a report, and an importer error becomes an error stamp.
TEST_F(SameAccountShadowEngineTests, FetchedChangesGoToTheImporterAndTheReasonSaysWhetherItReported) {
    Event::FetchedRecordZoneChanges fetched;
    fetched.modifications = {syncRecord("BVSnapshotHot", "hot-1", "v2-e1"), syncRecord("BVSourceDevice", "device-1", "v2-e1")};
    // Each deletion carries the record ID and its record type, both passed on unchanged.
    fetched.deletions = {{syncRecordID("gone-1"), "BVSessionDescriptor"}};

    handle(fetched);
    EXPECT_EQ(store().load().lastEventReason, "cksyncengine.fetched_record_zone_changes");
    // ASSERT stops the test before received[0] is indexed if nothing arrived.
    ASSERT_EQ(importer->received.size(), 1u);
    const auto& changes = importer->received[0];
    ASSERT_EQ(changes.records.size(), 2u);
    EXPECT_EQ(changes.records[1].recordID().recordName, "device-1");
    EXPECT_EQ(changes.deletedRecords,
              (std::vector<QuotaSameAccountSyncV2DeletedRecord>{{syncRecordID("gone-1"), "BVSessionDescriptor"}}));
    // No server change token is passed with the changes.
    EXPECT_EQ(changes.serverChangeTokenData, std::nullopt);
    EXPECT_EQ(importer->callers[0], "cksyncengine.fetched_record_zone_changes");

    // With a report returned, the same event type stamps the "_imported" reason.
    importer->report = QuotaSameAccountSyncV2PullReport{};
    handle(Event::FetchedRecordZoneChanges{});
    EXPECT_EQ(store().load().lastEventReason, "cksyncengine.fetched_record_zone_changes_imported");
    EXPECT_EQ(importer->received.size(), 2u) << "an empty fetch is handed over all the same";

    // The importer throws a TwoTextError built from this text, and that text becomes
    // lastErrorMessage.
    importer->failure = "the catalog is locked";
    handle(fetched);
    const auto state = store().load();
    EXPECT_EQ(state.lastEventReason, "cksyncengine.event_persist_failed");
    EXPECT_EQ(state.lastErrorMessage, "the catalog is locked");
}

// A failed atomic write must not throw out of handleEvent, and no partial file may be left.
TEST_F(SameAccountShadowEngineTests, UnwritableFileLeavesNoTraceAndNeverThrows) {
    // Every atomic write fails from here on, so both the state update and the plain stamp fail.
    fileManager->fail(platform::FileManagerOperation::writeAtomically);
    EXPECT_NO_THROW(handle(Event::StateUpdate{ck::SyncEngineStateSerialization{platform::dataFromString("x")}}));
    EXPECT_NO_THROW(handle(Event::WillSendChanges{}));
    // Without a successful write, the file was never created.
    EXPECT_FALSE(platform::FileSystem::fileExists(fileURL()));
}

// Each batch request stamps what it found: empty, missing records, or ready.
TEST_F(SameAccountShadowEngineTests, BatchRequestsStampWhatTheyFound) {
    const auto inZone = ck::PendingRecordZoneChange::save(syncRecordID("hot-1"));
    const auto elsewhere = ck::PendingRecordZoneChange::save(ck::RecordID("hot-1", ck::ZoneID("OtherZone")));
    // The scope is limited to the sync zone, so the change in "OtherZone" is filtered out before
    // the provider is asked.
    const auto zoneOnly = ck::SendChangesOptions::Scope::zoneIDs({QuotaSameAccountSyncV2CloudZoneService::zoneID()});

    // Nothing is left in scope, so there is no batch and the "empty" reason is stamped.
    EXPECT_FALSE(delegate()->makeRecordZoneChangeBatch({elsewhere}, zoneOnly));
    EXPECT_EQ(store().load().lastEventReason, "cksyncengine.next_record_zone_change_batch_empty");

    // The in-zone save has no record yet, so there is no batch; the provider is asked once, for
    // that change only.
    EXPECT_FALSE(delegate()->makeRecordZoneChangeBatch({inZone, elsewhere}, zoneOnly));
    EXPECT_EQ(store().load().lastEventReason, "cksyncengine.next_record_zone_change_batch_missing_records");
    EXPECT_EQ(provider->questions(), 1) << "only the change in scope is asked for";

    // hot-1 can now be found, so the next request can build a batch.
    provider->provide(syncRecord("BVSnapshotHot", "hot-1", "v2-e1"));
    // The delete needs no record from the provider, so it goes straight into recordIDsToDelete.
    const auto batch = delegate()->makeRecordZoneChangeBatch(
        {inZone, ck::PendingRecordZoneChange::deleteRecord(syncRecordID("gone-1"))}, zoneOnly);
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->recordsToSave.size(), 1u);
    EXPECT_EQ(batch->recordIDsToDelete, std::vector<ck::RecordID>{syncRecordID("gone-1")});
    EXPECT_EQ(store().load().lastEventReason, "cksyncengine.next_record_zone_change_batch_ready");

    // A stamp that cannot be written does not cost the batch.
    fileManager->fail(platform::FileManagerOperation::writeAtomically);
    // Under the "all" scope with writes failing, the batch is still returned; only its stamp is
    // lost.
    EXPECT_TRUE(delegate()->makeRecordZoneChangeBatch({inZone}, ck::SendChangesOptions::Scope::all()));
}

} // namespace same_account_shadow_engine_tests
} // namespace brinkvault
