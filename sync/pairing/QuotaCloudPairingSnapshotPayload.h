#pragma once
// The light pairing payload of the hot record: the snapshot alone with the time stamp
// of the sender's session catalog, so a paired device can poll without downloading the
// catalog, transcripts or billing archive. A plain value.

#include <optional>

#include "core/QuotaSnapshot.h"
#include "platform/Date.h"
#include "platform/JSON.h"

namespace brinkvault {

struct QuotaCloudPairingSnapshotPayload {
    QuotaSnapshot snapshot;
    std::optional<platform::Date> catalogUpdatedAt;

    explicit QuotaCloudPairingSnapshotPayload(QuotaSnapshot snapshot,
                                              std::optional<platform::Date> catalogUpdatedAt = std::nullopt);

    // Keys "snapshot" (required) and "catalogUpdatedAt" (left out when absent; missing or
    // null reads as absent), the date in the coder's date form.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaCloudPairingSnapshotPayload decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
