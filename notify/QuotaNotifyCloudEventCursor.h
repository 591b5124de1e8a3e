#pragma once
// Where a consumer of same-account notify events stands: the sort key of the latest
// event it has taken.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Date.h"
#include "platform/JSON.h"

namespace brinkvault {

struct QuotaNotifyCloudEventCursor {
    std::int64_t version = 1;
    std::optional<std::string> latestSortKey;
    platform::Date updatedAt;

    // Version 1, no sort key, updatedAt = the first use in this process (then reused).
    static const QuotaNotifyCloudEventCursor& empty();

    bool operator==(const QuotaNotifyCloudEventCursor&) const = default;

    // "version" and "updatedAt" required (any version is accepted); "latestSortKey" is
    // left out when absent.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaNotifyCloudEventCursor decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
