#pragma once
// What some usage would have cost without prompt caching, what caching saved, and how
// the resolved cost was obtained. A plain value with one JSON form whose three keys are
// all required.

#include <cstddef>

#include "platform/JSON.h"
#include "sessions/QuotaUsageCostSource.h"

namespace brinkvault {

struct QuotaUsageCostMetrics {
    // Every cached token billed as uncached input.
    double baselineCostWithoutCacheUSD = 0;
    // The baseline minus the resolved cost; never negative when built by the estimator.
    double estimatedSavingsUSD = 0;
    QuotaUsageCostSource costSource = QuotaUsageCostSource::unavailable;

    // Baseline 0, savings 0, source `unavailable`.
    static const QuotaUsageCostMetrics zero;

    bool operator==(const QuotaUsageCostMetrics&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaUsageCostMetrics decode(const platform::JSONDecodingContainer& container);
};

inline constexpr QuotaUsageCostMetrics QuotaUsageCostMetrics::zero{0, 0, QuotaUsageCostSource::unavailable};

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaUsageCostMetrics> {
    std::size_t operator()(const brinkvault::QuotaUsageCostMetrics& metrics) const noexcept;
};
