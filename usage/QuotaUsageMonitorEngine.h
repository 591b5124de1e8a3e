#pragma once
// The usage monitor: prompts, sessions, tokens and costs per day and per provider, with
// each provider's quota state, from the current snapshot, the snapshot history, the
// session catalog and the subscription profiles. Pure functions; any thread (the
// metadata catalog takes its own lock).

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ProviderQuota.h"
#include "core/QuotaSnapshot.h"
#include "core/QuotaWindow.h"
#include "persistence/QuotaHistoryTimeline.h"
#include "platform/Calendar.h"
#include "platform/Date.h"
#include "preferences/ProviderSubscriptionProfile.h"
#include "preferences/QuotaUserPreferences.h"
#include "sessions/QuotaSessionAggregateSnapshot.h"
#include "sessions/QuotaSessionCatalog.h"
#include "sessions/QuotaSessionDescriptor.h"
#include "sessions/QuotaSessionModelUsageSummary.h"
#include "sessions/QuotaSessionProjectBreakdown.h"
#include "sessions/QuotaUsageCostMetrics.h"
#include "usage/QuotaProviderUsageRollup.h"
#include "usage/QuotaUsageMonitorSummary.h"
#include "usage/QuotaUsageTimelinePoint.h"

namespace brinkvault {

// The cost of the descriptors whose session falls on one day.
struct QuotaUsageDailyDescriptorCostSummary {
    double costUSD = 0;
    QuotaUsageCostMetrics costMetrics;
};

namespace QuotaUsageMonitorEngine {

// Synced dates come from other devices: an aggregate dated in year 1 must not make a
// timeline three quarters of a million days long. Older records count in no day.
inline constexpr std::int64_t maximumTimelineDays = 3660;
inline constexpr std::size_t rollupTopModelCount = 4;
inline constexpr std::size_t rollupTopProjectCount = 3;

// Restricted to `sourceID` when given; the current snapshot is never filtered.
QuotaUsageMonitorSummary summarize(const QuotaSnapshot& snapshot, const QuotaHistoryTimeline& historyTimeline,
                                   const QuotaSessionCatalog& sessionCatalog, const QuotaUserPreferences& preferences,
                                   const std::optional<std::string>& sourceID, platform::Date now,
                                   const platform::Calendar& calendar);

// The day-by-day points of every given provider key, provider after provider.
std::vector<QuotaUsageProviderSeriesPoint> providerSeries(const std::set<std::string>& providerIDs,
                                                          const QuotaSnapshot& snapshot,
                                                          const std::vector<QuotaSessionDescriptor>& descriptors,
                                                          const std::vector<QuotaSessionAggregateSnapshot>& aggregates,
                                                          platform::Date now, const platform::Calendar& calendar);

// One point per day from the earliest aggregate (or today) through today, zero-filled.
// Aggregates give the counters and costs; a day's descriptors lend their cost to its
// first aggregate that has tokens but no cost data at all.
std::vector<QuotaUsageTimelinePoint> dailyTimeline(const std::vector<QuotaSessionDescriptor>& descriptors,
                                                   const std::vector<QuotaSessionAggregateSnapshot>& aggregates,
                                                   platform::Date now, const platform::Calendar& calendar);

// Keyed by the start of each day, as seconds since the reference date.
std::unordered_map<double, QuotaUsageDailyDescriptorCostSummary> dailyDescriptorCostSummaries(
    const std::vector<QuotaSessionDescriptor>& descriptors, const platform::Calendar& calendar);

// Sums of baseline and savings; the common source, or `mixed`; (0, 0, unavailable)
// for an empty list.
QuotaUsageCostMetrics combinedCostMetrics(const std::vector<QuotaUsageCostMetrics>& metrics);

// The catalog's name, else the first non-empty name of the entries, the descriptors,
// the aggregates, else the product catalog's name of the key.
std::string resolvedProviderDisplayName(const std::string& providerID, const std::vector<ProviderQuota>& providers,
                                        const std::vector<QuotaSessionDescriptor>& descriptors,
                                        const std::vector<QuotaSessionAggregateSnapshot>& aggregates);

// One window per id, label, length and reset time; a copy replaces the stored one when
// it is more important or more used. In merge-key order.
std::vector<QuotaWindow> mergedWindows(const std::vector<ProviderQuota>& providers);

// Shorter windows first (no length counts as 0), then the more important.
bool windowPrecedes(const QuotaWindow& first, const QuotaWindow& second);
// Active first, then more tokens, more cost, a higher used percentage, then the name.
bool rollupPrecedes(const QuotaProviderUsageRollup& first, const QuotaProviderUsageRollup& second);

// All models of the sessions under their catalog identity, most tokens first, then
// most sessions.
std::vector<QuotaSessionModelUsageSummary> topModels(const std::vector<QuotaSessionDescriptor>& descriptors);
// All projects merged by folder name, in breakdown order.
std::vector<QuotaSessionProjectBreakdown> topProjects(const std::vector<QuotaSessionDescriptor>& descriptors);

// None when the provider has no snapshot entry, no descriptor and no aggregate.
std::optional<QuotaProviderUsageRollup> providerRollup(const std::string& providerID, const QuotaSnapshot& snapshot,
                                                       const std::vector<QuotaSnapshot>& historySnapshots,
                                                       const std::vector<QuotaSessionDescriptor>& descriptors,
                                                       const std::vector<QuotaSessionAggregateSnapshot>& aggregates,
                                                       const QuotaUserPreferences& preferences, platform::Date now,
                                                       const platform::Calendar& calendar);

// The profile under the key itself, else under the first key (in key order) that
// canonicalises to it or is one of the aliases, else the blank profile.
ProviderSubscriptionProfile subscriptionProfile(const std::string& providerID, const QuotaUserPreferences& preferences,
                                                const std::set<std::string>& aliases);

} // namespace QuotaUsageMonitorEngine

} // namespace brinkvault
