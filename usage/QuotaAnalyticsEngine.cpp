#include "usage/QuotaAnalyticsEngine.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <set>
#include <unordered_set>
#include <utility>


#include "core/SaturatingArithmetic.h"
#include "platform/Text.h"
#include "preferences/QuotaMetadataCatalog.h"

namespace brinkvault {

namespace {

using platform::Calendar;
using platform::CalendarComponent;
using platform::Date;

constexpr std::int64_t dailyActivityDays = 28;
constexpr std::int64_t recentPeakDays = 7;
constexpr std::int64_t trendWindowDays = 30;
constexpr std::int64_t hourlyWindowDays = 7;
constexpr double resetDropPercentagePoints = 5.0;
constexpr std::int64_t hoursPerDay = 24;
constexpr double secondsPerDay = 24.0 * 60.0 * 60.0;

// A total order on instants: a date that is not a number sorts after every other, so a
// corrupt date cannot break the sorting's ordering contract.
bool isEarlier(Date lhs, Date rhs) {
    const double left = lhs.timeIntervalSinceReferenceDate();
    const double right = rhs.timeIntervalSinceReferenceDate();
    if (std::isnan(left)) return false;
    if (std::isnan(right)) return true;
    return left < right;
}

// The trend and hourly windows are elapsed time, not calendar days.
Date cutOff(std::int64_t days, Date now) {
    return now.addingTimeInterval(-(static_cast<double>(days) * secondsPerDay));
}

// Positions of the days of a day list, for grouping dates onto them.
class DayIndex {
public:
    explicit DayIndex(const std::vector<Date>& days) : firstDay_(days.empty() ? Date() : days.front()) {
        for (std::size_t position = 0; position < days.size(); ++position) {
            positions_.emplace(days[position].timeIntervalSinceReferenceDate(), position);
        }
    }

    // A day starts at or before every instant it holds, so a date before the first day
    // needs no start-of-day lookup: it is on none of them.
    bool precedesEveryDay(Date date) const { return positions_.empty() || isEarlier(date, firstDay_); }

    // The position of the day that starts at `dayStart`, or nothing when it is none of them.
    std::optional<std::size_t> position(std::optional<Date> dayStart) const {
        if (!dayStart) return std::nullopt;
        const auto found = positions_.find(dayStart->timeIntervalSinceReferenceDate());
        if (found == positions_.end()) return std::nullopt;
        return found->second;
    }

private:
    Date firstDay_;
    std::map<double, std::size_t> positions_;
};

// The largest of the values seen so far, where a later value replaces the kept one only
// when the kept one is smaller.
void keepLarger(std::optional<double>& kept, double value) {
    if (!kept || *kept < value) kept = value;
}

// The window ProviderQuota::topWindow() gives (importance ascending, then usage
// descending with NaN last, the earliest on ties) without copying and sorting the list:
// history holds thousands of providers.
const QuotaWindow* topWindowOf(const ProviderQuota& provider) {
    const auto ranksBefore = [](const QuotaWindow& lhs, const QuotaWindow& rhs) {
        if (lhs.importance != rhs.importance) return lhs.importance < rhs.importance;
        if (std::isnan(lhs.usedPercent)) return false;
        if (std::isnan(rhs.usedPercent)) return true;
        return lhs.usedPercent > rhs.usedPercent;
    };
    const QuotaWindow* top = nullptr;
    for (const QuotaWindow& window : provider.windows) {
        if (!top || ranksBefore(window, *top)) top = &window;
    }
    return top;
}

Date updatedAtOrDistantPast(const ProviderQuota& provider) {
    return provider.updatedAt.value_or(Date::distantPast());
}

// The catalog's name of the provider, else the provider's own.
std::string trendDisplayName(const std::string& canonicalID, const ProviderQuota& provider) {
    if (auto metadata = QuotaMetadataCatalog::provider(canonicalID)) return metadata->displayName;
    return provider.displayName;
}

// A trend named after the chosen provider, holding its top window's use; none when the
// provider has no window.
std::optional<QuotaProviderTrendSummary> startedTrend(const std::string& canonicalID, const ProviderQuota& chosen) {
    const std::optional<QuotaWindow> top = chosen.topWindow();
    if (!top) return std::nullopt;
    QuotaProviderTrendSummary trend;
    trend.id = canonicalID;
    trend.displayName = trendDisplayName(canonicalID, chosen);
    trend.latestUsedPercent = top->usedPercent;
    return trend;
}

} // namespace

// ---- Canonical identifiers ----------------------------------------------------------

const std::string& QuotaAnalyticsEngine::CanonicalIDs::operator()(const std::string& rawID) {
    auto found = byRawID_.find(rawID);
    if (found == byRawID_.end()) {
        found = byRawID_.emplace(rawID, QuotaMetadataCatalog::canonicalProviderID(rawID)).first;
    }
    return found->second;
}

std::vector<std::pair<std::string, QuotaAnalyticsEngine::ProviderGroup>> QuotaAnalyticsEngine::providerGroups(
    const QuotaSnapshot& snapshot, CanonicalIDs& canonicalIDs) {
    std::vector<std::pair<std::string, ProviderGroup>> groups;
    std::unordered_map<std::string, std::size_t> positionByID;
    for (const ProviderQuota& provider : snapshot.providers) {
        const std::string& id = canonicalIDs(provider.id);
        const auto [found, inserted] = positionByID.emplace(id, groups.size());
        if (inserted) groups.emplace_back(id, ProviderGroup{});
        groups[found->second].second.push_back(&provider);
    }
    return groups;
}

// ---- 1. summarize ---------------------------------------------------------------------

QuotaAnalyticsSummary QuotaAnalyticsEngine::summarize(const QuotaSnapshot& snapshot,
                                                      const QuotaHistoryTimeline& timeline,
                                                      const QuotaUserPreferences& preferences, Date now) {
    const DayCalendar calendar(Calendar::current());

    std::vector<const QuotaSnapshot*> history;
    history.reserve(timeline.snapshots.size());
    for (const QuotaSnapshot& stored : timeline.snapshots) history.push_back(&stored);
    std::stable_sort(history.begin(), history.end(), [](const QuotaSnapshot* lhs, const QuotaSnapshot* rhs) {
        return isEarlier(lhs->generatedAt, rhs->generatedAt);
    });

    CanonicalIDs canonicalIDs;
    const auto groups = providerGroups(snapshot, canonicalIDs);
    QuotaAnalyticsSummary summary;

    if (!history.empty()) {
        SampleHistory samples;
        const std::vector<Sample> noSamples;
        for (const QuotaSnapshot* stored : history) appendTopWindowSamples(*stored, samples, canonicalIDs);

        for (const auto& [id, providers] : groups) {
            const auto found = samples.find(id);
            const std::vector<Sample>& groupSamples = found == samples.end() ? noSamples : found->second;
            if (auto trend = providerTrendSummary(id, providers, groupSamples, now, calendar)) {
                summary.providerSummaries.push_back(std::move(*trend));
            }
        }
        sortByDisplayName(summary.providerSummaries);
        summary.dailyActivity = dailyActivity(history, now, calendar);
        summary.hourlyActivity = hourlyCounts(history, hourlyWindowDays, now, calendar);
        summary.subscriptionSummaries =
            subscriptionValueSummaries(snapshot, summary.providerSummaries, preferences, now, calendar);
        summary.topActiveTimeSlot = topActiveTimeSlot(summary.hourlyActivity);
        return summary;
    }

    // Without history the current snapshot stands in for it; one snapshot says nothing
    // about a busiest hour, so there is no time slot.
    for (const auto& [id, providers] : groups) {
        if (auto trend = snapshotOnlyTrendSummary(id, providers, now, calendar)) {
            summary.providerSummaries.push_back(std::move(*trend));
        }
    }
    sortByDisplayName(summary.providerSummaries);
    // The trend summaries are not passed: every subscription takes the current-window estimate.
    summary.subscriptionSummaries = subscriptionValueSummaries(snapshot, {}, preferences, now, calendar);
    const std::vector<const QuotaSnapshot*> currentOnly{&snapshot};
    summary.dailyActivity = dailyActivity(currentOnly, now, calendar);
    summary.hourlyActivity = hourlyCounts(currentOnly, hourlyWindowDays, now, calendar);
    return summary;
}

// ---- 2. dayStarts -----------------------------------------------------------------------

std::vector<Date> QuotaAnalyticsEngine::dayStarts(std::int64_t count, Date endingAt, const DayCalendar& calendar) {
    std::vector<Date> days;
    if (count <= 0) return days;
    const std::optional<Date> today = calendar.startOfDay(endingAt);
    if (!today) return days;
    days.reserve(static_cast<std::size_t>(count));
    for (std::int64_t index = 0; index < count; ++index) {
        const std::optional<Date> shifted = calendar.addingDays(index - (count - 1), *today);
        if (!shifted) continue;
        // Adding days keeps the clock time of today's start, which is not midnight where a
        // daylight-saving change skips 00:00; every point must carry its own day's start
        // so samples grouped by day land on it.
        const std::optional<Date> start = calendar.startOfDay(*shifted);
        if (!start) continue;
        // A day the zone skipped altogether would repeat its neighbour: leave it out.
        if (!days.empty() && days.back() == *start) continue;
        days.push_back(*start);
    }
    return days;
}

// ---- 3. appendTopWindowSamples ----------------------------------------------------------

void QuotaAnalyticsEngine::appendTopWindowSamples(const QuotaSnapshot& snapshot, SampleHistory& samples,
                                                  CanonicalIDs& canonicalIDs) {
    std::unordered_set<std::string> seenIDs;
    for (const ProviderQuota& provider : snapshot.providers) {
        const std::string& id = canonicalIDs(provider.id);
        // Only the first provider of an identifier speaks for the snapshot, even when it
        // has no window.
        if (!seenIDs.insert(id).second) continue;
        const QuotaWindow* top = topWindowOf(provider);
        if (!top) continue;
        samples[id].push_back(Sample{snapshot.generatedAt, top->usedPercent, top->resetsAt});
    }
}

// ---- 4, 5. providerTrendSummary -------------------------------------------------------

std::optional<QuotaProviderTrendSummary> QuotaAnalyticsEngine::providerTrendSummary(
    const std::string& id, const ProviderGroup& providers, const std::vector<Sample>& samples, Date now,
    const DayCalendar& calendar) {
    if (providers.empty()) return std::nullopt;

    // A provider with a window beats one without, then the latest update wins; on equal
    // terms the earlier provider of the snapshot stays.
    const auto ranksBelow = [](const ProviderQuota& lhs, const ProviderQuota& rhs) {
        if (lhs.hasQuotaWindows() != rhs.hasQuotaWindows()) return rhs.hasQuotaWindows();
        return updatedAtOrDistantPast(lhs) < updatedAtOrDistantPast(rhs);
    };
    const ProviderQuota* chosen = providers.front();
    for (const ProviderQuota* candidate : providers) {
        if (ranksBelow(*chosen, *candidate)) chosen = candidate;
    }
    std::optional<QuotaProviderTrendSummary> started = startedTrend(id, *chosen);
    if (!started) return std::nullopt;
    QuotaProviderTrendSummary& trend = *started;
    trend.recentDailyPeaks = dailyPeaks(recentPeakDays, samples, now, calendar);

    double sum = 0;
    std::int64_t valuedDays = 0;
    for (const QuotaDailyUsagePoint& peak : trend.recentDailyPeaks) {
        if (!peak.usedPercent) continue;
        sum += *peak.usedPercent;
        ++valuedDays;
    }
    if (valuedDays > 0) trend.averageUsedPercent7d = sum / static_cast<double>(valuedDays);

    trend.peakUsedPercent30d = peakUsedPercent(trendWindowDays, samples, now);
    trend.activeDays30d = activeDayCount(trendWindowDays, samples, now, calendar);
    trend.refreshCount30d = resetCount(trendWindowDays, samples, now);
    return started;
}

// ---- 6. dailyPeaks --------------------------------------------------------------------

std::vector<QuotaDailyUsagePoint> QuotaAnalyticsEngine::dailyPeaks(std::int64_t days,
                                                                   const std::vector<Sample>& samples, Date now,
                                                                   const DayCalendar& calendar) {
    const std::vector<Date> dates = dayStarts(days, now, calendar);
    const DayIndex index(dates);
    std::vector<std::optional<double>> peaks(dates.size());
    for (const Sample& sample : samples) {
        if (index.precedesEveryDay(sample.date)) continue;
        if (const auto position = index.position(calendar.startOfDay(sample.date))) {
            keepLarger(peaks[*position], sample.usedPercent);
        }
    }
    std::vector<QuotaDailyUsagePoint> points;
    points.reserve(dates.size());
    for (std::size_t position = 0; position < dates.size(); ++position) {
        points.push_back(QuotaDailyUsagePoint{dates[position], peaks[position]});
    }
    return points;
}

// ---- 7. peakUsedPercent ---------------------------------------------------------------

std::optional<double> QuotaAnalyticsEngine::peakUsedPercent(std::int64_t days, const std::vector<Sample>& samples,
                                                            Date now) {
    const Date threshold = cutOff(days, now);
    std::optional<double> peak;
    for (const Sample& sample : samples) {
        if (sample.date >= threshold) keepLarger(peak, sample.usedPercent);
    }
    return peak;
}

// ---- 8. activeDayCount ----------------------------------------------------------------

std::int64_t QuotaAnalyticsEngine::activeDayCount(std::int64_t days, const std::vector<Sample>& samples, Date now,
                                                  const DayCalendar& calendar) {
    const Date threshold = cutOff(days, now);
    std::set<double> dayStartsSeen;
    for (const Sample& sample : samples) {
        if (!(sample.date >= threshold)) continue;
        if (const auto start = calendar.startOfDay(sample.date)) {
            dayStartsSeen.insert(start->timeIntervalSinceReferenceDate());
        }
    }
    return static_cast<std::int64_t>(dayStartsSeen.size());
}

// ---- 9. resetCount --------------------------------------------------------------------

std::int64_t QuotaAnalyticsEngine::resetCount(std::int64_t days, const std::vector<Sample>& samples, Date now) {
    const Date threshold = cutOff(days, now);
    std::vector<const Sample*> recent;
    for (const Sample& sample : samples) {
        if (sample.date >= threshold) recent.push_back(&sample);
    }
    std::stable_sort(recent.begin(), recent.end(),
                     [](const Sample* lhs, const Sample* rhs) { return isEarlier(lhs->date, rhs->date); });

    std::int64_t resets = 0;
    for (std::size_t index = 1; index < recent.size(); ++index) {
        const Sample& earlier = *recent[index - 1];
        const Sample& later = *recent[index];
        // A new reset time alone is a moved schedule and a drop alone is noise; both
        // together mean the quota was renewed. A drop of exactly five points does not count.
        const bool resetTimeChanged = earlier.resetsAt != later.resetsAt;
        const bool usageDropped = later.usedPercent + resetDropPercentagePoints < earlier.usedPercent;
        if (resetTimeChanged && usageDropped) resets = saturatingAdd(resets, 1);
    }
    return resets;
}

// ---- 10. snapshotOnlyTrendSummary -----------------------------------------------------

std::optional<QuotaProviderTrendSummary> QuotaAnalyticsEngine::snapshotOnlyTrendSummary(const std::string& id,
                                                                                        const ProviderGroup& providers,
                                                                                        Date now,
                                                                                        const DayCalendar& calendar) {
    if (providers.empty()) return std::nullopt;
    // Here only the latest update decides; whether the provider has windows plays no part.
    const ProviderQuota* chosen = providers.front();
    for (const ProviderQuota* candidate : providers) {
        if (updatedAtOrDistantPast(*chosen) < updatedAtOrDistantPast(*candidate)) chosen = candidate;
    }
    std::optional<QuotaProviderTrendSummary> started = startedTrend(id, *chosen);
    if (!started) return std::nullopt;
    QuotaProviderTrendSummary& trend = *started;
    trend.peakUsedPercent30d = trend.latestUsedPercent;
    for (const Date day : dayStarts(recentPeakDays, now, calendar)) {
        std::optional<double> value;
        if (calendar.isSameDay(day, now)) value = trend.latestUsedPercent;
        trend.recentDailyPeaks.push_back(QuotaDailyUsagePoint{day, value});
    }
    return started;
}

// ---- 11. subscriptionValueSummaries ---------------------------------------------------

std::vector<QuotaSubscriptionSummary> QuotaAnalyticsEngine::subscriptionValueSummaries(
    const QuotaSnapshot& snapshot, const std::vector<QuotaProviderTrendSummary>& trendSummaries,
    const QuotaUserPreferences& preferences, Date now, const DayCalendar& calendar) {
    std::unordered_map<std::string, const QuotaProviderTrendSummary*> trendByID;
    for (const QuotaProviderTrendSummary& trend : trendSummaries) trendByID.emplace(trend.id, &trend);

    std::optional<std::vector<Date>> recentDays; // computed on first need
    std::vector<QuotaSubscriptionSummary> summaries;
    for (const ProviderQuota& provider : snapshot.providers) {
        // The profile is looked up, and the trend index searched, with the snapshot's own
        // identifier: a provider stored under an alias gets the current-window estimate.
        const ProviderSubscriptionProfile profile = preferences.profile(provider.id);
        // The fee stays in the profile's currency: no conversion here.
        const std::optional<double> monthlyFee = profile.monthlyFee();
        if (!monthlyFee || !(*monthlyFee > 0)) continue;
        const double fee = *monthlyFee;

        std::vector<QuotaSubscriptionValuePoint> points;
        const auto trend = trendByID.find(provider.id);
        if (trend != trendByID.end() && !trend->second->recentDailyPeaks.empty()) {
            for (const QuotaDailyUsagePoint& peak : trend->second->recentDailyPeaks) {
                const double value = peak.usedPercent ? fee * (*peak.usedPercent / 100.0) : 0.0;
                points.push_back(QuotaSubscriptionValuePoint{peak.date, value});
            }
        } else if (const std::optional<QuotaWindow> top = provider.topWindow()) {
            if (!recentDays) recentDays = dayStarts(recentPeakDays, now, calendar);
            for (const Date day : *recentDays) {
                const double value = calendar.isSameDay(day, now) ? fee * (top->usedPercent / 100.0) : 0.0;
                points.push_back(QuotaSubscriptionValuePoint{day, value});
            }
        }

        double total = 0;
        for (const QuotaSubscriptionValuePoint& point : points) total += point.estimatedValue;

        QuotaSubscriptionSummary summary;
        summary.id = provider.id;
        summary.displayName = provider.displayName;
        if (!profile.accountLevel.empty()) summary.accountLevel = profile.accountLevel;
        summary.monthlyFee = fee;
        summary.renewalDay = profile.renewalDay;
        summary.realizedValue7d = std::move(points);
        summary.realizedValue7dTotal = total;
        summaries.push_back(std::move(summary));
    }
    return summaries;
}

// ---- Activity ---------------------------------------------------------------------------

std::vector<QuotaDailyActivityPoint> QuotaAnalyticsEngine::dailyActivity(
    const std::vector<const QuotaSnapshot*>& snapshots, Date now, const DayCalendar& calendar) {
    const std::vector<Date> dates = dayStarts(dailyActivityDays, now, calendar);
    const DayIndex index(dates);
    std::vector<std::int64_t> counts(dates.size(), 0);
    for (const QuotaSnapshot* stored : snapshots) {
        if (index.precedesEveryDay(stored->generatedAt)) continue;
        if (const auto position = index.position(calendar.startOfDay(stored->generatedAt))) {
            counts[*position] = saturatingAdd(counts[*position], 1);
        }
    }
    std::vector<QuotaDailyActivityPoint> points;
    points.reserve(dates.size());
    for (std::size_t position = 0; position < dates.size(); ++position) {
        points.push_back(QuotaDailyActivityPoint{dates[position], counts[position]});
    }
    return points;
}

// ---- 12. hourlyCounts -------------------------------------------------------------------

std::vector<QuotaHourlyActivityPoint> QuotaAnalyticsEngine::hourlyCounts(
    const std::vector<const QuotaSnapshot*>& snapshots, std::int64_t days, Date now, const DayCalendar& calendar) {
    const Date threshold = cutOff(days, now);
    std::vector<std::int64_t> counts(static_cast<std::size_t>(hoursPerDay), 0);
    for (const QuotaSnapshot* stored : snapshots) {
        if (!(stored->generatedAt >= threshold)) continue;
        const std::optional<int> hour = calendar.hour(stored->generatedAt);
        if (!hour || *hour < 0 || *hour >= hoursPerDay) continue;
        const auto position = static_cast<std::size_t>(*hour);
        counts[position] = saturatingAdd(counts[position], 1);
    }
    std::vector<QuotaHourlyActivityPoint> points;
    points.reserve(counts.size());
    for (std::int64_t hour = 0; hour < hoursPerDay; ++hour) {
        points.push_back(QuotaHourlyActivityPoint{hour, counts[static_cast<std::size_t>(hour)]});
    }
    return points;
}

std::optional<std::string> QuotaAnalyticsEngine::topActiveTimeSlot(
    const std::vector<QuotaHourlyActivityPoint>& hourlyActivity) {
    if (hourlyActivity.empty()) return std::nullopt;
    // Only a strictly greater count replaces the kept hour, so the earliest hour wins a tie.
    const QuotaHourlyActivityPoint* busiest = &hourlyActivity.front();
    for (const QuotaHourlyActivityPoint& point : hourlyActivity) {
        if (point.count > busiest->count) busiest = &point;
    }
    if (busiest->count <= 0) return std::nullopt;
    const long long hour = busiest->hour;
    return platform::cFormat("%02lld:00-%02lld:00", hour, (hour + 1) % hoursPerDay);
}

// ---- Ordering ---------------------------------------------------------------------------

void QuotaAnalyticsEngine::sortByDisplayName(std::vector<QuotaProviderTrendSummary>& summaries) {
    // Each name is brought to its NFC form once, not once per comparison.
    std::vector<std::string> keys;
    keys.reserve(summaries.size());
    for (const QuotaProviderTrendSummary& trend : summaries) {
        keys.push_back(platform::canonicalComposition(trend.displayName));
    }

    std::vector<std::size_t> order(summaries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // UTF-8 bytes of NFC forms order as their code points do.
    std::stable_sort(order.begin(), order.end(),
                     [&keys](std::size_t lhs, std::size_t rhs) { return keys[lhs] < keys[rhs]; });

    std::vector<QuotaProviderTrendSummary> sorted;
    sorted.reserve(summaries.size());
    for (const std::size_t position : order) sorted.push_back(std::move(summaries[position]));
    summaries = std::move(sorted);
}

} // namespace brinkvault
