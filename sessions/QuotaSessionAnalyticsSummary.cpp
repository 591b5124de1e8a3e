/*
 * Implements the analytics summary value and its chart helpers. Enum names are table lookups with
 * exact-match parsing, and project breakdowns round-trip through JSON. dailySeries does the main
 * work: it filters and sorts dailyActivity, picks a first and last day from the range and the
 * reference date, then walks the calendar one day at a time and zero-fills gaps. metricPoints,
 * totalValue and the fixed 7-day and 30-day accessors all build on it, the accessors with the
 * current calendar. The hashes feed every compared field in order.
 */
#include "sessions/QuotaSessionAnalyticsSummary.h"

#include <algorithm>
#include <map>

#include "core/HashCombine.h"
#include "core/SaturatingArithmetic.h"
#include "platform/Clock.h"
#include "platform/DateFormatting.h"
#include "platform/DayCalendar.h"

namespace brinkvault {

namespace session_analytics_summary {
namespace {

using platform::Date;
using platform::DayCalendar;

// Indexed by the enum's underlying value, so the entries must follow the enum's declaration order.
constexpr std::array<std::string_view, 4> trendRangeNames{"week", "month", "year", "all"};
constexpr std::array<std::string_view, 5> metricNames{"sessions", "totalTokens", "standardTokens", "cacheTokens",
                                                       "costUSD"};

// Exact, case-sensitive match of a case name.
template <typename Enum, std::size_t count>
bool caseNamed(const std::array<Enum, count>& cases, std::string_view text, Enum& value) {
    // Linear scan over the listed cases. On no match, `value` is left unchanged and false is
    // returned; "Week" does not match "week".
    for (const Enum candidate : cases) {
        if (toString(candidate) == text) {
            value = candidate;
            return true;
        }
    }
    return false;
}

void sortByDate(std::vector<QuotaSessionDailyAggregate>& aggregates) {
    // Stable, so aggregates on the same date keep their relative order; dailySeries relies on this
    // to let the first aggregate of a day win.
    std::stable_sort(aggregates.begin(), aggregates.end(),
                     [](const auto& lhs, const auto& rhs) { return lhs.date < rhs.date; });
}

// `days` whole days from `day`, at that day's own start; nothing when the calendar
// cannot get there.
std::optional<Date> dayStartOffset(const DayCalendar& calendar, Date day, std::int64_t days) {
    // Either step can fail in the calendar, and either failure yields nothing.
    const std::optional<Date> shifted = calendar.addingDays(days, day);
    if (!shifted) return std::nullopt;
    return calendar.startOfDay(*shifted);
}

// Whether the ISO 8601 date coder can write `date`: the years 0000 to 9999 (a NaN or an
// infinity is outside). No real entry lies outside them.
bool isWithinCodableYears(Date date) {
    // The lower bound is inclusive and the upper exclusive; NaN fails both comparisons and is
    // refused, as are both infinities.
    const double seconds = date.timeIntervalSince1970();
    return seconds >= -62167219200.0 && seconds < 253402300800.0;
}

} // namespace
} // namespace session_analytics_summary


std::string_view toString(QuotaSessionTrendRange range) { return session_analytics_summary::trendRangeNames[static_cast<std::size_t>(range)]; }

bool fromString(std::string_view text, QuotaSessionTrendRange& range) {
    return session_analytics_summary::caseNamed(allQuotaSessionTrendRanges, text, range);
}

// Lengths in days of the fixed ranges; `all` has none, so dailySeries then starts at the earliest
// activity.
std::optional<std::int64_t> dayCount(QuotaSessionTrendRange range) {
    switch (range) {
    case QuotaSessionTrendRange::week: return 7;
    case QuotaSessionTrendRange::month: return 30;
    case QuotaSessionTrendRange::year: return 365;
    case QuotaSessionTrendRange::all: return std::nullopt;
    }
    // Reached only for a value outside the enumeration.
    return std::nullopt;
}

std::string_view toString(QuotaSessionTrendValueMetric metric) { return session_analytics_summary::metricNames[static_cast<std::size_t>(metric)]; }

bool fromString(std::string_view text, QuotaSessionTrendValueMetric& metric) {
    return session_analytics_summary::caseNamed(allQuotaSessionTrendValueMetrics, text, metric);
}

void QuotaSessionProjectBreakdown::encode(platform::JSONEncodingContainer& container) const {
    container.encode("id", id);
    container.encode("title", title);
    // An absent detail writes no key, and decode reads it back as absent; the other four keys are
    // required.
    container.encodeIfPresent("detail", detail);
    container.encode("sessionCount", sessionCount);
    container.encode("tokenUsage", tokenUsage);
}

QuotaSessionProjectBreakdown QuotaSessionProjectBreakdown::decode(const platform::JSONDecodingContainer& container) {
    QuotaSessionProjectBreakdown breakdown;
    breakdown.id = container.decode<std::string>("id");
    breakdown.title = container.decode<std::string>("title");
    breakdown.detail = container.decodeIfPresent<std::string>("detail");
    breakdown.sessionCount = container.decode<std::int64_t>("sessionCount");
    breakdown.tokenUsage = container.decode<QuotaSessionTokenUsage>("tokenUsage");
    return breakdown;
}

double metricValue(const QuotaSessionDailyAggregate& aggregate, QuotaSessionTrendValueMetric metric) {
    const QuotaSessionTokenUsage& usage = aggregate.tokenUsage;
    switch (metric) {
    case QuotaSessionTrendValueMetric::sessions: return static_cast<double>(aggregate.sessionCount);
    case QuotaSessionTrendValueMetric::totalTokens: return static_cast<double>(usage.totalTokens());
    case QuotaSessionTrendValueMetric::standardTokens:
        // Standard tokens are input plus output, and cache tokens are cache reads plus writes;
        // each pair is summed with saturation as integers and only then converted.
        return static_cast<double>(saturatingAdd(usage.inputTokens, usage.outputTokens));
    case QuotaSessionTrendValueMetric::cacheTokens:
        return static_cast<double>(saturatingAdd(usage.cacheReadTokens, usage.cacheWriteTokens));
    case QuotaSessionTrendValueMetric::costUSD: return aggregate.costUSD;
    }
    // Only for a metric value outside the enumeration.
    return 0;
}

QuotaSessionAnalyticsSummary::QuotaSessionAnalyticsSummary(
    std::optional<std::string> sourceID, platform::Date timelineReferenceDate, std::int64_t totalSessions,
    std::int64_t totalPrompts, std::int64_t totalMessages, std::int64_t totalTokens, double totalCostUSD,
    double averageTokensPerSession, std::vector<QuotaSessionDailyAggregate> dailyActivity,
    std::vector<QuotaSessionModelUsageSummary> topModels, std::vector<QuotaSessionProviderBreakdown> topProviders,
    std::vector<QuotaSessionProjectBreakdown> topProjects,
    std::vector<QuotaSessionProjectBreakdown> topProjectClusters, std::vector<QuotaSessionDescriptor> recentSessions)
    : sourceID(std::move(sourceID)),
      timelineReferenceDate(timelineReferenceDate),
      totalSessions(totalSessions),
      totalPrompts(totalPrompts),
      totalMessages(totalMessages),
      totalTokens(totalTokens),
      totalCostUSD(totalCostUSD),
      averageTokensPerSession(averageTokensPerSession),
      dailyActivity(std::move(dailyActivity)),
      topModels(std::move(topModels)),
      topProviders(std::move(topProviders)),
      topProjects(std::move(topProjects)),
      topProjectClusters(std::move(topProjectClusters)),
      recentSessions(std::move(recentSessions)) {
    // Sorting here makes the ascending order of dailyActivity hold for summaries built by hand as
    // well as by the engine.
    session_analytics_summary::sortByDate(this->dailyActivity);
}

const QuotaSessionAnalyticsSummary& QuotaSessionAnalyticsSummary::empty() {
    // A function-local static, initialized once and thread-safe under the language rules; the
    // clock is read at that moment only.
    static const QuotaSessionAnalyticsSummary summary(std::nullopt, platform::Clock::now(), 0, 0, 0, 0, 0, 0, {}, {},
                                                      {}, {}, {}, {});
    return summary;
}

bool QuotaSessionAnalyticsSummary::hasContent() const {
    // Any of these forms of activity counts; a summary whose days hold only message counts still
    // has content.
    if (totalSessions > 0 || totalTokens > 0 || !recentSessions.empty()) return true;
    return std::any_of(dailyActivity.begin(), dailyActivity.end(),
                       [](const auto& aggregate) { return aggregate.messageCount >= 1; });
}

std::vector<QuotaSessionDailyAggregate> QuotaSessionAnalyticsSummary::dailySeries(
    QuotaSessionTrendRange range, const platform::Calendar& calendar) const {
    std::vector<QuotaSessionDailyAggregate> series;
    // A date the date coder cannot write (a summary built by hand) is refused: it would
    // walk millions of days. Every other entry counts, however far back it lies.
    std::vector<QuotaSessionDailyAggregate> sorted;
    for (const QuotaSessionDailyAggregate& aggregate : dailyActivity) {
        if (session_analytics_summary::isWithinCodableYears(aggregate.date)) sorted.push_back(aggregate);
    }
    // There is nothing to draw without a codable entry or a codable reference date.
    if (sorted.empty() || !session_analytics_summary::isWithinCodableYears(timelineReferenceDate)) return series;
    session_analytics_summary::sortByDate(sorted);

    const platform::DayCalendar days(calendar);
    const std::optional<platform::Date> referenceDay = days.startOfDay(timelineReferenceDate);
    if (!referenceDay) return series;

    std::optional<platform::Date> firstDay;
    if (const std::optional<std::int64_t> count = dayCount(range)) {
        // Example: a week has 7 days, so the first day is 6 days before the reference day and the
        // range includes the reference day. If the calendar cannot shift that far, the series
        // starts on the reference day.
        firstDay = session_analytics_summary::dayStartOffset(days, *referenceDay, -(*count - 1)).value_or(*referenceDay);
    } else {
        // For `all`, the series starts at the earlier of the reference day and the oldest entry.
        firstDay = std::min(*referenceDay, days.startOfDay(sorted.front().date).value_or(*referenceDay));
    }
    const platform::Date lastDay =
        std::max(*referenceDay, days.startOfDay(sorted.back().date).value_or(*referenceDay));

    // The first aggregate of a day speaks for it.
    std::map<platform::Date, const QuotaSessionDailyAggregate*> byDay;
    for (const QuotaSessionDailyAggregate& aggregate : sorted) {
        // emplace keeps an existing key, so, together with the stable sort, the first aggregate of
        // a day is used and later ones on that day are ignored. Entries whose day start cannot be
        // computed are skipped.
        if (const auto day = days.startOfDay(aggregate.date)) byDay.emplace(*day, &aggregate);
    }

    // Entries before firstDay are never looked up. The walk stops if the calendar cannot give the
    // next day.
    for (std::optional<platform::Date> day = firstDay; day && *day <= lastDay; day = days.startOfNextDay(*day)) {
        const auto found = byDay.find(*day);
        series.push_back(found != byDay.end() ? *found->second : QuotaSessionDailyAggregate::zero(*day));
    }
    return series;
}

std::vector<QuotaSessionMetricPoint> QuotaSessionAnalyticsSummary::metricPoints(
    QuotaSessionTrendRange range, QuotaSessionTrendValueMetric metric, const platform::Calendar& calendar) const {
    const std::vector<QuotaSessionDailyAggregate> series = dailySeries(range, calendar);
    std::vector<QuotaSessionMetricPoint> points;
    if (series.empty()) return points;
    // Labels follow the user's locale and zone, whatever calendar picked the days.
    const platform::DateFormatter monthAndDay = platform::DateFormatter::withSkeleton("Md");
    points.reserve(series.size());
    for (const QuotaSessionDailyAggregate& aggregate : series) {
        points.push_back({aggregate.date, metricValue(aggregate, metric), monthAndDay.format(aggregate.date)});
    }
    return points;
}

double QuotaSessionAnalyticsSummary::totalValue(QuotaSessionTrendRange range, QuotaSessionTrendValueMetric metric,
                                                const platform::Calendar& calendar) const {
    double total = 0.0;
    // The series itself, not the labelled points: the labels are not needed for a sum.
    for (const QuotaSessionDailyAggregate& aggregate : dailySeries(range, calendar)) {
        total += metricValue(aggregate, metric);
    }
    return total;
}

std::int64_t QuotaSessionAnalyticsSummary::activeDays30d() const {
    const auto series = dailySeries(QuotaSessionTrendRange::month, platform::Calendar::current());
    // Counts the days of the 30-day series with at least one session; zero-filled days never
    // count.
    return std::count_if(series.begin(), series.end(), [](const auto& aggregate) { return aggregate.sessionCount > 0; });
}

std::vector<QuotaSessionMetricPoint> QuotaSessionAnalyticsSummary::dailySessions7d() const {
    // The fixed-period accessors use the current calendar, so their results follow the calendar
    // settings in effect at the time of the call.
    return metricPoints(QuotaSessionTrendRange::week, QuotaSessionTrendValueMetric::sessions,
                        platform::Calendar::current());
}

std::vector<QuotaSessionMetricPoint> QuotaSessionAnalyticsSummary::dailyTokens7d() const {
    return metricPoints(QuotaSessionTrendRange::week, QuotaSessionTrendValueMetric::totalTokens,
                        platform::Calendar::current());
}

std::vector<QuotaSessionMetricPoint> QuotaSessionAnalyticsSummary::dailySessions30d() const {
    return metricPoints(QuotaSessionTrendRange::month, QuotaSessionTrendValueMetric::sessions,
                        platform::Calendar::current());
}

std::vector<QuotaSessionMetricPoint> QuotaSessionAnalyticsSummary::dailyTokens30d() const {
    return metricPoints(QuotaSessionTrendRange::month, QuotaSessionTrendValueMetric::totalTokens,
                        platform::Calendar::current());
}

} // namespace brinkvault

std::size_t std::hash<brinkvault::QuotaSessionDailyAggregate>::operator()(
    const brinkvault::QuotaSessionDailyAggregate& aggregate) const noexcept {
    using brinkvault::hashing::feed;
    std::size_t seed = 0;
    // Fields are fed in declaration order and cover every field the defaulted == compares, so
    // equal aggregates hash equally.
    feed(seed, aggregate.date);
    feed(seed, aggregate.sessionCount);
    feed(seed, aggregate.promptCount);
    feed(seed, aggregate.messageCount);
    feed(seed, aggregate.tokenUsage);
    feed(seed, aggregate.costUSD);
    return seed;
}

std::size_t std::hash<brinkvault::QuotaSessionProjectBreakdown>::operator()(
    const brinkvault::QuotaSessionProjectBreakdown& breakdown) const noexcept {
    using brinkvault::hashing::feed;
    std::size_t seed = 0;
    // Feeds all five fields, the optional detail included.
    feed(seed, breakdown.id);
    feed(seed, breakdown.title);
    feed(seed, breakdown.detail);
    feed(seed, breakdown.sessionCount);
    feed(seed, breakdown.tokenUsage);
    return seed;
}
