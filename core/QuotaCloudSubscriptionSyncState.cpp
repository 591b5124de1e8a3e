/*
 * Encodes and decodes the sync state under fixed JSON keys. decode accepts version as stored
 * without checking it. Absent appVersion or buildNumber keys come back as none, which matches
 * encode omitting them.
 */
#include "core/QuotaCloudSubscriptionSyncState.h"

namespace brinkvault {

void QuotaCloudSubscriptionSyncState::encode(platform::JSONEncodingContainer& container) const {
    container.encode("version", version);
    container.encode("desiredIDsHash", desiredIDsHash);
    container.encode("lastSyncedAt", lastSyncedAt);
    container.encodeIfPresent("appVersion", appVersion);
    container.encodeIfPresent("buildNumber", buildNumber);
}

QuotaCloudSubscriptionSyncState QuotaCloudSubscriptionSyncState::decode(
    const platform::JSONDecodingContainer& container) {
    QuotaCloudSubscriptionSyncState state;
    state.version = container.decode<std::int64_t>("version");
    state.desiredIDsHash = container.decode<std::string>("desiredIDsHash");
    // The date format comes from the decoder's date strategy, not from this method.
    state.lastSyncedAt = container.decode<platform::Date>("lastSyncedAt");
    state.appVersion = container.decodeIfPresent<std::string>("appVersion");
    state.buildNumber = container.decodeIfPresent<std::string>("buildNumber");
    return state;
}

} // namespace brinkvault
