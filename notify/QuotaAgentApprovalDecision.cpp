/*
 * Maps an approval decision and its cursor to and from JSON through the platform coding
 * containers, one key per field under the field's own name. Encode and decode mirror each other,
 * so a key added to one belongs in the other, since decode requires every key except
 * sourceEnvelopeID.
 */
#include "notify/QuotaAgentApprovalDecision.h"

namespace brinkvault {

void QuotaAgentApprovalDecision::encode(platform::JSONEncodingContainer& container) const {
    container.encode("approvalID", approvalID);
    container.encode("decision", decision);
    container.encode("decidedBy", decidedBy);
    container.encode("decidedAt", decidedAt);
    container.encode("targetMacKey", targetMacKey);
    container.encode("sourceDeviceKey", sourceDeviceKey);
    container.encode("agentSource", agentSource);
    container.encode("sessionID", sessionID);
    container.encode("envelopeID", envelopeID);
    // encodeIfPresent leaves the key out when the value is absent, and decodeIfPresent below reads
    // a missing key back as absent, so a decision without a source envelope round-trips unchanged.
    container.encodeIfPresent("sourceEnvelopeID", sourceEnvelopeID);
}

QuotaAgentApprovalDecision QuotaAgentApprovalDecision::decode(const platform::JSONDecodingContainer& container) {
    QuotaAgentApprovalDecision value;
    value.approvalID = container.decode<std::string>("approvalID");
    value.decision = container.decode<std::string>("decision");
    value.decidedBy = container.decode<std::string>("decidedBy");
    // The date goes through the decoder's date strategy; the service sets ISO 8601 on both its
    // encoder and decoder, so decidedAt written on one device reads back on another.
    value.decidedAt = container.decode<platform::Date>("decidedAt");
    value.targetMacKey = container.decode<std::string>("targetMacKey");
    value.sourceDeviceKey = container.decode<std::string>("sourceDeviceKey");
    value.agentSource = container.decode<std::string>("agentSource");
    value.sessionID = container.decode<std::string>("sessionID");
    value.envelopeID = container.decode<std::string>("envelopeID");
    value.sourceEnvelopeID = container.decodeIfPresent<std::string>("sourceEnvelopeID");
    return value;
}

void QuotaAgentApprovalDecisionCursor::encode(platform::JSONEncodingContainer& container) const {
    container.encodeIfPresent("latestSortKey", latestSortKey);
}

QuotaAgentApprovalDecisionCursor QuotaAgentApprovalDecisionCursor::decode(const platform::JSONDecodingContainer& container) {
    // An object without the key decodes to the same value as
    // QuotaAgentApprovalDecisionCursor::empty().
    return QuotaAgentApprovalDecisionCursor{container.decodeIfPresent<std::string>("latestSortKey")};
}

} // namespace brinkvault
