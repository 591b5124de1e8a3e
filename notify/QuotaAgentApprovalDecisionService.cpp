/*
 * Publishes approval decisions as CloudKit records in the private database and reads them back for
 * a target Mac. publish builds the record with makeRecord, whose columns duplicate part of the
 * JSON payload, and hands it to the save executor. fetchPending and fetch pass every record
 * through decodeRecord, which keeps only records whose payload agrees with the record's name,
 * target column and stored sort key. Each network call first runs ensureCloudKitAvailable, and the
 * cursor store keeps the newest sort key a Mac has taken for the next fetchPending.
 */
#include "notify/QuotaAgentApprovalDecisionService.h"

#include <algorithm>
#include <utility>

#include "notify/NotifyCloudRecordSupport.h"
#include "notify/QuotaCloudPairingError.h"
#include "platform/Text.h"
#include "platform/cloudkit/BlockingDatabase.h"

namespace brinkvault {

namespace ck = platform::cloudkit;

namespace agent_approval_decision_service {
namespace {

// A payload larger than a record can hold is no decision.
constexpr std::size_t maximumPayloadBytes = ck::Record::maximumRecordSizeBytes;

ck::BlockingDatabase approvalDatabase(const QuotaSyncConfiguration& configuration, const ck::ServiceEnvironment& environment) {
    // A fresh container handle and blocking wrapper on every call; the service holds no database
    // between calls.
    return ck::BlockingDatabase(notify_cloud::openContainer(configuration, environment).privateCloudDatabase());
}

} // namespace
} // namespace agent_approval_decision_service

QuotaAgentApprovalDecisionService::QuotaAgentApprovalDecisionService(QuotaSyncConfiguration configuration,
                                                                     ck::ServiceEnvironment environment)
    : configuration_(std::move(configuration)),
      environment_(std::move(environment)),
      saveExecutor_{QuotaCloudKitSaveExecutor::Timeouts::approval(), ck::QualityOfService::utility} {
    // Both sides use ISO 8601, so the payload's decidedAt decodes the same on whichever device
    // reads it.
    encoder_.dateEncodingStrategy = platform::DateCodingStrategy::iso8601;
    decoder_.dateDecodingStrategy = platform::DateCodingStrategy::iso8601;
}

std::string QuotaAgentApprovalDecisionService::recordName(const QuotaAgentApprovalDecision& decision) {
    // One record per approval id: a second decision for the same approval gets the same name and
    // replaces the first when saved.
    return recordNamePrefix + decision.approvalID;
}

std::string QuotaAgentApprovalDecisionService::sortKey(const QuotaAgentApprovalDecision& decision) {
    // Built from decidedAt and approvalID; decodeRecord recomputes it and rejects a record whose
    // stored key differs.
    return notify_cloud::sortKey(decision.decidedAt, decision.approvalID);
}

std::string QuotaAgentApprovalDecisionService::subscriptionID(const std::string& targetMacKey) {
    // Lowercased, with spaces turned into underscores: the key "Office Mac" gives
    // "quota.cloudkit.agent_approval_decision.office_mac", so keys differing only in case share
    // one subscription.
    std::string key = platform::lowercased(targetMacKey);
    std::replace(key.begin(), key.end(), ' ', '_');
    return std::string(subscriptionIDPrefix) + "." + key;
}

ck::Predicate QuotaAgentApprovalDecisionService::subscriptionPredicate(const std::string& targetMacKey) {
    return ck::Predicate::format("targetMacKey == %@", {ck::FieldValue(targetMacKey)});
}

ck::Record QuotaAgentApprovalDecisionService::makeRecord(const QuotaAgentApprovalDecision& decision) const {
    ck::Record record(recordType, ck::RecordID(recordName(decision)));
    record.set("approvalID", decision.approvalID);
    record.set("decision", decision.decision);
    record.set("decidedBy", decision.decidedBy);
    record.set("decidedAt", decision.decidedAt);
    record.set("targetMacKey", decision.targetMacKey);
    record.set("sortKey", sortKey(decision));
    // The payload carries the whole decision, including sourceDeviceKey, agentSource, sessionID
    // and the envelope ids, which have no column of their own.
    record.set("payload", encoder_.encode(decision));
    return record;
}

std::string QuotaAgentApprovalDecisionService::publish(const QuotaAgentApprovalDecision& decision) const {
    // Runs before anything touches CloudKit, so a bad container id or a signed-out account throws
    // QuotaCloudPairingError without a network call.
    ensureCloudKitAvailable(configuration_, environment_);
    const ck::Database database = notify_cloud::openContainer(configuration_, environment_).privateCloudDatabase();
    const ck::Record record = makeRecord(decision);
    saveExecutor_.save(record, database);
    return record.recordID().recordName;
}

std::optional<QuotaAgentApprovalDecisionMessage> QuotaAgentApprovalDecisionService::decodeRecord(
    const ck::Record& record, const std::string& foundName, const std::optional<std::string>& queriedMacKey) const {
    const auto* sortKeyField = record.get("sortKey");
    const auto* payloadField = record.get("payload");
    // A record that lacks either field, or holds one of the wrong type, yields no message instead
    // of an exception.
    if (!sortKeyField || !sortKeyField->asText() || !payloadField || !payloadField->asBytes()) return std::nullopt;
    const platform::Data& payload = *payloadField->asBytes();
    // The size is checked before decoding, so an oversized payload is never parsed.
    if (payload.size() > agent_approval_decision_service::maximumPayloadBytes) return std::nullopt;
    QuotaAgentApprovalDecision decision;
    try {
        decision = decoder_.decode<QuotaAgentApprovalDecision>(std::span<const std::uint8_t>(payload));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::string& ownName = record.recordID().recordName;
    // A record without a name of its own falls back to the name it was found under; fetch passes
    // the name it asked for.
    std::string name = ownName.empty() ? foundName : ownName;
    // A payload that disagrees with the record around it is not trusted.
    const auto* macField = record.get("targetMacKey");
    // For approval id "a1" the name must be "agent_approval_decision:a1"; a payload placed under
    // another record's name fails here.
    if (name != recordName(decision)) return std::nullopt;
    if (!macField || !macField->asText() || *macField->asText() != decision.targetMacKey) return std::nullopt;
    // fetch passes no key, so a decision fetched by name is accepted whatever its target.
    if (queriedMacKey && *queriedMacKey != decision.targetMacKey) return std::nullopt;
    if (*sortKeyField->asText() != sortKey(decision)) return std::nullopt;
    return QuotaAgentApprovalDecisionMessage{std::move(name), *sortKeyField->asText(), std::move(decision)};
}

std::vector<QuotaAgentApprovalDecisionMessage> QuotaAgentApprovalDecisionService::fetchPending(
    const std::string& targetMacKey, const std::optional<std::string>& afterSortKey, std::int64_t limit) const {
    ensureCloudKitAvailable(configuration_, environment_);
    // A negative limit counts as 0, and the query asks for more than wanted: limit 5 asks for
    // max(32, 20) = 32, limit 50 asks for 200, limit 300 exceeds the maximum and asks for 200,
    // limit 0 still asks for 32.
    const std::int64_t wanted = std::max<std::int64_t>(0, limit);
    const std::int64_t requested = std::min(
        maximumPendingResults, std::max(minimumPendingResults, wanted > maximumPendingResults ? wanted : 4 * wanted));
    // With a cursor the server skips what was taken; otherwise the oldest 200 of the Mac
    // would fill every batch and newer decisions would never come back.
    ck::Predicate predicate = afterSortKey ? ck::Predicate::format("targetMacKey == %@ AND sortKey > %@",
                                                                   {ck::FieldValue(targetMacKey), ck::FieldValue(*afterSortKey)})
                                           : ck::Predicate::format("targetMacKey == %@", {ck::FieldValue(targetMacKey)});
    ck::QueryOperation operation;
    // Ascending by sort key, so with a cursor the server returns the oldest decisions after it.
    operation.query = ck::Query(recordType, std::move(predicate), {{"sortKey", true}});
    operation.resultsLimit = static_cast<std::size_t>(requested);
    const auto page = agent_approval_decision_service::approvalDatabase(configuration_, environment_).query(std::move(operation));
    // The server's sortKey > cursor test is repeated on each decoded record below, so a record at
    // or before the cursor is dropped even if the query returned it.
    const std::string cursor = afterSortKey.value_or("");
    std::vector<QuotaAgentApprovalDecisionMessage> kept;
    for (const auto& record : page.records) {
        auto message = decodeRecord(record, record.recordID().recordName, targetMacKey);
        if (message && message->sortKey > cursor) kept.push_back(std::move(*message));
    }
    // Sorted again after filtering; stable, so records with equal keys keep the order the server
    // gave.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& left, const auto& right) { return left.sortKey < right.sortKey; });
    // Keeps the newest `wanted` of the batch by dropping from the front: 7 kept with limit 5 loses
    // the two oldest, and limit 0 empties the result.
    if (static_cast<std::int64_t>(kept.size()) > wanted) kept.erase(kept.begin(), kept.end() - wanted);
    return kept;
}

std::optional<QuotaAgentApprovalDecisionMessage> QuotaAgentApprovalDecisionService::fetch(const std::string& name) const {
    ensureCloudKitAvailable(configuration_, environment_);
    const ck::Record record = agent_approval_decision_service::approvalDatabase(configuration_, environment_).fetch(ck::RecordID(name));
    return decodeRecord(record, name);
}

QuotaAgentApprovalDecisionCursorStore::QuotaAgentApprovalDecisionCursorStore(QuotaSyncConfiguration configuration,
                                                                             std::string scope)
    : QuotaScopedJSONFileStore(std::move(configuration), std::move(scope), fileNamePrefix, maximumFileBytes) {}

void QuotaAgentApprovalDecisionCursorStore::save(const std::optional<std::string>& latestSortKey) const {
    // An absent sort key writes the empty cursor, which load() also answers for a missing file.
    write(QuotaAgentApprovalDecisionCursor{latestSortKey});
}

} // namespace brinkvault
