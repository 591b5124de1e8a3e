#pragma once
// One answer to an agent's approval request, sent from any device of the account to the
// Mac that asked, and the fetched form of it.

#include <optional>
#include <string>

#include "platform/Date.h"
#include "platform/JSON.h"

namespace brinkvault {

struct QuotaAgentApprovalDecision {
    std::string approvalID;
    std::string decision;
    std::string decidedBy;
    platform::Date decidedAt;
    std::string targetMacKey;
    std::string sourceDeviceKey;
    std::string agentSource;
    std::string sessionID;
    std::string envelopeID;
    std::optional<std::string> sourceEnvelopeID;

    bool operator==(const QuotaAgentApprovalDecision&) const = default;

    // Every key required but "sourceEnvelopeID", which is left out when absent.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaAgentApprovalDecision decode(const platform::JSONDecodingContainer& container);
};

struct QuotaAgentApprovalDecisionMessage {
    std::string recordName;
    std::string sortKey;
    QuotaAgentApprovalDecision decision;

    bool operator==(const QuotaAgentApprovalDecisionMessage&) const = default;
};

// The sort key of the newest decision a Mac has taken.
struct QuotaAgentApprovalDecisionCursor {
    std::optional<std::string> latestSortKey;

    static QuotaAgentApprovalDecisionCursor empty() { return {}; }
    bool operator==(const QuotaAgentApprovalDecisionCursor&) const = default;

    // "latestSortKey" is left out when absent.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaAgentApprovalDecisionCursor decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
