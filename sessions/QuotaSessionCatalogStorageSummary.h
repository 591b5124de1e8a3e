#pragma once
// How much the session catalog holds and over which span of time: row counts and the
// extreme insertion and change times of the descriptor and message tables.
// A plain value.

#include <cstdint>
#include <optional>

#include "platform/Date.h"

namespace brinkvault {

struct QuotaSessionCatalogStorageSummary {
    std::int64_t descriptorCount = 0;
    std::int64_t messageCount = 0;
    std::optional<platform::Date> firstDescriptorInsertedAt;
    std::optional<platform::Date> latestDescriptorInsertedAt;
    std::optional<platform::Date> latestDescriptorUpdatedAt;
    std::optional<platform::Date> firstMessageInsertedAt;
    std::optional<platform::Date> latestMessageInsertedAt;
    std::optional<platform::Date> latestMessageUpdatedAt;

    // The earlier of the two first insertion times, ignoring an absent one.
    std::optional<platform::Date> earliestStoredAt() const;
    // The later of the two latest insertion times, ignoring an absent one.
    std::optional<platform::Date> latestStoredAt() const;
    // The later of the two latest change times, ignoring an absent one.
    std::optional<platform::Date> latestUpdatedAt() const;

    bool operator==(const QuotaSessionCatalogStorageSummary&) const = default;
};

} // namespace brinkvault
