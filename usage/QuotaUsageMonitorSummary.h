#pragma once
// The usage monitor's result: totals, the overall day-by-day timeline, per-provider
// series and one rollup per provider. Lives in memory only (no JSON form, no equality).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Calendar.h"
#include "platform/Date.h"
#include "sessions/QuotaSessionTrendRange.h"
#include "sessions/QuotaUsageCostMetrics.h"
#include "usage/QuotaProviderUsageRollup.h"
#include "usage/QuotaUsageTimelinePoint.h"

namespace brinkvault {

class QuotaUsageMonitorSummary {
public:
    std::optional<std::string> sourceID;
    platform::Date timelineReferenceDate;
    std::int64_t totalPrompts = 0;
    std::int64_t totalSessions = 0;
    std::int64_t totalTokens = 0;
    double totalCostUSD = 0;
    std::int64_t trackedProviderCount = 0;
    std::int64_t activeProviderCount = 0;
    std::vector<QuotaUsageTimelinePoint> overallTimeline;
    std::vector<QuotaUsageProviderSeriesPoint> providerSeries;
    std::vector<QuotaProviderUsageRollup> providerRollups;

    // Sorts `overallTimeline` by date and `providerSeries` by date, then display name
    // (the current locale's collation); both stable. The rollups keep their order.
    QuotaUsageMonitorSummary(std::optional<std::string> sourceID, platform::Date timelineReferenceDate,
                             std::int64_t totalPrompts, std::int64_t totalSessions, std::int64_t totalTokens,
                             double totalCostUSD, std::int64_t trackedProviderCount, std::int64_t activeProviderCount,
                             std::vector<QuotaUsageTimelinePoint> overallTimeline,
                             std::vector<QuotaUsageProviderSeriesPoint> providerSeries,
                             std::vector<QuotaProviderUsageRollup> providerRollups);

    // Nothing at all; its reference date is the moment of its first use in this process.
    // Safe to ask for from several threads at once.
    static const QuotaUsageMonitorSummary& empty();

    // Sums of the timeline's own figures over the points with tokens, a cost or a
    // baseline; the source is `mixed` once two of them differ.
    QuotaUsageCostMetrics costMetrics() const;
    double baselineCostWithoutCacheUSD() const { return costMetrics().baselineCostWithoutCacheUSD; }
    double estimatedSavingsUSD() const { return costMetrics().estimatedSavingsUSD; }
    QuotaUsageCostSource costSource() const { return costMetrics().costSource; }
    double cacheShare() const;
    double effectiveCostPerMillionTokensUSD() const;
    bool hasContent() const;

    // Windows of the overall timeline ending on the reference date's day.
    std::vector<QuotaUsageTimelinePoint> timeline(QuotaSessionTrendRange range,
                                                  const platform::Calendar& calendar) const;
    std::vector<QuotaUsageTimelinePoint> overallTimeline7d() const;
    // The series points of the days the overall window holds.
    std::vector<QuotaUsageProviderSeriesPoint> providerSeriesFor(QuotaSessionTrendRange range,
                                                                 const platform::Calendar& calendar) const;
    std::vector<QuotaUsageProviderSeriesPoint> providerSeries7d() const;
    QuotaUsageRangeTotals totals(QuotaSessionTrendRange range, const platform::Calendar& calendar) const;
};

} // namespace brinkvault
