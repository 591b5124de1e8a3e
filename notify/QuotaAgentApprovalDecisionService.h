#pragma once
// Moves agent-approval decisions over CloudKit: the deciding device saves a
// "QuotaAgentApprovalDecision" record in the private database of the configured
// container, and the Mac it is for fetches those addressed to its key after its cursor.
// One attempt per call, no observations. A value without state; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/QuotaCloudKitSaveExecutor.h"
#include "core/QuotaScopedJSONFileStore.h"
#include "core/QuotaSyncConfiguration.h"
#include "notify/QuotaAgentApprovalDecision.h"
#include "platform/JSON.h"
#include "platform/cloudkit/Account.h"
#include "platform/cloudkit/Predicate.h"
#include "platform/cloudkit/Record.h"

namespace brinkvault {

class QuotaAgentApprovalDecisionService {
public:
    static constexpr const char* recordType = "QuotaAgentApprovalDecision";
    static constexpr const char* recordNamePrefix = "agent_approval_decision:";
    static constexpr const char* subscriptionIDPrefix = "quota.cloudkit.agent_approval_decision";
    static constexpr std::int64_t maximumPendingResults = 200;
    static constexpr std::int64_t minimumPendingResults = 32;

    explicit QuotaAgentApprovalDecisionService(
        QuotaSyncConfiguration configuration,
        platform::cloudkit::ServiceEnvironment environment = platform::cloudkit::ServiceEnvironment::current());

    const QuotaCloudKitSaveExecutor& saveExecutor() const { return saveExecutor_; }

    // Saves the decision (replacing one of the same approval id) and returns the record
    // name. Throws the precondition's QuotaCloudPairingError, encoder errors and the
    // save's CloudKitError.
    std::string publish(const QuotaAgentApprovalDecision& decision) const;

    // The decisions for the Mac after the cursor, the newest `limit` of the first batch,
    // ascending by sort key.
    std::vector<QuotaAgentApprovalDecisionMessage> fetchPending(const std::string& targetMacKey,
                                                                const std::optional<std::string>& afterSortKey,
                                                                std::int64_t limit) const;
    // One decision by name; none when it does not decode. Throws unknownItem for a missing one.
    std::optional<QuotaAgentApprovalDecisionMessage> fetch(const std::string& recordName) const;

    static std::string recordName(const QuotaAgentApprovalDecision& decision);
    static std::string sortKey(const QuotaAgentApprovalDecision& decision);
    static std::string subscriptionID(const std::string& targetMacKey);
    static platform::cloudkit::Predicate subscriptionPredicate(const std::string& targetMacKey);

    platform::cloudkit::Record makeRecord(const QuotaAgentApprovalDecision& decision) const;

    // The message a record holds, when it is consistent: the payload decodes, its approval
    // id is the name's suffix, its target is the record's (and `queriedMacKey` when given)
    // and the stored sort key is the decision's. Never throws.
    std::optional<QuotaAgentApprovalDecisionMessage> decodeRecord(
        const platform::cloudkit::Record& record, const std::string& foundName,
        const std::optional<std::string>& queriedMacKey = std::nullopt) const;

private:
    QuotaSyncConfiguration configuration_;
    platform::cloudkit::ServiceEnvironment environment_;
    platform::JSONEncoder encoder_;
    platform::JSONDecoder decoder_;
    QuotaCloudKitSaveExecutor saveExecutor_;
};

// The Mac's cursor of one scope, in "quota-agent-approval-decision-cursor-<scope>.json"
// in the app-group container. Each save replaces the file whole; the last one wins.
// load() answers the empty cursor for a missing, unreadable, oversized or undecodable file.
class QuotaAgentApprovalDecisionCursorStore : public QuotaScopedJSONFileStore<QuotaAgentApprovalDecisionCursor> {
public:
    static constexpr const char* fileNamePrefix = "quota-agent-approval-decision-cursor-";
    static constexpr std::uint64_t maximumFileBytes = 64 * 1024;

    QuotaAgentApprovalDecisionCursorStore(QuotaSyncConfiguration configuration, std::string scope);

    // Throws QuotaSnapshotStoreError (missingAppGroupContainer), QuotaScopedFileNameError,
    // encoder and file errors.
    void save(const std::optional<std::string>& latestSortKey) const;
};

} // namespace brinkvault
