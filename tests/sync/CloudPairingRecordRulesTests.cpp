/*
 * Checks the rules the public cloud database applies to pairing and kill-switch policy records,
 * using the two fixture accounts and raw database handles on their shared cloud home. Both pairing
 * record types refuse to be listed by query but can still be fetched by exact name. Policy records
 * can be created only by the test-only developer identity, and ordinary accounts can read them but
 * not save them. Tokens that cannot form a record name fail to publish and to fetch. When one
 * account tries to overwrite or delete another's record, both calls fail and no logged line
 * contains the token.
 */
#include <gtest/gtest.h>

#include "platform/cloudkit/PublicRecordRules.h"
#include "platform/cloudkit/Query.h"
#include "sync/PairingServiceFixture.h"
#include "sync/pairing/QuotaAppVersionKillSwitch.h"

namespace brinkvault {
namespace cloud_pairing_record_rules_tests {

namespace ck = platform::cloudkit;
using testsupport::makeSnapshot;

class CloudPairingRecordRulesTests : public testsupport::PairingServiceFixture {
protected:
    // A new handle is built on each call, but it sits on the same cloud home as the fixture's
    // accounts, so what it saves is visible to database("alice") reads.
    ck::BlockingDatabase developerDatabase() const {
        return ck::BlockingDatabase(
            ck::Container(containerID, ck::ServiceEnvironment::developerForTesting(home.cloudPath()))
                .publicCloudDatabase());
    }

    // The predicate matches everything, so a refusal can only come from the record type being
    // closed to queries and not from the filter.
    static ck::QueryOperation queryOf(const char* recordType) {
        ck::QueryOperation operation;
        operation.query = ck::Query(recordType, ck::Predicate::truePredicate());
        return operation;
    }

    // A batch failure may carry errors for single records: the error for recordName wins, and
    // otherwise the top-level code is used. For example, a publish under "_hidden" reports the
    // code attached to that record if there is one.
    static ck::ErrorCode recordErrorCode(const ck::CloudKitError& error, const std::string& recordName) {
        const auto* recordError = error.partialError(ck::RecordID(recordName));
        return recordError ? recordError->code() : error.code();
    }
};

TEST_F(CloudPairingRecordRulesTests, PairingRecordsAreFoundByExactNameOnly) {
    // Alice publishes first so that a record exists, which means an empty type cannot explain the
    // refusal to list. The same final "c" argument is passed again to fetchPayload.
    alice.publish(makeSnapshot("2025-03-01T08:30:00Z"), std::nullopt, std::nullopt, std::nullopt, token, std::nullopt,
                  "c");
    // The regular pairing type and the hot pairing type must both refuse queries.
    for (const char* recordType : {QuotaCloudPairingService::recordType, QuotaCloudPairingService::hotRecordType}) {
        SCOPED_TRACE(recordType);
        try {
            database("bob").query(queryOf(recordType));
            ADD_FAILURE() << "listed";
        } catch (const ck::CloudKitError& error) {
            EXPECT_EQ(error.code(), ck::ErrorCode::invalidArguments);
        }
    }
    // The record that could not be listed is still reachable by its exact token.
    EXPECT_NO_THROW(bob.fetchPayload(token, "c"));
}

TEST_F(CloudPairingRecordRulesTests, OnlyTheDeveloperCreatesPolicyRecordsAndEveryoneReadsThem) {
    ck::Record policy(QuotaAppVersionKillSwitch::policyRecordType, ck::RecordID("mac"));
    policy.set("minimumVersion", "2.0");
    // An ordinary account saving a policy record must fail with permissionFailure in particular,
    // not just any error.
    try {
        database("alice").save(policy);
        ADD_FAILURE() << "created";
    } catch (const ck::CloudKitError& error) {
        EXPECT_EQ(error.code(), ck::ErrorCode::permissionFailure);
    }
    developerDatabase().save(policy);
    ck::Record ios(QuotaAppVersionKillSwitch::policyRecordType, ck::RecordID("ios"));
    developerDatabase().save(ios);
    // The read goes by record name alone, and an ordinary account can do it.
    auto stored = database("alice").fetch(ck::RecordID("mac"));
    EXPECT_EQ(*stored.get("minimumVersion")->asText(), "2.0");
    stored.set("minimumVersion", "0.1");
    // Only the fact of the failure is pinned here, not its code: alice may read the policy but may
    // not write back a changed copy.
    EXPECT_THROW(database("alice").save(stored), ck::CloudKitError);
}

TEST_F(CloudPairingRecordRulesTests, OnlyTheTestOnlyDeveloperIdentityActsAsTheDeveloper) {
    ck::Record policy(QuotaAppVersionKillSwitch::policyRecordType, ck::RecordID("mac"));
    policy.set("criticalMinimumVersion", "999.0");
    // An account that only bears the developer's name is no account at all.
    EXPECT_THROW(database("__developer__").save(policy), ck::CloudKitError);
    // The refused save left nothing behind, so the fetch fails as well.
    EXPECT_THROW(database("alice").fetch(ck::RecordID("mac")), ck::CloudKitError);
    // The developer identity creates the policy, and acts on the public database only.
    const auto developer = ck::ServiceEnvironment::developerForTesting(home.cloudPath());
    // The developer environment resolves to the developer account name, yet the plain environment
    // named like it above was refused. The name alone therefore grants nothing.
    EXPECT_EQ(ck::effectiveAccount(developer), std::string(ck::developerAccountName));
    developerDatabase().save(policy);
    EXPECT_EQ(*database("alice").fetch(ck::RecordID("mac")).get("criticalMinimumVersion")->asText(), "999.0");
    try {
        // The same developer environment has no private database: touching it fails with
        // notAuthenticated.
        ck::BlockingDatabase(ck::Container(containerID, developer).privateCloudDatabase()).fetchAllRecordZones();
        ADD_FAILURE() << "the developer has no private database";
    } catch (const ck::CloudKitError& error) {
        EXPECT_EQ(error.code(), ck::ErrorCode::notAuthenticated);
    }
}

TEST_F(CloudPairingRecordRulesTests, TokensThatCannotNameARecordFailAndErrorTextsNameNoRecord) {
    const auto snapshot = makeSnapshot("2025-03-01T08:30:00Z");
    // The bad tokens are an empty string, a leading underscore, a tab, a non-ASCII byte sequence,
    // and a name 300 characters long.
    for (const std::string& badToken : {std::string(""), std::string("_hidden"), std::string("tab\there"),
                                       std::string("caf\xc3\xa9"), std::string(300, 'x')}) {
        SCOPED_TRACE(badToken);
        try {
            alice.publish(snapshot, std::nullopt, std::nullopt, std::nullopt, badToken, std::nullopt, "c");
            ADD_FAILURE() << "published";
        } catch (const ck::CloudKitError& error) {
            // The refusal may be reported against the single record, so recordErrorCode reads that
            // record's code first.
            EXPECT_EQ(recordErrorCode(error, badToken), ck::ErrorCode::invalidArguments);
        }
        // Fetching a bad token throws the general Error type, while the batch fetch swallows the
        // failure and returns nothing.
        EXPECT_THROW(bob.fetchPayload(badToken, "c"), Error);
        EXPECT_TRUE(bob.fetchPairedPayloads({badToken}, "c").empty());
    }

    alice.publish(snapshot, std::nullopt, std::nullopt, std::nullopt, token, std::nullopt, "c");
    // Bob may not overwrite the record alice created under the same token.
    EXPECT_THROW(bob.publish(makeSnapshot("2025-03-02T08:30:00Z"), std::nullopt, std::nullopt, std::nullopt, token,
                             std::nullopt, "c"),
                 ck::CloudKitError);
    // Bob may not delete alice's record either.
    EXPECT_THROW(bob.deletePairingRecord(token, "c"), ck::CloudKitError);
    const auto observations = capture.observations();
    // The captured log must end with the record of the failed publish.
    ASSERT_EQ(observations.back().action, "publish_full_error");
    // No line in the whole log, including the error lines, may contain the token text.
    for (const auto& observation : observations) EXPECT_EQ(observation.line.find(token), std::string::npos);
}

}  // namespace cloud_pairing_record_rules_tests
} // namespace brinkvault
