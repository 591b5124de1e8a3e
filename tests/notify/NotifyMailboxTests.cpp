// The cross-account notify mailbox: records in the public database that one account
// leaves for a paired device of another, fetched after a cursor and consumed.

#include <gtest/gtest.h>

#include "NotifyCloudTestSupport.h"
#include "notify/QuotaCloudPairingError.h"
#include "notify/QuotaNotifyMailboxService.h"
#include "platform/cloudkit/BlockingDatabase.h"
#include "platform/cloudkit/Container.h"

namespace brinkvault::testsupport {
namespace notify_mailbox_tests {

// Pairing token under which every record in these tests is published; the expected record names
// are this token, then ":notify:", then the envelope id.
constexpr const char* token = "pairtoken0123456789";

// Sender and receiver belong to different accounts (alice's mac, bob's iphone), so every fetch and
// consume below crosses accounts. Each call to sender() or receiver() builds a new service
// instance.
class NotifyMailboxTests : public NotifyCloudTest {
protected:
    QuotaNotifyMailboxService sender() const { return QuotaNotifyMailboxService(configuration_, device("alice", "mac")); }
    QuotaNotifyMailboxService receiver() const { return QuotaNotifyMailboxService(configuration_, device("bob", "iphone")); }
    // Opens the container's public database as the given account, so tests can read or plant
    // records directly, around the service.
    ck::BlockingDatabase publicDatabase(const std::string& account) const {
        return ck::BlockingDatabase(ck::Container(configuration_.cloudKitContainerID, device(account)).publicCloudDatabase());
    }
    // createdAt is the test clock's now plus secondsAfterNow, so the offset alone sets the order
    // the mailbox walks in. A null target leaves the envelope untargeted.
    QuotaNotifyEnvelope envelope(const std::string& id, double secondsAfterNow,
                                 std::optional<std::string> target = std::nullopt) const {
        QuotaNotifyEnvelope value = notifyEnvelope(id, clock_.now().addingTimeInterval(secondsAfterNow));
        value.targetDeviceKey = std::move(target);
        return value;
    }
    // Publishes ids "<prefix>0"… one second apart.
    void publishMany(int count, const std::string& prefix = "m", std::optional<std::string> target = std::nullopt) const {
        for (int index = 0; index < count; ++index) {
            // Envelope index i is created at now + i seconds, so a higher index is always newer.
            sender().publish(envelope(prefix + std::to_string(index), index, target), token, "test");
        }
    }
    static std::vector<std::string> ids(const std::vector<QuotaNotifyMailboxMessage>& messages) {
        std::vector<std::string> result;
        for (const auto& message : messages) result.push_back(message.envelope.id);
        return result;
    }
    // Only the id and createdAt are copied from the envelope; the cursor's other fields keep their
    // defaults.
    static QuotaNotifyEnvelopeCursor cursorAt(const QuotaNotifyEnvelope& envelope) {
        QuotaNotifyEnvelopeCursor cursor;
        cursor.latestEnvelopeID = envelope.id;
        cursor.latestCreatedAt = envelope.createdAt;
        return cursor;
    }
};

// Twelve records m0..m11, all targeted at bob's iphone; fetching with limit 5 and no cursor, then
// consuming, exercises the newest-first walk and the skip of consumed records.
TEST_F(NotifyMailboxTests, AnotherAccountFetchesOldestFirstAndConsumes) {
    publishMany(12, "m", "iphone-bob");
    const auto pending = receiver().fetchPending(token, "iphone-bob", std::nullopt, 5, "ios.poll");
    // The walk reads newest first and stops after five matches (m11 down to m7), then returns them
    // oldest first, so m7 leads.
    EXPECT_EQ(ids(pending), (std::vector<std::string>{"m7", "m8", "m9", "m10", "m11"}));
    EXPECT_EQ(pending[0].recordName, std::string(token) + ":notify:m7");
    EXPECT_EQ(pending[0].pairingToken, token);
    // The last observation of the component is this fetch. "-" is how a missing cursor id is
    // reported, and scannedCount 5 shows no record past the fifth match was read.
    const auto fetched = observations(QuotaNotifyMailboxService::component).back();
    EXPECT_EQ(fetched.action, "fetch_pending");
    EXPECT_EQ(fetched.detail("count"), "5");
    EXPECT_EQ(fetched.detail("scannedCount"), "5");
    EXPECT_EQ(fetched.detail("cursorEnvelopeID"), "-");
    EXPECT_EQ(fetched.detail("stoppedAtCursor"), "false");

    std::vector<std::string> names;
    for (const auto& message : pending) names.push_back(message.recordName);
    receiver().consume(names, "iphone-bob", "ios.consume");
    // m7..m11 are now consumed and passed over, so the next newest five, m6 down to m2, come back
    // in ascending order.
    EXPECT_EQ(ids(receiver().fetchPending(token, "iphone-bob", std::nullopt, 5, "ios.poll")),
              (std::vector<std::string>{"m2", "m3", "m4", "m5", "m6"}));

    // A later consumer leaves the first one's values.
    const auto first = publicDatabase("bob").fetch(ck::RecordID(names[0]));
    // Advancing a minute means any second write of consumedAt would show as a different date.
    clock_.advance(60);
    // Carol is a third account on another device; after her call, both consumed fields on the
    // record must still hold bob's values.
    QuotaNotifyMailboxService(configuration_, device("carol")).consume({names[0]}, "ipad-carol", "test");
    const auto after = publicDatabase("bob").fetch(ck::RecordID(names[0]));
    EXPECT_EQ(*after.get("consumedDeviceKey")->asText(), "iphone-bob");
    EXPECT_EQ(*after.get("consumedAt")->asDate(), *first.get("consumedAt")->asDate());
    // Publishing again makes it pending, with fresh contents.
    sender().publish(envelope("m7", 7, "iphone-bob"), token, "test");
    // Republishing under the same id saves the record of the same name, and the consumed fields
    // are gone from it.
    EXPECT_FALSE(publicDatabase("bob").fetch(ck::RecordID(names[0])).contains("consumedAt"));
}

// Five records around a cursor at "c" (10 s): older (5 s), a same-second sibling (10 s), newer (20
// s) and one targeted at another device (30 s).
TEST_F(NotifyMailboxTests, TheCursorStopsTheWalkOnlyAtAnOlderRecord) {
    const auto cursorEnvelope = envelope("c", 10);
    sender().publish(envelope("older", 5), token, "test");
    sender().publish(cursorEnvelope, token, "test");
    // Same second as the cursor: not the cursor's own, so it is still taken.
    sender().publish(envelope("a-same-second", 10), token, "test");
    sender().publish(envelope("newer", 20), token, "test");
    sender().publish(envelope("other-device", 30, "mac-studio"), token, "test");

    // Walking newest first, other-device is skipped for its target, newer and a-same-second pass
    // the cursor check, c is the cursor's own envelope and is not taken, and older ends the walk.
    // That gives five scanned and stoppedAtCursor true.
    const auto pending = receiver().fetchPending(token, "iphone-bob", cursorAt(cursorEnvelope), 10, "test");
    EXPECT_EQ(ids(pending), (std::vector<std::string>{"a-same-second", "newer"}));
    const auto fetched = observations(QuotaNotifyMailboxService::component).back();
    EXPECT_EQ(fetched.detail("scannedCount"), "5");
    EXPECT_EQ(fetched.detail("stoppedAtCursor"), "true");
    EXPECT_EQ(fetched.detail("cursorEnvelopeID"), "c");

    // Consumed records are passed over before the cursor test.
    receiver().consume({std::string(token) + ":notify:newer", std::string(token) + ":notify:a-same-second"}, "iphone-bob", "test");
    // With both newer records consumed, nothing after the cursor is pending, so the result is
    // empty.
    EXPECT_TRUE(receiver().fetchPending(token, "iphone-bob", cursorAt(cursorEnvelope), 10, "test").empty());
}

// The requested limit is clamped to 1..100 and used as the query page size. The scan bound is the
// larger of 128 and four times the clamped limit. 450 non-matching records make the bound, not the
// data, end the paging. For example, limit 50 gives pages of 50, and paging stops after four
// pages, at 200 scanned.
TEST_F(NotifyMailboxTests, LimitsAreClampedAndPagingStopsAtTheScanBound) {
    // 450 records for another device: every one is scanned and skipped.
    {
        // Records are built with makeRecord and saved straight to the database, so the bulk load
        // adds no publish observations.
        const auto database = publicDatabase("alice");
        std::vector<ck::Record> batch;
        for (int index = 0; index < 450; ++index) {
            batch.push_back(sender().makeRecord(envelope("x" + std::to_string(index), index, "mac-studio"), token).record);
            // Each batch is flushed at exactly 150, so 450 records give three saves and leave
            // nothing unsent.
            if (batch.size() == 150) {
                ck::ModifyRecordsOperation operation;
                operation.recordsToSave = std::move(batch);
                batch.clear();
                ASSERT_FALSE(database.modify(std::move(operation)).outcome);
            }
        }
    }
    const struct {
        std::int64_t limit;
        const char* scanned;
        std::size_t pageLimit;
    } cases[] = {{-3, "128", 1}, {0, "128", 1}, {32, "128", 32}, {50, "200", 50}, {100, "400", 100}, {500, "400", 100}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.limit);
        // Clearing the log makes front() this fetch's first query, whose resultsLimit is the page
        // size.
        faults_->clearOperationLog();
        EXPECT_TRUE(receiver().fetchPending(token, "iphone-bob", std::nullopt, test.limit, "test").empty());
        EXPECT_EQ(observations(QuotaNotifyMailboxService::component).back().detail("scannedCount"), test.scanned);
        EXPECT_EQ(faults_->operationLog().front().resultsLimit, test.pageLimit);
    }
}

// A whitespace-only target is dropped from the stored record but reported raw in the observation.
// The token is masked as "sha256:" plus its digest, both alone and inside the record name.
TEST_F(NotifyMailboxTests, ThePublishRecordAndObservationNeverShowTheToken) {
    auto spaced = envelope("blank-target", 0, "  ");
    EXPECT_EQ(sender().publish(spaced, token, "router"), std::string(token) + ":notify:blank-target");
    const auto record = publicDatabase("bob").fetch(ck::RecordID(std::string(token) + ":notify:blank-target"));
    EXPECT_FALSE(record.contains("targetDeviceKey"));
    EXPECT_EQ(*record.get("envelopeEncoding")->asText(), "plain");
    const auto published = observations(QuotaNotifyMailboxService::component).back();
    const std::string masked = "sha256:" + observationIdentifierDigest(token);
    const std::map<std::string, std::string> expected = {
        {"envelopeEncoding", "plain"},
        {"envelopeOriginalBytes", published.detail("envelopeStoredBytes")},
        {"envelopeStoredBytes", std::to_string(*published.bytes)},
        {"pairingToken", masked},
        {"recordName", masked + ":notify:blank-target"},
        {"targetDeviceKey", "  "},
        {"observed_at", observationTimestampText(clock_.now())},
    };
    // The whole details map is compared, so any added or renamed detail key fails this test.
    EXPECT_EQ((published.details.get<std::map<std::string, std::string>>()), expected);

    // A token with ":" is joined unchanged; an untargeted envelope shows "*".
    EXPECT_EQ(sender().publish(envelope("e", 1), "a:b", "router"), "a:b:notify:e");
    // The untargeted envelope is reported with "*" as its target.
    EXPECT_EQ(observations(QuotaNotifyMailboxService::component).back().detail("targetDeviceKey"), "*");

    // A failed save and failed consumes mask it too.
    faults_->failOperations(ck::CloudKitError(ck::ErrorCode::networkFailure, std::string("lost ") + token),
                            ck::OperationMatch{ck::OperationKind::modifyRecords});
    // The injected error text contains the raw token, and the observation must show it with the
    // mask in its place.
    EXPECT_THROW(sender().publish(envelope("f", 2), token, "router"), ck::CloudKitError);
    EXPECT_EQ(observations(QuotaNotifyMailboxService::component).back().detail("error"), "lost " + masked);
    // A consume of a missing record also logs the masked name. The line after checks that the
    // whole log never holds the raw token.
    receiver().consume({std::string(token) + ":notify:missing"}, "iphone-bob", "test");
    EXPECT_EQ(observations(QuotaNotifyMailboxService::component).back().detail("recordName"), masked + ":notify:missing");
    EXPECT_EQ(logText().find(token), std::string::npos);
}

// Five names are consumed in one call: a missing record, one targeted at another device, a forged
// record whose token field differs from its name's prefix, a record of another type, and bob's
// own. Only the last may be marked.
TEST_F(NotifyMailboxTests, ConsumeWritesOnlyItsOwnTokensRecordsForThisDevice) {
    sender().publish(envelope("for-bob", 0, "iphone-bob"), token, "test");
    sender().publish(envelope("for-mac", 1, "mac-studio"), token, "test");
    // A record whose token field is not its name's prefix.
    ck::Record forged(QuotaNotifyMailboxService::recordType, ck::RecordID(std::string(token) + ":notify:forged"));
    forged.set("pairingToken", "other-token");
    // The forged record and the snapshot are saved directly, so they add no observations of the
    // mailbox component.
    publicDatabase("alice").save(forged);
    // A record of another type.
    publicDatabase("alice").save(ck::Record("QuotaBridgeSnapshot", ck::RecordID(std::string(token) + ":notify:snapshot")));

    receiver().consume({std::string(token) + ":notify:missing", std::string(token) + ":notify:for-mac",
                        std::string(token) + ":notify:forged", std::string(token) + ":notify:snapshot",
                        std::string(token) + ":notify:for-bob"},
                       "iphone-bob", "test");
    // Two publishes plus one refusal each for missing, for-mac, forged and snapshot; the
    // successful consume of for-bob is not counted here.
    EXPECT_EQ(actions(QuotaNotifyMailboxService::component).size(), 2u + 4u);  // two publishes, four refusals
    for (const char* refused : {"for-mac", "forged"}) {
        EXPECT_FALSE(publicDatabase("bob").fetch(ck::RecordID(std::string(token) + ":notify:" + refused)).contains("consumedAt"));
    }
    EXPECT_TRUE(publicDatabase("bob").fetch(ck::RecordID(std::string(token) + ":notify:for-bob")).contains("consumedAt"));

    // Nothing to do, nothing recorded; a signed-out device records each name.
    receiver().consume({}, "iphone-bob", "test");
    // An empty name list returns before logging anything, so the count stays at six.
    EXPECT_EQ(actions(QuotaNotifyMailboxService::component).size(), 6u);
    // With no signed-in account, each of the two names is logged, giving eight.
    QuotaNotifyMailboxService(configuration_, device(std::nullopt)).consume({"a:notify:1", "a:notify:2"}, "k", "test");
    EXPECT_EQ(actions(QuotaNotifyMailboxService::component).size(), 8u);
}

// Three planted records are each unusable: one lacks envelopeData, one holds JSON that is an array
// rather than an envelope, and one claims lzfse encoding over plain bytes.
TEST_F(NotifyMailboxTests, UnusableRecordsAreSkippedAndCounted) {
    sender().publish(envelope("good", 0), token, "test");
    ck::Record noData(QuotaNotifyMailboxService::recordType, ck::RecordID(std::string(token) + ":notify:no-data"));
    noData.set("pairingToken", token);
    noData.set("createdAt", clock_.now().addingTimeInterval(5));
    ck::Record badJSON = sender().makeRecord(envelope("bad-json", 6), token).record;
    badJSON.set("envelopeData", platform::dataFromString("[1,2]"));
    ck::Record badLZFSE = sender().makeRecord(envelope("bad-lzfse", 7), token).record;
    badLZFSE.set("envelopeEncoding", "lzfse");
    for (const auto& record : {noData, badJSON, badLZFSE}) publicDatabase("alice").save(record);

    // All four records are read (scannedCount 4), but only the decodable one is returned.
    EXPECT_EQ(ids(receiver().fetchPending(token, "iphone-bob", std::nullopt, 10, "test")), std::vector<std::string>{"good"});
    EXPECT_EQ(observations(QuotaNotifyMailboxService::component).back().detail("scannedCount"), "4");
    // A token with no records scans nothing.
    EXPECT_TRUE(receiver().fetchPending("unknown-token", "iphone-bob", std::nullopt, 10, "test").empty());
    EXPECT_EQ(observations(QuotaNotifyMailboxService::component).back().detail("scannedCount"), "0");
}

}  // namespace notify_mailbox_tests
} // namespace brinkvault::testsupport
