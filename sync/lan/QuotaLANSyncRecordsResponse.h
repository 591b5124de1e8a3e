#pragma once
// A LAN source's answer to a request for records: bundles with the source's manifest and
// the names of records it could not deliver. A plain value without equality; decoding
// checks no value.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "platform/JSON.h"
#include "sync/lan/QuotaLANSyncManifest.h"
#include "sync/lan/QuotaLANSyncRecordBundle.h"

namespace brinkvault {

struct QuotaLANSyncRecordsResponse {
    std::int64_t schemaVersion = 0;
    platform::Date generatedAt;
    QuotaLANSyncManifest manifest;
    // Both lists keep their order and are written even when empty.
    std::vector<QuotaLANSyncRecordBundle> records;
    std::vector<std::string> missingRecordNames;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaLANSyncRecordsResponse decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
