// The cross-account mailbox lives in the public database, named and
// tagged by pairing tokens. Another account must not be able to list it (and so harvest
// every token), while the mailbox service's own query, "pairingToken == %@" newest first, still
// reaches the paired device of another account in another device home.

#include <gtest/gtest.h>

#include "NotifyCloudTestSupport.h"
#include "notify/QuotaNotifyMailboxService.h"
#include "platform/cloudkit/BlockingDatabase.h"
#include "platform/cloudkit/Container.h"

namespace brinkvault::testsupport {
namespace notify_mailbox_harvest_tests {

constexpr const char* token = "harvesttoken0123456789";
constexpr const char* otherToken = "othertoken9876543210";

class NotifyMailboxHarvestTests : public NotifyCloudTest {
protected:
    // Alice's Mac and Bob's iPhone are paired across accounts; Mallory is a third account
    // on a third device home, and a fourth device home is signed out.
    QuotaNotifyMailboxService sender() const { return QuotaNotifyMailboxService(configuration_, device("alice", "mac")); }
    QuotaNotifyMailboxService receiver() const {
        return QuotaNotifyMailboxService(configuration_, device("bob", "iphone"));
    }
    ck::BlockingDatabase publicDatabase(std::optional<std::string> account, const std::string& deviceName) const {
        return ck::BlockingDatabase(
            ck::Container(configuration_.cloudKitContainerID, device(std::move(account), deviceName)).publicCloudDatabase());
    }
    QuotaNotifyEnvelope envelope(const std::string& id, double secondsAfterNow, std::optional<std::string> target) const {
        QuotaNotifyEnvelope value = notifyEnvelope(id, clock_.now().addingTimeInterval(secondsAfterNow));
        value.targetDeviceKey = std::move(target);
        return value;
    }
    static ck::QueryOperation mailboxQuery(ck::Predicate predicate, std::vector<ck::SortDescriptor> sorts = {}) {
        ck::QueryOperation operation;
        operation.query = ck::Query(QuotaNotifyMailboxService::recordType, std::move(predicate), std::move(sorts));
        return operation;
    }
};

TEST_F(NotifyMailboxHarvestTests, AnotherAccountCannotListTheMailboxWhileThePairedDeviceStillFetchesIt) {
    // Three envelopes for Bob, three newer ones for another of Alice's devices, and one of
    // another pair, all under their pairing tokens.
    for (int index = 0; index < 3; ++index) {
        sender().publish(envelope("for-bob-" + std::to_string(index), index, "iphone-bob"), token, "test");
        sender().publish(envelope("for-studio-" + std::to_string(index), 10 + index, "mac-studio"), token, "test");
    }
    QuotaNotifyMailboxService(configuration_, device("carol", "ipad")).publish(envelope("carol", 0, std::nullopt),
                                                                               otherToken, "test");

    const platform::Date past = clock_.now().addingTimeInterval(-86400);
    const struct {
        const char* name;
        ck::QueryOperation operation;
    } harvests[] = {
        {"every record", mailboxQuery(ck::Predicate::truePredicate())},
        {"every record, twice over", mailboxQuery(ck::Predicate::format("TRUEPREDICATE AND TRUEPREDICATE"))},
        {"by envelope id", mailboxQuery(ck::Predicate::format("envelopeID == %@", {"for-bob-0"}))},
        {"by target device", mailboxQuery(ck::Predicate::format("targetDeviceKey == %@", {"iphone-bob"}))},
        {"by date", mailboxQuery(ck::Predicate::format("createdAt > %@", {ck::FieldValue(past)}))},
        {"by creation date", mailboxQuery(ck::Predicate::format("creationDate > %@", {ck::FieldValue(past)}))},
        {"every token but one", mailboxQuery(ck::Predicate::format("pairingToken != %@", {""}))},
        {"a range of tokens", mailboxQuery(ck::Predicate::format("pairingToken >= %@ AND pairingToken <= %@", {"a", "z"}))},
        {"a token and another field", mailboxQuery(ck::Predicate::format("pairingToken == %@ AND envelopeID == %@",
                                                                         {"guess", "for-bob-0"}))},
        {"a token, sorted by a field that is not sortable",
         mailboxQuery(ck::Predicate::format("pairingToken == %@", {"guess"}), {{"envelopeID", true}})},
    };
    for (const auto& [name, operation] : harvests) {
        SCOPED_TRACE(name);
        for (const auto& [account, deviceName] : {std::pair<std::optional<std::string>, std::string>{"mallory", "laptop"},
                                                  {std::nullopt, "kiosk"}}) {
            try {
                const auto page = publicDatabase(account, deviceName).query(operation);
                ADD_FAILURE() << "listed " << page.records.size() << " records";
            } catch (const ck::CloudKitError& error) {
                EXPECT_EQ(error.code(), ck::ErrorCode::invalidArguments) << error.description();
                EXPECT_EQ(error.description().find(token), std::string::npos) << error.description();
            }
        }
    }
    // A standing query is held to the same rules.
    EXPECT_THROW(publicDatabase("mallory", "laptop")
                     .saveSubscription(ck::Subscription::querySubscription(QuotaNotifyMailboxService::recordType,
                                                                           ck::Predicate(), "harvest",
                                                                           ck::Subscription::firesOnRecordCreation)),
                 ck::CloudKitError);
    // Without a token there is nothing to find.
    EXPECT_TRUE(publicDatabase("mallory", "laptop")
                    .query(mailboxQuery(ck::Predicate::format("pairingToken == %@", {"guess"}), {{"createdAt", false}}))
                    .records.empty());

    // The service's own query still works across accounts and device homes, page after page:
    // with a limit of 2, Bob's envelopes lie behind the newer ones of the other device.
    const auto pending = receiver().fetchPending(token, "iphone-bob", std::nullopt, 2, "ios.poll");
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].envelope.id, "for-bob-1");
    EXPECT_EQ(pending[1].envelope.id, "for-bob-2");
    EXPECT_EQ(observations(QuotaNotifyMailboxService::component).back().detail("scannedCount"), "5");
    receiver().consume({pending[0].recordName, pending[1].recordName}, "iphone-bob", "ios.consume");
    const auto rest = receiver().fetchPending(token, "iphone-bob", std::nullopt, 10, "ios.poll");
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].envelope.id, "for-bob-0");
    // And the other pair's device reads its own token only.
    const auto carols = QuotaNotifyMailboxService(configuration_, device("dave", "phone"))
                            .fetchPending(otherToken, "phone-dave", std::nullopt, 10, "ios.poll");
    ASSERT_EQ(carols.size(), 1u);
    EXPECT_EQ(carols[0].pairingToken, otherToken);
}

}  // namespace notify_mailbox_harvest_tests
} // namespace brinkvault::testsupport
