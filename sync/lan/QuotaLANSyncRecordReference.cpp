/*
 * Writes a LAN record reference as JSON and reads it back. Record name and type are required keys;
 * the source, session and envelope identifiers and the export date are written only when held. No
 * text is trimmed or checked here, so blank identifiers pass through unchanged.
 */
#include "sync/lan/QuotaLANSyncRecordReference.h"

namespace brinkvault {

void QuotaLANSyncRecordReference::encode(platform::JSONEncodingContainer& container) const {
    container.encode("recordName", recordName);
    container.encode("recordType", recordType);
    container.encodeIfPresent("sourceID", sourceID);
    container.encodeIfPresent("sessionID", sessionID);
    container.encodeIfPresent("envelopeID", envelopeID);
    container.encodeIfPresent("exportedAt", exportedAt);
}

QuotaLANSyncRecordReference QuotaLANSyncRecordReference::decode(const platform::JSONDecodingContainer& container) {
    // The braces follow the struct's member order, so the three optional identifiers must stay in
    // this sequence.
    return {container.decode<std::string>("recordName"),
            container.decode<std::string>("recordType"),
            container.decodeIfPresent<std::string>("sourceID"),
            container.decodeIfPresent<std::string>("sessionID"),
            container.decodeIfPresent<std::string>("envelopeID"),
            container.decodeIfPresent<platform::Date>("exportedAt")};
}

} // namespace brinkvault
