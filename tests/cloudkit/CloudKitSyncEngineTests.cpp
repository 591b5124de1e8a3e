// The sync engine over the private database: its state, scopes and batches, a send and
// a fetch run end to end with the events its delegate sees, and automatic sync.

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "CloudKitTestSupport.h"
#include "platform/JSON.h"
#include "platform/cloudkit/SyncEngine.h"

namespace brinkvault::cloudkittest {
namespace cloud_kit_sync_engine_tests {

using Event = ck::SyncEngineEvent;
using Scope = ck::SendChangesOptions::Scope;
using Change = ck::PendingRecordZoneChange;

const ck::ZoneID zoneA("ZoneA");
const ck::ZoneID zoneB("ZoneB");

// Builds a record ID from the zone first and the name second, while ck::RecordID takes the name
// first; the tests below always use this order.
ck::RecordID idIn(const ck::ZoneID& zone, const std::string& name) { return ck::RecordID(name, zone); }

// Answers batch requests from the records it was given and keeps every event.
class RecordingDelegate final : public ck::SyncEngineDelegate {
public:
    // Appends each event in arrival order under the mutex, because the accessors copy events_ from
    // the test thread.
    void handleEvent(const Event& event, ck::SyncEngine&) override {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
    }
    // Gathers the engine's pending changes that the send's scope contains, counts the request, and
    // lets RecordZoneChangeBatch::make build the batch from them. For example, with pending saves
    // of "a" in ZoneA and "b" in ZoneB and a scope of ZoneB only, inScope holds just the save of
    // "b".
    std::optional<ck::RecordZoneChangeBatch> nextRecordZoneChangeBatch(const ck::SendChangesContext& context,
                                                                       ck::SyncEngine& engine) override {
        std::vector<Change> inScope;
        // The pending list is read from the engine's state before mutex_ is taken, so this lock
        // covers only the delegate's own fields.
        for (const auto& change : engine.state().pendingRecordZoneChanges()) {
            if (context.options.scope.contains(change)) inScope.push_back(change);
        }
        std::lock_guard lock(mutex_);
        ++batchRequests_;
        // The provider runs inside make while mutex_ is still held, so it reads records_ under the
        // lock. It matches on record name alone, so a record handed to provide answers for that
        // name in any zone. A name with no record gives nullopt, and make leaves that save out of
        // the batch.
        return ck::RecordZoneChangeBatch::make(inScope, [this](const ck::RecordID& recordID) {
            const auto found = records_.find(recordID.recordName);
            return found == records_.end() ? std::nullopt : std::optional<ck::Record>(found->second);
        });
    }

    // Keys the record by its name, so providing a second record with the same name replaces the
    // first.
    void provide(const ck::Record& record) {
        std::lock_guard lock(mutex_);
        records_.insert_or_assign(record.recordID().recordName, record);
    }
    // Returns a copy so that callers can walk the events without holding the lock.
    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Turns each event into its kind's name through ck::toString, so a test can compare the order
    // of a whole run with a list of strings.
    std::vector<std::string> kinds() const {
        std::vector<std::string> names;
        for (const auto& event : events()) names.push_back(ck::toString(event.kind()));
        return names;
    }
    // Keeps only the events whose payload has the requested type, in their arrival order; the
    // result is empty when none match.
    template <class Payload>
    std::vector<Payload> eventsOf() const {
        std::vector<Payload> found;
        for (const auto& event : events()) {
            if (const auto* payload = event.as<Payload>()) found.push_back(*payload);
        }
        return found;
    }
    int batchRequests() const {
        std::lock_guard lock(mutex_);
        return batchRequests_;
    }

private:
    // Mutable so that the const accessors can lock it too.
    mutable std::mutex mutex_;
    std::map<std::string, ck::Record> records_;
    std::vector<Event> events_;
    int batchRequests_ = 0;
};

// Keeps the record names in the order given, so comparisons with it also check order.
std::vector<std::string> namesOf(const std::vector<ck::Record>& records) {
    std::vector<std::string> names;
    for (const auto& record : records) names.push_back(record.recordID().recordName);
    return names;
}

class CloudKitSyncEngineTests : public ::testing::Test {
protected:
    // With no serialization the engine starts from a fresh state, and automatic sync stays off
    // unless asked for. Each engine gets whatever delegate the fixture holds at the time of the
    // call, so replacing delegate affects only engines made afterwards.
    std::unique_ptr<ck::SyncEngine> makeEngine(std::optional<ck::SyncEngineStateSerialization> serialization = {},
                                               bool automaticallySync = false) {
        ck::SyncEngineConfiguration configuration(database.database(), std::move(serialization), delegate);
        configuration.automaticallySync = automaticallySync;
        return std::make_unique<ck::SyncEngine>(std::move(configuration));
    }
    // Writes straight to the database, without going through any engine, and returns the copy the
    // server saved.
    ck::Record serverRecord(const ck::ZoneID& zone, const std::string& name, std::int64_t value) {
        auto record = makeRecord("Item", name, zone);
        record.set("value", value);
        return database.save(record);
    }
    // Gives nullopt both when the fetch throws a CloudKitError, as it does for a deleted record,
    // and when the record has no integer "value".
    std::optional<std::int64_t> valueOnServer(const ck::RecordID& recordID) {
        try {
            const auto record = database.fetch(recordID);
            if (const auto* value = record.get("value"); value && value->asInt64()) return *value->asInt64();
        } catch (const ck::CloudKitError&) {
        }
        return std::nullopt;
    }

    // Declared before database because database is initialised from cloud, and members are
    // initialised in declaration order.
    TemporaryCloud cloud;
    ck::BlockingDatabase database = cloud.privateDatabase("alice");
    // Shared, so the events it recorded stay readable after an engine is gone.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(CloudKitSyncEngineTests, StateKeepsFirstSeenOrderAndDropsChangesAlreadyListed) {
    const auto engine = makeEngine();
    const auto one = idIn(zoneA, "one");
    const auto two = idIn(zoneA, "two");
    // The second save of "one" is dropped, so the list becomes [save one, save two].
    engine->state().add({Change::save(one), Change::save(two), Change::save(one)});
    // The same record as a delete is another change; a repeated save is not.
    engine->state().add({Change::deleteRecord(one), Change::save(two)});
    // Only the delete of "one" is appended, which gives [save one, save two, delete one].
    EXPECT_EQ(engine->state().pendingRecordZoneChanges(),
              (std::vector<Change>{Change::save(one), Change::save(two), Change::deleteRecord(one)}));
    // Removal matches both the kind and the record ID, so the delete of "one" stays.
    engine->state().remove({Change::save(one)});
    EXPECT_EQ(engine->state().pendingRecordZoneChanges(),
              (std::vector<Change>{Change::save(two), Change::deleteRecord(one)}));
}

TEST_F(CloudKitSyncEngineTests, ScopesContainTheChangesTheyName) {
    const auto inA = Change::save(idIn(zoneA, "one"));
    const auto inB = Change::deleteRecord(idIn(zoneB, "two"));
    struct Case {
        const char* name;
        Scope scope;
        bool containsA;
        bool containsB;
    };
    const std::vector<Case> cases{
        {"all", Scope::all(), true, true},
        {"zone A", Scope::zoneIDs({zoneA}), true, false},
        {"no zone", Scope::zoneIDs({}), false, false},
        {"all but A", Scope::allExcluding({zoneA}), false, true},
        {"record one", Scope::recordIDs({idIn(zoneA, "one")}), true, false},
        // A record ID is its zone and name: the same name in another zone is not listed.
        {"name in other zone", Scope::recordIDs({idIn(zoneB, "one")}), false, false},
    };
    // Streams the case name so that a failure shows which scope broke.
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.scope.contains(inA), testCase.containsA) << testCase.name;
        EXPECT_EQ(testCase.scope.contains(inB), testCase.containsB) << testCase.name;
    }
    // A record-ID scope also answers for zones: it contains the zone of a listed record and no
    // other zone.
    EXPECT_TRUE(Scope::recordIDs({idIn(zoneB, "one")}).contains(zoneB));
    EXPECT_FALSE(Scope::recordIDs({idIn(zoneB, "one")}).contains(zoneA));
}

TEST_F(CloudKitSyncEngineTests, BatchSkipsWithheldSavesAndIsNoneWhenNothingIsLeft) {
    const auto kept = makeRecord("Item", "kept", zoneA);
    const auto provider = [&](const ck::RecordID& recordID) {
        return recordID.recordName == "kept" ? std::optional<ck::Record>(kept) : std::nullopt;
    };
    // The save of "withheld" is left out because the provider returns nullopt for it. The delete
    // of "gone" needs no record, so it is kept as is.
    const auto batch = ck::RecordZoneChangeBatch::make(
        {Change::save(idIn(zoneA, "withheld")), Change::save(idIn(zoneA, "kept")), Change::deleteRecord(idIn(zoneA, "gone"))},
        provider);
    ASSERT_TRUE(batch);
    EXPECT_EQ(namesOf(batch->recordsToSave), std::vector<std::string>{"kept"});
    EXPECT_EQ(batch->recordIDsToDelete, std::vector<ck::RecordID>{idIn(zoneA, "gone")});
    // When every save is withheld, or there are no changes at all, make returns no batch rather
    // than an empty one.
    EXPECT_FALSE(ck::RecordZoneChangeBatch::make({Change::save(idIn(zoneA, "withheld"))}, provider));
    EXPECT_FALSE(ck::RecordZoneChangeBatch::make({}, provider));

    std::vector<Change> many;
    // With 450 deletes the batch is cut down to maximumItemCount items, and the rest are left for
    // a later batch.
    for (int index = 0; index < 450; ++index) many.push_back(Change::deleteRecord(idIn(zoneA, "d" + std::to_string(index))));
    EXPECT_EQ(ck::RecordZoneChangeBatch::make(many, provider)->recordIDsToDelete.size(),
              ck::RecordZoneChangeBatch::maximumItemCount);
}

TEST_F(CloudKitSyncEngineTests, SendSavesAndDeletesReportsThemAndEmptiesThePendingList) {
    (void)database.saveZone(zoneA);
    (void)serverRecord(zoneA, "old", 1);
    auto fresh = makeRecord("Item", "fresh", zoneA);
    fresh.set("value", std::int64_t{7});
    delegate->provide(fresh);
    const auto engine = makeEngine();
    // The save's record comes from the delegate when the batch is asked for, while "old" already
    // exists on the server.
    engine->state().add({Change::save(fresh.recordID()), Change::deleteRecord(idIn(zoneA, "old"))});

    // The checks below rely on the run having ended, with its events delivered, by the time this
    // call returns.
    engine->sendChanges();

    // The state ends as it started (nothing pending): no state update.
    EXPECT_EQ(delegate->kinds(),
              (std::vector<std::string>{"willSendChanges", "sentRecordZoneChanges", "didSendChanges"}));
    const auto sent = delegate->eventsOf<Event::SentRecordZoneChanges>().at(0);
    EXPECT_EQ(namesOf(sent.savedRecords), std::vector<std::string>{"fresh"});
    // The saved record carries a change tag, so it is the server's copy and not the one the
    // delegate provided.
    EXPECT_TRUE(sent.savedRecords.at(0).recordChangeTag().has_value()) << "the server's record is reported";
    EXPECT_EQ(sent.deletedRecordIDs, std::vector<ck::RecordID>{idIn(zoneA, "old")});
    EXPECT_TRUE(sent.failedRecordSaves.empty() && sent.failedRecordDeletes.empty());
    EXPECT_TRUE(engine->state().pendingRecordZoneChanges().empty());
    EXPECT_EQ(valueOnServer(fresh.recordID()), 7);
    EXPECT_EQ(valueOnServer(idIn(zoneA, "old")), std::nullopt);
}

TEST_F(CloudKitSyncEngineTests, FailedChangeStaysPendingAndEndsTheRun) {
    (void)database.saveZone(zoneA);
    (void)serverRecord(zoneA, "stuck", 1);
    auto saved = makeRecord("Item", "saved", zoneA);
    delegate->provide(saved);
    // Every operation on the record named "stuck" fails, so its delete can never succeed during
    // this test.
    ck::FaultInjector::shared().failRecord("stuck", ck::CloudKitError(ck::ErrorCode::serverRejectedRequest),
                                           ck::FaultInjector::always);
    const auto engine = makeEngine();
    engine->state().add({Change::save(saved.recordID()), Change::deleteRecord(idIn(zoneA, "stuck"))});

    engine->sendChanges();

    // One batch only: the failed delete would come back in every later one.
    EXPECT_EQ(delegate->batchRequests(), 1);
    const auto sent = delegate->eventsOf<Event::SentRecordZoneChanges>();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(namesOf(sent[0].savedRecords), std::vector<std::string>{"saved"});
    ASSERT_EQ(sent[0].failedRecordDeletes.size(), 1u);
    EXPECT_EQ(sent[0].failedRecordDeletes[0].second.code(), ck::ErrorCode::serverRejectedRequest);
    // The save that succeeded is removed from the pending list, and only the failed delete
    // remains.
    EXPECT_EQ(engine->state().pendingRecordZoneChanges(),
              std::vector<Change>{Change::deleteRecord(idIn(zoneA, "stuck"))});
}

TEST_F(CloudKitSyncEngineTests, WholeOperationFailureFailsEveryItemOfTheBatch) {
    (void)database.saveZone(zoneA);
    auto record = makeRecord("Item", "one", zoneA);
    delegate->provide(record);
    ck::OperationMatch modify;
    modify.kind = ck::OperationKind::modifyRecords;
    // Every modifyRecords operation fails as a whole, so each item in the batch is reported as
    // failed.
    ck::FaultInjector::shared().failOperations(ck::CloudKitError(ck::ErrorCode::networkUnavailable), modify);
    const auto engine = makeEngine();
    engine->state().add({Change::save(record.recordID()), Change::deleteRecord(idIn(zoneA, "two"))});

    engine->sendChanges();

    const auto sent = delegate->eventsOf<Event::SentRecordZoneChanges>().at(0);
    ASSERT_EQ(sent.failedRecordSaves.size(), 1u);
    EXPECT_EQ(sent.failedRecordSaves[0].second.code(), ck::ErrorCode::networkUnavailable);
    ASSERT_EQ(sent.failedRecordDeletes.size(), 1u);
    // Both changes are still pending, because neither of them reached the server.
    EXPECT_EQ(engine->state().pendingRecordZoneChanges().size(), 2u);
    // The state update keeps both changes for the next launch.
    const auto restored = makeEngine(delegate->eventsOf<Event::StateUpdate>().at(0).stateSerialization);
    EXPECT_EQ(restored->state().pendingRecordZoneChanges().size(), 2u);
}

TEST_F(CloudKitSyncEngineTests, SendOutsideTheScopeLeavesOtherZonesPending) {
    (void)database.saveZone(zoneA);
    (void)database.saveZone(zoneB);
    delegate->provide(makeRecord("Item", "a", zoneA));
    delegate->provide(makeRecord("Item", "b", zoneB));
    const auto engine = makeEngine();
    engine->state().add({Change::save(idIn(zoneA, "a")), Change::save(idIn(zoneB, "b"))});
    ck::SendChangesOptions options;
    // Only ZoneB is in scope, so the save in ZoneA must not be sent.
    options.scope = Scope::zoneIDs({zoneB});

    engine->sendChanges(options);

    EXPECT_EQ(engine->state().pendingRecordZoneChanges(), std::vector<Change>{Change::save(idIn(zoneA, "a"))});
    // The options passed to sendChanges reach the delegate unchanged, inside the context of the
    // WillSendChanges event.
    EXPECT_EQ(delegate->eventsOf<Event::WillSendChanges>().at(0).context.options, options);
}

TEST_F(CloudKitSyncEngineTests, PendingZoneChangesAreSentBeforeRecords) {
    const auto engine = makeEngine();
    // A pending zone save with no record changes at all; the send creates the zone on the server.
    engine->state().add({ck::PendingDatabaseChange{ck::PendingDatabaseChange::Kind::saveZone, zoneA}});
    engine->sendChanges();
    const auto sent = delegate->eventsOf<Event::SentDatabaseChanges>();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].savedZones, std::vector<ck::ZoneID>{zoneA});
    EXPECT_TRUE(engine->state().pendingDatabaseChanges().empty());
    // Confirms through the database that the zone now exists.
    EXPECT_EQ(database.fetchZone(zoneA), zoneA);
}

TEST_F(CloudKitSyncEngineTests, FetchDeliversZonesChangesAndDeletionsThenOnlyWhatIsNew) {
    (void)database.saveZone(zoneA);
    (void)serverRecord(zoneA, "one", 1);
    (void)serverRecord(zoneA, "two", 2);
    // Deleting "two" after saving it makes the fetch report a deletion that carries the record
    // type.
    database.deleteRecord(idIn(zoneA, "two"));
    const auto engine = makeEngine();

    engine->fetchChanges();

    EXPECT_EQ(delegate->kinds(),
              (std::vector<std::string>{"willFetchChanges", "fetchedDatabaseChanges", "willFetchRecordZoneChanges",
                                        "fetchedRecordZoneChanges", "didFetchRecordZoneChanges", "stateUpdate",
                                        "didFetchChanges"}));
    EXPECT_EQ(delegate->eventsOf<Event::FetchedDatabaseChanges>().at(0).modifications, std::vector<ck::ZoneID>{zoneA});
    const auto fetched = delegate->eventsOf<Event::FetchedRecordZoneChanges>().at(0);
    EXPECT_EQ(namesOf(fetched.modifications), std::vector<std::string>{"one"});
    ASSERT_EQ(fetched.deletions.size(), 1u);
    EXPECT_EQ(fetched.deletions[0].recordID, idIn(zoneA, "two"));
    EXPECT_EQ(fetched.deletions[0].recordType, "Item");

    // A later engine restored from the state update sees only the newer change.
    const auto serialization = delegate->eventsOf<Event::StateUpdate>().back().stateSerialization;
    (void)serverRecord(zoneA, "three", 3);
    // A fresh delegate keeps the second run's events apart from the first run's; the engine made
    // next receives it.
    delegate = std::make_shared<RecordingDelegate>();
    const auto restored = makeEngine(serialization);
    restored->fetchChanges();
    EXPECT_EQ(namesOf(delegate->eventsOf<Event::FetchedRecordZoneChanges>().at(0).modifications),
              std::vector<std::string>{"three"});
    // The zone is already known from the restored state, so this time no database changes are
    // reported.
    EXPECT_TRUE(delegate->eventsOf<Event::FetchedDatabaseChanges>().empty());
}

TEST_F(CloudKitSyncEngineTests, ZoneFetchFailuresReachTheDelegateAndAnExpiredTokenRefetchesTheZone) {
    (void)database.saveZone(zoneA);
    (void)serverRecord(zoneA, "one", 1);
    const auto engine = makeEngine();
    // The first fetch learns the zone and stores its change token.
    engine->fetchChanges();

    // The next fetch of ZoneA fails with a network error, and the delegate sees that error in
    // DidFetchRecordZoneChanges.
    ck::FaultInjector::shared().failZone("ZoneA", ck::CloudKitError(ck::ErrorCode::networkFailure));
    engine->fetchChanges();
    const auto failed = delegate->eventsOf<Event::DidFetchRecordZoneChanges>().back();
    ASSERT_TRUE(failed.error.has_value());
    EXPECT_EQ(failed.error->code(), ck::ErrorCode::networkFailure);

    ck::FaultInjector::shared().failZone("ZoneA", ck::CloudKitError(ck::ErrorCode::changeTokenExpired));
    // Counts the fetched events beforehand so that only this run's events are compared.
    const auto fetchedBefore = delegate->eventsOf<Event::FetchedRecordZoneChanges>().size();
    engine->fetchChanges();
    const auto fetched = delegate->eventsOf<Event::FetchedRecordZoneChanges>();
    ASSERT_EQ(fetched.size(), fetchedBefore + 1);
    // An expired token makes the engine fetch the zone again from its start, which delivers "one"
    // a second time.
    EXPECT_EQ(namesOf(fetched.back().modifications), std::vector<std::string>{"one"});
    // The run recovers from the expired token within itself, so its last zone fetch ends without
    // an error.
    EXPECT_FALSE(delegate->eventsOf<Event::DidFetchRecordZoneChanges>().back().error.has_value());
}

TEST_F(CloudKitSyncEngineTests, UnreadableSerializationStartsAFreshState) {
    // Covers an empty payload, text that is not JSON, empty JSON objects and arrays, a version of
    // 2, an unknown change kind, and a record name given as a number; each of them must give an
    // empty pending list.
    const std::vector<std::string> payloads{
        "", "not json", "{}", "[]",
        R"({"version":2,"pendingRecordZoneChanges":[],"pendingDatabaseChanges":[],"zones":[]})",
        R"({"version":1,"pendingRecordZoneChanges":[{"kind":"rename","recordName":"x","zone":{"zoneName":"Z","ownerName":"o"}}],"pendingDatabaseChanges":[],"zones":[]})",
        R"({"version":1,"pendingRecordZoneChanges":[{"kind":"save","recordName":7,"zone":{"zoneName":"Z","ownerName":"o"}}],"pendingDatabaseChanges":[],"zones":[]})",
    };
    for (const auto& payload : payloads) {
        const auto engine = makeEngine(ck::SyncEngineStateSerialization{platform::dataFromString(payload)});
        EXPECT_TRUE(engine->state().pendingRecordZoneChanges().empty()) << payload;
    }
    // What the engine wrote reads back: a fetch that learns a zone writes the pending list too.
    (void)database.saveZone(zoneA);
    const std::vector<Change> pending{Change::save(idIn(zoneA, "one")), Change::deleteRecord(idIn(zoneB, "two"))};
    const auto writer = makeEngine();
    writer->state().add(pending);
    // Fetching learns ZoneA and so writes a state update, and that update carries the pending list
    // added just before.
    writer->fetchChanges();
    const auto restored = makeEngine(delegate->eventsOf<Event::StateUpdate>().at(0).stateSerialization);
    // The list reads back in the same order, including the change in ZoneB, a zone that was never
    // created.
    EXPECT_EQ(restored->state().pendingRecordZoneChanges(), pending);
}

TEST_F(CloudKitSyncEngineTests, WithoutAutomaticSyncNothingRunsUnasked) {
    delegate->provide(makeRecord("Item", "one", zoneA));
    // Clears the log so that only operations started in the block below are counted.
    ck::FaultInjector::shared().clearOperationLog();
    {
        // The engine is destroyed at the end of this block, before any of the checks run.
        const auto engine = makeEngine();
        engine->state().add({Change::save(idIn(zoneA, "one"))});
    }
    EXPECT_TRUE(delegate->events().empty());
    EXPECT_TRUE(ck::FaultInjector::shared().operationLog().empty());
}

TEST_F(CloudKitSyncEngineTests, AutomaticSyncFetchesAtStartAndSendsAddedChanges) {
    (void)database.saveZone(zoneA);
    auto record = makeRecord("Item", "one", zoneA);
    record.set("value", std::int64_t{5});
    delegate->provide(record);
    // Automatic sync is on, so the engine schedules a fetch as soon as it is made.
    const auto engine = makeEngine(std::nullopt, true);
    engine->state().add({Change::save(record.recordID())});
    // Runs after the scheduled fetch and send: one queue, first in first out.
    engine->fetchChanges(ck::FetchChangesOptions{Scope::zoneIDs({})});

    EXPECT_EQ(valueOnServer(record.recordID()), 5);
    const auto willSend = delegate->eventsOf<Event::WillSendChanges>();
    ASSERT_EQ(willSend.size(), 1u);
    // The only send was scheduled by the engine, not started by a call.
    EXPECT_EQ(willSend[0].context.reason, ck::SendChangesContext::Reason::scheduled);
    // Two fetches happen: the one scheduled at start and the explicit one above.
    EXPECT_EQ(delegate->eventsOf<Event::WillFetchChanges>().size(), 2u);
}

} // namespace cloud_kit_sync_engine_tests
} // namespace brinkvault::cloudkittest
