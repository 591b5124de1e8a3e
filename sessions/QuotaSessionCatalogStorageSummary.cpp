/*
 * Merges the separate descriptor and message times into whole-catalog figures. A table with no
 * time simply drops out, and the result is empty only when both tables lack one.
 */
#include "sessions/QuotaSessionCatalogStorageSummary.h"

#include <algorithm>

namespace brinkvault {
namespace {

// For example, with first absent and second at t, the result is t; with both at t1 and t2, the
// result is pick(t1, t2).
template <typename Pick>
std::optional<platform::Date> combined(const std::optional<platform::Date>& first,
                                       const std::optional<platform::Date>& second, Pick pick) {
    if (!first) return second;
    if (!second) return first;
    return pick(*first, *second);
}

platform::Date earlier(platform::Date first, platform::Date second) { return std::min(first, second); }
platform::Date later(platform::Date first, platform::Date second) { return std::max(first, second); }

} // namespace

std::optional<platform::Date> QuotaSessionCatalogStorageSummary::earliestStoredAt() const {
    return combined(firstDescriptorInsertedAt, firstMessageInsertedAt, earlier);
}

std::optional<platform::Date> QuotaSessionCatalogStorageSummary::latestStoredAt() const {
    return combined(latestDescriptorInsertedAt, latestMessageInsertedAt, later);
}

std::optional<platform::Date> QuotaSessionCatalogStorageSummary::latestUpdatedAt() const {
    return combined(latestDescriptorUpdatedAt, latestMessageUpdatedAt, later);
}

} // namespace brinkvault
