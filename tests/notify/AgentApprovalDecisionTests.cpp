// Agent-approval decisions over CloudKit: the decision's JSON, its record, pending
// fetches after the Mac's cursor, payload checks and the cursor file.

#include <gtest/gtest.h>

#include "NotifyCloudTestSupport.h"
#include "notify/QuotaAgentApprovalDecisionService.h"
#include "platform/cloudkit/BlockingDatabase.h"
#include "platform/cloudkit/Container.h"

namespace brinkvault::testsupport {
namespace agent_approval_decision_tests {

// Every service and the private database act for the account "alice"; only the device name tells
// the phone from the Mac.
class AgentApprovalDecisionTests : public NotifyCloudTest {
protected:
    QuotaAgentApprovalDecisionService service(const std::string& deviceName) const {
        return QuotaAgentApprovalDecisionService(configuration_, device("alice", deviceName));
    }
    // Gives direct access to records, so tests can plant or alter them without going through
    // publish.
    ck::BlockingDatabase privateDatabase() const {
        return ck::BlockingDatabase(ck::Container(configuration_.cloudKitContainerID, device("alice")).privateCloudDatabase());
    }
    // Builds an approval by "user" at now plus the offset, aimed at the given Mac key, with no
    // source envelope.
    QuotaAgentApprovalDecision decision(const std::string& approvalID, double secondsAfterNow,
                                        const std::string& targetMacKey = "Work Mac") const {
        return QuotaAgentApprovalDecision{approvalID, "approve", "user", clock_.now().addingTimeInterval(secondsAfterNow),
                                          targetMacKey, "iphone-1", "claude", "session-1", "envelope-1", std::nullopt};
    }
    // Keeps the order in which fetchPending returned the messages.
    static std::vector<std::string> ids(const std::vector<QuotaAgentApprovalDecisionMessage>& messages) {
        std::vector<std::string> result;
        for (const auto& message : messages) result.push_back(message.decision.approvalID);
        return result;
    }
};

// The record name is "agent_approval_decision:" plus the approval id. fetchPending selects by
// target Mac key, and a nullopt cursor means from the start. Another Mac key gets nothing.
TEST_F(AgentApprovalDecisionTests, TheDecisionGoesFromThePhoneToTheMac) {
    const auto sent = decision("ABC", 0);
    EXPECT_EQ(service("iphone").publish(sent), "agent_approval_decision:ABC");
    const auto pending = service("mac").fetchPending("Work Mac", std::nullopt, 10);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].decision, sent);
    EXPECT_EQ(pending[0].recordName, "agent_approval_decision:ABC");
    EXPECT_EQ(pending[0].sortKey, QuotaAgentApprovalDecisionService::sortKey(sent));
    EXPECT_EQ(service("mac").fetch("agent_approval_decision:ABC"), pending[0]);
    EXPECT_TRUE(service("mac").fetchPending("Home Mac", std::nullopt, 10).empty());

    // The same approval id again replaces the record.
    auto changed = sent;
    changed.decision = "deny";
    service("iphone").publish(changed);
    EXPECT_EQ(service("mac").fetchPending("Work Mac", std::nullopt, 10).at(0).decision.decision, "deny");
    // No observations, one attempt, the approval timeouts at utility priority.
    EXPECT_TRUE(observations("cloudkit_notify_same_account").empty());
    // The front of the log is the first operation since setup, publish's save.
    const auto saveLog = faults_->operationLog().front();
    EXPECT_EQ(saveLog.configuration.timeoutIntervalForRequest, 8.0);
    EXPECT_EQ(saveLog.configuration.timeoutIntervalForResource, 10.0);
    EXPECT_EQ(saveLog.configuration.qualityOfService, ck::QualityOfService::utility);
}

// The sort key keeps the milliseconds, the payload's ISO 8601 date whole seconds: a
// decision made at a fractional second still reaches the Mac, from another device home.
TEST_F(AgentApprovalDecisionTests, ADecisionMadeAtAFractionalSecondReachesTheMac) {
    // The sort key is the milliseconds since 1970, zero-padded to twenty digits, then a colon and
    // the lowercased approval id. The extra 0.25 s adds 250 to the millisecond count.
    QuotaAgentApprovalDecision sent = decision("Frac-1", 0);
    sent.decidedAt = notifyInstant("2026-03-01T12:00:00Z").addingTimeInterval(0.25);
    EXPECT_EQ(QuotaAgentApprovalDecisionService::sortKey(sent), "00000001772366400250:frac-1");
    EXPECT_EQ(service("iphone").publish(sent), "agent_approval_decision:Frac-1");

    const auto mac = service("mac");
    const auto pending = mac.fetchPending("Work Mac", std::nullopt, 10);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].recordName, "agent_approval_decision:Frac-1");
    // The stored key, milliseconds and all; the decision as its payload carries it.
    EXPECT_EQ(pending[0].sortKey, "00000001772366400250:frac-1");
    // The payload stores whole seconds, so the decoded decision matches a copy without the quarter
    // second.
    auto whole = sent;
    whole.decidedAt = notifyInstant("2026-03-01T12:00:00Z");
    EXPECT_EQ(pending[0].decision, whole);
    EXPECT_EQ(mac.fetch("agent_approval_decision:Frac-1"), pending[0]);
    // After the cursor of that very key nothing is pending; a cursor just before it finds it.
    EXPECT_TRUE(mac.fetchPending("Work Mac", pending[0].sortKey, 10).empty());
    EXPECT_EQ(ids(mac.fetchPending("Work Mac", "00000001772366400249:frac-1", 10)),
              std::vector<std::string>{"Frac-1"});
}

// The record name keeps the id's case while the sort key lowercases it. A time of -1 s clamps to
// all zeros instead of a sign. The subscription id lowercases the Mac key and turns its space into
// an underscore, while the predicate matches the key unchanged.
TEST_F(AgentApprovalDecisionTests, NamesKeepTheCaseAndSortKeysLowerIt) {
    auto value = decision("ABC", 0);
    value.decidedAt = platform::Date::fromTimeIntervalSince1970(1733000000.0);
    EXPECT_EQ(QuotaAgentApprovalDecisionService::recordName(value), "agent_approval_decision:ABC");
    EXPECT_EQ(QuotaAgentApprovalDecisionService::sortKey(value), "00000001733000000000:abc");
    value.decidedAt = platform::Date::fromTimeIntervalSince1970(-1);
    EXPECT_EQ(QuotaAgentApprovalDecisionService::sortKey(value), "00000000000000000000:abc");
    EXPECT_EQ(QuotaAgentApprovalDecisionService::subscriptionID("Work Mac"), "quota.cloudkit.agent_approval_decision.work_mac");
    EXPECT_EQ(QuotaAgentApprovalDecisionService::subscriptionPredicate("Work Mac"),
              ck::Predicate::format("targetMacKey == %@", {ck::FieldValue("Work Mac")}));
}

// An absent source envelope leaves its key out of the JSON, and the value still round-trips. The
// hand-written JSON has every other field but no sessionID, so decoding it throws.
TEST_F(AgentApprovalDecisionTests, TheJSONLeavesOutAnAbsentSourceEnvelope) {
    const auto value = decision("a", 0);
    const platform::Data json = isoEncoder().encode(value);
    EXPECT_EQ(platform::stringFromData(json).find("sourceEnvelopeID"), std::string::npos);
    EXPECT_EQ(isoDecoder().decode<QuotaAgentApprovalDecision>(json), value);
    EXPECT_THROW(isoDecoder().decode<QuotaAgentApprovalDecision>(platform::dataFromString(
                     R"({"approvalID":"a","decision":"d","decidedBy":"u","decidedAt":"2026-01-01T00:00:00Z",)"
                     R"("targetMacKey":"m","sourceDeviceKey":"s","agentSource":"c","envelopeID":"e"})")),
                 Error);
}

// Ten decisions are one second apart. A limit of 3 gives the three newest in ascending order, and
// after the newest key nothing remains. A limit of 0 returns nothing, though the query that is
// sent asks for 32 results.
TEST_F(AgentApprovalDecisionTests, PendingFetchesReturnTheNewestAfterTheCursor) {
    for (int index = 0; index < 10; ++index) service("iphone").publish(decision("d" + std::to_string(index), index));
    const auto mac = service("mac");
    EXPECT_EQ(ids(mac.fetchPending("Work Mac", std::nullopt, 3)), (std::vector<std::string>{"d7", "d8", "d9"}));
    const auto newest = mac.fetchPending("Work Mac", std::nullopt, 1).at(0).sortKey;
    EXPECT_TRUE(mac.fetchPending("Work Mac", newest, 10).empty());
    faults_->clearOperationLog();
    EXPECT_TRUE(mac.fetchPending("Work Mac", std::nullopt, 0).empty());
    EXPECT_EQ(faults_->operationLog().back().resultsLimit, 32u);
}

// 250 records, with zero-padded ids so text order follows the index, are saved straight to the
// database in two batches of 125; an empty outcome means a batch saved. A cursor at d199 must
// still return d200 to d249 in order.
TEST_F(AgentApprovalDecisionTests, ACursorPastTheOldest200StillReachesNewerDecisions) {
    const auto database = privateDatabase();
    const auto phone = service("iphone");
    std::vector<ck::Record> batch;
    for (int index = 0; index < 250; ++index) {
        char id[16];
        std::snprintf(id, sizeof id, "d%03d", index);
        batch.push_back(phone.makeRecord(decision(id, index)));
        if (batch.size() == 125) {
            ck::ModifyRecordsOperation operation;
            operation.recordsToSave = std::move(batch);
            batch.clear();
            ASSERT_FALSE(database.modify(std::move(operation)).outcome);
        }
    }
    const std::string cursor = QuotaAgentApprovalDecisionService::sortKey(decision("d199", 199));
    const auto pending = service("mac").fetchPending("Work Mac", cursor, 50);
    ASSERT_EQ(pending.size(), 50u);
    EXPECT_EQ(pending.front().decision.approvalID, "d200");
    EXPECT_EQ(pending.back().decision.approvalID, "d249");
}

// Each case plants one record whose fields or payload disagree or are malformed. Neither
// fetchPending nor fetch returns it, and the record is deleted before the next case.
TEST_F(AgentApprovalDecisionTests, RecordsThatDisagreeWithTheirPayloadAreNotTrusted) {
    const auto phone = service("iphone");
    const struct {
        const char* what;
        std::function<void(ck::Record&)> change;
    } cases[] = {
        {"another approval id in the payload", [&](ck::Record& record) {
             record.set("payload", isoEncoder().encode(decision("other", 0)));
         }},
        {"another Mac in the payload", [&](ck::Record& record) {
             record.set("payload", isoEncoder().encode(decision("x", 0, "Home Mac")));
         }},
        {"a sort key of another id", [&](ck::Record& record) { record.set("sortKey", "00000000000000000001:y"); }},
        {"a sort key without its time", [&](ck::Record& record) { record.set("sortKey", ":x"); }},
        {"a sort key whose time is not digits", [&](ck::Record& record) { record.set("sortKey", "0000000000000000000a:x"); }},
        {"no payload", [&](ck::Record& record) { record.remove("payload"); }},
        {"a payload that is text", [&](ck::Record& record) { record.set("payload", "{}"); }},
        {"a payload without sessionID", [&](ck::Record& record) {
             record.set("payload", platform::dataFromString(R"({"approvalID":"x"})"));
         }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        ck::Record record = phone.makeRecord(decision("x", 0));
        test.change(record);
        privateDatabase().save(record);
        EXPECT_TRUE(service("mac").fetchPending("Work Mac", std::nullopt, 10).empty());
        EXPECT_EQ(service("mac").fetch("agent_approval_decision:x"), std::nullopt);
        privateDatabase().deleteRecord(ck::RecordID("agent_approval_decision:x"));
    }
}

TEST_F(AgentApprovalDecisionTests, TheCursorFileIsNamedByTheNormalisedScope) {
    // The scope is trimmed, lowercased and hyphenated in the file name. An absent file, "{}" and
    // non-JSON text all load as the empty cursor. Saving nullopt writes a file without a
    // latestSortKey key.
    const QuotaAgentApprovalDecisionCursorStore store(configuration_, "  Main Mac ");
    EXPECT_EQ(store.fileURL().filename(), "quota-agent-approval-decision-cursor-main-mac.json");
    EXPECT_EQ(store.load(), QuotaAgentApprovalDecisionCursor::empty());
    store.save("00000001733000000000:abc");
    EXPECT_EQ(store.load().latestSortKey, "00000001733000000000:abc");
    platform::FileSystem::writeAtomically(store.fileURL(), platform::dataFromString("{}"));
    EXPECT_EQ(store.load(), QuotaAgentApprovalDecisionCursor::empty());
    platform::FileSystem::writeAtomically(store.fileURL(), platform::dataFromString("not json"));
    EXPECT_EQ(store.load(), QuotaAgentApprovalDecisionCursor::empty());
    store.save(std::nullopt);
    EXPECT_EQ(platform::stringFromData(platform::FileSystem::readFile(store.fileURL())).find("latestSortKey"), std::string::npos);
}

}  // namespace agent_approval_decision_tests
} // namespace brinkvault::testsupport
