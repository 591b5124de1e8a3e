/*
 * Turns the change envelope into JSON and back, one key per field under the field's own name.
 * fromCursor and payload are optional keys, left out when absent and absent when missing; all
 * other keys are required.
 */
#include "sync/lan/QuotaLANSyncChangeEnvelope.h"

namespace brinkvault {

void QuotaLANSyncChangeEnvelope::encode(platform::JSONEncodingContainer& container) const {
    container.encode("schemaVersion", schemaVersion);
    container.encode("generatedAt", generatedAt);
    container.encode("mode", mode);
    container.encodeIfPresent("fromCursor", fromCursor);
    container.encode("toCursor", toCursor);
    container.encode("manifest", manifest);
    container.encodeIfPresent("payload", payload);
    container.encode("records", records);
}

QuotaLANSyncChangeEnvelope QuotaLANSyncChangeEnvelope::decode(const platform::JSONDecodingContainer& container) {
    // The values must stay in the struct's member order, since they fill it by brace
    // initialisation.
    return {container.decode<std::int64_t>("schemaVersion"),
            container.decode<platform::Date>("generatedAt"),
            container.decode<QuotaLANSyncChangeMode>("mode"),
            container.decodeIfPresent<std::string>("fromCursor"),
            container.decode<std::string>("toCursor"),
            container.decode<QuotaLANSyncManifest>("manifest"),
            container.decodeIfPresent<QuotaCloudPairingPayload>("payload"),
            container.decode<std::vector<QuotaLANSyncRecordBundle>>("records")};
}

} // namespace brinkvault
