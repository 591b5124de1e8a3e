// Accounts: the public database shared by all, where only a record's creator may
// change it; private databases that other accounts never see; signed-out and
// restricted devices; account status and identity tokens.

#include <gtest/gtest.h>

#include "CloudKitTestSupport.h"

namespace brinkvault::cloudkittest {
namespace cloud_kit_account_tests {

// A record of the pairing-snapshot type, which keeps the default public rule: only its creator may
// change or delete it.
ck::Record pairingRecord(const std::string& token, const std::string& payload) {
    ck::Record record = makeRecord("QuotaBridgeSnapshot", token);
    record.set("snapshotData", platform::dataFromString(payload));
    return record;
}

TEST(CloudKitAccountTests, PublicRecordsAreReadByAllButChangedOnlyByTheirCreator) {
    TemporaryCloud cloud;
    const auto alice = cloud.publicDatabase("alice");
    const auto bob = cloud.publicDatabase("bob");
    alice.save(pairingRecord("token-1", "from alice"));

    const ck::Record seenByBob = bob.fetch(ck::RecordID("token-1"));
    EXPECT_EQ(*seenByBob.get("snapshotData")->asBytes(), platform::dataFromString("from alice"));

    ck::Record changedByBob = seenByBob;
    changedByBob.set("snapshotData", platform::dataFromString("from bob"));
    // A plain save of another account's record fails outright.
    EXPECT_EQ(errorCodeOf([&] { bob.save(changedByBob); }), ck::ErrorCode::permissionFailure);
    // Even the allKeys save policy does not get past the creator rule. In a modify operation the
    // refusal comes back per record in saved rather than as a thrown error.
    ck::BlockingDatabase::ModifyResult overwrite = [&] {
        ck::ModifyRecordsOperation operation;
        operation.recordsToSave = {changedByBob};
        operation.savePolicy = ck::SavePolicy::allKeys;
        return bob.modify(std::move(operation));
    }();
    ASSERT_EQ(overwrite.saved.size(), 1u);
    EXPECT_EQ(overwrite.saved[0].second.error().code(), ck::ErrorCode::permissionFailure);
    EXPECT_EQ(errorCodeOf([&] { bob.deleteRecord(ck::RecordID("token-1")); }), ck::ErrorCode::permissionFailure);
    // None of bob's attempts changed what alice stored.
    EXPECT_EQ(*alice.fetch(ck::RecordID("token-1")).get("snapshotData")->asBytes(), platform::dataFromString("from alice"));

    // The creator may change and delete it.
    ck::Record changedByAlice = alice.fetch(ck::RecordID("token-1"));
    changedByAlice.set("snapshotData", platform::dataFromString("newer"));
    alice.save(changedByAlice);
    alice.deleteRecord(ck::RecordID("token-1"));
    // After the creator deletes it, every account gets unknownItem.
    EXPECT_EQ(errorCodeOf([&] { bob.fetch(ck::RecordID("token-1")); }), ck::ErrorCode::unknownItem);
    // Once gone, anyone may create a record of that name.
    bob.save(pairingRecord("token-1", "from bob"));
}

TEST(CloudKitAccountTests, OpenPublicTypesTakeSavesFromAnyAccountButDeletesOnlyFromTheCreator) {
    TemporaryCloud cloud;
    const auto alice = cloud.publicDatabase("alice");
    const auto bob = cloud.publicDatabase("bob");
    // The name holds "secret-token" so that the end of the test can check no error description
    // repeats it.
    const std::string name = "secret-token:notify:e1";
    ck::Record mailbox = makeRecord("QuotaBridgeNotifyMailbox", name);
    mailbox.set("envelopeID", "e1");
    alice.save(mailbox);

    ck::Record consumed = bob.fetch(ck::RecordID(name));
    consumed.set("consumedDeviceKey", "iphone-bob");
    // Mailbox records take a save from an account that did not create them.
    bob.save(consumed);
    EXPECT_EQ(*alice.fetch(ck::RecordID(name)).get("consumedDeviceKey")->asText(), "iphone-bob");
    // A record bob creates is open to alice too.
    bob.save(makeRecord("QuotaBridgeNotifyMailbox", "other:notify:e2"));
    // The open rule applies whoever created the record: alice saves over bob's.
    alice.save(alice.fetch(ck::RecordID("other:notify:e2")));

    const ck::CloudKitError refused = errorOf([&] { bob.deleteRecord(ck::RecordID(name)); });
    EXPECT_EQ(refused.code(), ck::ErrorCode::permissionFailure);
    // Deletes still belong to the creator alone.
    alice.deleteRecord(ck::RecordID(name));

    // Other types keep the default rule, and no error text names the record.
    alice.save(pairingRecord("secret-token", "from alice"));
    const ck::CloudKitError changeRefused = errorOf([&] { bob.save(bob.fetch(ck::RecordID("secret-token"))); });
    EXPECT_EQ(changeRefused.code(), ck::ErrorCode::permissionFailure);
    const ck::CloudKitError missing = errorOf([&] { bob.fetch(ck::RecordID(name)); });
    EXPECT_EQ(missing.code(), ck::ErrorCode::unknownItem);
    // All three errors, from both record types and from a missing record, are checked.
    for (const auto& error : {refused, changeRefused, missing}) {
        EXPECT_EQ(error.description().find("secret-token"), std::string::npos) << error.description();
    }
}

TEST(CloudKitAccountTests, PrivateDatabasesBelongToOneAccount) {
    TemporaryCloud cloud;
    const auto alice = cloud.privateDatabase("alice");
    const auto bob = cloud.privateDatabase("bob");
    alice.save(makeRecord("QuotaNotifyCloudEvent", "notify_event:1"));
    EXPECT_EQ(errorCodeOf([&] { bob.fetch(ck::RecordID("notify_event:1")); }), ck::ErrorCode::unknownItem);
    // Another container of the same account is another database.
    const ck::BlockingDatabase otherContainer(cloud.container("alice", "iCloud.com.example.other").privateCloudDatabase());
    EXPECT_EQ(errorCodeOf([&] { otherContainer.fetch(ck::RecordID("notify_event:1")); }), ck::ErrorCode::unknownItem);
    // Each account gets its own folder under accounts in the cloud home.
    EXPECT_TRUE(std::filesystem::exists(cloud.cloudHome() / "accounts" / "alice"));
}

TEST(CloudKitAccountTests, SignedOutDevicesReadThePublicDatabaseOnly) {
    TemporaryCloud cloud;
    cloud.publicDatabase("alice").save(pairingRecord("token-1", "x"));
    const auto signedOutPublic = cloud.publicDatabase(std::nullopt);
    const auto signedOutPrivate = cloud.privateDatabase(std::nullopt);

    // Reading the public database needs no account.
    EXPECT_NO_THROW(signedOutPublic.fetch(ck::RecordID("token-1")));
    // Writing to it does, and so does any private operation, zone saves included.
    EXPECT_EQ(errorCodeOf([&] { signedOutPublic.save(pairingRecord("token-2", "y")); }), ck::ErrorCode::notAuthenticated);
    EXPECT_EQ(errorCodeOf([&] { signedOutPrivate.fetch(ck::RecordID("a")); }), ck::ErrorCode::notAuthenticated);
    EXPECT_EQ(errorCodeOf([&] { signedOutPrivate.saveZone(ck::ZoneID("Z")); }), ck::ErrorCode::notAuthenticated);
}

TEST(CloudKitAccountTests, AccountStatusAndIdentityTokenFollowTheAccount) {
    TemporaryCloud cloud;
    const auto aliceToken = ck::ubiquityIdentityToken(cloud.environment("alice"));
    ASSERT_TRUE(aliceToken.has_value());
    EXPECT_EQ(ck::ubiquityIdentityToken(cloud.environment("alice")), aliceToken);
    // The token is the same across calls for one account, differs between accounts and is absent
    // when signed out.
    EXPECT_NE(ck::ubiquityIdentityToken(cloud.environment("bob")), aliceToken);
    EXPECT_EQ(ck::ubiquityIdentityToken(cloud.environment(std::nullopt)), std::nullopt);
    EXPECT_EQ(ck::waitForAccountStatus(cloud.container("alice")), ck::AccountStatus::available);
    EXPECT_EQ(ck::waitForAccountStatus(cloud.container(std::nullopt)), ck::AccountStatus::noAccount);

    // A test can switch the account away: status, token and operations follow.
    struct Case {
        ck::AccountStatus status;
        // What an operation that needs the account fails with; none when it works.
        std::optional<ck::ErrorCode> error;
    };
    const auto database = cloud.privateDatabase("alice");
    const auto publicDatabase = cloud.publicDatabase("alice");
    for (const Case& test : {Case{ck::AccountStatus::restricted, ck::ErrorCode::notAuthenticated},
                             Case{ck::AccountStatus::noAccount, ck::ErrorCode::notAuthenticated},
                             Case{ck::AccountStatus::couldNotDetermine, ck::ErrorCode::notAuthenticated},
                             Case{ck::AccountStatus::temporarilyUnavailable, ck::ErrorCode::accountTemporarilyUnavailable},
                             Case{ck::AccountStatus::available, std::nullopt}}) {
        SCOPED_TRACE(ck::toString(test.status));
        // The shared injector forces this status on every container, overriding the real signed-in
        // account.
        ck::FaultInjector::shared().setAccountStatus(test.status);
        EXPECT_EQ(ck::waitForAccountStatus(cloud.container("alice")), test.status);
        // A token exists only when the status lets operations through.
        EXPECT_EQ(ck::ubiquityIdentityToken(cloud.environment("alice")).has_value(), !test.error);
        if (!test.error) {
            EXPECT_NO_THROW(database.fetchAllRecordZones());
        } else {
            EXPECT_EQ(errorCodeOf([&] { database.fetchAllRecordZones(); }), test.error);
            EXPECT_EQ(errorCodeOf([&] { publicDatabase.save(makeRecord("Item", "x")); }), test.error);
            // Public saves fail under the forced status, while public reads still work.
            EXPECT_NO_THROW(publicDatabase.fetchAllRecordZones());  // reading the public database needs no account
        }
    }
    // Clearing the process-wide injector restores alice's real status, for the final fetch and for
    // any test after this one.
    ck::FaultInjector::shared().setAccountStatus(std::nullopt);
    EXPECT_NO_THROW(database.fetchAllRecordZones());
}

TEST(CloudKitAccountTests, NamesThatCouldLeaveTheCloudHomeNeverBecomePaths) {
    TemporaryCloud cloud;
    // Account names that are not one safe path component are refused.
    for (const std::string& account : {std::string(".."), std::string("a/../../b"), std::string("."), std::string(" ")}) {
        SCOPED_TRACE(account);
        // Each refused name fails as notAuthenticated, as a signed-out account would.
        EXPECT_EQ(errorCodeOf([&] { cloud.privateDatabase(account).fetchAllRecordZones(); }), ck::ErrorCode::notAuthenticated);
    }
    // Any container identifier maps to a digest folder inside the cloud home.
    const auto hostile = ck::BlockingDatabase(cloud.container("alice", "../../escape").privateCloudDatabase());
    hostile.save(makeRecord("Item", "x"));
    // Neither the cloud root nor the folder two levels above the cloud home got an "escape" entry.
    EXPECT_FALSE(std::filesystem::exists(cloud.root() / "escape"));
    EXPECT_FALSE(std::filesystem::exists(cloud.cloudHome().parent_path().parent_path() / "escape"));
    // A blank container identifier is refused outright with badContainer.
    EXPECT_EQ(errorCodeOf([&] { ck::BlockingDatabase(cloud.container("alice", "  ").privateCloudDatabase()).fetchAllRecordZones(); }),
              ck::ErrorCode::badContainer);
}

}  // namespace cloud_kit_account_tests
} // namespace brinkvault::cloudkittest
