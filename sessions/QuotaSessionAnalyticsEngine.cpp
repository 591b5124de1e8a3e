/*
 * Builds a QuotaSessionAnalyticsSummary from a catalog in one pass. summarize selects descriptors,
 * optionally for one source, and orders them by end date. It then feeds each descriptor into
 * running totals and into keyed maps for models, providers, exact project paths and folder-name
 * clusters. The maps are flattened in key order, stably sorted and cut to topListLength, so rows
 * that tie stay in key order. The daily list is built separately from the same selection by
 * dailyActivity, which buckets sessions by calendar day; counters use saturating addition, so very
 * large inputs clamp instead of wrapping.
 */
#include "sessions/QuotaSessionAnalyticsEngine.h"

#include <algorithm>
#include <unordered_map>

#include "core/SaturatingArithmetic.h"
#include "platform/DayCalendar.h"
#include "platform/Text.h"
#include "preferences/QuotaMetadataCatalog.h"
#include "sessions/QuotaModelCostEstimator.h"

namespace brinkvault {

namespace session_analytics_engine {
namespace {

using platform::Date;

// The key and title shared by the project and cluster maps for sessions without a usable path; all
// such sessions fall into one row.
constexpr const char* unknownKey = "unknown";
constexpr const char* unknownTitle = "Unknown";

// Stable, so rows with equal sessions and tokens keep the order they arrive in, which summarize
// makes key order. Example: (3 sessions, 10 tokens) comes before (2, 900), and (2, 900) comes
// before (2, 50).
template <typename Breakdown>
void sortBySessionsThenTokens(std::vector<Breakdown>& breakdowns) {
    std::stable_sort(breakdowns.begin(), breakdowns.end(), [](const Breakdown& lhs, const Breakdown& rhs) {
        if (lhs.sessionCount != rhs.sessionCount) return lhs.sessionCount > rhs.sessionCount;
        return lhs.tokenUsage.totalTokens() > rhs.tokenUsage.totalTokens();
    });
}

// Copies the values out in the map's key order.
template <typename Value>
std::vector<Value> valuesOf(const std::map<std::string, Value>& map) {
    std::vector<Value> values;
    values.reserve(map.size());
    for (const auto& entry : map) values.push_back(entry.second);
    return values;
}

// Truncates to at most `count` entries; shorter vectors are left untouched.
template <typename Value>
void keepFirst(std::vector<Value>& values, std::size_t count) {
    if (values.size() > count) values.resize(count);
}

// A project is its trimmed path exactly; "/w/app" and "/w/app/" are two projects.
void addToProject(std::map<std::string, QuotaSessionProjectBreakdown>& projects,
                  const QuotaSessionDescriptor& descriptor) {
    // A missing path and an all-whitespace path both become empty and fall under the unknown row.
    const std::string path = descriptor.projectPath ? platform::trimmed(*descriptor.projectPath) : std::string();
    std::string key = unknownKey;
    std::string title = unknownTitle;
    std::optional<std::string> detail;
    if (!path.empty()) {
        key = path;
        detail = path;
        // A path made only of slashes has no component to show.
        if (path.find_first_not_of('/') != std::string::npos) {
            title = QuotaSessionAnalyticsEngine::lastPathComponent(path);
        }
    }
    // Only the first session of a key sets id, title and detail; later sessions only add counts. A
    // slash-only path such as "///" keeps its own key and detail but the title "Unknown".
    auto [entry, inserted] = projects.try_emplace(key);
    if (inserted) {
        entry->second.id = key;
        entry->second.title = std::move(title);
        entry->second.detail = std::move(detail);
    }
    entry->second.sessionCount = saturatingAdd(entry->second.sessionCount, 1);
    entry->second.tokenUsage += descriptor.tokenUsage;
}

void addToProvider(std::map<std::string, QuotaSessionProviderBreakdown>& providers,
                   const QuotaSessionDescriptor& descriptor) {
    // Keyed by provider id; the display name of the first session with that id is kept, even if
    // later sessions carry a different name.
    auto [entry, inserted] = providers.try_emplace(descriptor.provider.id);
    if (inserted) {
        entry->second.id = descriptor.provider.id;
        entry->second.displayName = descriptor.provider.displayName;
    }
    entry->second.sessionCount = saturatingAdd(entry->second.sessionCount, 1);
    entry->second.tokenUsage += descriptor.tokenUsage;
}

// The moment a session belongs to: its end, else its start, else the transcript update time. When
// all three are absent the session counts in no day.
std::optional<Date> activityDate(const QuotaSessionDescriptor& descriptor) {
    if (descriptor.endedAt) return descriptor.endedAt;
    if (descriptor.startedAt) return descriptor.startedAt;
    return descriptor.transcriptUpdatedAt;
}

// Steps 1–4 of the daily activity: one entry per day from the earliest active day (no
// earlier than the cap) through today, zero-filled; later activity is left out.
std::vector<QuotaSessionDailyAggregate> dailyActivity(const std::vector<const QuotaSessionDescriptor*>& selection,
                                                      Date now, const platform::Calendar& calendar) {
    const platform::DayCalendar days(calendar);
    // Today's start is both the upper bound and the end of the list; if the calendar cannot
    // compute it, there is no daily list at all.
    const std::optional<Date> today = days.startOfDay(now);
    if (!today) return {};
    std::optional<Date> floor;
    // The floor lies maximumDailyActivityDays before today; when the calendar cannot shift that
    // far, there is no lower bound.
    if (const auto shifted = days.addingDays(-QuotaSessionAnalyticsEngine::maximumDailyActivityDays, *today)) {
        floor = days.startOfDay(*shifted);
    }

    // Starts at today so the list always contains today; with no dated session the result is a
    // single zero entry.
    Date earliest = *today;
    // Keyed by the seconds value of the day start; every key comes from startOfDay, so sessions on
    // the same day share an equal key.
    std::unordered_map<double, QuotaSessionDailyAggregate> byDay;
    for (const QuotaSessionDescriptor* descriptor : selection) {
        const std::optional<Date> date = activityDate(*descriptor);
        if (!date) continue;
        const std::optional<Date> day = days.startOfDay(*date);
        // Future days and days before the floor are dropped, so a wrong device clock cannot
        // stretch the list.
        if (!day || *day > *today || (floor && *day < *floor)) continue;
        earliest = std::min(earliest, *day);
        // The first session of a day creates a zero aggregate for that day.
        auto [entry, inserted] = byDay.try_emplace(day->timeIntervalSinceReferenceDate(),
                                                   QuotaSessionDailyAggregate::zero(*day));
        QuotaSessionDailyAggregate& aggregate = entry->second;
        aggregate.sessionCount = saturatingAdd(aggregate.sessionCount, 1);
        aggregate.promptCount = saturatingAdd(aggregate.promptCount, descriptor->promptCount);
        aggregate.messageCount = saturatingAdd(aggregate.messageCount, descriptor->messageCount);
        aggregate.tokenUsage += descriptor->tokenUsage;
        // Daily cost comes from resolvedCostUSDWithFamilyFallback, a different estimator call from
        // the one summarize uses for totalCostUSD.
        aggregate.costUSD += QuotaModelCostEstimator::resolvedCostUSDWithFamilyFallback(*descriptor);
    }

    std::vector<QuotaSessionDailyAggregate> list;
    // Walks one day at a time from the earliest kept day through today and fills gaps with zero
    // days; the walk stops early if the calendar cannot give a next day. Example: sessions two
    // days ago and today give three entries, the middle one zero.
    for (std::optional<Date> day = earliest; day && *day <= *today; day = days.startOfNextDay(*day)) {
        const auto found = byDay.find(day->timeIntervalSinceReferenceDate());
        list.push_back(found != byDay.end() ? found->second : QuotaSessionDailyAggregate::zero(*day));
    }
    return list;
}

} // namespace
} // namespace session_analytics_engine

// Missing end dates map to the distant past, so two sessions without an end compare equal and a
// stable sort keeps their order.
bool endedLater(const QuotaSessionDescriptor& first, const QuotaSessionDescriptor& second) {
    return first.endedAt.value_or(platform::Date::distantPast()) > second.endedAt.value_or(platform::Date::distantPast());
}

std::string QuotaSessionAnalyticsEngine::lastPathComponent(const std::string& path) {
    // Index of the last non-slash character; npos means the path is empty or made only of slashes.
    const std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return path.empty() ? std::string() : std::string("/");
    // Searches back from that character, so trailing slashes are skipped. Example: "/w/app/" gives
    // end 5, slash 2, begin 3 and "app"; "app" has no slash and is returned whole.
    const std::size_t slash = path.rfind('/', end);
    const std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(begin, end - begin + 1);
}

void QuotaSessionAnalyticsEngine::addToProjectCluster(QuotaSessionProjectClusters& clusters,
                                                      const QuotaSessionDescriptor& descriptor) {
    // Cleans the path the same way addToProject does, but the key is the lower-cased last
    // component, so "/w/App" and "/x/app" merge into one cluster "app".
    const std::string path = descriptor.projectPath ? platform::trimmed(*descriptor.projectPath) : std::string();
    std::string key = session_analytics_engine::unknownKey;
    std::string title = session_analytics_engine::unknownTitle;
    if (!path.empty()) {
        // Unlike addToProject, a slash-only path yields the component "/" and gets its own cluster
        // instead of the unknown one.
        std::string name = platform::trimmed(lastPathComponent(path));
        if (!name.empty()) {
            key = platform::lowercased(name);
            title = std::move(name);
        }
    }
    auto [entry, inserted] = clusters.try_emplace(std::move(key));
    QuotaSessionProjectClusterRecord& record = entry->second;
    // The title keeps the spelling of the first session seen; later spellings only add their
    // paths.
    if (inserted) record.title = std::move(title);
    // Sessions without a path add nothing to paths, so the unknown cluster gets no detail.
    if (!path.empty()) record.paths.insert(path);
    record.sessionCount = saturatingAdd(record.sessionCount, 1);
    record.tokenUsage += descriptor.tokenUsage;
}

std::vector<QuotaSessionProjectBreakdown> QuotaSessionAnalyticsEngine::projectBreakdowns(
    const QuotaSessionProjectClusters& clusters) {
    std::vector<QuotaSessionProjectBreakdown> rows;
    rows.reserve(clusters.size());
    for (const auto& [key, record] : clusters) {
        std::optional<std::string> detail;
        // Example: the single path "/w/app" becomes the detail; paths {"/w/app", "/x/app"} give "2
        // roots"; no paths give no detail.
        if (record.paths.size() == 1) {
            detail = *record.paths.begin();
        } else if (record.paths.size() > 1) {
            detail = std::to_string(record.paths.size()) + " roots";
        }
        rows.push_back({key, record.title, std::move(detail), record.sessionCount, record.tokenUsage});
    }
    return rows;
}

void QuotaSessionAnalyticsEngine::addModelUsage(QuotaSessionModelAccumulator& models,
                                                const QuotaSessionModelUsageSummary& model) {
    // Resolving through the metadata catalog lets different recorded ids of one model share a row;
    // unresolved models stay under their own id and name.
    const std::optional<QuotaModelMetadata> metadata = QuotaMetadataCatalog::resolvedModel(model.id, model.displayName);
    const std::string& key = metadata ? metadata->id : model.id;
    auto [entry, inserted] = models.try_emplace(key);
    QuotaSessionModelUsageSummary& summary = entry->second;
    if (inserted) {
        summary.id = key;
        summary.displayName = metadata ? metadata->displayName : model.displayName;
    }
    // A model entry with no session count still counts as one session if it has any messages or
    // tokens; an entry with neither adds none. Example: sessionCount 0 with messageCount 3 adds 1,
    // and sessionCount 4 adds 4.
    std::int64_t sessions = 0;
    if (model.sessionCount >= 1) {
        sessions = model.sessionCount;
    } else if (model.messageCount >= 1 || model.tokenUsage.totalTokens() > 0) {
        sessions = 1;
    }
    summary.sessionCount = saturatingAdd(summary.sessionCount, sessions);
    summary.messageCount = saturatingAdd(summary.messageCount, model.messageCount);
    summary.tokenUsage += model.tokenUsage;
}

void QuotaSessionAnalyticsEngine::sortInBreakdownOrder(std::vector<QuotaSessionProjectBreakdown>& breakdowns) {
    session_analytics_engine::sortBySessionsThenTokens(breakdowns);
}

void QuotaSessionAnalyticsEngine::sortInBreakdownOrder(std::vector<QuotaSessionProviderBreakdown>& breakdowns) {
    session_analytics_engine::sortBySessionsThenTokens(breakdowns);
}

QuotaSessionAnalyticsSummary QuotaSessionAnalyticsEngine::summarize(const QuotaSessionCatalog& catalog,
                                                                    const std::optional<std::string>& sourceID,
                                                                    platform::Date now,
                                                                    const platform::Calendar& calendar) {
    namespace helpers = session_analytics_engine;

    // 1–2. Selection, most recently ended first.
    std::vector<const QuotaSessionDescriptor*> selection;
    // Pointers into catalog.descriptors, valid while the catalog lives, which covers this whole
    // call.
    selection.reserve(catalog.descriptors.size());
    for (const QuotaSessionDescriptor& descriptor : catalog.descriptors) {
        if (!sourceID || descriptor.sourceID == *sourceID) selection.push_back(&descriptor);
    }
    // Most recent end first; ties, and sessions without an end (placed last), keep catalog order.
    std::stable_sort(selection.begin(), selection.end(),
                     [](const auto* lhs, const auto* rhs) { return endedLater(*lhs, *rhs); });
    // 3.
    if (selection.empty()) return QuotaSessionAnalyticsSummary::empty();

    // 4–7.
    std::int64_t prompts = 0;
    std::int64_t messages = 0;
    QuotaSessionTokenUsage tokens;
    double cost = 0.0;
    QuotaSessionModelAccumulator models;
    std::map<std::string, QuotaSessionProviderBreakdown> providers;
    std::map<std::string, QuotaSessionProjectBreakdown> projects;
    QuotaSessionProjectClusters clusters;
    // One pass feeds every accumulator. Prompts, messages and tokens are summed per session, and
    // models per entry of each session's topModels.
    for (const QuotaSessionDescriptor* descriptor : selection) {
        prompts = saturatingAdd(prompts, descriptor->promptCount);
        messages = saturatingAdd(messages, descriptor->messageCount);
        tokens += descriptor->tokenUsage;
        cost += QuotaModelCostEstimator::resolvedCostUSD(*descriptor);
        for (const QuotaSessionModelUsageSummary& model : descriptor->topModels) addModelUsage(models, model);
        helpers::addToProvider(providers, *descriptor);
        helpers::addToProject(projects, *descriptor);
        addToProjectCluster(clusters, *descriptor);
    }
    // Never zero here, because an empty selection returned earlier, so the average below never
    // divides by zero.
    const auto sessionCount = static_cast<std::int64_t>(selection.size());
    const std::int64_t totalTokens = tokens.totalTokens();

    // Each list is sorted before truncation, so the topListLength rows kept are the leading ones;
    // map key order breaks ties.
    std::vector<QuotaSessionModelUsageSummary> topModels = helpers::valuesOf(models);
    sortByTotalTokensDescending(topModels);
    std::vector<QuotaSessionProviderBreakdown> topProviders = helpers::valuesOf(providers);
    sortInBreakdownOrder(topProviders);
    std::vector<QuotaSessionProjectBreakdown> topProjects = helpers::valuesOf(projects);
    sortInBreakdownOrder(topProjects);
    std::vector<QuotaSessionProjectBreakdown> topClusters = projectBreakdowns(clusters);
    sortInBreakdownOrder(topClusters);
    helpers::keepFirst(topModels, topListLength);
    helpers::keepFirst(topProviders, topListLength);
    helpers::keepFirst(topProjects, topListLength);
    helpers::keepFirst(topClusters, topListLength);

    // 8.
    std::vector<QuotaSessionDescriptor> recent;
    // The selection is already newest first, so the first recentSessionCount descriptors are
    // copied as the recent list.
    recent.reserve(std::min(selection.size(), recentSessionCount));
    for (std::size_t index = 0; index < selection.size() && index < recentSessionCount; ++index) {
        recent.push_back(*selection[index]);
    }
    // Example: 1000 tokens over 4 sessions give an average of 250.0.
    return QuotaSessionAnalyticsSummary(
        sourceID, now, sessionCount, prompts, messages, totalTokens, cost,
        static_cast<double>(totalTokens) / static_cast<double>(sessionCount),
        helpers::dailyActivity(selection, now, calendar), std::move(topModels), std::move(topProviders),
        std::move(topProjects), std::move(topClusters), std::move(recent));
}

} // namespace brinkvault
