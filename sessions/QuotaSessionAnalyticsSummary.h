#pragma once
// Session analytics at one moment: totals, per-day activity and the leading models,
// providers, projects and clusters, with the daily series a chart draws from them.
// Plain immutable values; any thread may read them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Calendar.h"
#include "platform/Date.h"
#include "sessions/QuotaSessionDescriptor.h"
#include "sessions/QuotaSessionModelUsageSummary.h"
#include "sessions/QuotaSessionProjectBreakdown.h"
#include "sessions/QuotaSessionTokenUsage.h"
#include "sessions/QuotaSessionTrendRange.h"

namespace brinkvault {

// One point of a chart series, identified by its day.
struct QuotaSessionMetricPoint {
    platform::Date date;
    double value = 0;
    // The day as a short numeric month and day of the current locale ("3/14").
    std::string label;
};

// The activity of one calendar day, dated at the day's start.
struct QuotaSessionDailyAggregate {
    platform::Date date;
    std::int64_t sessionCount = 0;
    std::int64_t promptCount = 0;
    std::int64_t messageCount = 0;
    QuotaSessionTokenUsage tokenUsage;
    double costUSD = 0;

    // A day with nothing in it.
    static QuotaSessionDailyAggregate zero(platform::Date date) {
        QuotaSessionDailyAggregate aggregate;
        aggregate.date = date;
        return aggregate;
    }

    bool operator==(const QuotaSessionDailyAggregate&) const = default;
};

// The sessions of one provider, keyed by its id.
struct QuotaSessionProviderBreakdown {
    std::string id;
    std::string displayName;
    std::int64_t sessionCount = 0;
    QuotaSessionTokenUsage tokenUsage;
};

class QuotaSessionAnalyticsSummary {
public:
    std::optional<std::string> sourceID;
    platform::Date timelineReferenceDate;
    std::int64_t totalSessions = 0;
    std::int64_t totalPrompts = 0;
    std::int64_t totalMessages = 0;
    std::int64_t totalTokens = 0;
    double totalCostUSD = 0;
    double averageTokensPerSession = 0;
    // Ascending by date, at most one entry per day.
    std::vector<QuotaSessionDailyAggregate> dailyActivity;
    std::vector<QuotaSessionModelUsageSummary> topModels;
    std::vector<QuotaSessionProviderBreakdown> topProviders;
    std::vector<QuotaSessionProjectBreakdown> topProjects;
    std::vector<QuotaSessionProjectBreakdown> topProjectClusters;
    std::vector<QuotaSessionDescriptor> recentSessions;

    // Stores `dailyActivity` sorted by date (stable); everything else as given.
    QuotaSessionAnalyticsSummary(std::optional<std::string> sourceID, platform::Date timelineReferenceDate,
                                 std::int64_t totalSessions, std::int64_t totalPrompts, std::int64_t totalMessages,
                                 std::int64_t totalTokens, double totalCostUSD, double averageTokensPerSession,
                                 std::vector<QuotaSessionDailyAggregate> dailyActivity,
                                 std::vector<QuotaSessionModelUsageSummary> topModels,
                                 std::vector<QuotaSessionProviderBreakdown> topProviders,
                                 std::vector<QuotaSessionProjectBreakdown> topProjects,
                                 std::vector<QuotaSessionProjectBreakdown> topProjectClusters,
                                 std::vector<QuotaSessionDescriptor> recentSessions);

    // Nothing at all; its reference date is the moment of its first use in this process
    // and never advances. Safe to ask for from several threads at once.
    static const QuotaSessionAnalyticsSummary& empty();

    bool hasContent() const;

    // One entry per day of the range, zero-filled, ending on the reference day or on the
    // last day with activity when that is later; empty when there is no activity at all.
    // Entries (and a reference date) outside the years 0000 to 9999, which the date coder
    // cannot write, are refused; every other entry is part of the `all` series.
    std::vector<QuotaSessionDailyAggregate> dailySeries(QuotaSessionTrendRange range,
                                                        const platform::Calendar& calendar) const;
    std::vector<QuotaSessionMetricPoint> metricPoints(QuotaSessionTrendRange range,
                                                      QuotaSessionTrendValueMetric metric,
                                                      const platform::Calendar& calendar) const;
    double totalValue(QuotaSessionTrendRange range, QuotaSessionTrendValueMetric metric,
                      const platform::Calendar& calendar) const;

    // The days of the last 30 with at least one session, in the current calendar.
    std::int64_t activeDays30d() const;
    std::vector<QuotaSessionMetricPoint> dailySessions7d() const;
    std::vector<QuotaSessionMetricPoint> dailyTokens7d() const;
    std::vector<QuotaSessionMetricPoint> dailySessions30d() const;
    std::vector<QuotaSessionMetricPoint> dailyTokens30d() const;
};

// The value a metric takes on one day; integer sums are formed before the conversion.
double metricValue(const QuotaSessionDailyAggregate& aggregate, QuotaSessionTrendValueMetric metric);

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaSessionDailyAggregate> {
    std::size_t operator()(const brinkvault::QuotaSessionDailyAggregate& aggregate) const noexcept;
};
