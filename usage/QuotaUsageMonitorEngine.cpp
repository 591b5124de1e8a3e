/*
 * Turns quota snapshots, session descriptors and session aggregates into the usage monitor's
 * figures: daily timelines, per-provider series, provider rollups and an overall summary. Records
 * are grouped by canonical provider key, with each raw id looked up once through a per-call
 * CanonicalProviderKeys cache. Groups hold pointers into the caller's lists or into locals of
 * summarize, so those lists must outlive the groups. Timelines are built from aggregates alone,
 * and descriptors lend their day's cost to an aggregate that has none. summarize filters every
 * input except the current snapshot by source, builds each group's timeline, series and rollup in
 * one pass, and then sorts the rollups with rollupPrecedes.
 */
#include "usage/QuotaUsageMonitorEngine.h"

#include <algorithm>
#include <map>

#include "core/QuotaModelTexts.h"
#include "core/SaturatingArithmetic.h"
#include "platform/DayCalendar.h"
#include "platform/Text.h"
#include "preferences/QuotaMetadataCatalog.h"
#include "preferences/QuotaProductCatalog.h"
#include "sessions/QuotaModelCostEstimator.h"
#include "sessions/QuotaSessionAnalyticsEngine.h"

namespace brinkvault {

namespace usage_monitor_engine {
namespace {

using platform::Date;

// One day, counted in seconds: a provider last updated 86,401 s before now is stale, and one
// updated exactly 86,400 s before now is not.
constexpr double staleAfterSeconds = 86'400;

// Provider keys of raw identifiers, each looked up in the catalog once per call.
class CanonicalProviderKeys {
public:
    // Memoises canonicalProviderID per raw id. The returned reference stays valid across later
    // calls, because an unordered_map keeps references to its elements valid through rehashing.
    const std::string& operator()(const std::string& rawID) {
        auto found = keys_.find(rawID);
        if (found == keys_.end()) found = keys_.emplace(rawID, QuotaMetadataCatalog::canonicalProviderID(rawID)).first;
        return found->second;
    }

private:
    // Maps each raw identifier to its canonical provider key.
    std::unordered_map<std::string, std::string> keys_;
};

// The builders below take lists of records or of pointers to them, so the engine can
// group the caller's records by provider without copying them.
template <typename Record>
const Record& recordOf(const Record& record) {
    // This overload and the next let one template read either a vector of records or a vector of
    // pointers to records.
    return record;
}
template <typename Record>
const Record& recordOf(const Record* record) {
    return *record;
}

// The records of one provider, each list in input order; they point into the caller's lists.
struct ProviderRecordGroup {
    std::vector<const ProviderQuota*> entries;
    std::vector<const QuotaSessionDescriptor*> descriptors;
    std::vector<const QuotaSessionAggregateSnapshot*> aggregates;
    // Every raw identifier seen under this key, so a preferences profile stored under any of them
    // can still be matched.
    std::set<std::string> aliases;
};

using ProviderRecordGroups = std::map<std::string, ProviderRecordGroup>;

// Entries, then descriptors, then aggregates are placed under their canonical key. The std::map
// keeps groups in key order, which is the order summarize builds its series in, and every group
// made here holds at least one record.
template <typename Descriptors, typename Aggregates>
ProviderRecordGroups groupByProvider(const std::vector<ProviderQuota>& entries, const Descriptors& descriptors,
                                     const Aggregates& aggregates, CanonicalProviderKeys& keys) {
    ProviderRecordGroups groups;
    for (const ProviderQuota& entry : entries) {
        // The loop reference points into the caller's vector, so the stored address is the
        // caller's record, not a copy.
        ProviderRecordGroup& group = groups[keys(entry.id)];
        group.entries.push_back(&entry);
        group.aliases.insert(entry.id);
    }
    for (const auto& item : descriptors) {
        const QuotaSessionDescriptor& descriptor = recordOf(item);
        ProviderRecordGroup& group = groups[keys(descriptor.provider.id)];
        group.descriptors.push_back(&descriptor);
        group.aliases.insert(descriptor.provider.id);
    }
    for (const auto& item : aggregates) {
        const QuotaSessionAggregateSnapshot& aggregate = recordOf(item);
        ProviderRecordGroup& group = groups[keys(aggregate.provider.id)];
        group.aggregates.push_back(&aggregate);
        group.aliases.insert(aggregate.provider.id);
    }
    return groups;
}

// The group of a key, or an empty one when the key has no records.
const ProviderRecordGroup& groupOf(const ProviderRecordGroups& groups, const std::string& providerID) {
    // A static empty group, so the returned reference stays valid and callers need no separate
    // path for an unknown key.
    static const ProviderRecordGroup none;
    const auto found = groups.find(providerID);
    return found != groups.end() ? found->second : none;
}

// Per provider key, the latest date a history snapshot holding the provider gives:
// the latest updatedAt of its entries of the provider, else the snapshot's own date.
std::map<std::string, Date> latestHistoryDates(const std::vector<const QuotaSnapshot*>& historySnapshots,
                                               CanonicalProviderKeys& keys) {
    std::map<std::string, Date> latest;
    for (const QuotaSnapshot* snapshot : historySnapshots) {
        // ofSnapshot[key] creates an absent date the first time, so a provider whose entries all
        // lack updatedAt still falls back to generatedAt. For example, snapshot A generated at
        // 10:00 with an undated entry gives 10:00, and snapshot B with entries at 9:00 and 9:30
        // gives 9:30; the result is 10:00.
        std::map<std::string, std::optional<Date>> ofSnapshot;
        for (const ProviderQuota& entry : snapshot->providers) {
            std::optional<Date>& date = ofSnapshot[keys(entry.id)];
            if (entry.updatedAt && (!date || *entry.updatedAt > *date)) date = entry.updatedAt;
        }
        for (const auto& [key, updatedAt] : ofSnapshot) {
            const Date date = updatedAt.value_or(snapshot->generatedAt);
            auto [stored, inserted] = latest.emplace(key, date);
            if (!inserted && date > stored->second) stored->second = date;
        }
    }
    return latest;
}

std::optional<Date> historyDateOf(const std::map<std::string, Date>& dates, const std::string& providerID) {
    const auto found = dates.find(providerID);
    if (found == dates.end()) return std::nullopt;
    return found->second;
}

// The cost, baseline, savings and source of one descriptor or aggregate.
struct CostContribution {
    double costUSD = 0;
    QuotaUsageCostMetrics metrics;
};

CostContribution costContribution(const std::vector<QuotaSessionModelUsageSummary>& models,
                                  const QuotaSessionTokenUsage& usage) {
    // An exact cost above zero wins over the estimate. Savings are baseline minus cost, floored at
    // zero: baseline 5 and cost 3 give 2, while baseline 2 and cost 3 give 0.
    const double cost = usage.exactCostUSD > 0 ? usage.exactCostUSD : QuotaModelCostEstimator::resolvedCostUSD(models, usage);
    const double baseline = QuotaModelCostEstimator::estimatedBaselineCostWithoutCacheUSD(models, usage);
    const double savings = baseline - cost;
    return {cost, {baseline, savings > 0 ? savings : 0, QuotaModelCostEstimator::costSource(models, usage)}};
}

// The first source is kept, and any later different source turns the result into mixed, which then
// stays mixed.
void mergeSource(std::optional<QuotaUsageCostSource>& merged, QuotaUsageCostSource source) {
    if (!merged) {
        merged = source;
    } else if (*merged != source) {
        merged = QuotaUsageCostSource::mixed;
    }
}

std::optional<Date> descriptorDay(const QuotaSessionDescriptor& descriptor, const platform::DayCalendar& days) {
    // The end date is preferred, then the start date, then the transcript update. A descriptor
    // with none of these has no day, and callers skip it.
    const std::optional<Date> date = descriptor.endedAt      ? descriptor.endedAt
                                     : descriptor.startedAt ? descriptor.startedAt
                                                            : descriptor.transcriptUpdatedAt;
    if (!date) return std::nullopt;
    return days.startOfDay(*date);
}

// An aggregate with tokens but no cost data at all, which may borrow its day's
// descriptor cost.
bool lacksCostData(const QuotaSessionAggregateSnapshot& aggregate) {
    // An aggregate with zero tokens, or with a positive exact cost, never borrows.
    if (aggregate.tokenUsage.exactCostUSD > 0 || aggregate.tokenUsage.totalTokens() < 1) return false;
    if (QuotaModelCostEstimator::resolvedCostUSD(aggregate.modelUsage, aggregate.tokenUsage) > 0) return false;
    // Also true when modelUsage is empty.
    return std::all_of(aggregate.modelUsage.begin(), aggregate.modelUsage.end(), [](const auto& model) {
        return model.tokenUsage.totalTokens() == 0 && model.tokenUsage.exactCostUSD == 0;
    });
}

// A per-day accumulator. The cost metrics are kept beside the point and written into it only when
// the timeline is assembled.
struct TimelineBucket {
    QuotaUsageTimelinePoint point;
    double baseline = 0;
    double savings = 0;
    std::optional<QuotaUsageCostSource> costSource;
    // Set once the day's descriptor cost has been lent, so a second cost-less aggregate on the
    // same day cannot add it again.
    bool borrowedDescriptorCost = false;
};

} // namespace
} // namespace usage_monitor_engine

// ---- Costs ---------------------------------------------------------------------------------

QuotaUsageCostMetrics QuotaUsageMonitorEngine::combinedCostMetrics(const std::vector<QuotaUsageCostMetrics>& metrics) {
    // With no metrics the result is zero. Otherwise baselines and savings are summed, and the
    // source is the first element's until any element differs, which makes it mixed.
    if (metrics.empty()) return QuotaUsageCostMetrics::zero;
    QuotaUsageCostMetrics combined{0, 0, metrics.front().costSource};
    for (const QuotaUsageCostMetrics& element : metrics) {
        combined.baselineCostWithoutCacheUSD += element.baselineCostWithoutCacheUSD;
        combined.estimatedSavingsUSD += element.estimatedSavingsUSD;
        if (element.costSource != combined.costSource) combined.costSource = QuotaUsageCostSource::mixed;
    }
    return combined;
}

namespace usage_monitor_engine {
namespace {

// One summary per day, keyed by the start of the day in seconds since the reference date. Each
// holds the summed cost, baseline and savings of that day's dated descriptors, with their sources
// merged.
template <typename Descriptors>
std::unordered_map<double, QuotaUsageDailyDescriptorCostSummary> descriptorCostSummariesOf(const Descriptors& descriptors,
                                                                                     const platform::Calendar& calendar) {
    const platform::DayCalendar days(calendar);
    std::unordered_map<double, QuotaUsageDailyDescriptorCostSummary> summaries;
    // The merged source per day is tracked apart from the summary, so the first descriptor of a
    // day sets it instead of being merged with a default.
    std::unordered_map<double, std::optional<QuotaUsageCostSource>> sources;
    for (const auto& item : descriptors) {
        const QuotaSessionDescriptor& descriptor = recordOf(item);
        const std::optional<platform::Date> day = usage_monitor_engine::descriptorDay(descriptor, days);
        if (!day) continue;
        const double key = day->timeIntervalSinceReferenceDate();
        const usage_monitor_engine::CostContribution contribution = usage_monitor_engine::costContribution(descriptor.topModels, descriptor.tokenUsage);
        QuotaUsageDailyDescriptorCostSummary& summary = summaries[key];
        summary.costUSD += contribution.costUSD;
        summary.costMetrics.baselineCostWithoutCacheUSD += contribution.metrics.baselineCostWithoutCacheUSD;
        summary.costMetrics.estimatedSavingsUSD += contribution.metrics.estimatedSavingsUSD;
        std::optional<QuotaUsageCostSource>& source = sources[key];
        usage_monitor_engine::mergeSource(source, contribution.metrics.costSource);
        // Rewritten for every descriptor, so the summary always holds the merge so far.
        summary.costMetrics.costSource = *source;
    }
    return summaries;
}

} // namespace
} // namespace usage_monitor_engine

std::unordered_map<double, QuotaUsageDailyDescriptorCostSummary> QuotaUsageMonitorEngine::dailyDescriptorCostSummaries(
    const std::vector<QuotaSessionDescriptor>& descriptors, const platform::Calendar& calendar) {
    return usage_monitor_engine::descriptorCostSummariesOf(descriptors, calendar);
}

// ---- Daily timeline ----------------------------------------------------------------------

namespace usage_monitor_engine {
namespace {

template <typename Descriptors, typename Aggregates>
std::vector<QuotaUsageTimelinePoint> timelineOf(const Descriptors& descriptors, const Aggregates& aggregates,
                                                Date now, const platform::Calendar& calendar) {
    const platform::DayCalendar days(calendar);
    // 1.
    const std::optional<platform::Date> today = days.startOfDay(now);
    // Without a start of today no day can be placed, and the timeline is empty.
    if (!today) return {};
    std::optional<platform::Date> floor;
    // The oldest allowed day is maximumTimelineDays before today; if that date cannot be formed,
    // no floor applies.
    if (const auto shifted = days.addingDays(-QuotaUsageMonitorEngine::maximumTimelineDays, *today)) floor = days.startOfDay(*shifted);
    std::optional<platform::Date> start;
    for (const auto& item : aggregates) {
        const QuotaSessionAggregateSnapshot& aggregate = recordOf(item);
        // The earliest aggregate bucket sets the start; descriptors never move it.
        if (!start || aggregate.bucketStart < *start) start = aggregate.bucketStart;
    }
    // With no aggregates, the timeline starts and ends today, giving a single zero point.
    start = start ? days.startOfDay(*start) : today;
    if (!start) return {};
    // Clamping: when aggregates reach back past the floor, the timeline starts at the floor, and
    // the older aggregates are dropped below.
    if (floor && *start < *floor) start = floor;

    // 2. Descriptor costs are only needed when some aggregate may borrow them.
    const bool anyLacksCost = std::any_of(aggregates.begin(), aggregates.end(),
                                          [](const auto& item) { return lacksCostData(recordOf(item)); });
    // Descriptors are summarised only when some aggregate lacks cost, since nothing else reads the
    // summaries.
    const auto summaries = anyLacksCost ? descriptorCostSummariesOf(descriptors, calendar)
                                        : std::unordered_map<double, QuotaUsageDailyDescriptorCostSummary>{};

    // 3. Records outside the bounded list count in no day.
    std::unordered_map<double, usage_monitor_engine::TimelineBucket> buckets;
    for (const auto& item : aggregates) {
        const QuotaSessionAggregateSnapshot& aggregate = recordOf(item);
        const std::optional<platform::Date> day = days.startOfDay(aggregate.bucketStart);
        // Aggregates before the start or after today are left out, so the upper bound drops future
        // buckets.
        if (!day || *day < *start || *day > *today) continue;
        const double key = day->timeIntervalSinceReferenceDate();
        // Days use the same key as descriptorCostSummariesOf, so a bucket can find its day's
        // summary.
        auto [entry, inserted] = buckets.try_emplace(key);
        usage_monitor_engine::TimelineBucket& bucket = entry->second;
        QuotaUsageTimelinePoint& point = bucket.point;
        if (inserted) point.date = *day;
        const QuotaSessionTokenUsage& usage = aggregate.tokenUsage;
        // Counts saturate instead of overflowing.
        point.prompts = saturatingAdd(point.prompts, aggregate.promptCount);
        point.sessions = saturatingAdd(point.sessions, aggregate.sessionCount);
        point.tokens = saturatingAdd(point.tokens, usage.totalTokens());
        point.standardTokens = saturatingAdd(point.standardTokens, saturatingAdd(usage.inputTokens, usage.outputTokens));
        point.cacheTokens =
            saturatingAdd(point.cacheTokens, saturatingAdd(usage.cacheReadTokens, usage.cacheWriteTokens));

        usage_monitor_engine::CostContribution contribution;
        const auto daySummary = summaries.find(key);
        // The day's descriptors cover all of its sessions, so they lend their cost once.
        if (!bucket.borrowedDescriptorCost && daySummary != summaries.end() && usage_monitor_engine::lacksCostData(aggregate)) {
            // For example, take two cost-less aggregates on a day whose descriptors cost 4 USD.
            // The first takes the 4 USD with the descriptors' metrics, and the second is priced by
            // costContribution as usual.
            contribution = {daySummary->second.costUSD, daySummary->second.costMetrics};
            bucket.borrowedDescriptorCost = true;
        } else {
            contribution = usage_monitor_engine::costContribution(aggregate.modelUsage, usage);
        }
        point.costUSD += contribution.costUSD;
        bucket.baseline += contribution.metrics.baselineCostWithoutCacheUSD;
        bucket.savings += contribution.metrics.estimatedSavingsUSD;
        usage_monitor_engine::mergeSource(bucket.costSource, contribution.metrics.costSource);
    }

    // 4–5.
    std::vector<QuotaUsageTimelinePoint> timeline;
    // Walks every day from start through today, so the list has one point per day even on days
    // with no activity. The loop also ends if the next day cannot be formed.
    for (std::optional<platform::Date> cursor = start; cursor && *cursor <= *today;
         cursor = days.startOfNextDay(*cursor)) {
        const auto found = buckets.find(cursor->timeIntervalSinceReferenceDate());
        if (found == buckets.end()) {
            // A day without aggregates keeps the default counts and cost of a timeline point.
            QuotaUsageTimelinePoint zero;
            zero.date = *cursor;
            timeline.push_back(zero);
            continue;
        }
        QuotaUsageTimelinePoint point = found->second.point;
        // The bucket's summed metrics are attached here, because the point itself carries none
        // while it accumulates.
        point.costMetrics = {found->second.baseline, found->second.savings,
                             found->second.costSource.value_or(QuotaUsageCostSource::unavailable)};
        timeline.push_back(point);
    }
    return timeline;
}

} // namespace
} // namespace usage_monitor_engine

std::vector<QuotaUsageTimelinePoint> QuotaUsageMonitorEngine::dailyTimeline(
    const std::vector<QuotaSessionDescriptor>& descriptors,
    const std::vector<QuotaSessionAggregateSnapshot>& aggregates, platform::Date now,
    const platform::Calendar& calendar) {
    return usage_monitor_engine::timelineOf(descriptors, aggregates, now, calendar);
}

// ---- Names, windows and orders -------------------------------------------------------------

namespace usage_monitor_engine {
namespace {

template <typename Entries, typename Descriptors, typename Aggregates>
std::string displayNameOf(const std::string& providerID, const Entries& providers, const Descriptors& descriptors,
                          const Aggregates& aggregates) {
    // A catalog name for the key always wins over names found on the records.
    if (std::optional<std::string> catalogName = QuotaMetadataCatalog::providerDisplayName(providerID)) {
        return *catalogName;
    }
    // Names are not trimmed: only a name without any character is passed over.
    for (const auto& item : providers) {
        const ProviderQuota& entry = recordOf(item);
        if (!entry.displayName.empty()) return entry.displayName;
    }
    for (const auto& item : descriptors) {
        const QuotaSessionDescriptor& descriptor = recordOf(item);
        if (!descriptor.provider.displayName.empty()) return descriptor.provider.displayName;
    }
    for (const auto& item : aggregates) {
        const QuotaSessionAggregateSnapshot& aggregate = recordOf(item);
        if (!aggregate.provider.displayName.empty()) return aggregate.provider.displayName;
    }
    // When no record has a name, the product catalog supplies one from the key.
    return QuotaProductCatalog::displayName(providerID, std::nullopt);
}

} // namespace
} // namespace usage_monitor_engine

std::string QuotaUsageMonitorEngine::resolvedProviderDisplayName(
    const std::string& providerID, const std::vector<ProviderQuota>& providers,
    const std::vector<QuotaSessionDescriptor>& descriptors,
    const std::vector<QuotaSessionAggregateSnapshot>& aggregates) {
    return usage_monitor_engine::displayNameOf(providerID, providers, descriptors, aggregates);
}

namespace usage_monitor_engine {
namespace {

template <typename Entries>
std::vector<QuotaWindow> mergedWindowsOf(const Entries& providers) {
    // A std::map, so merged windows come out sorted by key, and the later stable sort keeps that
    // order among windows it considers equal.
    std::map<std::string, QuotaWindow> byKey;
    for (const auto& item : providers) {
        const ProviderQuota& entry = recordOf(item);
        for (const QuotaWindow& window : entry.windows) {
            // Windows are merged when their id, label, length and reset time all match. An absent
            // length is written as -1 and an absent reset as none, so id a, label b, 300 minutes
            // and no reset give "a|b|300|none".
            std::string key = window.id + "|" + window.label + "|" +
                              (window.windowMinutes ? std::to_string(*window.windowMinutes) : std::string("-1")) +
                              "|" + (window.resetsAt ? platform::ISO8601::format(*window.resetsAt) : std::string("none"));
            auto [stored, inserted] = byKey.try_emplace(std::move(key), window);
            // A duplicate replaces the kept window when its importance value is lower or its used
            // percent is higher, so a later window can win on either count.
            if (!inserted &&
                (window.importance < stored->second.importance || window.usedPercent > stored->second.usedPercent)) {
                stored->second = window;
            }
        }
    }
    std::vector<QuotaWindow> windows;
    windows.reserve(byKey.size());
    for (auto& [key, window] : byKey) windows.push_back(std::move(window));
    return windows;
}

} // namespace
} // namespace usage_monitor_engine

std::vector<QuotaWindow> QuotaUsageMonitorEngine::mergedWindows(const std::vector<ProviderQuota>& providers) {
    return usage_monitor_engine::mergedWindowsOf(providers);
}

bool QuotaUsageMonitorEngine::windowPrecedes(const QuotaWindow& first, const QuotaWindow& second) {
    // An absent length counts as zero minutes and sorts first. Equal lengths put the lower
    // importance value first.
    const std::int64_t firstMinutes = first.windowMinutes.value_or(0);
    const std::int64_t secondMinutes = second.windowMinutes.value_or(0);
    if (firstMinutes != secondMinutes) return firstMinutes < secondMinutes;
    return first.importance < second.importance;
}

bool QuotaUsageMonitorEngine::rollupPrecedes(const QuotaProviderUsageRollup& first,
                                             const QuotaProviderUsageRollup& second) {
    // A stale and a quota-only provider go on to the later steps, so every pair is ordered.
    const bool firstActive = first.status == QuotaUsageProviderStatus::active;
    const bool secondActive = second.status == QuotaUsageProviderStatus::active;
    if (firstActive != secondActive) return firstActive;
    // After the status, the order is more tokens first, then more cost, then a higher used percent
    // when both have one, and finally the localised name order.
    if (first.totalTokens != second.totalTokens) return first.totalTokens > second.totalTokens;
    if (first.totalCostUSD != second.totalCostUSD) return first.totalCostUSD > second.totalCostUSD;
    // If either percent is absent, this step is skipped rather than treating the missing value as
    // zero.
    if (first.latestUsedPercent && second.latestUsedPercent && *first.latestUsedPercent != *second.latestUsedPercent) {
        return *first.latestUsedPercent > *second.latestUsedPercent;
    }
    return platform::localizedCompare(first.displayName, second.displayName) < 0;
}

// ---- Top lists -------------------------------------------------------------------------------

namespace usage_monitor_engine {
namespace {

template <typename Descriptors>
std::vector<QuotaSessionModelUsageSummary> topModelsOf(const Descriptors& descriptors) {
    QuotaSessionModelAccumulator models;
    for (const auto& item : descriptors) {
        const QuotaSessionDescriptor& descriptor = recordOf(item);
        for (const QuotaSessionModelUsageSummary& model : descriptor.topModels) {
            // Models are merged by the accumulator across all descriptors before they are ranked.
            QuotaSessionAnalyticsEngine::addModelUsage(models, model);
        }
    }
    std::vector<QuotaSessionModelUsageSummary> ranked;
    ranked.reserve(models.size());
    for (auto& [key, summary] : models) ranked.push_back(std::move(summary));
    // Most tokens first, then most sessions. The sort is stable, so full ties keep the
    // accumulator's order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& lhs, const auto& rhs) {
        const std::int64_t lhsTokens = lhs.tokenUsage.totalTokens();
        const std::int64_t rhsTokens = rhs.tokenUsage.totalTokens();
        if (lhsTokens != rhsTokens) return lhsTokens > rhsTokens;
        return lhs.sessionCount > rhs.sessionCount;
    });
    return ranked;
}

} // namespace
} // namespace usage_monitor_engine

std::vector<QuotaSessionModelUsageSummary> QuotaUsageMonitorEngine::topModels(
    const std::vector<QuotaSessionDescriptor>& descriptors) {
    return usage_monitor_engine::topModelsOf(descriptors);
}

namespace usage_monitor_engine {
namespace {

template <typename Descriptors>
std::vector<QuotaSessionProjectBreakdown> topProjectsOf(const Descriptors& descriptors) {
    QuotaSessionProjectClusters projects;
    for (const auto& item : descriptors) {
        const QuotaSessionDescriptor& descriptor = recordOf(item);
        QuotaSessionAnalyticsEngine::addToProjectCluster(projects, descriptor);
    }
    // Breakdowns are made from the clusters and then put in breakdown order.
    std::vector<QuotaSessionProjectBreakdown> rows = QuotaSessionAnalyticsEngine::projectBreakdowns(projects);
    QuotaSessionAnalyticsEngine::sortInBreakdownOrder(rows);
    return rows;
}

} // namespace
} // namespace usage_monitor_engine

std::vector<QuotaSessionProjectBreakdown> QuotaUsageMonitorEngine::topProjects(
    const std::vector<QuotaSessionDescriptor>& descriptors) {
    return usage_monitor_engine::topProjectsOf(descriptors);
}

// ---- Rollup ------------------------------------------------------------------------------------

ProviderSubscriptionProfile QuotaUsageMonitorEngine::subscriptionProfile(const std::string& providerID,
                                                                         const QuotaUserPreferences& preferences,
                                                                         const std::set<std::string>& aliases) {
    const auto& profiles = preferences.providerProfiles;
    // A profile stored under the key itself wins.
    if (const auto own = profiles.find(providerID); own != profiles.end()) return own->second;
    for (const auto& [key, profile] : profiles) {
        // Otherwise the first profile met in iteration whose key is one of the group's raw
        // aliases, or canonicalises to the key, is used; if none matches, a default profile is
        // returned.
        if (aliases.contains(key) || QuotaMetadataCatalog::canonicalProviderID(key) == providerID) return profile;
    }
    return ProviderSubscriptionProfile();
}

namespace usage_monitor_engine {
namespace {

// The entry with the most windows, among those the last updated, among those the first.
const ProviderQuota* primaryEntry(const std::vector<const ProviderQuota*>& entries) {
    const ProviderQuota* best = nullptr;
    for (const ProviderQuota* candidate : entries) {
        const ProviderQuota& entry = *candidate;
        if (!best) {
            best = &entry;
            continue;
        }
        // An absent updatedAt counts as the distant past. For example, A with 2 windows at 9:00
        // and B with 3 undated windows give B, and equal window counts and dates keep the earlier
        // entry.
        const Date entryUpdated = entry.updatedAt.value_or(Date::distantPast());
        const Date bestUpdated = best->updatedAt.value_or(Date::distantPast());
        if (entry.windows.size() > best->windows.size() ||
            (entry.windows.size() == best->windows.size() && entryUpdated > bestUpdated)) {
            best = &entry;
        }
    }
    // Null when there are no entries.
    return best;
}

// The later of two dates; an absent one is ignored.
std::optional<Date> latest(std::optional<Date> first, std::optional<Date> second) {
    if (!first) return second;
    if (!second) return first;
    return std::max(*first, *second);
}

// Steps 2 and 4–16 of one provider's rollup; the activity timeline is computed by the
// caller, which shares it with the provider's series.
std::optional<QuotaProviderUsageRollup> rollupOfGroup(const std::string& providerID, const ProviderRecordGroup& group,
                                                      std::optional<Date> latestHistoryDate,
                                                      const QuotaUserPreferences& preferences, Date now,
                                                      std::vector<QuotaUsageTimelinePoint> activityTimeline) {
    // 2, 4.
    const ProviderQuota* primary = primaryEntry(group.entries);
    // No rollup is made only for a key with no records, such as a key passed to providerRollup
    // that no record maps to.
    if (!primary && group.descriptors.empty() && group.aggregates.empty()) return std::nullopt;

    // 5–7.
    std::string displayName = displayNameOf(providerID, group.entries, group.descriptors, group.aggregates);
    const ProviderSubscriptionProfile profile =
        QuotaUsageMonitorEngine::subscriptionProfile(providerID, preferences, group.aliases);
    std::vector<QuotaWindow> windows = mergedWindowsOf(group.entries);
    std::stable_sort(windows.begin(), windows.end(), QuotaUsageMonitorEngine::windowPrecedes);

    // 8–9.
    QuotaSessionTokenUsage tokens;
    double totalCost = 0.0;
    // The descriptors' prompt total; it fills both totalRequests and totalPrompts of the rollup.
    std::int64_t prompts = 0;
    std::vector<QuotaUsageCostMetrics> perSession;
    // When descriptors are present, they alone supply tokens, cost, prompts and cost metrics. A
    // provider with only aggregates keeps tokens, cost and prompts at zero and takes its cost
    // metrics from the aggregates.
    if (!group.descriptors.empty()) {
        for (const QuotaSessionDescriptor* session : group.descriptors) {
            const QuotaSessionDescriptor& descriptor = *session;
            tokens += descriptor.tokenUsage;
            totalCost += QuotaModelCostEstimator::resolvedCostUSD(descriptor);
            perSession.push_back(QuotaModelCostEstimator::costMetrics(descriptor));
            prompts = saturatingAdd(prompts, descriptor.promptCount);
        }
    } else {
        for (const QuotaSessionAggregateSnapshot* aggregate : group.aggregates) {
            perSession.push_back(QuotaModelCostEstimator::costMetrics(*aggregate));
        }
    }

    // 10.
    std::optional<Date> lastUpdatedAt = primary ? primary->updatedAt : std::nullopt;
    // Each aggregate's bucket start, and then the latest history date, can move lastUpdatedAt past
    // the primary entry's date.
    for (const QuotaSessionAggregateSnapshot* aggregate : group.aggregates) {
        lastUpdatedAt = latest(lastUpdatedAt, aggregate->bucketStart);
    }
    lastUpdatedAt = latest(lastUpdatedAt, latestHistoryDate);

    // 11. A day is counted in seconds, not calendar days.
    QuotaUsageProviderStatus status = QuotaUsageProviderStatus::active;
    if (lastUpdatedAt) {
        // Measured from lastUpdatedAt, whichever record supplied it. A date after now gives a
        // negative span, and the provider stays active.
        if (now.timeIntervalSince(*lastUpdatedAt) > staleAfterSeconds) status = QuotaUsageProviderStatus::stale;
    } else if (primary) {
        // A quota entry with no date at all gives quotaOnly.
        status = QuotaUsageProviderStatus::quotaOnly;
    } else if (group.descriptors.empty()) {
        status = QuotaUsageProviderStatus::stale;
    }

    // 12. The fee stays in the profile's own currency.
    const std::optional<std::string> accountLevel =
        profile.accountLevel.empty() ? std::nullopt : std::optional<std::string>(profile.accountLevel);

    // 13. Read into values before the windows are moved into the rollup.
    const QuotaWindow* latestWindow = windows.empty() ? nullptr : &windows[0];
    // The windows are already sorted by windowPrecedes, so these are its first two; each field is
    // read out before the windows are moved.
    const QuotaWindow* secondaryWindow = windows.size() < 2 ? nullptr : &windows[1];
    struct WindowFields {
        std::optional<double> usedPercent;
        std::optional<double> remainingPercent;
        std::optional<Date> resetAt;
        std::optional<std::string> label;
    };
    const auto fieldsOf = [](const QuotaWindow* window) {
        // A missing window leaves every field absent.
        if (!window) return WindowFields{};
        return WindowFields{window->usedPercent, window->remainingPercent(), window->resetsAt, widgetLabel(*window)};
    };
    const WindowFields latestFields = fieldsOf(latestWindow);
    const WindowFields secondaryFields = fieldsOf(secondaryWindow);

    // 14.
    std::vector<QuotaSessionModelUsageSummary> models = topModelsOf(group.descriptors);
    // Both lists are ranked before they are cut to the rollup counts.
    if (models.size() > QuotaUsageMonitorEngine::rollupTopModelCount) {
        models.resize(QuotaUsageMonitorEngine::rollupTopModelCount);
    }
    std::vector<QuotaSessionProjectBreakdown> projects = topProjectsOf(group.descriptors);
    if (projects.size() > QuotaUsageMonitorEngine::rollupTopProjectCount) {
        projects.resize(QuotaUsageMonitorEngine::rollupTopProjectCount);
    }

    // 16.
    // Without any window the label is "-"; without a second one it is absent.
    return QuotaProviderUsageRollup(
        providerID, std::move(displayName), accountLevel, profile.monthlyFee(), prompts, latestFields.usedPercent,
        latestFields.remainingPercent, latestFields.resetAt, latestFields.label.value_or("-"),
        secondaryFields.usedPercent, secondaryFields.remainingPercent, secondaryFields.resetAt, secondaryFields.label,
        lastUpdatedAt, status, prompts, static_cast<std::int64_t>(group.descriptors.size()), tokens.totalTokens(),
        totalCost, QuotaUsageMonitorEngine::combinedCostMetrics(perSession), std::move(models), std::move(projects),
        std::move(activityTimeline), std::move(windows));
}

// Appends one series point per timeline day, zero days included, each labelled with the provider's
// key and name.
void appendSeries(std::vector<QuotaUsageProviderSeriesPoint>& series, const std::string& providerID,
                  const std::string& displayName, const std::vector<QuotaUsageTimelinePoint>& timeline) {
    for (const QuotaUsageTimelinePoint& point : timeline) {
        series.push_back({providerID, displayName, point.date, point.prompts, point.sessions, point.tokens,
                          point.standardTokens, point.cacheTokens, point.costUSD, point.costMetrics});
    }
}

} // namespace
} // namespace usage_monitor_engine

std::optional<QuotaProviderUsageRollup> QuotaUsageMonitorEngine::providerRollup(
    const std::string& providerID, const QuotaSnapshot& snapshot, const std::vector<QuotaSnapshot>& historySnapshots,
    const std::vector<QuotaSessionDescriptor>& descriptors,
    const std::vector<QuotaSessionAggregateSnapshot>& aggregates, const QuotaUserPreferences& preferences,
    platform::Date now, const platform::Calendar& calendar) {
    // Every record passed in is grouped, but only the group of providerID is used. The key is
    // looked up exactly as given, so only a canonical key finds its records.
    usage_monitor_engine::CanonicalProviderKeys keys;
    const usage_monitor_engine::ProviderRecordGroups groups =
        usage_monitor_engine::groupByProvider(snapshot.providers, descriptors, aggregates, keys);
    const usage_monitor_engine::ProviderRecordGroup& group = usage_monitor_engine::groupOf(groups, providerID);
    std::vector<const QuotaSnapshot*> history;
    // History is not filtered; it is passed as pointers to latestHistoryDates.
    for (const QuotaSnapshot& stored : historySnapshots) history.push_back(&stored);
    const auto historyDates = usage_monitor_engine::latestHistoryDates(history, keys);
    return usage_monitor_engine::rollupOfGroup(providerID, group,
                                               usage_monitor_engine::historyDateOf(historyDates, providerID),
                                               preferences, now,
                                               usage_monitor_engine::timelineOf(group.descriptors, group.aggregates,
                                                                                now, calendar));
}

std::vector<QuotaUsageProviderSeriesPoint> QuotaUsageMonitorEngine::providerSeries(
    const std::set<std::string>& providerIDs, const QuotaSnapshot& snapshot,
    const std::vector<QuotaSessionDescriptor>& descriptors,
    const std::vector<QuotaSessionAggregateSnapshot>& aggregates, platform::Date now,
    const platform::Calendar& calendar) {
    usage_monitor_engine::CanonicalProviderKeys keys;
    const usage_monitor_engine::ProviderRecordGroups groups =
        usage_monitor_engine::groupByProvider(snapshot.providers, descriptors, aggregates, keys);
    std::vector<QuotaUsageProviderSeriesPoint> series;
    // Every requested key gets a series even with no records. Its timeline is then a single zero
    // point for today, and its name comes from displayNameOf's fallbacks. Keys are visited in the
    // set's order.
    for (const std::string& providerID : providerIDs) {
        const usage_monitor_engine::ProviderRecordGroup& group = usage_monitor_engine::groupOf(groups, providerID);
        usage_monitor_engine::appendSeries(
            series, providerID,
            usage_monitor_engine::displayNameOf(providerID, group.entries, group.descriptors, group.aggregates),
            usage_monitor_engine::timelineOf(group.descriptors, group.aggregates, now, calendar));
    }
    return series;
}

// ---- Summary -------------------------------------------------------------------------------------

QuotaUsageMonitorSummary QuotaUsageMonitorEngine::summarize(const QuotaSnapshot& snapshot,
                                                            const QuotaHistoryTimeline& historyTimeline,
                                                            const QuotaSessionCatalog& sessionCatalog,
                                                            const QuotaUserPreferences& preferences,
                                                            const std::optional<std::string>& sourceID,
                                                            platform::Date now, const platform::Calendar& calendar) {
    // 1.
    std::vector<const QuotaSessionDescriptor*> descriptors;
    for (const QuotaSessionDescriptor& descriptor : sessionCatalog.descriptors) {
        if (!sourceID || descriptor.sourceID == *sourceID) descriptors.push_back(&descriptor);
    }
    // 2. Derived aggregates are made from every source, then filtered.
    const std::vector<QuotaSessionAggregateSnapshot> resolvedAggregates = sessionCatalog.resolvedAggregates();
    // resolvedAggregates is a local that outlives every pointer taken here, and all of those
    // pointers die with this call.
    std::vector<const QuotaSessionAggregateSnapshot*> aggregates;
    for (const QuotaSessionAggregateSnapshot& aggregate : resolvedAggregates) {
        if (!sourceID || aggregate.sourceID == *sourceID) aggregates.push_back(&aggregate);
    }
    // 3.
    std::vector<const QuotaSnapshot*> history;
    for (const QuotaSnapshot& stored : historyTimeline.snapshots) {
        // When filtering, a history snapshot with no source information is left out.
        if (!sourceID || (stored.source && stored.source->sourceID == *sourceID)) history.push_back(&stored);
    }

    // 4. The current snapshot is not filtered: all of its providers take part.
    usage_monitor_engine::CanonicalProviderKeys keys;
    // Groups cover the filtered descriptors and aggregates plus every provider of the unfiltered
    // current snapshot.
    const usage_monitor_engine::ProviderRecordGroups groups =
        usage_monitor_engine::groupByProvider(snapshot.providers, descriptors, aggregates, keys);
    const auto historyDates = usage_monitor_engine::latestHistoryDates(history, keys);

    // 5.
    std::vector<QuotaUsageTimelinePoint> overall = usage_monitor_engine::timelineOf(descriptors, aggregates, now, calendar);

    // 6–7. Each provider's timeline serves both its series and its rollup.
    std::vector<QuotaUsageProviderSeriesPoint> series;
    std::vector<QuotaProviderUsageRollup> rollups;
    // Groups come in key order. Each timeline is copied into the rollup and then read again for
    // the series.
    for (const auto& [providerID, group] : groups) {
        std::vector<QuotaUsageTimelinePoint> timeline =
            usage_monitor_engine::timelineOf(group.descriptors, group.aggregates, now, calendar);
        std::optional<QuotaProviderUsageRollup> rollup = usage_monitor_engine::rollupOfGroup(
            providerID, group, usage_monitor_engine::historyDateOf(historyDates, providerID), preferences, now,
            timeline);
        // The series takes the rollup's name when there is one, so both show the same name.
        const std::string displayName =
            rollup ? rollup->displayName
                   : usage_monitor_engine::displayNameOf(providerID, group.entries, group.descriptors,
                                                     group.aggregates);
        usage_monitor_engine::appendSeries(series, providerID, displayName, timeline);
        if (rollup) rollups.push_back(std::move(*rollup));
    }
    // Stable, so providers that rollupPrecedes treats as equal keep their key order.
    std::stable_sort(rollups.begin(), rollups.end(), rollupPrecedes);

    // 8. Totals come from the descriptors only.
    QuotaSessionTokenUsage tokens;
    std::int64_t prompts = 0;
    double cost = 0.0;
    // Token, prompt and cost totals, like the session count below, come from descriptors only;
    // aggregates feed the timelines but not these sums.
    for (const QuotaSessionDescriptor* descriptor : descriptors) {
        tokens += descriptor->tokenUsage;
        prompts = saturatingAdd(prompts, descriptor->promptCount);
        cost += QuotaModelCostEstimator::resolvedCostUSD(*descriptor);
    }

    // 9–10.
    // Counted before the lists are moved into the summary.
    const auto tracked = static_cast<std::int64_t>(rollups.size());
    // active counts only rollups with active status, while tracked counts all of them.
    const auto active = std::count_if(rollups.begin(), rollups.end(), [](const auto& rollup) {
        return rollup.status == QuotaUsageProviderStatus::active;
    });
    const auto sessions = static_cast<std::int64_t>(descriptors.size());
    return QuotaUsageMonitorSummary(sourceID, now, prompts, sessions, tokens.totalTokens(), cost, tracked, active,
                                    std::move(overall), std::move(series), std::move(rollups));
}

} // namespace brinkvault
