/*
 * Reads and writes the hot record's light payload as a keyed JSON object, so a paired device can
 * poll the snapshot and the catalog time stamp without the rest of the pairing data.
 */
#include "sync/pairing/QuotaCloudPairingSnapshotPayload.h"

#include <utility>

namespace brinkvault {

QuotaCloudPairingSnapshotPayload::QuotaCloudPairingSnapshotPayload(QuotaSnapshot snapshot,
                                                                   std::optional<platform::Date> catalogUpdatedAt)
    : snapshot(std::move(snapshot)), catalogUpdatedAt(catalogUpdatedAt) {}

void QuotaCloudPairingSnapshotPayload::encode(platform::JSONEncodingContainer& container) const {
    container.encode("snapshot", snapshot);
    // An absent time stamp writes no key at all rather than a null, and decoding reads that back
    // as absent.
    container.encodeIfPresent("catalogUpdatedAt", catalogUpdatedAt);
}

QuotaCloudPairingSnapshotPayload QuotaCloudPairingSnapshotPayload::decode(
    const platform::JSONDecodingContainer& container) {
    auto snapshot = container.decode<QuotaSnapshot>("snapshot");
    const auto catalogUpdatedAt = container.decodeIfPresent<platform::Date>("catalogUpdatedAt");
    return QuotaCloudPairingSnapshotPayload(std::move(snapshot), catalogUpdatedAt);
}

} // namespace brinkvault
