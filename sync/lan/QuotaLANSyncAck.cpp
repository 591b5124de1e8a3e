/*
 * JSON forms of the acknowledgement a client sends and of the source's reply. Optional request
 * fields are written only when present and read as absent when missing; every other key is
 * required in both directions.
 */
#include "sync/lan/QuotaLANSyncAck.h"

namespace brinkvault {

void QuotaLANSyncAckRequest::encode(platform::JSONEncodingContainer& container) const {
    container.encode("schemaVersion", schemaVersion);
    container.encode("cursor", cursor);
    container.encodeIfPresent("sourceID", sourceID);
    container.encodeIfPresent("clientID", clientID);
    container.encodeIfPresent("clientName", clientName);
    container.encodeIfPresent("clientBuildSummary", clientBuildSummary);
    container.encode("mode", mode);
    container.encode("payloadApplied", payloadApplied);
    container.encode("appliedAt", appliedAt);
}

QuotaLANSyncAckRequest QuotaLANSyncAckRequest::decode(const platform::JSONDecodingContainer& container) {
    // Braced initialization fills members in declaration order, so this list must follow the
    // struct's field order; its items are evaluated left to right, so the keys are read in that
    // order too.
    return {container.decode<std::int64_t>("schemaVersion"),
            container.decode<std::string>("cursor"),
            container.decodeIfPresent<std::string>("sourceID"),
            container.decodeIfPresent<std::string>("clientID"),
            container.decodeIfPresent<std::string>("clientName"),
            container.decodeIfPresent<std::string>("clientBuildSummary"),
            container.decode<QuotaLANSyncChangeMode>("mode"),
            container.decode<bool>("payloadApplied"),
            container.decode<platform::Date>("appliedAt")};
}

void QuotaLANSyncAckResponse::encode(platform::JSONEncodingContainer& container) const {
    container.encode("code", code);
    container.encode("message", message);
    container.encode("cursor", cursor);
    container.encode("acceptedAt", acceptedAt);
}

// Every response key is required; the four values fill code, message, cursor and acceptedAt by
// position.
QuotaLANSyncAckResponse QuotaLANSyncAckResponse::decode(const platform::JSONDecodingContainer& container) {
    return {container.decode<std::int64_t>("code"), container.decode<std::string>("message"),
            container.decode<std::string>("cursor"), container.decode<platform::Date>("acceptedAt")};
}

} // namespace brinkvault
