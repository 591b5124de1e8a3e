// Devices of one account meeting in a custom zone of the private database:
// zone-change fetching with tokens, deletions, conflicts, and a second process.

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <set>
#include <vector>

#include "CloudKitTestSupport.h"
#include "platform/cloudkit/ServerChangeToken.h"
#include "support/FreshProcess.h"

namespace brinkvault::cloudkittest {
namespace cloud_kit_sync_tests {

// A custom zone, because the default zone keeps no change history, as a later test asserts.
const ck::ZoneID syncZone("BrinkvaultSameAccountV2");

// Builds an unsaved "BVSnapshotHot" record in the sync zone with an integer "value".
ck::Record snapshotRecord(const std::string& name, std::int64_t value) {
    ck::Record record = makeRecord("BVSnapshotHot", name, syncZone);
    record.set("value", value);
    return record;
}

// Collects the names into a set, so comparisons made with it ignore order and merge duplicates.
std::set<std::string> namesOf(const std::vector<ck::Record>& records) {
    std::set<std::string> names;
    for (const auto& record : records) names.insert(record.recordID().recordName);
    return names;
}

TEST(CloudKitSyncTests, TwoDeviceHomesOfOneAccountSeeEachOthersZoneChanges) {
    TemporaryCloud cloud;
    // Two device homes naming one cloud home and one account, each reading its
    // environment when its container is made.
    const std::string cloudHome = cloud.cloudHome().string();
    // Both device homes name the same cloud home and account, so they reach one server.
    ScopedEnvironmentVariable sharedCloud("BRINKVAULT_CLOUD_HOME", cloudHome);
    ScopedEnvironmentVariable account("BRINKVAULT_ACCOUNT", "alice");
    // Optional so that each database can be made inside its own scope, while that device's
    // BRINKVAULT_HOME is set.
    std::optional<ck::BlockingDatabase> mac;
    std::optional<ck::BlockingDatabase> phone;
    {
        ScopedEnvironmentVariable home("BRINKVAULT_HOME", (cloud.root() / "mac").string());
        // The container reads the environment when it is made, so the database keeps the mac home
        // after the scoped variable is gone.
        mac.emplace(ck::Container(testContainerID).privateCloudDatabase());
    }
    {
        ScopedEnvironmentVariable home("BRINKVAULT_HOME", (cloud.root() / "phone").string());
        phone.emplace(ck::Container(testContainerID).privateCloudDatabase());
    }

    mac->saveZone(syncZone);
    // With no token the whole history of the zone is fetched, and the zone is still empty at this
    // point.
    const auto initial = phone->fetchZoneChanges(syncZone, std::nullopt);
    EXPECT_TRUE(initial.changedRecords.empty());
    EXPECT_TRUE(initial.deletedRecords.empty());

    mac->save(snapshotRecord("snapshot-hot:mac", 1));
    // Passing the earlier token returns only what changed after it.
    const auto afterSave = phone->fetchZoneChanges(syncZone, initial.serverChangeToken);
    ASSERT_EQ(afterSave.changedRecords.size(), 1u);
    EXPECT_EQ(afterSave.changedRecords[0].recordID().recordName, "snapshot-hot:mac");
    EXPECT_EQ(*afterSave.changedRecords[0].get("value")->asInt64(), 1);
    EXPECT_FALSE(afterSave.moreComing);

    // Nothing new since the latest token.
    EXPECT_TRUE(phone->fetchZoneChanges(syncZone, afterSave.serverChangeToken).changedRecords.empty());

    mac->deleteRecord(ck::RecordID("snapshot-hot:mac", syncZone));
    const auto afterDelete = phone->fetchZoneChanges(syncZone, afterSave.serverChangeToken);
    EXPECT_TRUE(afterDelete.changedRecords.empty());
    ASSERT_EQ(afterDelete.deletedRecords.size(), 1u);
    // A deletion is reported as a pair of the record ID and the record type.
    EXPECT_EQ(afterDelete.deletedRecords[0].first, ck::RecordID("snapshot-hot:mac", syncZone));
    EXPECT_EQ(afterDelete.deletedRecords[0].second, "BVSnapshotHot");
}

TEST(CloudKitSyncTests, AStaleChangeTagFailsWithTheServersRecord) {
    TemporaryCloud cloud;
    const auto mac = cloud.privateDatabase("alice");
    // Two handles on the same account stand in for two devices.
    const auto phone = cloud.privateDatabase("alice");
    mac.saveZone(syncZone);
    const ck::Record original = mac.save(snapshotRecord("snapshot-hot:mac", 1));

    ck::Record phoneCopy = phone.fetch(original.recordID());
    phoneCopy.set("value", std::int64_t{2});
    const ck::Record phoneSaved = phone.save(phoneCopy);
    EXPECT_NE(phoneSaved.recordChangeTag(), original.recordChangeTag());

    // A copy that still carries the change tag from before the phone's save.
    ck::Record stale = original;
    stale.set("value", std::int64_t{3});
    // The server refuses the save and reports both its own record and the client's.
    const auto error = errorOf([&] { mac.save(stale); });
    EXPECT_EQ(error.code(), ck::ErrorCode::serverRecordChanged);
    ASSERT_NE(error.serverRecord(), nullptr);
    EXPECT_EQ(*error.serverRecord()->get("value")->asInt64(), 2);
    EXPECT_EQ(error.serverRecord()->recordChangeTag(), phoneSaved.recordChangeTag());
    ASSERT_NE(error.clientRecord(), nullptr);
    EXPECT_EQ(*error.clientRecord()->get("value")->asInt64(), 3);
    // The failed save left the server's value unchanged at 2.
    EXPECT_EQ(*mac.fetch(original.recordID()).get("value")->asInt64(), 2);
}

TEST(CloudKitSyncTests, ChangesComeInPagesAndEachRecordOnceInChangeOrder) {
    TemporaryCloud cloud;
    const auto database = cloud.privateDatabase("alice");
    database.saveZone(syncZone);
    for (int index = 0; index < 5; ++index) database.save(snapshotRecord("r" + std::to_string(index), index));
    // r1 saved again moves behind the others; r3 deleted shows only as a deletion.
    ck::Record again = database.fetch(ck::RecordID("r1", syncZone));
    again.set("value", std::int64_t{10});
    database.save(again);
    database.deleteRecord(ck::RecordID("r3", syncZone));

    std::vector<std::string> order;
    std::vector<std::string> deletions;
    std::optional<ck::ServerChangeToken> token;
    int pages = 0;
    while (true) {
        // Asks for at most two changes per page. With fetchAllChanges false, each call returns one
        // page and sets moreComing while changes remain.
        const auto page = database.fetchZoneChanges(syncZone, token, 2, /*fetchAllChanges=*/false);
        ++pages;
        for (const auto& record : page.changedRecords) order.push_back(record.recordID().recordName);
        for (const auto& deletion : page.deletedRecords) deletions.push_back(deletion.first.recordName);
        // Each page's token is passed to the next call, so that no change is read twice.
        token = page.serverChangeToken;
        if (!page.moreComing) break;
    }
    // Saving r1 again moves it after r4, and deleted r3 does not appear among the changed records.
    EXPECT_EQ(order, (std::vector<std::string>{"r0", "r2", "r4", "r1"}));
    EXPECT_EQ(deletions, (std::vector<std::string>{"r3"}));
    // The four changed records and the one deletion, two per page, take three pages.
    EXPECT_EQ(pages, 3);

    // With fetchAllChanges one operation drains the zone.
    const auto all = database.fetchZoneChanges(syncZone, std::nullopt, 2, /*fetchAllChanges=*/true);
    EXPECT_EQ(namesOf(all.changedRecords), (std::set<std::string>{"r0", "r1", "r2", "r4"}));
    EXPECT_FALSE(all.moreComing);
}

TEST(CloudKitSyncTests, TokensSurviveTheirBytesAndExpireWithTheirZone) {
    TemporaryCloud cloud;
    const auto database = cloud.privateDatabase("alice");
    database.saveZone(syncZone);
    database.save(snapshotRecord("a", 1));
    const auto first = database.fetchZoneChanges(syncZone, std::nullopt);

    // A kept token reads back from its bytes; other bytes are no token.
    const auto restored = ck::ServerChangeToken::fromData(first.serverChangeToken.data());
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(*restored, first.serverChangeToken);
    const platform::Data tokenBytes = first.serverChangeToken.data();
    // Empty bytes, foreign bytes and the token's bytes less their last byte are all refused.
    for (const platform::Data& bytes : {platform::Data{}, platform::dataFromString("not a token"),
                                        platform::Data(tokenBytes.begin(), tokenBytes.end() - 1)}) {
        EXPECT_FALSE(ck::ServerChangeToken::fromData(bytes).has_value());
    }

    database.save(snapshotRecord("b", 2));
    // The restored token still works and returns only "b".
    EXPECT_EQ(namesOf(database.fetchZoneChanges(syncZone, *restored).changedRecords), (std::set<std::string>{"b"}));

    // A zone deleted and made again starts a new history: old tokens are refused.
    database.deleteZone(syncZone);
    database.saveZone(syncZone);
    EXPECT_EQ(errorCodeOf([&] { database.fetchZoneChanges(syncZone, *restored); }), ck::ErrorCode::changeTokenExpired);
    // A token from beyond the server's history is refused too.
    const ck::ServerChangeToken future(first.serverChangeToken.zoneGeneration(), INT64_MAX);
    EXPECT_EQ(errorCodeOf([&] { database.fetchZoneChanges(syncZone, future); }), ck::ErrorCode::changeTokenExpired);
    // Fetching with no token still works on the recreated zone, which is empty.
    EXPECT_TRUE(database.fetchZoneChanges(syncZone, std::nullopt).changedRecords.empty());
}

TEST(CloudKitSyncTests, ZoneChangeFetchesReportEachZoneOnItsOwn) {
    TemporaryCloud cloud;
    // Works on the container directly so that a raw operation can be added with its own result
    // blocks.
    const auto container = cloud.container("alice");
    const auto database = ck::BlockingDatabase(container.privateCloudDatabase());
    database.saveZone(syncZone);
    database.save(snapshotRecord("a", 1));

    // A missing zone and a zone with a scripted expired token fail on their own
    // results; the operation as a whole succeeds or, as the injector chooses, ends
    // with partialFailure naming them.
    for (const auto report : {ck::ZoneFailureReport::zoneResultOnly, ck::ZoneFailureReport::partialFailure}) {
        SCOPED_TRACE(report == ck::ZoneFailureReport::partialFailure ? "partialFailure" : "zoneResultOnly");
        ck::FaultInjector::shared().setZoneFailureReport(report);
        ck::FaultInjector::shared().failZone("Scripted", ck::CloudKitError(ck::ErrorCode::changeTokenExpired));
        ck::FetchRecordZoneChangesOperation operation;
        // ck::ZoneID() is the default zone, which the checks below reach through
        // ck::defaultZoneName.
        operation.recordZoneIDs = {ck::ZoneID("Missing"), ck::ZoneID("Scripted"), syncZone, ck::ZoneID()};
        std::map<std::string, std::optional<ck::ErrorCode>> zoneErrors;
        std::vector<std::string> changed;
        // The completion block keeps the OneShot alive through its shared_ptr, and wait blocks
        // until resume hands over the outcome.
        auto done = std::make_shared<platform::OneShot<ck::Outcome>>();
        operation.recordWasChangedBlock = [&](const ck::RecordID& id, const ck::Result<ck::Record>&) {
            changed.push_back(id.recordName);
        };
        operation.recordZoneFetchResultBlock = [&](const ck::ZoneID& zone, const ck::Result<ck::ZoneFetchResult>& result) {
            // Records nullopt for a zone that succeeded and the error code for a zone that failed,
            // keyed by zone name.
            zoneErrors[zone.zoneName] = result.ok() ? std::nullopt : std::optional(result.error().code());
        };
        operation.fetchRecordZoneChangesResultBlock = [done](const ck::Outcome& outcome) { done->resume(outcome); };
        container.privateCloudDatabase().add(std::move(operation));
        const ck::Outcome outcome = done->wait();
        EXPECT_EQ(zoneErrors["Missing"], ck::ErrorCode::zoneNotFound);
        EXPECT_EQ(zoneErrors["Scripted"], ck::ErrorCode::changeTokenExpired);
        EXPECT_EQ(zoneErrors[syncZone.zoneName], std::nullopt);
        // The default zone keeps no change history, as on the platform.
        EXPECT_EQ(zoneErrors[ck::defaultZoneName], ck::ErrorCode::invalidArguments);
        // Only the sync zone's record "a" arrives, despite the failures in the other three zones.
        EXPECT_EQ(changed, (std::vector<std::string>{"a"}));
        if (report == ck::ZoneFailureReport::zoneResultOnly) {
            // In zoneResultOnly mode the operation's outcome is empty, meaning the operation as a
            // whole succeeded.
            EXPECT_FALSE(outcome.has_value());
            continue;
        }
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->code(), ck::ErrorCode::partialFailure);
        // Three zones failed: Missing, Scripted and the default zone.
        EXPECT_EQ(outcome->partialErrorsByZoneID().size(), 3u);
        ASSERT_NE(outcome->zonePartialError(ck::ZoneID("Scripted")), nullptr);
        EXPECT_EQ(outcome->zonePartialError(ck::ZoneID("Scripted"))->code(), ck::ErrorCode::changeTokenExpired);
        EXPECT_EQ(outcome->zonePartialError(syncZone), nullptr);
        // A caller of one zone still gets that zone's own error.
        EXPECT_EQ(errorCodeOf([&] { database.fetchZoneChanges(ck::ZoneID("Missing"), std::nullopt); }),
                  ck::ErrorCode::zoneNotFound);
    }
}

// The other process of SecondProcessSeesTheSameServer (argument: the cloud home): saves
// one record to alice's private database.
const testsupport::FreshProcessRole savingProcess(
    "CloudKitSyncTests.savingProcess", [](const std::vector<std::string>& arguments) {
        // The child builds its container from an explicit ServiceEnvironment, with the cloud home
        // from its argument and account "alice", instead of environment variables.
        const ck::BlockingDatabase database(
            ck::Container(testContainerID, ck::ServiceEnvironment{arguments.at(0), "alice"}).privateCloudDatabase());
        database.save(snapshotRecord("from-child", 7));
        // Returns zero, which the parent checks to know that the save went through.
        return 0;
    });

TEST(CloudKitSyncTests, SecondProcessSeesTheSameServer) {
    TemporaryCloud cloud;
    const auto database = cloud.privateDatabase("alice");
    database.saveZone(syncZone);
    const auto before = database.fetchZoneChanges(syncZone, std::nullopt);

    // Runs the saving role in a new process, passing the cloud home, and requires it to return 0.
    ASSERT_EQ(testsupport::runInFreshProcess(savingProcess, 60, {cloud.cloudHome().string()}), 0);

    // The parent's earlier token sees the child's save, so both processes share one server.
    const auto after = database.fetchZoneChanges(syncZone, before.serverChangeToken);
    ASSERT_EQ(after.changedRecords.size(), 1u);
    EXPECT_EQ(after.changedRecords[0].recordID().recordName, "from-child");
}

// The other process of AFaultStagedByAnotherProcessFailsOnlyItsAccount (argument: the
// cloud home): faults bob's next save, after applying it.
const testsupport::FreshProcessRole faultStagingProcess(
    "CloudKitSyncTests.faultStagingProcess", [](const std::vector<std::string>& arguments) {
        // Stages, under the given cloud home, one fault for bob's modifyRecords operations. The
        // fault is applied once and fires after the save has been applied.
        ck::FaultInjector::stageOperationFault(arguments.at(0), ck::CloudKitError(ck::ErrorCode::serverResponseLost),
                                               {.kind = ck::OperationKind::modifyRecords, .account = "bob"}, 1,
                                               ck::FaultTiming::afterApplying);
        return 0;
    });

TEST(CloudKitSyncTests, AFaultStagedByAnotherProcessFailsOnlyItsAccount) {
    TemporaryCloud cloud;
    const auto alice = cloud.privateDatabase("alice");
    const auto bob = cloud.privateDatabase("bob");
    // The fault is staged before either parent database saves anything.
    ASSERT_EQ(testsupport::runInFreshProcess(faultStagingProcess, 60, {cloud.cloudHome().string()}), 0);

    // Alice's save is unaffected, because the staged fault names bob's account.
    EXPECT_NO_THROW(alice.save(makeRecord("Item", "alice-1")));
    EXPECT_EQ(errorCodeOf([&] { bob.save(makeRecord("Item", "bob-1")); }), ck::ErrorCode::serverResponseLost);
    // The save was applied; the rule is used up.
    EXPECT_NO_THROW(bob.fetch(ck::RecordID("bob-1")));
    // The single use of the fault is spent, so bob's next save succeeds.
    EXPECT_NO_THROW(bob.save(makeRecord("Item", "bob-2")));
}

}  // namespace cloud_kit_sync_tests
} // namespace brinkvault::cloudkittest
