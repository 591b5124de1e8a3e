// The public database answers a query only through the indexes its schema declares for
// the record type, as the real service does: each public type the app uses, checked
// against the queries the app makes. The private database of an account stays open to
// any query of that account.

#include <gtest/gtest.h>

#include "CloudKitTestSupport.h"

namespace brinkvault::cloudkittest {
namespace cloud_kit_public_query_rules_tests {

// Builds an operation with only the query set, so zone, cursor and limit stay at their defaults
// and each case differs only in type, predicate and sorts.
ck::QueryOperation queryOf(const std::string& recordType, ck::Predicate predicate,
                           std::vector<ck::SortDescriptor> sorts = {}) {
    ck::QueryOperation operation;
    operation.query = ck::Query(recordType, std::move(predicate), std::move(sorts));
    return operation;
}

// The record name joins token and id, e.g. ("secret-a", "e2", 2) gives "secret-a:notify:e2";
// createdAt is the field the mailbox query sorts on, newest first.
ck::Record mailboxRecord(const std::string& token, const std::string& id, double createdAt) {
    ck::Record record = makeRecord("QuotaBridgeNotifyMailbox", token + ":notify:" + id);
    record.set("pairingToken", token);
    record.set("envelopeID", id);
    record.set("createdAt", platform::Date(createdAt));
    return record;
}

TEST(CloudKitPublicQueryRulesTests, TheMailboxIsQueriedByItsTokenAloneNewestFirst) {
    TemporaryCloud cloud;
    const auto alice = cloud.publicDatabase("alice");
    // Three secret-a records get createdAt 0, 1 and 2, and a secret-b record gets 10; being newest
    // of all, the secret-b record would lead the pages if the token filter were not applied.
    for (int index = 0; index < 3; ++index) alice.save(mailboxRecord("secret-a", "e" + std::to_string(index), index));
    alice.save(mailboxRecord("secret-b", "e0", 10));

    // The mailbox service's own query, from another account, with paging.
    auto operation = queryOf("QuotaBridgeNotifyMailbox", ck::Predicate::format("pairingToken == %@", {"secret-a"}),
                             {{"createdAt", false}});
    // With a limit of 2 over three matches, the first page holds e2 and e1 (createdAt 2 and 1),
    // leaving e0 for the cursor.
    operation.resultsLimit = 2;
    // Alice saved the records but bob queries them, so public mailbox records are reachable from
    // another account through this query shape.
    const auto first = cloud.publicDatabase("bob").query(operation);
    ASSERT_EQ(first.records.size(), 2u);
    EXPECT_EQ(first.records[0].recordID().recordName, "secret-a:notify:e2");
    ASSERT_TRUE(first.cursor);
    ck::QueryOperation next;
    // The follow-up operation carries only the cursor, with no query or limit, so the cursor alone
    // must hold the query, its order and the position after e1.
    next.cursor = first.cursor;
    const auto second = cloud.publicDatabase("bob").query(next);
    ASSERT_EQ(second.records.size(), 1u);
    EXPECT_EQ(second.records[0].recordID().recordName, "secret-a:notify:e0");

    // Anything else reads a field the type has no index for, or uses one otherwise.
    const struct {
        const char* name;
        ck::QueryOperation operation;
        const char* field;
    } refused[] = {
        {"no field", queryOf("QuotaBridgeNotifyMailbox", ck::Predicate()), "recordName"},
        {"another field", queryOf("QuotaBridgeNotifyMailbox", ck::Predicate::format("envelopeID == %@", {"e0"})), "envelopeID"},
        {"a range of the sort field",
         queryOf("QuotaBridgeNotifyMailbox", ck::Predicate::format("createdAt >= %@", {ck::FieldValue(platform::Date(0))})),
         "createdAt"},
        {"unequal tokens", queryOf("QuotaBridgeNotifyMailbox", ck::Predicate::format("pairingToken != %@", {"x"})), "pairingToken"},
        {"a token range", queryOf("QuotaBridgeNotifyMailbox", ck::Predicate::format("pairingToken < %@", {"~"})), "pairingToken"},
        {"sorted by the token",
         queryOf("QuotaBridgeNotifyMailbox", ck::Predicate::format("pairingToken == %@", {"secret-a"}), {{"pairingToken", true}}),
         "pairingToken"},
    };
    for (const auto& [name, query, field] : refused) {
        SCOPED_TRACE(name);
        // The loop's query is bound to a named reference in the capture list so the lambda can use
        // it.
        const ck::CloudKitError error = errorOf([&, &refusedQuery = query] { cloud.publicDatabase("bob").query(refusedQuery); });
        EXPECT_EQ(error.code(), ck::ErrorCode::invalidArguments);
        // The error names the field in single quotes, e.g. "'envelopeID'", which tells a caller
        // which index the query lacks.
        EXPECT_NE(error.description().find(std::string("'") + field + "'"), std::string::npos) << error.description();
        // The "sorted by the token" case sends "secret-a" as an argument, so this checks that
        // argument values are never echoed into the error text.
        EXPECT_EQ(error.description().find("secret"), std::string::npos) << error.description();
    }
}

TEST(CloudKitPublicQueryRulesTests, TypesFetchedByNameCannotBeQueriedAtAll) {
    TemporaryCloud cloud;
    const auto alice = cloud.publicDatabase("alice");
    // Pairing payloads, the kill-switch policy and any type without a declared index.
    for (const char* recordType : {"QuotaBridgeSnapshot", "QuotaBridgeHotSnapshot", "QuotaAppVersionPolicy", "Item"}) {
        SCOPED_TRACE(recordType);
        // No policy record is saved, so queries on a type with nothing stored are refused too; for
        // the others, bob's fetch by name succeeds, showing the records exist and can be read
        // while every query is refused.
        if (std::string(recordType) != "QuotaAppVersionPolicy") {
            ck::Record record = makeRecord(recordType, std::string("secret-") + recordType);
            record.set("pairingToken", "secret");
            alice.save(record);
            EXPECT_NO_THROW(cloud.publicDatabase("bob").fetch(ck::RecordID(std::string("secret-") + recordType)));
        }
        // A match-all predicate, an equality on a field the saved records carry, and a range on a
        // system field: all three are refused.
        for (const ck::Predicate& predicate :
             {ck::Predicate(), ck::Predicate::format("pairingToken == %@", {"secret"}),
              ck::Predicate::format("modificationDate > %@", {ck::FieldValue(platform::Date(0))})}) {
            EXPECT_EQ(errorCodeOf([&] { cloud.publicDatabase("bob").query(queryOf(recordType, predicate)); }),
                      ck::ErrorCode::invalidArguments)
                << predicate.predicateFormat();
            // The saving account is refused as well: in the public database the rule follows the
            // record type, not who asks.
            EXPECT_EQ(errorCodeOf([&] { alice.query(queryOf(recordType, predicate)); }), ck::ErrorCode::invalidArguments)
                << predicate.predicateFormat();
        }
    }
}

TEST(CloudKitPublicQueryRulesTests, StandingQueriesFollowTheSameRulesAndPrivateDatabasesAnyQuery) {
    TemporaryCloud cloud;
    const auto mallory = cloud.publicDatabase("mallory");
    // A standing query with a match-all predicate on the mailbox type reads 'recordName', which
    // the "no field" case above refuses, so the subscription is refused the same way.
    EXPECT_EQ(errorCodeOf([&] {
                  mallory.saveSubscription(ck::Subscription::querySubscription("QuotaBridgeNotifyMailbox", ck::Predicate(),
                                                                               "all", ck::Subscription::firesOnRecordCreation));
              }),
              ck::ErrorCode::invalidArguments);
    // The snapshot type has no query index at all, so a subscription on any of its fields is
    // refused.
    EXPECT_EQ(errorCodeOf([&] {
                  mallory.saveSubscription(ck::Subscription::querySubscription(
                      "QuotaBridgeSnapshot", ck::Predicate::format("snapshotData == %@", {"x"}), "pairs", 0));
              }),
              ck::ErrorCode::invalidArguments);
    // Only the shape the mailbox query uses, token equality, is accepted as a subscription.
    EXPECT_NO_THROW(mallory.saveSubscription(ck::Subscription::querySubscription(
        "QuotaBridgeNotifyMailbox", ck::Predicate::format("pairingToken == %@", {"mine"}), "mine",
        ck::Subscription::firesOnRecordCreation)));
    // Exactly one subscription is listed: the two refused saves stored nothing.
    EXPECT_EQ(mallory.fetchAllSubscriptions().size(), 1u);

    // An account's private database is its own: any query runs there.
    const auto database = cloud.privateDatabase("alice");
    database.save(makeRecord("QuotaBridgeNotifyMailbox", "private"));
    // In the private database, a match-all query sorted by envelopeID runs on the same type,
    // though the public database refuses both a match-all predicate and envelopeID.
    EXPECT_EQ(database.query(queryOf("QuotaBridgeNotifyMailbox", ck::Predicate(), {{"envelopeID", true}})).records.size(), 1u);
    // A match-all subscription on Item is accepted privately, although Item has no declared public
    // index.
    EXPECT_NO_THROW(database.saveSubscription(ck::Subscription::querySubscription("Item", ck::Predicate(), "all", 0)));
}

}  // namespace cloud_kit_public_query_rules_tests
} // namespace brinkvault::cloudkittest
