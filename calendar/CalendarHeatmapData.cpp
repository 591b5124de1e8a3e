/*
 * Implements the month data's text labels, the fixed sample month used by placeholders, the cost
 * entry constructors and the hashes for the row types. Labels are formatted with the POSIX locale
 * identifier in the current time zone and then upper-cased. The placeholder is built once, from
 * the clock and a calendar in that zone, and is shared from then on. Each hash folds every field
 * in declaration order, the same fields that defaulted equality compares, and normalises doubles
 * so that 0.0 and -0.0 agree.
 */
#include "calendar/CalendarHeatmapData.h"

#include <algorithm>
#include <functional>

#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/DateFormatting.h"
#include "platform/Locale.h"
#include "platform/Text.h"
#include "platform/TimeZone.h"

namespace brinkvault {

namespace {

// Labels are English whatever the user's language, in the zone in effect now.
std::string heatmapLabelText(const char* pattern, platform::Date date) {
    // A new formatter is made on every call, so each label uses the time zone current at that
    // moment.
    const auto formatter = platform::DateFormatter::withPattern(pattern)
                               .locale(std::string(platform::posixLocaleIdentifier))
                               .timeZone(platform::TimeZone::current());
    return platform::uppercased(formatter.format(date));
}

platform::Calendar heatmapGregorianCalendar() {
    return platform::Calendar(platform::TimeZone::current(), platform::posixLocaleIdentifier);
}

// Folds value into seed using shifted copies of the seed, so the order in which fields are
// combined changes the result.
std::size_t combineHeatmapHash(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Adding +0.0 turns -0.0 into 0.0, so values that compare equal hash alike.
std::size_t heatmapDoubleHash(double value) {
    return std::hash<double>{}(value + 0.0);
}

} // namespace

CalendarHeatmapData CalendarHeatmapData::makePlaceholder(platform::Date now, const platform::Calendar& calendar) {
    // Missing year or month leaves the anchor empty: monthAnchor then becomes now itself, and no
    // peak day can be given a date.
    const auto nowParts = calendar.components(now);

    CalendarHeatmapData data;
    std::optional<platform::Date> anchor;
    if (nowParts.year && nowParts.month) {
        anchor = calendar.date({.year = nowParts.year, .month = nowParts.month, .day = 1});
    }
    data.monthAnchor = anchor.value_or(now);

    // Thirty sample levels, where the first twenty vary and the last ten are 0; the days at level
    // 4 become the sample peak days below.
    std::vector<int> levels{1, 2, 3, 0, 1, 2, 4, 3, 3, 2, 1, 0, 2, 4, 3, 2, 4, 1, 1, 3,
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // A month whose length the calendar cannot tell keeps the 30 sample days.
    if (const int dayCount = anchor ? calendar.daysInMonth(*anchor) : 0; dayCount > 0) {
        // The trailing zeros absorb the resize: a 31-day month gains one more 0, and a 28-day
        // month drops two zeros without losing any sample peak.
        levels.resize(static_cast<std::size_t>(dayCount), 0);
    }
    data.heatLevels = levels;
    data.todayDayOfMonth = nowParts.day;

    constexpr double sampleSpends[] = {312, 248, 196};
    constexpr double sampleRatios[] = {1.0, 0.79, 0.63};
    std::size_t rank = 0;
    // Walks from the last day backwards, so later level-4 days get the higher sample spends. With
    // the levels above, 4 sits at indices 16, 13 and 6, giving days 17, 14 and 7 with spends 312,
    // 248 and 196 and ratios 1.0, 0.79 and 0.63.
    for (std::size_t index = levels.size(); index-- > 0 && rank < 3;) {
        if (levels[index] != 4) continue;
        const int day = static_cast<int>(index) + 1;
        std::optional<platform::Date> date;
        if (nowParts.year && nowParts.month) {
            date = calendar.date({.year = nowParts.year, .month = nowParts.month, .day = day});
        }
        if (date) data.peakDays.push_back({day, *date, sampleSpends[rank], sampleRatios[rank]});
        // rank advances even when the date cannot be formed, so a missing date drops that slot
        // instead of moving later samples up.
        ++rank;
    }

    // The side-panel figures are fixed sample values and do not depend on now or calendar.
    data.isCurrentMonth = true;
    data.todaySpend = 48.2;
    data.deltaVsPrev = 0.23;
    data.sparkline7d = {0.4, 0.32, 0.56, 0.18, 0.72, 0.88, 0.65};
    data.todayTokens = 1'400'000;
    data.todaySessions = 23;
    data.cacheHitRate = 0.94;
    data.providerRows = {{"claude", "Claude", 0.04},
                         {"codex", "Codex", 0.0},
                         {"cursor", "Cursor", 0.899},
                         {"antigravity", "Antigravity", 0.6},
                         {"droid", "Droid", 1.0}};
    data.hostLabel = "Workshop Mac \u00B7 15.7.4";
    data.providersPageCount = 3;
    data.modelMix = {{"claude-sonnet-4-6", "Sonnet 4.6", 0.64, "claude"},
                     {"gpt-5-codex", "GPT-5 Codex", 0.28, "codex"},
                     {"gemini-2-5-pro", "Gemini 2.5", 0.08, "gemini"}};
    data.monthTotalSpend = 1647.0;
    data.costFeed = {{"claude-sonnet-4-6", "Claude Sonnet 4.6", "claude", 3.1},
                     {"claude-opus-4-7", "Claude Opus 4.7", "claude", 2.4},
                     {"gpt-5-codex", "GPT-5 Codex", "codex", 0.8},
                     {"cursor-tab", "Cursor Tab", "cursor", 0.3}};
    data.costFeedOverflow = 47;
    return data;
}

// Delegates to the five-argument constructor with a freshly drawn random id.
CalendarHeatmapData::CostEntry::CostEntry(std::string modelID, std::string modelDisplayName, std::string providerID,
                                          double costDelta)
    : CostEntry(platform::randomUUID(), std::move(modelID), std::move(modelDisplayName), std::move(providerID),
                costDelta) {}

CalendarHeatmapData::CostEntry::CostEntry(std::string id, std::string modelID, std::string modelDisplayName,
                                          std::string providerID, double costDelta)
    : id(std::move(id)), modelID(std::move(modelID)), modelDisplayName(std::move(modelDisplayName)),
      providerID(std::move(providerID)), costDelta(costDelta) {}

// Re-derives day 1 from monthAnchor, so any instant inside the month gives the same answer. With
// weekday 1 as Sunday, a month whose first day is a Wednesday (weekday 4) gives 3 blanks.
int CalendarHeatmapData::leadingBlankDays(const platform::Calendar& calendar) const {
    const platform::Calendar sundayFirst = calendar.withFirstWeekday(1);
    const auto parts = sundayFirst.components(monthAnchor);
    // Any part of day 1 that cannot be formed yields 0 blanks, as does a missing weekday below.
    if (!parts.year || !parts.month) return 0;
    const auto firstDay = sundayFirst.date({.year = parts.year, .month = parts.month, .day = 1});
    if (!firstDay) return 0;
    const auto weekday = sundayFirst.components(*firstDay).weekday;
    return weekday ? *weekday - 1 : 0;
}

std::string CalendarHeatmapData::monthTitle() const {
    return heatmapLabelText("MMM yyyy", monthAnchor);
}

std::string CalendarHeatmapData::previousMonthTitle() const {
    // If the month cannot be stepped back, the shown month's own title is used instead.
    const auto previous = heatmapGregorianCalendar().adding(platform::CalendarComponent::month, -1, monthAnchor);
    return heatmapLabelText("MMM yyyy", previous.value_or(monthAnchor));
}

std::string CalendarHeatmapData::todayLabel() const {
    if (!isCurrentMonth) return {};
    static constexpr const char* weekdayNames[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    // Reads the current calendar and the clock rather than monthAnchor, so the label names the
    // real today. The clamp keeps the table index within 0...6, and a missing weekday or day shows
    // as SUN or 1.
    const auto parts = platform::Calendar::current().components(platform::Clock::now());
    const int index = std::clamp(parts.weekday.value_or(1) - 1, 0, 6);
    return std::string(weekdayNames[index]) + " " + std::to_string(parts.day.value_or(1));
}

std::string CalendarHeatmapData::costFeedTitle() const {
    // In the current month the title names today's date from the clock; for any other month it
    // reuses monthTitle.
    const std::string when = isCurrentMonth ? heatmapLabelText("MMM dd", platform::Clock::now()) : monthTitle();
    return "COST \u00B7 " + when;
}

std::string CalendarHeatmapData::costFeedOverflowLabel() const {
    // The count is printed as it stands: an overflow of 47 in the current month gives "47 more
    // today".
    return std::to_string(costFeedOverflow) + (isCurrentMonth ? " more today" : " more this month");
}

const CalendarHeatmapData& CalendarHeatmapData::placeholder() {
    // The local static is initialised once, with the language's thread-safe rule for statics,
    // using the clock and time zone of the first call.
    static const CalendarHeatmapData sample = makePlaceholder(platform::Clock::now(), heatmapGregorianCalendar());
    return sample;
}

} // namespace brinkvault

using brinkvault::CalendarHeatmapData;

std::size_t std::hash<CalendarHeatmapData::ProviderRow>::operator()(
    const CalendarHeatmapData::ProviderRow& row) const noexcept {
    // Fields are combined in declaration order, starting from the hash of id.
    std::size_t seed = std::hash<std::string>{}(row.id);
    seed = brinkvault::combineHeatmapHash(seed, std::hash<std::string>{}(row.displayName));
    return brinkvault::combineHeatmapHash(seed, brinkvault::heatmapDoubleHash(row.usage));
}

std::size_t std::hash<CalendarHeatmapData::ModelSegment>::operator()(
    const CalendarHeatmapData::ModelSegment& segment) const noexcept {
    std::size_t seed = std::hash<std::string>{}(segment.id);
    seed = brinkvault::combineHeatmapHash(seed, std::hash<std::string>{}(segment.displayName));
    seed = brinkvault::combineHeatmapHash(seed, brinkvault::heatmapDoubleHash(segment.share));
    return brinkvault::combineHeatmapHash(seed, std::hash<std::string>{}(segment.providerID));
}

std::size_t std::hash<CalendarHeatmapData::PeakDay>::operator()(const CalendarHeatmapData::PeakDay& peak) const noexcept {
    std::size_t seed = std::hash<int>{}(peak.dayOfMonth);
    // The date enters the hash as its seconds since the reference date, so dates that compare
    // equal hash alike.
    seed = brinkvault::combineHeatmapHash(seed, brinkvault::heatmapDoubleHash(peak.date.timeIntervalSinceReferenceDate()));
    seed = brinkvault::combineHeatmapHash(seed, brinkvault::heatmapDoubleHash(peak.spend));
    return brinkvault::combineHeatmapHash(seed, brinkvault::heatmapDoubleHash(peak.barRatio));
}

std::size_t std::hash<CalendarHeatmapData::CostEntry>::operator()(
    const CalendarHeatmapData::CostEntry& entry) const noexcept {
    std::size_t seed = std::hash<std::string>{}(entry.id);
    seed = brinkvault::combineHeatmapHash(seed, std::hash<std::string>{}(entry.modelID));
    seed = brinkvault::combineHeatmapHash(seed, std::hash<std::string>{}(entry.modelDisplayName));
    seed = brinkvault::combineHeatmapHash(seed, std::hash<std::string>{}(entry.providerID));
    return brinkvault::combineHeatmapHash(seed, brinkvault::heatmapDoubleHash(entry.costDelta));
}
