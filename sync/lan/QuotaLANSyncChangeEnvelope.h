#pragma once
// The LAN message that takes a client from one cursor to another: the mode, the source's
// manifest, and the full pairing payload or record bundles that go with it. A plain value
// without equality; decoding accepts any combination unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "platform/JSON.h"
#include "sync/lan/QuotaLANSyncChangeMode.h"
#include "sync/lan/QuotaLANSyncManifest.h"
#include "sync/lan/QuotaLANSyncRecordBundle.h"
#include "sync/pairing/QuotaCloudPairingPayload.h"

namespace brinkvault {

struct QuotaLANSyncChangeEnvelope {
    std::int64_t schemaVersion = 0;
    platform::Date generatedAt;
    QuotaLANSyncChangeMode mode = QuotaLANSyncChangeMode::upToDate;
    // An empty text is a value, not an absent cursor.
    std::optional<std::string> fromCursor;
    std::string toCursor;
    QuotaLANSyncManifest manifest;
    std::optional<QuotaCloudPairingPayload> payload;
    std::vector<QuotaLANSyncRecordBundle> records;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaLANSyncChangeEnvelope decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
