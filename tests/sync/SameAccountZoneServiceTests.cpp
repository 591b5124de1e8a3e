/*
 * Exercises the service that ensures and resets the private zone used by same-account sync,
 * together with the missing-zone error classifier and the batch record saver. The fixture points
 * the configuration at a test container and holds a scoped fault injector, which logs the database
 * operations issued and can fail chosen kinds of operation. Each test therefore checks three
 * things: the result or the thrown error, the exact operations sent, and the observations written
 * to the test's log. Fixture helpers create, list and delete the zone directly through a blocking
 * database, so a test can set the zone's state before the service runs.
 */
#include <gtest/gtest.h>

#include "platform/cloudkit/BlockingDatabase.h"
#include "platform/cloudkit/CloudKitError.h"
#include "platform/cloudkit/FaultInjector.h"
#include "SameAccountSyncTestSupport.h"
#include "sync/same_account/QuotaSameAccountSyncV2CloudRecordSaver.h"
#include "sync/same_account/QuotaSameAccountSyncV2CloudZoneError.h"
#include "sync/same_account/QuotaSameAccountSyncV2CloudZoneService.h"

namespace brinkvault {
namespace same_account_zone_service_tests {

namespace ck = platform::cloudkit;

class SameAccountZoneServiceTests : public testsupport::SameAccountSyncTest {
protected:
    // A well-formed identifier; the last test shows that any identifier without the exact
    // "iCloud." prefix is refused before a request is made.
    SameAccountZoneServiceTests() { configuration.cloudKitContainerID = "iCloud.org.brinkvault.zonetests"; }

    // Blocking calls on the configured container's private database, so fixture setup has finished
    // before the service under test runs.
    ck::BlockingDatabase database() const {
        return ck::BlockingDatabase(ck::Container(configuration.cloudKitContainerID).privateCloudDatabase());
    }
    void createZone() const { (void)database().saveZone(QuotaSameAccountSyncV2CloudZoneService::zoneID()); }
    // Answers by listing every zone, so a missing zone is a plain false rather than an error to
    // handle.
    bool zoneExists() const {
        for (const auto& zone : database().fetchAllRecordZones()) {
            if (zone == QuotaSameAccountSyncV2CloudZoneService::zoneID()) return true;
        }
        return false;
    }
    // Only the kinds, in the order they were logged, so a test can assert the exact sequence of
    // requests.
    std::vector<ck::OperationKind> operationKinds() const {
        std::vector<ck::OperationKind> kinds;
        for (const auto& operation : faults->operationLog()) kinds.push_back(operation.kind);
        return kinds;
    }
    // A match narrowed to one operation kind, with every other field at its default, so a scripted
    // failure hits only requests of that kind.
    static ck::OperationMatch only(ck::OperationKind kind) {
        ck::OperationMatch match;
        match.kind = kind;
        return match;
    }

    ck::ScopedFaultInjection faults;
    QuotaSyncConfiguration configuration;
    // The details that every zone observation is expected to carry.
    const std::map<std::string, std::string> zoneDetails{{"private_zone", "BrinkvaultSameAccountV2"}};
};

TEST_F(SameAccountZoneServiceTests, ZoneIdentifierIsThePrivateZoneOfTheCurrentUser) {
    const auto zone = QuotaSameAccountSyncV2CloudZoneService::zoneID();
    EXPECT_EQ(zone.zoneName, "BrinkvaultSameAccountV2");
    EXPECT_EQ(zone.ownerName, ck::currentUserDefaultName);
}

TEST_F(SameAccountZoneServiceTests, PresentZoneIsOnlyFetched) {
    createZone();
    // Clearing the log drops the setup's own zone save, so only the service's requests remain.
    faults->clearOperationLog();
    QuotaSameAccountSyncV2CloudZoneService service(configuration);
    // The second field reports whether the zone was created; it is false when the zone already
    // existed.
    EXPECT_EQ(service.ensureZone("push"), (QuotaSameAccountSyncV2ZoneEnsureResult{"BrinkvaultSameAccountV2", false}));
    // A single fetchZone and no save: an existing zone is never saved again.
    EXPECT_EQ(operationKinds(), std::vector<ck::OperationKind>{ck::OperationKind::fetchZone});
    const auto logged = observations();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].component, "same_account_sync_v2");
    EXPECT_EQ(logged[0].action, "zone_ensure_exists");
    EXPECT_EQ(logged[0].caller, "push");
    EXPECT_EQ(logged[0].details, zoneDetails);
}

TEST_F(SameAccountZoneServiceTests, EachMissingZoneCodeCreatesTheZone) {
    // zoneNotFound comes from the service itself; the other two are scripted on the fetch.
    for (const auto code : {ck::ErrorCode::zoneNotFound, ck::ErrorCode::unknownItem, ck::ErrorCode::userDeletedZone}) {
        SCOPED_TRACE(ck::toString(code));
        faults->reset();
        // Each code starts with the zone absent, so a successful run must actually create it.
        if (zoneExists()) database().deleteZone(QuotaSameAccountSyncV2CloudZoneService::zoneID());
        if (code != ck::ErrorCode::zoneNotFound) faults->failOperations(ck::CloudKitError(code), only(ck::OperationKind::fetchZone));
        // Flushing on the writer's queue puts earlier iterations' observations on disk before
        // counting, so the "before" count covers everything except what this iteration logs.
        writer_->queue().sync([this] { writer_->flush(); });
        const auto before = observations().size();

        QuotaSameAccountSyncV2CloudZoneService service(configuration);
        EXPECT_EQ(service.ensureZone("repair"), (QuotaSameAccountSyncV2ZoneEnsureResult{"BrinkvaultSameAccountV2", true}));
        EXPECT_TRUE(zoneExists());
        const auto logged = observations();
        // Exactly one new observation, the zone_create, whichever missing-zone code the fetch
        // reported.
        ASSERT_EQ(logged.size(), before + 1);
        EXPECT_EQ(logged.back().action, "zone_create");
        EXPECT_EQ(logged.back().details, zoneDetails);
    }
}

TEST_F(SameAccountZoneServiceTests, OtherFetchErrorsAreRecordedAndRethrownUnchanged) {
    faults->failOperations(ck::CloudKitError(ck::ErrorCode::networkFailure, "The network connection was lost."),
                           only(ck::OperationKind::fetchZone));
    QuotaSameAccountSyncV2CloudZoneService service(configuration);
    try {
        (void)service.ensureZone("push");
        ADD_FAILURE() << "no error";
    } catch (const ck::CloudKitError& error) {
        EXPECT_EQ(error.code(), ck::ErrorCode::networkFailure);
    }
    // An error that is not a missing-zone error must not lead to creating the zone.
    EXPECT_FALSE(zoneExists());
    const auto logged = observations();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].action, "zone_ensure_failed");
    EXPECT_EQ(logged[0].details.at("private_zone"), "BrinkvaultSameAccountV2");
    // The error detail carries the CloudKit error's message text.
    EXPECT_EQ(logged[0].details.at("error"), "The network connection was lost.");
}

TEST_F(SameAccountZoneServiceTests, FailedZoneSaveIsRethrownUnrecorded) {
    faults->failOperations(ck::CloudKitError(ck::ErrorCode::quotaExceeded), only(ck::OperationKind::saveZone));
    QuotaSameAccountSyncV2CloudZoneService service(configuration);
    EXPECT_THROW((void)service.ensureZone("push"), ck::CloudKitError);
    // A failed save on ensure leaves the log empty: the creation is recorded only after it
    // succeeds.
    EXPECT_TRUE(observations().empty());

    createZone();
    faults->failOperations(ck::CloudKitError(ck::ErrorCode::quotaExceeded), only(ck::OperationKind::saveZone));
    // On reset the delete succeeds and is recorded, then the save fails and throws, so zone_delete
    // is the only action and no zone_recreate follows.
    EXPECT_THROW((void)service.resetZone("deep_reset"), ck::CloudKitError);
    EXPECT_EQ(observedActions(), std::vector<std::string>{"zone_delete"});
}

TEST_F(SameAccountZoneServiceTests, ResetDeletesAndRecreates) {
    struct ResetCase {
        bool zoneBefore;
        std::vector<std::string> actions;
        const char* deletedDetail;
    };
    // With a zone present the reset logs zone_delete; without one it logs
    // zone_delete_skip_missing. Either way it recreates the zone, and the recreate's detail
    // reports as text whether a zone was deleted.
    const ResetCase cases[] = {
        {true, {"zone_delete", "zone_recreate"}, "true"},
        {false, {"zone_delete_skip_missing", "zone_recreate"}, "false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoneBefore);
        // These two lines set the zone's presence for the case regardless of what the previous
        // case left behind.
        if (c.zoneBefore && !zoneExists()) createZone();
        if (!c.zoneBefore && zoneExists()) database().deleteZone(QuotaSameAccountSyncV2CloudZoneService::zoneID());
        writer_->queue().sync([this] { writer_->flush(); });
        const auto before = observations().size();

        QuotaSameAccountSyncV2CloudZoneService service(configuration);
        EXPECT_EQ(service.resetZone("deep_reset"),
                  (QuotaSameAccountSyncV2ZoneResetResult{"BrinkvaultSameAccountV2", c.zoneBefore, true}));
        EXPECT_TRUE(zoneExists());
        auto logged = observations();
        // Drops the observations of earlier cases, so the two indexes below refer to this reset
        // only.
        logged.erase(logged.begin(), logged.begin() + static_cast<std::ptrdiff_t>(before));
        ASSERT_EQ(logged.size(), 2u);
        EXPECT_EQ(logged[0].action, c.actions[0]);
        EXPECT_EQ(logged[1].action, c.actions[1]);
        EXPECT_EQ(logged[1].details.at("deleted_existing_zone"), c.deletedDetail);
        EXPECT_EQ(logged[1].caller, "deep_reset");
    }
}

TEST_F(SameAccountZoneServiceTests, FailedDeleteStopsTheReset) {
    createZone();
    faults->clearOperationLog();
    faults->failOperations(ck::CloudKitError(ck::ErrorCode::serviceUnavailable, "Service unavailable"),
                           only(ck::OperationKind::deleteZone));
    QuotaSameAccountSyncV2CloudZoneService service(configuration);
    EXPECT_THROW((void)service.resetZone("deep_reset"), ck::CloudKitError);
    // Only deleteZone was issued: a failed delete stops the reset before any save.
    EXPECT_EQ(operationKinds(), std::vector<ck::OperationKind>{ck::OperationKind::deleteZone});
    const auto logged = observations();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].action, "zone_delete_failed");
    EXPECT_EQ(logged[0].details.at("error"), "Service unavailable");
}

TEST_F(SameAccountZoneServiceTests, ContainerWithoutTheICloudPrefixIsRefusedBeforeAnyRequest) {
    // An empty identifier, the wrong case, a missing prefix and a leading space are all refused,
    // so the prefix check is exact and does not trim.
    for (const char* identifier : {"", "icloud.org.brinkvault", "org.brinkvault", " iCloud.org.brinkvault"}) {
        SCOPED_TRACE(identifier);
        configuration.cloudKitContainerID = identifier;
        QuotaSameAccountSyncV2CloudZoneService service(configuration);
        const auto expected = QuotaSameAccountSyncV2CloudZoneError::invalidContainerIdentifier(identifier);
        EXPECT_EQ(expected.description(),
                  std::string("Invalid CloudKit container identifier for same-account sync v2: ") + identifier + ".");
        // Both entry points are tried: index 0 calls ensureZone, index 1 calls resetZone, and each
        // must throw the same error.
        for (int operation = 0; operation < 2; ++operation) {
            try {
                if (operation == 0) {
                    (void)service.ensureZone("push");
                } else {
                    (void)service.resetZone("deep_reset");
                }
                ADD_FAILURE() << "accepted";
            } catch (const QuotaSameAccountSyncV2CloudZoneError& error) {
                EXPECT_EQ(error, expected);
            }
        }
    }
    // Across all identifiers and both calls, no request reached the database and nothing was
    // logged.
    EXPECT_TRUE(faults->operationLog().empty());
    EXPECT_TRUE(observations().empty());
}

TEST_F(SameAccountZoneServiceTests, MissingZoneCodesOnly) {
    EXPECT_TRUE(isMissingZoneError(ck::CloudKitError(ck::ErrorCode::unknownItem)));
    EXPECT_TRUE(isMissingZoneError(ck::CloudKitError(ck::ErrorCode::zoneNotFound)));
    EXPECT_TRUE(isMissingZoneError(ck::CloudKitError(ck::ErrorCode::userDeletedZone)));
    EXPECT_FALSE(isMissingZoneError(ck::CloudKitError(ck::ErrorCode::networkFailure)));
    EXPECT_FALSE(isMissingZoneError(ck::CloudKitError(ck::ErrorCode::partialFailure)));
    // A non-CloudKit exception whose message is the code's name is not treated as a missing zone,
    // so the match goes by the CloudKit error code, not by text.
    EXPECT_FALSE(isMissingZoneError(std::runtime_error("zoneNotFound")));
}

TEST_F(SameAccountZoneServiceTests, SaverSendsTheWholeListInOneRequest) {
    createZone();
    faults->clearOperationLog();
    std::vector<ck::Record> records;
    for (const char* name : {"source:a", "source:b", "source:c"}) {
        ck::Record record("BVSourceDevice", ck::RecordID(name, QuotaSameAccountSyncV2CloudZoneService::zoneID()));
        record.set("syncEpoch", "v2-epoch");
        records.push_back(record);
    }
    // Built with the default timeouts and an empty second field.
    QuotaSameAccountSyncV2CloudRecordSaver saver(QuotaCloudKitSaveExecutor{QuotaCloudKitSaveExecutor::Timeouts::defaultTimeouts(), std::nullopt});
    // Called through the saving interface, the way the saver's holders reach it.
    QuotaSameAccountSyncV2CloudRecordSaving& saving = saver;
    saving.save(records, configuration);
    const auto log = faults->operationLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, ck::OperationKind::modifyRecords);
    EXPECT_EQ(log[0].recordIDs.size(), 3u);
    // All three records go in one modifyRecords request, marked atomic.
    EXPECT_EQ(log[0].atomic, std::optional<bool>(true));
    // Fetching the middle record back shows its field was stored as sent.
    EXPECT_EQ(database().fetch(records[1].recordID()).get("syncEpoch")->asText()->c_str(), std::string("v2-epoch"));

    // A failed request reaches the caller as CloudKit reported it; nothing is logged.
    faults->failOperations(ck::CloudKitError(ck::ErrorCode::serverRejectedRequest), only(ck::OperationKind::modifyRecords));
    try {
        saving.save(records, configuration);
        ADD_FAILURE() << "no error";
    } catch (const ck::CloudKitError& error) {
        EXPECT_EQ(error.code(), ck::ErrorCode::serverRejectedRequest);
    }
    // The failed save, like the successful one, adds no observation.
    EXPECT_TRUE(observations().empty());
}

}  // namespace same_account_zone_service_tests
} // namespace brinkvault
