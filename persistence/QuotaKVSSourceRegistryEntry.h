#pragma once
// One publishing source in the key-value source registry: who it is, when it last
// published and under which key its snapshot lies. A plain value; every field is required
// when decoding and always written.

#include <string>

#include "platform/Date.h"
#include "platform/JSON.h"

namespace brinkvault {

struct QuotaKVSSourceRegistryEntry {
    std::string sourceID; // the full identifier
    std::string sourceName;
    std::string hostName;
    std::string platformLabel;
    platform::Date lastSeenAt;
    // "quota_snapshot_v1::" + the first 8 characters of sourceID, whatever key the
    // configuration names for snapshots.
    std::string snapshotKey;

    bool operator==(const QuotaKVSSourceRegistryEntry&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaKVSSourceRegistryEntry decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
