/*
 * Implements the usage monitor's per-day records: timeline points, per-provider series points, the
 * provider rollup and the monitor summary, plus the windowing and summing that every range view
 * shares. Both point types carry the same figure fields, so one encode, decode and hash helper
 * serves each, and series points put their provider fields first. The rollup and summary
 * constructors sort their timelines by date, while decoding a rollup skips that constructor. Each
 * range view cuts a window of whole calendar days with filteredTimeline and sums it with
 * rangeTotals. Every ratio goes through one helper that gives 0 when the token count is below 1.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <unordered_set>

#include "core/HashCombine.h"
#include "core/SaturatingArithmetic.h"
#include "platform/Clock.h"
#include "platform/DayCalendar.h"
#include "platform/Text.h"
#include "usage/QuotaProviderUsageRollup.h"
#include "usage/QuotaUsageMonitorSummary.h"
#include "usage/QuotaUsageTimelinePoint.h"

namespace brinkvault {

namespace usage_monitor_records {
namespace {

using platform::Date;

// toString indexes this array by the enumerator's value, so its order must match the declaration
// order of QuotaUsageProviderStatus; fromString accepts exactly these spellings.
constexpr std::array<std::string_view, 3> statusNames{"active", "stale", "quotaOnly"};

double ratio(double numerator, std::int64_t denominator) {
    return denominator >= 1 ? numerator / static_cast<double>(denominator) : 0;
}

// A double as the platform describes it: the shortest text that reads back, in positional
// form below 1e16 with ".0" on whole values ("1700000000.0", "1700000000.25"), else in
// exponent form.
std::string doubleDescription(double value) {
    // Infinite and NaN values skip the formatting below and take the platform's text as it is.
    if (!std::isfinite(value)) return platform::shortestRoundTripText(value);
    std::array<char, 64> buffer{};
    // Fixed format with no precision writes the shortest digits that read back. Nonzero values
    // under 1e-4, such as 5e-5, and values of 1e16 or more take plain to_chars, which picks its
    // own shortest form.
    const bool positional = std::fabs(value) < 1e16 && (value == 0 || std::fabs(value) >= 1e-4);
    const auto result = positional ? std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                                   std::chars_format::fixed)
                                   : std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    // The written text runs from the start of the buffer to result.ptr; the zeroed remainder is
    // not copied.
    std::string text(buffer.data(), result.ptr);
    // A whole value in fixed form has no point, so ".0" is appended and 1700000000 becomes
    // "1700000000.0". Exponent text such as "2e+16" contains an 'e' and stays as it is.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// saturatingAdd holds the sum at the int64 limit instead of wrapping when many large cache counts
// add up.
std::int64_t cacheTokenSum(const std::vector<QuotaUsageTimelinePoint>& timeline) {
    std::int64_t sum = 0;
    for (const auto& point : timeline) sum = saturatingAdd(sum, point.cacheTokens);
    return sum;
}

// The shared figures of a timeline point and a series point, in field order.
template <typename Point>
void encodeFigures(const Point& point, platform::JSONEncodingContainer& container) {
    // These keys must match decodeFigures one for one. Series points write their provider keys
    // before these.
    container.encode("date", point.date);
    container.encode("prompts", point.prompts);
    container.encode("sessions", point.sessions);
    container.encode("tokens", point.tokens);
    container.encode("standardTokens", point.standardTokens);
    container.encode("cacheTokens", point.cacheTokens);
    container.encode("costUSD", point.costUSD);
    container.encode("costMetrics", point.costMetrics);
}

// Fills an existing point in place, so a caller can decode its own extra fields before calling
// this and keep them.
template <typename Point>
void decodeFigures(Point& point, const platform::JSONDecodingContainer& container) {
    point.date = container.decode<Date>("date");
    point.prompts = container.decode<std::int64_t>("prompts");
    point.sessions = container.decode<std::int64_t>("sessions");
    point.tokens = container.decode<std::int64_t>("tokens");
    point.standardTokens = container.decode<std::int64_t>("standardTokens");
    point.cacheTokens = container.decode<std::int64_t>("cacheTokens");
    point.costUSD = container.decode<double>("costUSD");
    point.costMetrics = container.decode<QuotaUsageCostMetrics>("costMetrics");
}

// Feeds the same fields that the defaulted operator== compares on a timeline point, so equal
// points hash equal.
template <typename Point>
void hashFigures(std::size_t& seed, const Point& point) {
    using hashing::feed;
    feed(seed, point.date);
    feed(seed, point.prompts);
    feed(seed, point.sessions);
    feed(seed, point.tokens);
    feed(seed, point.standardTokens);
    feed(seed, point.cacheTokens);
    feed(seed, point.costUSD);
    feed(seed, point.costMetrics);
}

} // namespace
} // namespace usage_monitor_records

// The enumerator's value is the index: stale is 1 and gives "stale".
std::string_view toString(QuotaUsageProviderStatus status) {
    return usage_monitor_records::statusNames[static_cast<std::size_t>(status)];
}

// Tries the three cases in declaration order against their toString text. When nothing matches,
// status is left untouched and the result is false.
bool fromString(std::string_view text, QuotaUsageProviderStatus& status) {
    for (const auto candidate :
         {QuotaUsageProviderStatus::active, QuotaUsageProviderStatus::stale, QuotaUsageProviderStatus::quotaOnly}) {
        if (toString(candidate) == text) {
            status = candidate;
            return true;
        }
    }
    return false;
}

// ---- Timeline and series points -------------------------------------------------------

double QuotaUsageTimelinePoint::cacheShare() const {
    // Cache tokens over all tokens: 300 of 1200 gives 0.25, and a day with 0 tokens gives 0.
    return usage_monitor_records::ratio(static_cast<double>(cacheTokens), tokens);
}

double QuotaUsageTimelinePoint::effectiveCostPerMillionTokensUSD() const {
    return usage_monitor_records::ratio(costUSD * 1'000'000, tokens);
}

// A timeline point has no fields beyond the shared figures.
void QuotaUsageTimelinePoint::encode(platform::JSONEncodingContainer& container) const {
    usage_monitor_records::encodeFigures(*this, container);
}

// Starts from a default point and lets decodeFigures set every field.
QuotaUsageTimelinePoint QuotaUsageTimelinePoint::decode(const platform::JSONDecodingContainer& container) {
    QuotaUsageTimelinePoint point;
    usage_monitor_records::decodeFigures(point, container);
    return point;
}

// Distinct doubles have distinct shortest round-trip text, so a provider's points get different
// ids whenever their Unix seconds differ, even by a fraction.
std::string QuotaUsageProviderSeriesPoint::id() const {
    return providerID + "-" + usage_monitor_records::doubleDescription(date.timeIntervalSince1970());
}

// Same rule as the timeline point: 0 when tokens is below 1.
double QuotaUsageProviderSeriesPoint::cacheShare() const {
    return usage_monitor_records::ratio(static_cast<double>(cacheTokens), tokens);
}

double QuotaUsageProviderSeriesPoint::effectiveCostPerMillionTokensUSD() const {
    return usage_monitor_records::ratio(costUSD * 1'000'000, tokens);
}

// Provider keys come first, then the shared figures; decode reads the same keys.
void QuotaUsageProviderSeriesPoint::encode(platform::JSONEncodingContainer& container) const {
    container.encode("providerID", providerID);
    container.encode("providerDisplayName", providerDisplayName);
    usage_monitor_records::encodeFigures(*this, container);
}

// Reads the provider keys, then lets decodeFigures fill the rest of the default point.
QuotaUsageProviderSeriesPoint QuotaUsageProviderSeriesPoint::decode(const platform::JSONDecodingContainer& container) {
    QuotaUsageProviderSeriesPoint point;
    point.providerID = container.decode<std::string>("providerID");
    point.providerDisplayName = container.decode<std::string>("providerDisplayName");
    usage_monitor_records::decodeFigures(point, container);
    return point;
}

// ---- Windows and totals -------------------------------------------------------------------

void sortInTimelineOrder(std::vector<QuotaUsageTimelinePoint>& timeline) {
    // Because the sort is stable, points with equal dates keep their incoming order, and a day's
    // duplicates come out as they were given.
    std::stable_sort(timeline.begin(), timeline.end(), [](const auto& lhs, const auto& rhs) { return lhs.date < rhs.date; });
}

// Sorts a private copy, so the caller's vector keeps its order; points are moved out of that copy
// into the result.
std::vector<QuotaUsageTimelinePoint> filteredTimeline(const std::vector<QuotaUsageTimelinePoint>& timeline,
                                                      QuotaSessionTrendRange range, const platform::Calendar& calendar,
                                                      std::optional<platform::Date> referenceDate) {
    // Returning on empty input also keeps sorted.back() and sorted.front() below from running on
    // an empty vector.
    if (timeline.empty()) return {};
    std::vector<QuotaUsageTimelinePoint> sorted = timeline;
    sortInTimelineOrder(sorted);
    const platform::DayCalendar days(calendar);
    // With no reference date, the latest point's day ends the window. If the calendar can't give
    // that start of day, the result is empty.
    const std::optional<platform::Date> endDay = days.startOfDay(referenceDate.value_or(sorted.back().date));
    if (!endDay) return {};
    std::optional<platform::Date> startDay;
    // A bounded range steps back count − 1 days. With a count of 7 and the 10th as end day, the
    // window starts on the 4th and covers the 4th through the 10th inclusive. If the shift or its
    // start of day fails, the window shrinks to the end day alone.
    if (const std::optional<std::int64_t> count = dayCount(range)) {
        if (const auto shifted = days.addingDays(-(*count - 1), *endDay)) startDay = days.startOfDay(*shifted);
        if (!startDay) startDay = endDay;
    } else {
        // An unbounded range starts at the earliest point's day, or at endDay if that is earlier
        // or can't be found. A reference day before every point therefore leaves only endDay, and
        // nothing on it is kept.
        startDay = std::min(*endDay, days.startOfDay(sorted.front().date).value_or(*endDay));
    }
    std::vector<QuotaUsageTimelinePoint> window;
    // Each point is compared by the start of its own day, so a point at 23:00 on the end day stays
    // in. Points whose day can't be found are dropped.
    for (QuotaUsageTimelinePoint& point : sorted) {
        const std::optional<platform::Date> day = days.startOfDay(point.date);
        if (day && *day >= *startDay && *day <= *endDay) window.push_back(std::move(point));
    }
    return window;
}

// Counts saturate at the int64 limit, while cost adds as a plain double in window order. An empty
// window gives all zeros.
QuotaUsageRangeTotals rangeTotals(const std::vector<QuotaUsageTimelinePoint>& window) {
    QuotaUsageRangeTotals totals;
    for (const QuotaUsageTimelinePoint& point : window) {
        totals.prompts = saturatingAdd(totals.prompts, point.prompts);
        totals.sessions = saturatingAdd(totals.sessions, point.sessions);
        totals.tokens = saturatingAdd(totals.tokens, point.tokens);
        totals.standardTokens = saturatingAdd(totals.standardTokens, point.standardTokens);
        totals.cacheTokens = saturatingAdd(totals.cacheTokens, point.cacheTokens);
        totals.costUSD += point.costUSD;
    }
    return totals;
}

// ---- Rollup ---------------------------------------------------------------------------------

QuotaProviderUsageRollup::QuotaProviderUsageRollup(
    std::string id, std::string displayName, std::optional<std::string> accountLevel, std::optional<double> monthlyFee,
    std::int64_t totalRequests, std::optional<double> latestUsedPercent, std::optional<double> latestRemainingPercent,
    std::optional<platform::Date> resetAt, std::optional<std::string> windowLabel,
    std::optional<double> secondaryUsedPercent, std::optional<double> secondaryRemainingPercent,
    std::optional<platform::Date> secondaryResetAt, std::optional<std::string> secondaryWindowLabel,
    std::optional<platform::Date> lastUpdatedAt, QuotaUsageProviderStatus status, std::int64_t totalPrompts,
    std::int64_t totalSessions, std::int64_t totalTokens, double totalCostUSD, QuotaUsageCostMetrics costMetrics,
    std::vector<QuotaSessionModelUsageSummary> topModels, std::vector<QuotaSessionProjectBreakdown> topProjects,
    std::vector<QuotaUsageTimelinePoint> activityTimeline, std::vector<QuotaWindow> windows)
    : id(std::move(id)),
      displayName(std::move(displayName)),
      accountLevel(std::move(accountLevel)),
      monthlyFee(monthlyFee),
      totalRequests(totalRequests),
      latestUsedPercent(latestUsedPercent),
      latestRemainingPercent(latestRemainingPercent),
      resetAt(resetAt),
      windowLabel(std::move(windowLabel)),
      secondaryUsedPercent(secondaryUsedPercent),
      secondaryRemainingPercent(secondaryRemainingPercent),
      secondaryResetAt(secondaryResetAt),
      secondaryWindowLabel(std::move(secondaryWindowLabel)),
      lastUpdatedAt(lastUpdatedAt),
      status(status),
      totalPrompts(totalPrompts),
      totalSessions(totalSessions),
      totalTokens(totalTokens),
      totalCostUSD(totalCostUSD),
      costMetrics(costMetrics),
      topModels(std::move(topModels)),
      topProjects(std::move(topProjects)),
      activityTimeline(std::move(activityTimeline)),
      windows(std::move(windows)) {
    // Only the activity timeline is sorted here; topModels, topProjects and windows keep the order
    // they were given.
    sortInTimelineOrder(this->activityTimeline);
}

// The cache tokens come from the timeline, but the divisor is totalTokens, which is supplied
// separately. A timeline holding 500 cache tokens against a totalTokens of 2000 gives 0.25.
double QuotaProviderUsageRollup::cacheShare() const {
    return usage_monitor_records::ratio(static_cast<double>(usage_monitor_records::cacheTokenSum(activityTimeline)),
                                        totalTokens);
}

// Uses the rollup's own totals, not the timeline's sums.
double QuotaProviderUsageRollup::effectiveCostPerMillionTokensUSD() const {
    return usage_monitor_records::ratio(totalCostUSD * 1'000'000, totalTokens);
}

// filteredTimeline sorts its own copy, so a decoded rollup whose stored timeline is out of order
// still yields a date-ordered window.
std::vector<QuotaUsageTimelinePoint> QuotaProviderUsageRollup::timeline(QuotaSessionTrendRange range,
                                                                        const platform::Calendar& calendar,
                                                                        std::optional<platform::Date> referenceDate) const {
    return filteredTimeline(activityTimeline, range, calendar, referenceDate);
}

// Sums exactly the window that timeline() returns for the same arguments.
QuotaUsageRangeTotals QuotaProviderUsageRollup::totals(QuotaSessionTrendRange range, const platform::Calendar& calendar,
                                                       std::optional<platform::Date> referenceDate) const {
    return rangeTotals(timeline(range, calendar, referenceDate));
}

// With no reference date, the week ends on the latest activity day, not on today.
std::vector<QuotaUsageTimelinePoint> QuotaProviderUsageRollup::recentTimeline() const {
    return timeline(QuotaSessionTrendRange::week, platform::Calendar::current(), std::nullopt);
}

// Optionals are written only when present. decode reads them with decodeIfPresent, so a missing
// key comes back as nullopt.
void QuotaProviderUsageRollup::encode(platform::JSONEncodingContainer& container) const {
    container.encode("id", id);
    container.encode("displayName", displayName);
    container.encodeIfPresent("accountLevel", accountLevel);
    container.encodeIfPresent("monthlyFee", monthlyFee);
    container.encode("totalRequests", totalRequests);
    container.encodeIfPresent("latestUsedPercent", latestUsedPercent);
    container.encodeIfPresent("latestRemainingPercent", latestRemainingPercent);
    container.encodeIfPresent("resetAt", resetAt);
    container.encodeIfPresent("windowLabel", windowLabel);
    container.encodeIfPresent("secondaryUsedPercent", secondaryUsedPercent);
    container.encodeIfPresent("secondaryRemainingPercent", secondaryRemainingPercent);
    container.encodeIfPresent("secondaryResetAt", secondaryResetAt);
    container.encodeIfPresent("secondaryWindowLabel", secondaryWindowLabel);
    container.encodeIfPresent("lastUpdatedAt", lastUpdatedAt);
    container.encode("status", status);
    container.encode("totalPrompts", totalPrompts);
    container.encode("totalSessions", totalSessions);
    container.encode("totalTokens", totalTokens);
    container.encode("totalCostUSD", totalCostUSD);
    container.encode("costMetrics", costMetrics);
    container.encode("topModels", topModels);
    container.encode("topProjects", topProjects);
    container.encode("activityTimeline", activityTimeline);
    container.encode("windows", windows);
}

// Keys mirror encode one for one. The rollup is built field by field from a default instance
// rather than through the sorting constructor.
QuotaProviderUsageRollup QuotaProviderUsageRollup::decode(const platform::JSONDecodingContainer& container) {
    QuotaProviderUsageRollup rollup;
    rollup.id = container.decode<std::string>("id");
    rollup.displayName = container.decode<std::string>("displayName");
    rollup.accountLevel = container.decodeIfPresent<std::string>("accountLevel");
    rollup.monthlyFee = container.decodeIfPresent<double>("monthlyFee");
    rollup.totalRequests = container.decode<std::int64_t>("totalRequests");
    rollup.latestUsedPercent = container.decodeIfPresent<double>("latestUsedPercent");
    rollup.latestRemainingPercent = container.decodeIfPresent<double>("latestRemainingPercent");
    rollup.resetAt = container.decodeIfPresent<platform::Date>("resetAt");
    rollup.windowLabel = container.decodeIfPresent<std::string>("windowLabel");
    rollup.secondaryUsedPercent = container.decodeIfPresent<double>("secondaryUsedPercent");
    rollup.secondaryRemainingPercent = container.decodeIfPresent<double>("secondaryRemainingPercent");
    rollup.secondaryResetAt = container.decodeIfPresent<platform::Date>("secondaryResetAt");
    rollup.secondaryWindowLabel = container.decodeIfPresent<std::string>("secondaryWindowLabel");
    rollup.lastUpdatedAt = container.decodeIfPresent<platform::Date>("lastUpdatedAt");
    rollup.status = container.decode<QuotaUsageProviderStatus>("status");
    rollup.totalPrompts = container.decode<std::int64_t>("totalPrompts");
    rollup.totalSessions = container.decode<std::int64_t>("totalSessions");
    rollup.totalTokens = container.decode<std::int64_t>("totalTokens");
    rollup.totalCostUSD = container.decode<double>("totalCostUSD");
    rollup.costMetrics = container.decode<QuotaUsageCostMetrics>("costMetrics");
    rollup.topModels = container.decode<std::vector<QuotaSessionModelUsageSummary>>("topModels");
    rollup.topProjects = container.decode<std::vector<QuotaSessionProjectBreakdown>>("topProjects");
    // The stored order stands; only construction sorts.
    rollup.activityTimeline = container.decode<std::vector<QuotaUsageTimelinePoint>>("activityTimeline");
    rollup.windows = container.decode<std::vector<QuotaWindow>>("windows");
    return rollup;
}

// ---- Summary --------------------------------------------------------------------------------

QuotaUsageMonitorSummary::QuotaUsageMonitorSummary(
    std::optional<std::string> sourceID, platform::Date timelineReferenceDate, std::int64_t totalPrompts,
    std::int64_t totalSessions, std::int64_t totalTokens, double totalCostUSD, std::int64_t trackedProviderCount,
    std::int64_t activeProviderCount, std::vector<QuotaUsageTimelinePoint> overallTimeline,
    std::vector<QuotaUsageProviderSeriesPoint> providerSeries, std::vector<QuotaProviderUsageRollup> providerRollups)
    : sourceID(std::move(sourceID)),
      timelineReferenceDate(timelineReferenceDate),
      totalPrompts(totalPrompts),
      totalSessions(totalSessions),
      totalTokens(totalTokens),
      totalCostUSD(totalCostUSD),
      trackedProviderCount(trackedProviderCount),
      activeProviderCount(activeProviderCount),
      overallTimeline(std::move(overallTimeline)),
      providerSeries(std::move(providerSeries)),
      providerRollups(std::move(providerRollups)) {
    sortInTimelineOrder(this->overallTimeline);
    std::stable_sort(this->providerSeries.begin(), this->providerSeries.end(), [](const auto& lhs, const auto& rhs) {
        // Within one date, a negative localizedCompare puts lhs first. Names that compare equal
        // keep their given order because the sort is stable.
        if (lhs.date != rhs.date) return lhs.date < rhs.date;
        return platform::localizedCompare(lhs.providerDisplayName, rhs.providerDisplayName) < 0;
    });
}

// Every count is zero and all three vectors are empty, so hasContent() is false for this instance.
const QuotaUsageMonitorSummary& QuotaUsageMonitorSummary::empty() {
    static const QuotaUsageMonitorSummary summary(std::nullopt, platform::Clock::now(), 0, 0, 0, 0, 0, 0, {}, {}, {});
    return summary;
}

// A point takes part if it has at least one token, a positive cost or a positive baseline, and
// only those points add baseline and savings. The first participant sets the source, and the first
// one that differs turns it into mixed. After that, mixed differs from any plain source, so it
// stays mixed. With no participants the source is unavailable.
QuotaUsageCostMetrics QuotaUsageMonitorSummary::costMetrics() const {
    double baseline = 0;
    double savings = 0;
    std::optional<QuotaUsageCostSource> source;
    for (const QuotaUsageTimelinePoint& point : overallTimeline) {
        const bool takesPart =
            point.tokens >= 1 || point.costUSD > 0 || point.costMetrics.baselineCostWithoutCacheUSD > 0;
        if (!takesPart) continue;
        baseline += point.costMetrics.baselineCostWithoutCacheUSD;
        savings += point.costMetrics.estimatedSavingsUSD;
        if (!source) {
            source = point.costMetrics.costSource;
        } else if (*source != point.costMetrics.costSource) {
            source = QuotaUsageCostSource::mixed;
        }
    }
    return QuotaUsageCostMetrics{baseline, savings, source.value_or(QuotaUsageCostSource::unavailable)};
}

// As in the rollup, the numerator sums the timeline's cache tokens, while the divisor is the
// separately held totalTokens.
double QuotaUsageMonitorSummary::cacheShare() const {
    return usage_monitor_records::ratio(static_cast<double>(usage_monitor_records::cacheTokenSum(overallTimeline)),
                                        totalTokens);
}

double QuotaUsageMonitorSummary::effectiveCostPerMillionTokensUSD() const {
    return usage_monitor_records::ratio(totalCostUSD * 1'000'000, totalTokens);
}

// The counts alone can settle it. Otherwise a timeline point counts only if it has positive
// tokens; a point with cost but no tokens does not.
bool QuotaUsageMonitorSummary::hasContent() const {
    if (trackedProviderCount > 0 || totalTokens > 0 || totalPrompts > 0) return true;
    return std::any_of(overallTimeline.begin(), overallTimeline.end(), [](const auto& point) { return point.tokens > 0; });
}

// The window ends on timelineReferenceDate's day rather than on the latest point's day, so points
// after that date are left out.
std::vector<QuotaUsageTimelinePoint> QuotaUsageMonitorSummary::timeline(QuotaSessionTrendRange range,
                                                                        const platform::Calendar& calendar) const {
    return filteredTimeline(overallTimeline, range, calendar, timelineReferenceDate);
}

// A week in the current calendar, ending on the reference date's day.
std::vector<QuotaUsageTimelinePoint> QuotaUsageMonitorSummary::overallTimeline7d() const {
    return timeline(QuotaSessionTrendRange::week, platform::Calendar::current());
}

// Collects the day starts of the overall window as seconds since the reference date. It then keeps
// only the series points whose own day start is in that set, in providerSeries order. A provider's
// point on a day with no overall point is dropped even if the day lies inside the range.
std::vector<QuotaUsageProviderSeriesPoint> QuotaUsageMonitorSummary::providerSeriesFor(
    QuotaSessionTrendRange range, const platform::Calendar& calendar) const {
    const platform::DayCalendar days(calendar);
    std::unordered_set<double> windowDays;
    for (const QuotaUsageTimelinePoint& point : timeline(range, calendar)) {
        if (const auto day = days.startOfDay(point.date)) windowDays.insert(day->timeIntervalSinceReferenceDate());
    }
    std::vector<QuotaUsageProviderSeriesPoint> series;
    // An empty overall window means no day can match, so the scan over providerSeries is skipped.
    if (windowDays.empty()) return series;
    for (const QuotaUsageProviderSeriesPoint& point : providerSeries) {
        const auto day = days.startOfDay(point.date);
        if (day && windowDays.contains(day->timeIntervalSinceReferenceDate())) series.push_back(point);
    }
    return series;
}

// A week of series points in the current calendar.
std::vector<QuotaUsageProviderSeriesPoint> QuotaUsageMonitorSummary::providerSeries7d() const {
    return providerSeriesFor(QuotaSessionTrendRange::week, platform::Calendar::current());
}

// Sums the same window that timeline() returns for this range and calendar.
QuotaUsageRangeTotals QuotaUsageMonitorSummary::totals(QuotaSessionTrendRange range,
                                                       const platform::Calendar& calendar) const {
    return rangeTotals(timeline(range, calendar));
}

} // namespace brinkvault

// Covers only the shared figures, which are every field the defaulted operator== compares on a
// timeline point.
std::size_t std::hash<brinkvault::QuotaUsageTimelinePoint>::operator()(
    const brinkvault::QuotaUsageTimelinePoint& point) const noexcept {
    std::size_t seed = 0;
    brinkvault::usage_monitor_records::hashFigures(seed, point);
    return seed;
}

// Adds the two provider strings ahead of the shared figures, so every field operator== compares is
// fed.
std::size_t std::hash<brinkvault::QuotaUsageProviderSeriesPoint>::operator()(
    const brinkvault::QuotaUsageProviderSeriesPoint& point) const noexcept {
    std::size_t seed = 0;
    brinkvault::hashing::feed(seed, point.providerID);
    brinkvault::hashing::feed(seed, point.providerDisplayName);
    brinkvault::usage_monitor_records::hashFigures(seed, point);
    return seed;
}

// Feeds every stored field in the constructor's order; status goes in as its int value.
std::size_t std::hash<brinkvault::QuotaProviderUsageRollup>::operator()(
    const brinkvault::QuotaProviderUsageRollup& rollup) const noexcept {
    using brinkvault::hashing::feed;
    std::size_t seed = 0;
    feed(seed, rollup.id);
    feed(seed, rollup.displayName);
    feed(seed, rollup.accountLevel);
    feed(seed, rollup.monthlyFee);
    feed(seed, rollup.totalRequests);
    feed(seed, rollup.latestUsedPercent);
    feed(seed, rollup.latestRemainingPercent);
    feed(seed, rollup.resetAt);
    feed(seed, rollup.windowLabel);
    feed(seed, rollup.secondaryUsedPercent);
    feed(seed, rollup.secondaryRemainingPercent);
    feed(seed, rollup.secondaryResetAt);
    feed(seed, rollup.secondaryWindowLabel);
    feed(seed, rollup.lastUpdatedAt);
    feed(seed, static_cast<int>(rollup.status));
    feed(seed, rollup.totalPrompts);
    feed(seed, rollup.totalSessions);
    feed(seed, rollup.totalTokens);
    feed(seed, rollup.totalCostUSD);
    feed(seed, rollup.costMetrics);
    feed(seed, rollup.topModels);
    feed(seed, rollup.topProjects);
    feed(seed, rollup.activityTimeline);
    feed(seed, rollup.windows);
    return seed;
}
