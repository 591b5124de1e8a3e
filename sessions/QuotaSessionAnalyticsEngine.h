#pragma once
// Turns a session catalog into analytics: totals, an estimated cost, the per-day
// activity up to today and the leading models, providers, projects and project
// clusters. Pure functions of their arguments and the metadata catalog; any thread.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Calendar.h"
#include "platform/Date.h"
#include "sessions/QuotaSessionAnalyticsSummary.h"
#include "sessions/QuotaSessionCatalog.h"
#include "sessions/QuotaSessionDescriptor.h"
#include "sessions/QuotaSessionModelUsageSummary.h"
#include "sessions/QuotaSessionProjectBreakdown.h"

namespace brinkvault {

// The descriptor order of every session list: true when `first` ended later than
// `second`; a missing end counts as the earliest date, so such sessions sort last.
bool endedLater(const QuotaSessionDescriptor& first, const QuotaSessionDescriptor& second);

// Projects merged under one folder name.
struct QuotaSessionProjectClusterRecord {
    std::string title;
    // The distinct trimmed project paths merged into the cluster.
    std::set<std::string> paths;
    std::int64_t sessionCount = 0;
    QuotaSessionTokenUsage tokenUsage;
};

// Keyed by the lower-cased folder name ("unknown" without a usable path); walked in key
// order, so ties of the later sorts come out the same on every run.
using QuotaSessionProjectClusters = std::map<std::string, QuotaSessionProjectClusterRecord>;

// Models keyed by the catalog's model id, else the recorded id.
using QuotaSessionModelAccumulator = std::map<std::string, QuotaSessionModelUsageSummary>;

namespace QuotaSessionAnalyticsEngine {

inline constexpr std::size_t topListLength = 5;
inline constexpr std::size_t recentSessionCount = 24;
// Synced dates come from other devices: a session dated in year 1 must not make the
// daily list three quarters of a million days long. Older sessions count in no day.
inline constexpr std::int64_t maximumDailyActivityDays = 3660;

// Restricted to `sourceID` when given (exact match). An empty selection gives `empty`
// unchanged, without the source or `now`.
QuotaSessionAnalyticsSummary summarize(const QuotaSessionCatalog& catalog, const std::optional<std::string>& sourceID,
                                       platform::Date now, const platform::Calendar& calendar);

// One row per cluster, in key order (the caller sorts): the only path as detail, or
// the number of paths and " roots" when there are several.
std::vector<QuotaSessionProjectBreakdown> projectBreakdowns(const QuotaSessionProjectClusters& clusters);

// Counts the descriptor's session under its folder-name cluster.
void addToProjectCluster(QuotaSessionProjectClusters& clusters, const QuotaSessionDescriptor& descriptor);

// Adds one model entry under its catalog identity; the first entry of a key names it.
void addModelUsage(QuotaSessionModelAccumulator& models, const QuotaSessionModelUsageSummary& model);

// The breakdown order: more sessions first, then more tokens; ties keep their order.
void sortInBreakdownOrder(std::vector<QuotaSessionProjectBreakdown>& breakdowns);
void sortInBreakdownOrder(std::vector<QuotaSessionProviderBreakdown>& breakdowns);

// The last component of a file-system path: trailing slashes ignored, "/" for a path
// made of slashes only.
std::string lastPathComponent(const std::string& path);

} // namespace QuotaSessionAnalyticsEngine

} // namespace brinkvault
