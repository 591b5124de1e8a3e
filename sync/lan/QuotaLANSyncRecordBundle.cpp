/*
 * Converts a LAN record bundle to JSON and back, one key per field. The reference, cursor and
 * generation date are required keys. The five payloads are written only when held and read back as
 * absent when their key is missing. Both directions use the same key names, so a written bundle
 * reads back field for field.
 */
#include "sync/lan/QuotaLANSyncRecordBundle.h"

namespace brinkvault {

void QuotaLANSyncRecordBundle::encode(platform::JSONEncodingContainer& container) const {
    container.encode("reference", reference);
    container.encode("cursor", cursor);
    container.encode("generatedAt", generatedAt);
    // No payload is checked against reference.recordType, so a bundle can carry several payloads
    // or none.
    container.encodeIfPresent("sourceDevice", sourceDevice);
    container.encodeIfPresent("snapshotHot", snapshotHot);
    container.encodeIfPresent("sessionDescriptor", sessionDescriptor);
    container.encodeIfPresent("transcriptBundle", transcriptBundle);
    container.encodeIfPresent("notifyEnvelope", notifyEnvelope);
}

QuotaLANSyncRecordBundle QuotaLANSyncRecordBundle::decode(const platform::JSONDecodingContainer& container) {
    // The braces follow the struct's member order, so reordering the members without this list
    // would put payloads in the wrong fields.
    return {container.decode<QuotaLANSyncRecordReference>("reference"),
            container.decode<std::string>("cursor"),
            container.decode<platform::Date>("generatedAt"),
            container.decodeIfPresent<QuotaSourceSnapshotRecord>("sourceDevice"),
            container.decodeIfPresent<QuotaSnapshot>("snapshotHot"),
            container.decodeIfPresent<QuotaSessionDescriptor>("sessionDescriptor"),
            container.decodeIfPresent<QuotaSessionTranscriptBundle>("transcriptBundle"),
            container.decodeIfPresent<QuotaNotifyEnvelope>("notifyEnvelope")};
}

} // namespace brinkvault
