#pragma once
// The usage monitor's per-day figures: one point of the overall timeline, one point of
// a provider's series, the totals of a range, and the windowing every range view uses.
// Plain values; any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Calendar.h"
#include "platform/Date.h"
#include "platform/JSON.h"
#include "sessions/QuotaSessionTrendRange.h"
#include "sessions/QuotaUsageCostMetrics.h"

namespace brinkvault {

// How the monitor found a provider; stored as the case name.
enum class QuotaUsageProviderStatus { active, stale, quotaOnly };

std::string_view toString(QuotaUsageProviderStatus status);
// Exact and case-sensitive: "paused" or "Active" give false.
bool fromString(std::string_view text, QuotaUsageProviderStatus& status);

struct QuotaUsageTimelinePoint {
    // The start of the point's day; also its identity.
    platform::Date date;
    std::int64_t prompts = 0;
    std::int64_t sessions = 0;
    std::int64_t tokens = 0;
    std::int64_t standardTokens = 0;
    std::int64_t cacheTokens = 0;
    double costUSD = 0;
    QuotaUsageCostMetrics costMetrics;

    platform::Date id() const { return date; }
    // Ratios over a token count below 1 are 0; none is clamped.
    double cacheShare() const;
    double effectiveCostPerMillionTokensUSD() const;
    double baselineCostWithoutCacheUSD() const { return costMetrics.baselineCostWithoutCacheUSD; }
    double estimatedSavingsUSD() const { return costMetrics.estimatedSavingsUSD; }
    QuotaUsageCostSource costSource() const { return costMetrics.costSource; }

    bool operator==(const QuotaUsageTimelinePoint&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaUsageTimelinePoint decode(const platform::JSONDecodingContainer& container);
};

struct QuotaUsageProviderSeriesPoint {
    std::string providerID;
    std::string providerDisplayName;
    platform::Date date;
    std::int64_t prompts = 0;
    std::int64_t sessions = 0;
    std::int64_t tokens = 0;
    std::int64_t standardTokens = 0;
    std::int64_t cacheTokens = 0;
    double costUSD = 0;
    QuotaUsageCostMetrics costMetrics;

    // The provider, "-", and the Unix seconds of `date` in shortest round-trip form with
    // ".0" when whole: "claude-1700000000.0".
    std::string id() const;
    double cacheShare() const;
    double effectiveCostPerMillionTokensUSD() const;
    double baselineCostWithoutCacheUSD() const { return costMetrics.baselineCostWithoutCacheUSD; }
    double estimatedSavingsUSD() const { return costMetrics.estimatedSavingsUSD; }
    QuotaUsageCostSource costSource() const { return costMetrics.costSource; }

    bool operator==(const QuotaUsageProviderSeriesPoint&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaUsageProviderSeriesPoint decode(const platform::JSONDecodingContainer& container);
};

// The sums of a window of points; costs added earliest first from 0.0.
struct QuotaUsageRangeTotals {
    std::int64_t prompts = 0;
    std::int64_t sessions = 0;
    std::int64_t tokens = 0;
    std::int64_t standardTokens = 0;
    std::int64_t cacheTokens = 0;
    double costUSD = 0;

    bool operator==(const QuotaUsageRangeTotals&) const = default;
};

// The points of `range` days ending on the reference day (default: the latest point's
// day), sorted by date with equal dates in their given order. Points are compared by
// the start of their own day, so a window covers whole calendar days across a
// daylight-saving change. Points after the reference day are never kept.
std::vector<QuotaUsageTimelinePoint> filteredTimeline(const std::vector<QuotaUsageTimelinePoint>& timeline,
                                                      QuotaSessionTrendRange range, const platform::Calendar& calendar,
                                                      std::optional<platform::Date> referenceDate);

QuotaUsageRangeTotals rangeTotals(const std::vector<QuotaUsageTimelinePoint>& window);

// Stable sort by date, earliest first.
void sortInTimelineOrder(std::vector<QuotaUsageTimelinePoint>& timeline);

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaUsageTimelinePoint> {
    std::size_t operator()(const brinkvault::QuotaUsageTimelinePoint& point) const noexcept;
};

template <>
struct std::hash<brinkvault::QuotaUsageProviderSeriesPoint> {
    std::size_t operator()(const brinkvault::QuotaUsageProviderSeriesPoint& point) const noexcept;
};
