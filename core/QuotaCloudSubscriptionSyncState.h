#pragma once
// Which set of CloudKit subscription identifiers was last set up for one scope, when, and
// by which application version and build. A plain value.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Date.h"
#include "platform/JSON.h"

namespace brinkvault {

struct QuotaCloudSubscriptionSyncState {
    std::int64_t version = 1;
    std::string desiredIDsHash; // lowercase hexadecimal SHA-256 of the sorted identifiers
    platform::Date lastSyncedAt;
    std::optional<std::string> appVersion;
    std::optional<std::string> buildNumber;

    bool operator==(const QuotaCloudSubscriptionSyncState&) const = default;

    // "version", "desiredIDsHash" and "lastSyncedAt" are required; the two texts are left
    // out when absent.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaCloudSubscriptionSyncState decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
