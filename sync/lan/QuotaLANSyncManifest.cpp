/*
 * Writes the manifest to JSON and reads it back, one key per member. sourceID, sourceName and the
 * snapshot and catalog times are optional keys; every other key is required. Nothing is checked
 * against currentSchemaVersion or currentRecordTypes in either direction.
 */
#include "sync/lan/QuotaLANSyncManifest.h"

namespace brinkvault {

void QuotaLANSyncManifest::encode(platform::JSONEncodingContainer& container) const {
    // The stored schema version is written as it stands, not currentSchemaVersion.
    container.encode("schemaVersion", schemaVersion);
    container.encode("generatedAt", generatedAt);
    container.encodeIfPresent("sourceID", sourceID);
    container.encodeIfPresent("sourceName", sourceName);
    container.encode("latestCursor", latestCursor);
    container.encodeIfPresent("snapshotGeneratedAt", snapshotGeneratedAt);
    container.encodeIfPresent("catalogUpdatedAt", catalogUpdatedAt);
    // The record types are written as held, in their order, which matters to equality.
    container.encode("recordTypes", recordTypes);
    container.encode("recordIndex", recordIndex);
    container.encode("buildInfo", buildInfo);
}

QuotaLANSyncManifest QuotaLANSyncManifest::decode(const platform::JSONDecodingContainer& container) {
    // The values fill the struct in member order; an absent optional key stays nullopt.
    return {container.decode<std::int64_t>("schemaVersion"),
            container.decode<platform::Date>("generatedAt"),
            container.decodeIfPresent<std::string>("sourceID"),
            container.decodeIfPresent<std::string>("sourceName"),
            container.decode<std::string>("latestCursor"),
            container.decodeIfPresent<platform::Date>("snapshotGeneratedAt"),
            container.decodeIfPresent<platform::Date>("catalogUpdatedAt"),
            container.decode<std::vector<std::string>>("recordTypes"),
            container.decode<std::vector<QuotaLANSyncRecordReference>>("recordIndex"),
            container.decode<QuotaBuildInfo>("buildInfo")};
}

} // namespace brinkvault
