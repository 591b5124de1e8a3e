// The names the stand-in service acts under itself are no account. A
// device whose BRINKVAULT_ACCOUNT is "__developer__" (or any "__" name) acts as signed
// out, with an error that says why, and cannot create the kill-switch policy: only the
// test-only developer identity can.

#include <gtest/gtest.h>

#include "CloudKitTestSupport.h"

namespace brinkvault::cloudkittest {
namespace cloud_kit_reserved_account_tests {

ck::Record policyRecord(const std::string& platform) {
    ck::Record record = makeRecord("QuotaAppVersionPolicy", platform);
    record.set("criticalMinimumVersion", "999.0");
    return record;
}

TEST(CloudKitReservedAccountTests, ReservedNamesAreNoAccountAndCannotActAsTheDeveloper) {
    TemporaryCloud cloud;
    for (const char* name : {"__developer__", "__defaultOwner__", "__anything"}) {
        SCOPED_TRACE(name);
        const ck::CloudKitError refused = errorOf([&] { cloud.publicDatabase(name).save(policyRecord("mac")); });
        EXPECT_EQ(refused.code(), ck::ErrorCode::notAuthenticated);
        EXPECT_NE(refused.description().find("reserved"), std::string::npos) << refused.description();
        EXPECT_EQ(errorCodeOf([&] { cloud.publicDatabase(name).save(makeRecord("QuotaBridgeNotifyMailbox", "t:notify:e")); }),
                  ck::ErrorCode::notAuthenticated);
        EXPECT_EQ(errorCodeOf([&] { cloud.privateDatabase(name).fetchAllRecordZones(); }), ck::ErrorCode::notAuthenticated);
        EXPECT_EQ(ck::ubiquityIdentityToken(cloud.environment(name)), std::nullopt);
        EXPECT_EQ(ck::waitForAccountStatus(cloud.container(name)), ck::AccountStatus::noAccount);
        EXPECT_FALSE(std::filesystem::exists(cloud.cloudHome() / "accounts" / name));
    }

    // Through the environment, as a device would set it.
    ScopedEnvironmentVariable account("BRINKVAULT_ACCOUNT", "__developer__");
    const ck::BlockingDatabase fromEnvironment(ck::Container(testContainerID).publicCloudDatabase());
    EXPECT_EQ(errorCodeOf([&] { fromEnvironment.save(policyRecord("ios")); }), ck::ErrorCode::notAuthenticated);
    // Reading the public database needs no account.
    cloud.publicDatabase("alice").save(makeRecord("QuotaBridgeSnapshot", "token-1"));
    EXPECT_NO_THROW(fromEnvironment.fetch(ck::RecordID("token-1")));
    EXPECT_EQ(errorCodeOf([&] { fromEnvironment.fetch(ck::RecordID("mac")); }), ck::ErrorCode::unknownItem);
}

}  // namespace cloud_kit_reserved_account_tests
} // namespace brinkvault::cloudkittest
