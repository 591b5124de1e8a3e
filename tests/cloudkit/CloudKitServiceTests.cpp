// The service around the server: asynchronous completions, the fault injector and
// its log, latency and timeouts, subscriptions, and damaged server files.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "CloudKitTestSupport.h"
#include "platform/cloudkit/StorageCodec.h"
#include "platform/sqlite/SQLite.h"

namespace brinkvault::cloudkittest {
namespace cloud_kit_service_tests {

// Checks that an asynchronous operation calls its per-record block for each saved record and its
// final block exactly once, on a thread other than the test's own.
TEST(CloudKitServiceTests, CompletionsRunOnceOnAServiceThread) {
    TemporaryCloud cloud;
    const auto database = cloud.container("alice").privateCloudDatabase();
    // The test thread's id, compared below with the id the final block reports.
    const auto caller = std::this_thread::get_id();
    // Counters and the hand-off are held by shared_ptr so the closures that capture them keep them
    // alive whenever the service runs those closures.
    auto finals = std::make_shared<std::atomic<int>>(0);
    // The final block passes its thread id to resume(), and seen->wait() below returns that id to
    // the test.
    auto seen = std::make_shared<platform::OneShot<std::thread::id>>();

    ck::ModifyRecordsOperation operation;
    operation.recordsToSave = {makeRecord("Item", "a"), makeRecord("Item", "b")};
    auto perRecord = std::make_shared<std::atomic<int>>(0);
    // The result is ignored; only the number of calls matters, and two records are saved, so two
    // calls are expected.
    operation.perRecordSaveBlock = [perRecord](const ck::RecordID&, const ck::Result<ck::Record>&) { ++*perRecord; };
    // Counts its runs and publishes its thread; finals is read again only at the end, after
    // another request has gone through the same service.
    operation.modifyRecordsResultBlock = [finals, seen](const ck::Outcome&) {
        ++*finals;
        seen->resume(std::this_thread::get_id());
    };
    // add does not wait for the operation; the test waits on seen instead.
    database.add(std::move(operation));
    EXPECT_NE(seen->wait(), caller);
    // Read after the final block has run, so both per-record calls must already have happened by
    // then.
    EXPECT_EQ(perRecord->load(), 2);

    // A blocking call made from inside a completion still completes.
    auto nested = std::make_shared<platform::OneShot<std::string>>();
    // database is captured by value so the completion can wrap it in its own BlockingDatabase; the
    // outcome for "a" is ignored.
    database.fetch(ck::RecordID("a"), [nested, database](const ck::Result<ck::Record>&) {
        // This blocking fetch runs inside a completion, and the test expects it to return rather
        // than hang; "b" was saved by the operation above.
        const ck::Record inner = ck::BlockingDatabase(database).fetch(ck::RecordID("b"));
        nested->resume(inner.recordID().recordName);
    });
    EXPECT_EQ(nested->wait(), "b");
    // Still one after the nested request, so the first final block did not run a second time.
    EXPECT_EQ(finals->load(), 1);
}

// A scripted operation error reaches the caller with its retry hint, is spent only by operations
// it matches, and leaves no write behind.
TEST(CloudKitServiceTests, ScriptedOperationErrorsCarryTheirRetryHint) {
    TemporaryCloud cloud;
    const auto database = cloud.privateDatabase("alice");
    ck::FaultInjector& faults = ck::FaultInjector::shared();
    // Scripts one failure for modifyRecords operations in the private scope; the third match field
    // is left open with nullopt. The second save below succeeding shows the default count is one.
    faults.failOperations(ck::CloudKitError(ck::ErrorCode::requestRateLimited).setRetryAfterSeconds(2.5),
                          {ck::OperationKind::modifyRecords, ck::DatabaseScope::privateScope, std::nullopt});
    // Only matching operations use the script up.
    EXPECT_NO_THROW(database.fetchAllRecordZones());
    // save runs as a modifyRecords operation in the private scope, so it matches the script and
    // uses it up.
    const auto error = errorOf([&] { database.save(makeRecord("Item", "a")); });
    EXPECT_EQ(error.code(), ck::ErrorCode::requestRateLimited);
    // The retry hint set on the scripted error comes back unchanged on the thrown one.
    EXPECT_EQ(error.retryAfterSeconds(), 2.5);
    // The failed operation wrote nothing; the script is used up.
    EXPECT_EQ(errorCodeOf([&] { database.fetch(ck::RecordID("a")); }), ck::ErrorCode::unknownItem);
    // The same record now saves, so the one scripted turn is gone.
    EXPECT_NO_THROW(database.save(makeRecord("Item", "a")));

    // An empty match fits every operation; a count of 2 fails exactly the next two requests, and
    // the third passes.
    faults.failOperations(ck::CloudKitError(ck::ErrorCode::serviceUnavailable), {}, 2);
    EXPECT_EQ(errorCodeOf([&] { database.fetchAllRecordZones(); }), ck::ErrorCode::serviceUnavailable);
    EXPECT_EQ(errorCodeOf([&] { database.fetchAllRecordZones(); }), ck::ErrorCode::serviceUnavailable);
    EXPECT_NO_THROW(database.fetchAllRecordZones());
}

// With afterApplying timing the server applies the change and only then reports
// serverResponseLost, so the caller sees a failure for a write that did happen.
TEST(CloudKitServiceTests, AResponseLostAfterApplyingLeavesTheChangeSaved) {
    TemporaryCloud cloud;
    const auto database = cloud.privateDatabase("alice");
    database.saveZone(ck::ZoneID("Z"));
    ck::Record record = makeRecord("Item", "r", ck::ZoneID("Z"));
    record.set("value", 1);
    // first keeps the change tag from the first save, for the comparisons below.
    const ck::Record first = database.save(record);

    ck::FaultInjector& faults = ck::FaultInjector::shared();
    // Unlike the default timing used above, where a failed operation wrote nothing, this rule
    // fails the single next modifyRecords only after the change has been applied.
    faults.failOperations(ck::CloudKitError(ck::ErrorCode::serverResponseLost), {ck::OperationKind::modifyRecords}, 1,
                          ck::FaultTiming::afterApplying);
    ck::Record edited = first;
    edited.set("value", 2);
    ck::ModifyRecordsOperation operation;
    operation.recordsToSave = {edited};
    // modify returns its outcome and per-record results instead of throwing, so the lost response
    // can be inspected.
    const auto lost = database.modify(std::move(operation));
    ASSERT_TRUE(lost.outcome.has_value());
    EXPECT_EQ(lost.outcome->code(), ck::ErrorCode::serverResponseLost);
    EXPECT_TRUE(lost.saved.empty());  // no per-record answer reached the caller

    // The retry finds the change saved under a new tag; the copy with the old tag
    // now conflicts, carrying the server's record.
    const ck::Record found = database.fetch(record.recordID());
    EXPECT_EQ(*found.get("value")->asInt64(), 2);
    // A new tag shows the lost save committed a new version.
    EXPECT_NE(found.recordChangeTag(), first.recordChangeTag());
    // edited still carries first's tag, so sending it again is a stale write against the version
    // the lost save stored.
    const auto conflict = errorOf([&] { database.save(edited); });
    EXPECT_EQ(conflict.code(), ck::ErrorCode::serverRecordChanged);
    ASSERT_NE(conflict.serverRecord(), nullptr);
    EXPECT_EQ(conflict.serverRecord()->recordChangeTag(), found.recordChangeTag());
    // Index 2 is the lost modify: index 0 is the saveZone and index 1 is the first save.
    EXPECT_EQ(faults.operationLog()[2].errorCode, ck::ErrorCode::serverResponseLost);

    // A lost delete has deleted; a lost fetch simply fails.
    faults.failOperations(ck::CloudKitError(ck::ErrorCode::serverResponseLost), {}, 2, ck::FaultTiming::afterApplying);
    // The delete takes the first of the two turns and is applied although it is reported lost.
    EXPECT_EQ(errorCodeOf([&] { database.deleteRecord(record.recordID()); }), ck::ErrorCode::serverResponseLost);
    // The zone fetch takes the second turn; it changes nothing and simply fails.
    EXPECT_EQ(errorCodeOf([&] { database.fetchAllRecordZones(); }), ck::ErrorCode::serverResponseLost);
    // unknownItem proves the delete reported as lost did remove the record.
    EXPECT_EQ(errorCodeOf([&] { database.fetch(record.recordID()); }), ck::ErrorCode::unknownItem);
}

// A fault rule can be aimed at an account, at a device home, or at both, whether it is held in
// this process or staged in the cloud home.
TEST(CloudKitServiceTests, OperationFaultsCanAimAtOneAccountOrOneDeviceHome) {
    TemporaryCloud cloud;
    // Every environment shares the cloud home and differs only in its account and its device
    // directory under the cloud root, "phone" or "mac".
    const auto environment = [&](const char* device, std::optional<std::string> account) {
        return ck::ServiceEnvironment{cloud.cloudHome(), std::move(account), cloud.root() / device};
    };
    // Builds a fresh Container for each call so the save runs under exactly the given environment;
    // returns nullopt on success, otherwise the error code.
    const auto save = [](const ck::ServiceEnvironment& on, const std::string& name) -> std::optional<ck::ErrorCode> {
        try {
            ck::BlockingDatabase(ck::Container(testContainerID, on).privateCloudDatabase()).save(makeRecord("Item", name));
            return std::nullopt;
        } catch (const ck::CloudKitError& error) {
            return error.code();
        }
    };
    struct Case {
        const char* what;
        ck::OperationMatch match;
        bool staged;  // through the cloud home's rule file, as another process would
        // The expected result for each device and account; nullopt means the save succeeds.
        std::optional<ck::ErrorCode> alicePhone, aliceMac, bobPhone;
    };
    const auto failed = ck::ErrorCode::serviceUnavailable;
    // The bob rule fails only bob's phone; the phone rule fails both phone users; the "phone/."
    // spelling shows that an equivalent path still matches once staged; the combined rule needs
    // both the account and the device, so only alice's mac fails.
    const std::vector<Case> cases = {
        {"account, in process", {.account = "bob"}, false, std::nullopt, std::nullopt, failed},
        {"account, staged", {.account = "bob"}, true, std::nullopt, std::nullopt, failed},
        {"device home, in process", {.deviceHome = cloud.root() / "phone"}, false, failed, std::nullopt, failed},
        {"device home, staged", {.deviceHome = cloud.root() / "phone" / "."}, true, failed, std::nullopt, failed},
        {"account and device home, staged", {.account = "alice", .deviceHome = cloud.root() / "mac"}, true, std::nullopt,
         failed, std::nullopt},
    };
    // Gives every save a new record name, so no save meets a record an earlier one stored.
    int saves = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        // Time enough for every device to use the rule up if it matched them all.
        const ck::CloudKitError error(failed);
        // A staged rule is written into the cloud home's rule file; otherwise it lives only in
        // this process's shared injector.
        if (test.staged) {
            ck::FaultInjector::stageOperationFault(cloud.cloudHome(), error, test.match, 3);
        } else {
            ck::FaultInjector::shared().failOperations(error, test.match, 3);
        }
        EXPECT_EQ(save(environment("phone", "alice"), "r" + std::to_string(++saves)), test.alicePhone);
        EXPECT_EQ(save(environment("mac", "alice"), "r" + std::to_string(++saves)), test.aliceMac);
        EXPECT_EQ(save(environment("phone", "bob"), "r" + std::to_string(++saves)), test.bobPhone);
        // Both stores are cleared after each case, so turns left by a rule that matched fewer than
        // three saves cannot reach the next case.
        ck::FaultInjector::shared().reset();
        ck::FaultInjector::clearStagedFaults(cloud.cloudHome());
    }
    // A rule for an account never matches a signed-out device.
    ck::FaultInjector::stageOperationFault(cloud.cloudHome(), ck::CloudKitError(failed), {.account = "bob"}, ck::FaultInjector::always);
    // The device has no account, and the rule has unlimited turns, yet the public zone fetch must
    // still pass.
    EXPECT_NO_THROW(ck::BlockingDatabase(ck::Container(testContainerID, environment("phone", std::nullopt)).publicCloudDatabase())
                        .fetchAllRecordZones());
}

// A staged rule keeps its code, message and retry hint for each of its turns, and a damaged or
// linked rule file neither faults requests nor gets written through.
TEST(CloudKitServiceTests, StagedRulesKeepTheirErrorAndTurnsAndSurviveHostileFiles) {
    TemporaryCloud cloud;
    const auto database = cloud.privateDatabase("alice");
    // Two turns, for modifyRecords operations only.
    ck::FaultInjector::stageOperationFault(
        cloud.cloudHome(), ck::CloudKitError(ck::ErrorCode::requestRateLimited, "slow down").setRetryAfterSeconds(2.5),
        {.kind = ck::OperationKind::modifyRecords}, 2);
    EXPECT_NO_THROW(database.fetchAllRecordZones());  // another kind leaves the rule alone
    // Each turn must report the full staged error, message included.
    for (int turn = 0; turn < 2; ++turn) {
        const auto error = errorOf([&] { database.save(makeRecord("Item", "a")); });
        EXPECT_EQ(error.code(), ck::ErrorCode::requestRateLimited);
        EXPECT_EQ(error.retryAfterSeconds(), 2.5);
        EXPECT_STREQ(error.what(), "slow down");
    }
    // The third save passes: both staged turns are used up.
    EXPECT_NO_THROW(database.save(makeRecord("Item", "a")));

    // A rule file that is not a database faults nothing and stops nothing.
    const auto rules = cloud.cloudHome() / "cloudkit" / "staged-faults.sqlite";
    std::filesystem::remove(rules);
    // Replaced with plain text that SQLite cannot open as a database.
    std::ofstream(rules) << "not a database";
    // Requests go on unfaulted while the rule file is unreadable.
    EXPECT_NO_THROW(database.save(makeRecord("Item", "b")));
    // Staging into that file fails with internalError rather than replacing it.
    EXPECT_EQ(errorCodeOf([&] { ck::FaultInjector::stageOperationFault(cloud.cloudHome(), ck::CloudKitError(ck::ErrorCode::internalError)); }),
              ck::ErrorCode::internalError);

    // A link in its place is never followed, to stage or to take.
    std::filesystem::remove(rules);
    const auto elsewhere = cloud.root() / "elsewhere.sqlite";
    std::ofstream(elsewhere) << "";
    // The rule path is now a symbolic link to an empty file outside the cloud home.
    std::filesystem::create_symlink(elsewhere, rules);
    // Staging through the link is refused.
    EXPECT_EQ(errorCodeOf([&] { ck::FaultInjector::stageOperationFault(cloud.cloudHome(), ck::CloudKitError(ck::ErrorCode::internalError)); }),
              ck::ErrorCode::internalError);
    // Taking rules does not follow the link either; the save simply passes.
    EXPECT_NO_THROW(database.save(makeRecord("Item", "c")));
    // The target is still empty, so nothing was written through the link.
    EXPECT_EQ(std::filesystem::file_size(elsewhere), 0u);
}

// A record-level script fails only the named record inside an operation; the other records go
// through.
TEST(CloudKitServiceTests, ScriptedRecordErrorsFailThatRecordAlone) {
    TemporaryCloud cloud;
    const auto database = cloud.privateDatabase("alice");
    // The rule is keyed by the record name "b".
    ck::FaultInjector::shared().failRecord("b", ck::CloudKitError(ck::ErrorCode::quotaExceeded));
    ck::ModifyRecordsOperation operation;
    operation.recordsToSave = {makeRecord("Item", "a"), makeRecord("Item", "b")};
    const auto result = database.modify(std::move(operation));
    // Per-record results come in the order of recordsToSave: index 0 is "a", index 1 is "b".
    EXPECT_TRUE(result.saved[0].second.ok());
    EXPECT_EQ(result.saved[1].second.error().code(), ck::ErrorCode::quotaExceeded);
    // One failed record makes the whole operation's outcome partialFailure.
    EXPECT_EQ(result.outcome->code(), ck::ErrorCode::partialFailure);

    ck::FaultInjector::shared().failRecord("a", ck::CloudKitError(ck::ErrorCode::networkFailure));
    // "a" exists, saved just above, but fails by script; "missing" fails with unknownItem because
    // it was never stored.
    const auto fetched = database.fetchRecords({ck::RecordID("a"), ck::RecordID("missing")});
    EXPECT_EQ(fetched[0].second.error().code(), ck::ErrorCode::networkFailure);
    EXPECT_EQ(fetched[1].second.error().code(), ck::ErrorCode::unknownItem);
}

// Injected latency is handed to the sleeper instead of real waiting, and is cut short by the
// smaller of the two timeouts, which then fails the operation with networkFailure.
TEST(CloudKitServiceTests, LatencyPassesThroughTheSleeperAndTimesOut) {
    TemporaryCloud cloud;
    const auto database = cloud.container("alice").privateCloudDatabase();
    auto waits = std::make_shared<std::vector<double>>();
    auto waitsMutex = std::make_shared<std::mutex>();
    ck::FaultInjector& faults = ck::FaultInjector::shared();
    // Records each requested wait instead of sleeping; the mutex guards the vector between the
    // service thread that calls the sleeper and the test thread that reads it.
    faults.setSleeper([waits, waitsMutex](double seconds) {
        std::lock_guard lock(*waitsMutex);
        waits->push_back(seconds);
    });

    struct Case {
        double latency;
        double requestTimeout;
        double resourceTimeout;
        std::optional<ck::ErrorCode> expected;
        double expectedWait;
    };
    // Latency 5 under a request limit of 20 waits 5 and succeeds; 25 over 20 waits 20 and fails;
    // 25 with limits 60 and 10 is cut at the resource limit of 10; 20 against a limit of 20 waits
    // 20 and still succeeds, so reaching the limit exactly is no timeout.
    for (const Case& test : {Case{5, 20, 30, std::nullopt, 5}, Case{25, 20, 30, ck::ErrorCode::networkFailure, 20},
                             Case{25, 60, 10, ck::ErrorCode::networkFailure, 10}, Case{20, 20, 30, std::nullopt, 20}}) {
        SCOPED_TRACE(test.latency);
        waits->clear();
        // Each case expects exactly one recorded wait, so the added latency is spent by this one
        // operation.
        faults.addLatency(test.latency);
        ck::ModifyRecordsOperation operation;
        operation.recordsToSave = {makeRecord("Item", "r")};
        operation.savePolicy = ck::SavePolicy::allKeys;
        operation.configuration.timeoutIntervalForRequest = test.requestTimeout;
        operation.configuration.timeoutIntervalForResource = test.resourceTimeout;
        const auto result = ck::BlockingDatabase(database).modify(std::move(operation));
        // No outcome means the operation succeeded.
        EXPECT_EQ(result.outcome ? std::optional(result.outcome->code()) : std::nullopt, test.expected);
        std::lock_guard lock(*waitsMutex);
        EXPECT_EQ(*waits, std::vector<double>{test.expectedWait});
    }
    const auto log = faults.operationLog();
    // One entry per case; index 1 is the case with latency 25 and a request limit of 20.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1].latencySeconds, 25);
    EXPECT_EQ(log[1].errorCode, ck::ErrorCode::networkFailure);
    EXPECT_EQ(log[1].configuration.timeoutIntervalForRequest, 20);
}

// The operation log keeps each request's scope, account, IDs, save policy, atomicity,
// configuration and final error code.
TEST(CloudKitServiceTests, TheLogShowsWhatWasAsked) {
    TemporaryCloud cloud;
    const auto container = cloud.container("alice");
    const ck::BlockingDatabase database(container.privateCloudDatabase());
    database.saveZone(ck::ZoneID("Z"));
    ck::ModifyRecordsOperation operation;
    operation.recordsToSave = {makeRecord("Item", "a", ck::ZoneID("Z"))};
    operation.recordIDsToDelete = {ck::RecordID("gone", ck::ZoneID("Z"))};
    operation.savePolicy = ck::SavePolicy::changedKeys;
    operation.atomic = false;
    operation.configuration.qualityOfService = ck::QualityOfService::utility;
    // The returned result is ignored; its outcome is checked only through the log, as
    // partialFailure.
    database.modify(std::move(operation));
    ck::QueryOperation query;
    query.query = ck::Query("Item", ck::Predicate());
    query.zoneID = ck::ZoneID("Z");
    query.resultsLimit = 7;
    database.query(std::move(query));

    const auto log = ck::FaultInjector::shared().operationLog();
    // Three entries: the saveZone, the modify and the query.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].kind, ck::OperationKind::saveZone);
    const auto& modify = log[1];
    EXPECT_EQ(modify.kind, ck::OperationKind::modifyRecords);
    EXPECT_EQ(modify.containerIdentifier, testContainerID);
    EXPECT_EQ(modify.scope, ck::DatabaseScope::privateScope);
    EXPECT_EQ(modify.account, "alice");
    // Saved IDs and deleted IDs are logged separately.
    EXPECT_EQ(modify.recordIDs, std::vector<ck::RecordID>{ck::RecordID("a", ck::ZoneID("Z"))});
    EXPECT_EQ(modify.deletedRecordIDs, std::vector<ck::RecordID>{ck::RecordID("gone", ck::ZoneID("Z"))});
    EXPECT_EQ(modify.savePolicy, ck::SavePolicy::changedKeys);
    EXPECT_EQ(modify.atomic, false);
    EXPECT_EQ(modify.configuration.qualityOfService, ck::QualityOfService::utility);
    EXPECT_EQ(modify.errorCode, ck::ErrorCode::partialFailure);
    EXPECT_EQ(log[2].recordType, "Item");
    EXPECT_EQ(log[2].resultsLimit, 7u);
    // For the query, recordIDs holds "a", the one Item in zone Z.
    EXPECT_EQ(log[2].recordIDs, std::vector<ck::RecordID>{ck::RecordID("a", ck::ZoneID("Z"))});
}

// Subscriptions are stored by ID, replaced when saved again, listed in ID order, and public ones
// are kept per account.
TEST(CloudKitServiceTests, SubscriptionsAreStoredAndListedByID) {
    TemporaryCloud cloud;
    const auto database = cloud.privateDatabase("alice");
    // A query subscription with a predicate, an ID, and fire-on-creation and fire-on-update flags.
    ck::Subscription query = ck::Subscription::querySubscription(
        "QuotaAgentApprovalDecision", ck::Predicate::format("targetMacKey == %@", {"Work Mac"}),
        "quota.cloudkit.agent_approval_decision.work_mac",
        ck::Subscription::firesOnRecordCreation | ck::Subscription::firesOnRecordUpdate);
    query.notificationInfo.shouldSendContentAvailable = true;
    query.notificationInfo.desiredKeys = {"sortKey"};
    database.saveSubscription(query);
    database.saveSubscription(ck::Subscription::databaseSubscription("all-changes"));

    // The fetched copy equals the saved one, notification settings included.
    EXPECT_EQ(database.fetchSubscription("quota.cloudkit.agent_approval_decision.work_mac"), query);
    const auto all = database.fetchAllSubscriptions();
    ASSERT_EQ(all.size(), 2u);
    // "all-changes" sorts before the "quota…" ID, so it comes first.
    EXPECT_EQ(all[0].subscriptionID, "all-changes");
    EXPECT_EQ(all[0].type, ck::Subscription::Type::database);

    // Saving an ID again replaces it; deleting removes it.
    query.predicate = ck::Predicate();
    database.saveSubscription(query);
    EXPECT_EQ(database.fetchSubscription(query.subscriptionID).predicate, ck::Predicate());
    database.deleteSubscription("all-changes");
    EXPECT_EQ(errorCodeOf([&] { database.fetchSubscription("all-changes"); }), ck::ErrorCode::unknownItem);
    // A second delete of the same ID reports unknownItem.
    EXPECT_EQ(errorCodeOf([&] { database.deleteSubscription("all-changes"); }), ck::ErrorCode::unknownItem);
    // A query subscription with an empty record type is refused.
    EXPECT_EQ(errorCodeOf([&] { database.saveSubscription(ck::Subscription::querySubscription("", ck::Predicate(), "x", 0)); }),
              ck::ErrorCode::invalidArguments);

    // Public subscriptions belong to the account that made them.
    cloud.publicDatabase("alice").saveSubscription(ck::Subscription::querySubscription(
        "QuotaBridgeNotifyMailbox", ck::Predicate::format("pairingToken == %@", {"token"}), "mailbox", 0));
    // alice sees her own public subscription; bob, who made none, sees an empty list.
    EXPECT_EQ(cloud.publicDatabase("alice").fetchAllSubscriptions().size(), 1u);
    EXPECT_TRUE(cloud.publicDatabase("bob").fetchAllSubscriptions().empty());
    // A database subscription is refused in the public database.
    EXPECT_EQ(errorCodeOf([&] { cloud.publicDatabase("alice").saveSubscription(ck::Subscription::databaseSubscription("db")); }),
              ck::ErrorCode::invalidArguments);
}

// Stored bytes that fail to decode yield internalError for that item, while other records and
// listings still work.
TEST(CloudKitServiceTests, DamagedStoredValuesAreErrorsNotCrashes) {
    TemporaryCloud cloud;
    const auto database = cloud.privateDatabase("alice");
    database.saveZone(ck::ZoneID("Z"));
    ck::Record record = makeRecord("Item", "victim", ck::ZoneID("Z"));
    record.set("text", "value");
    database.save(record);
    database.save(makeRecord("Item", "healthy", ck::ZoneID("Z")));
    database.saveSubscription(ck::Subscription::databaseSubscription("sub"));

    // Another program scribbles over the stored bytes.
    std::filesystem::path file;
    // Walks the cloud home for the private server file; the assertion below requires at least one
    // match.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(cloud.cloudHome())) {
        if (entry.path().filename() == "private.sqlite") file = entry.path();
    }
    ASSERT_FALSE(file.empty());
    {
        // Opens the server file directly, outside the service; the busy timeout makes it wait for
        // a lock held by the service's connection rather than fail at once.
        auto connection = platform::sqlite::Connection::open(file);
        connection.setBusyTimeout(5000);
        // The victim's fields are replaced with bytes that do not decode.
        connection.execute("UPDATE records SET fields = x'46010301' WHERE record_name = 'victim'");
        // Without a WHERE clause, every subscription row is damaged.
        connection.execute("UPDATE subscriptions SET body = x'53'");
    }
    // The damaged record becomes an internalError, not a crash.
    EXPECT_EQ(errorCodeOf([&] { database.fetch(ck::RecordID("victim", ck::ZoneID("Z"))); }), ck::ErrorCode::internalError);
    // The other record in the same zone still reads.
    EXPECT_NO_THROW(database.fetch(ck::RecordID("healthy", ck::ZoneID("Z"))));
    // A zone-change fetch reports the damaged record as that record's error.
    EXPECT_EQ(errorCodeOf([&] { database.fetchZoneChanges(ck::ZoneID("Z"), std::nullopt); }), ck::ErrorCode::internalError);
    // A query passes over it.
    ck::QueryOperation query;
    query.query = ck::Query("Item", ck::Predicate());
    query.zoneID = ck::ZoneID("Z");
    // The query skips the damaged record and returns only "healthy".
    const auto page = database.query(std::move(query));
    ASSERT_EQ(page.records.size(), 1u);
    EXPECT_EQ(page.records[0].recordID().recordName, "healthy");
    // A damaged subscription fetched by ID is an error, but listing all of them skips it and
    // returns none.
    EXPECT_EQ(errorCodeOf([&] { database.fetchSubscription("sub"); }), ck::ErrorCode::internalError);
    EXPECT_TRUE(database.fetchAllSubscriptions().empty());
}

// The server file removed or replaced at its path (another process, a cleared cloud home)
// takes no more writes of this process: the next request opens the path again, with what
// the first open wrote (the meta rows, the default zone), and stores its record there.
TEST(CloudKitServiceTests, ARequestAfterTheServerFileWasRemovedIsStoredAtItsPath) {
    // Removing the server file and its side files drops the old record; the next save recreates
    // the file at the same path.
    TemporaryCloud cloud;
    const auto database = cloud.privateDatabase("alice");
    database.save(makeRecord("Item", "w1"));
    std::filesystem::path file;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(cloud.cloudHome())) {
        if (entry.path().filename() == "private.sqlite") file = entry.path();
    }
    ASSERT_FALSE(file.empty());
    // Removes the database and its WAL and shared-memory files, SQLite's companions, so none of
    // the old content survives.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);

    database.save(makeRecord("Item", "w2"));
    // "w1" went with the removed file.
    EXPECT_EQ(errorCodeOf([&] { database.fetch(ck::RecordID("w1")); }), ck::ErrorCode::unknownItem);
    auto connection = platform::sqlite::Connection::open(file);
    connection.setBusyTimeout(5000);
    // Collects the first column of every row as text.
    const auto firstColumn = [&](const char* sql) {
        std::vector<std::string> values;
        auto statement = connection.prepare(sql);
        while (statement.step()) values.push_back(statement.columnText(0));
        return values;
    };
    EXPECT_EQ(firstColumn("SELECT record_name FROM records"), std::vector<std::string>{"w2"});
    // Ordered by key so the comparison does not depend on insertion order.
    EXPECT_EQ(firstColumn("SELECT key FROM server_meta ORDER BY key"),
              (std::vector<std::string>{"container_identifier", "last_change", "schema_version"}));
    // Only the default zone is recreated.
    EXPECT_EQ(firstColumn("SELECT zone_name FROM zones"), std::vector<std::string>{ck::defaultZoneName});
}

// The field and subscription codecs refuse every truncated prefix and trailing bytes rather than
// decoding partial data.
TEST(CloudKitServiceTests, TheStorageCodecRefusesTruncatedAndHostileBytes) {
    ck::Record record = makeRecord("Item", "r");
    record.set("text", "abc");
    record.set("list", std::vector<ck::FieldValue>{1, 2});
    record.set("reference", ck::Reference{ck::RecordID("other"), ck::Reference::Action::none});
    // Covers text, list and reference values in one encoding.
    const platform::Data encoded = ck::storage::encodeFields(record.fields());
    ASSERT_TRUE(ck::storage::decodeFields(encoded).has_value());
    // Every shorter prefix is refused, as is trailing garbage.
    for (std::size_t length = 0; length < encoded.size(); ++length) {
        EXPECT_FALSE(ck::storage::decodeFields(platform::Data(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(length))))
            << length;
    }
    // A single extra zero byte must also be refused.
    platform::Data trailing = encoded;
    trailing.push_back(0);
    EXPECT_FALSE(ck::storage::decodeFields(trailing));
    // A count or length far beyond the bytes present allocates nothing and fails.
    EXPECT_FALSE(ck::storage::decodeFields(platform::Data{'F', 1, 0xff, 0xff, 0xff, 0xff, 0x0f}));
    EXPECT_FALSE(ck::storage::decodeFields(platform::Data{'F', 1, 1, 1, 'k', 1, 0xff, 0xff, 0xff, 0xff, 0x0f}));

    // A compound predicate with a date value has to survive the round trip unchanged.
    const ck::Subscription subscription = ck::Subscription::querySubscription(
        "Item", ck::Predicate::format("a == %@ AND b < %@", {"x", platform::Date(5)}), "sub", 3);
    const platform::Data body = ck::storage::encodeSubscription(subscription);
    EXPECT_EQ(ck::storage::decodeSubscription(body), subscription);
    // Every shorter prefix of the subscription body is refused in the same way.
    for (std::size_t length = 0; length < body.size(); ++length) {
        EXPECT_FALSE(ck::storage::decodeSubscription(platform::Data(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(length))));
    }
}

}  // namespace cloud_kit_service_tests
} // namespace brinkvault::cloudkittest
