/*
 * Writes a records response as JSON and reads it back, with all five keys required: schema
 * version, generation date, manifest, bundles and missing names. The manifest and each bundle use
 * their own encode and decode. The schema version is taken as given.
 */
#include "sync/lan/QuotaLANSyncRecordsResponse.h"

namespace brinkvault {

void QuotaLANSyncRecordsResponse::encode(platform::JSONEncodingContainer& container) const {
    container.encode("schemaVersion", schemaVersion);
    container.encode("generatedAt", generatedAt);
    container.encode("manifest", manifest);
    container.encode("records", records);
    // Written even when empty, so a reader always finds the key.
    container.encode("missingRecordNames", missingRecordNames);
}

QuotaLANSyncRecordsResponse QuotaLANSyncRecordsResponse::decode(const platform::JSONDecodingContainer& container) {
    return {container.decode<std::int64_t>("schemaVersion"),
            container.decode<platform::Date>("generatedAt"),
            container.decode<QuotaLANSyncManifest>("manifest"),
            container.decode<std::vector<QuotaLANSyncRecordBundle>>("records"),
            container.decode<std::vector<std::string>>("missingRecordNames")};
}

} // namespace brinkvault
