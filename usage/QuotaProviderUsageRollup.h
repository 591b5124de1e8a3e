#pragma once
// Everything the usage monitor shows for one provider: plan and fee, its two leading
// quota windows, last update and status, session totals and costs, top models and
// projects, its own day-by-day activity and its windows. A plain value.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/QuotaWindow.h"
#include "platform/Calendar.h"
#include "platform/Date.h"
#include "platform/JSON.h"
#include "sessions/QuotaSessionModelUsageSummary.h"
#include "sessions/QuotaSessionProjectBreakdown.h"
#include "sessions/QuotaSessionTrendRange.h"
#include "sessions/QuotaUsageCostMetrics.h"
#include "usage/QuotaUsageTimelinePoint.h"

namespace brinkvault {

struct QuotaProviderUsageRollup {
    std::string id;
    std::string displayName;
    std::optional<std::string> accountLevel;
    // In the profile's own currency.
    std::optional<double> monthlyFee;
    std::int64_t totalRequests = 0;
    std::optional<double> latestUsedPercent;
    std::optional<double> latestRemainingPercent;
    std::optional<platform::Date> resetAt;
    std::optional<std::string> windowLabel;
    std::optional<double> secondaryUsedPercent;
    std::optional<double> secondaryRemainingPercent;
    std::optional<platform::Date> secondaryResetAt;
    std::optional<std::string> secondaryWindowLabel;
    std::optional<platform::Date> lastUpdatedAt;
    QuotaUsageProviderStatus status = QuotaUsageProviderStatus::quotaOnly;
    std::int64_t totalPrompts = 0;
    std::int64_t totalSessions = 0;
    std::int64_t totalTokens = 0;
    double totalCostUSD = 0;
    QuotaUsageCostMetrics costMetrics;
    std::vector<QuotaSessionModelUsageSummary> topModels;
    std::vector<QuotaSessionProjectBreakdown> topProjects;
    std::vector<QuotaUsageTimelinePoint> activityTimeline;
    std::vector<QuotaWindow> windows;

    QuotaProviderUsageRollup() = default;
    // Stores the values, `activityTimeline` sorted by date (stable). Decoding keeps the
    // stored order.
    QuotaProviderUsageRollup(std::string id, std::string displayName, std::optional<std::string> accountLevel,
                             std::optional<double> monthlyFee, std::int64_t totalRequests,
                             std::optional<double> latestUsedPercent, std::optional<double> latestRemainingPercent,
                             std::optional<platform::Date> resetAt, std::optional<std::string> windowLabel,
                             std::optional<double> secondaryUsedPercent,
                             std::optional<double> secondaryRemainingPercent,
                             std::optional<platform::Date> secondaryResetAt,
                             std::optional<std::string> secondaryWindowLabel,
                             std::optional<platform::Date> lastUpdatedAt, QuotaUsageProviderStatus status,
                             std::int64_t totalPrompts, std::int64_t totalSessions, std::int64_t totalTokens,
                             double totalCostUSD, QuotaUsageCostMetrics costMetrics,
                             std::vector<QuotaSessionModelUsageSummary> topModels,
                             std::vector<QuotaSessionProjectBreakdown> topProjects,
                             std::vector<QuotaUsageTimelinePoint> activityTimeline, std::vector<QuotaWindow> windows);

    double cacheShare() const;
    double effectiveCostPerMillionTokensUSD() const;
    double baselineCostWithoutCacheUSD() const { return costMetrics.baselineCostWithoutCacheUSD; }
    double estimatedSavingsUSD() const { return costMetrics.estimatedSavingsUSD; }
    QuotaUsageCostSource costSource() const { return costMetrics.costSource; }

    // Without a reference date a window ends on the day of the latest point.
    std::vector<QuotaUsageTimelinePoint> timeline(QuotaSessionTrendRange range, const platform::Calendar& calendar,
                                                  std::optional<platform::Date> referenceDate) const;
    QuotaUsageRangeTotals totals(QuotaSessionTrendRange range, const platform::Calendar& calendar,
                                 std::optional<platform::Date> referenceDate) const;
    // The week ending on the latest point's day (not today), in the current calendar.
    std::vector<QuotaUsageTimelinePoint> recentTimeline() const;

    bool operator==(const QuotaProviderUsageRollup&) const = default;

    // Absent optional fields are left out; missing or null ones read as absent.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaProviderUsageRollup decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaProviderUsageRollup> {
    std::size_t operator()(const brinkvault::QuotaProviderUsageRollup& rollup) const noexcept;
};
