#pragma once
// Everything the calendar views show for one month: the heat level of every day and
// the figures of the side panels. A plain value, built per timeline entry and only read
// by the views; the row types compare and hash over all their fields.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Calendar.h"
#include "platform/Date.h"

namespace brinkvault {

struct CalendarHeatmapData {
    struct ProviderRow {
        std::string id;
        std::string displayName;
        double usage = 0; // fraction 0...1 of the provider's quota

        friend bool operator==(const ProviderRow&, const ProviderRow&) = default;
    };

    struct ModelSegment {
        std::string id;
        std::string displayName;
        double share = 0;
        std::string providerID;

        friend bool operator==(const ModelSegment&, const ModelSegment&) = default;
    };

    // Identified by its day: two peaks of one day are one item in a list.
    struct PeakDay {
        int dayOfMonth = 1;
        platform::Date date;
        double spend = 0;
        double barRatio = 0;

        int identity() const { return dayOfMonth; }
        friend bool operator==(const PeakDay&, const PeakDay&) = default;
    };

    // Identified by a random id given when the entry is made, so the same charge seen in
    // two builds makes two items.
    struct CostEntry {
        CostEntry(std::string modelID, std::string modelDisplayName, std::string providerID, double costDelta);
        CostEntry(std::string id, std::string modelID, std::string modelDisplayName, std::string providerID,
                  double costDelta);

        std::string id;
        std::string modelID;
        std::string modelDisplayName;
        std::string providerID;
        double costDelta = 0;

        friend bool operator==(const CostEntry&, const CostEntry&) = default;
    };

    platform::Date monthAnchor;           // start of day 1 of the shown month
    bool isCurrentMonth = false;
    std::vector<int> heatLevels;          // one per day of the month, 0...4
    std::optional<int> todayDayOfMonth;   // current month only
    double todaySpend = 0;                // USD of the period
    std::optional<double> deltaVsPrev;    // fraction against the comparison spend
    std::vector<double> sparkline7d;      // seven days of USD, oldest first
    std::int64_t todayTokens = 0;
    std::int64_t todaySessions = 0;
    double cacheHitRate = 0;
    std::vector<ProviderRow> providerRows;
    std::string hostLabel;
    std::int64_t providersPageCount = 1;
    std::vector<ModelSegment> modelMix;
    std::vector<PeakDay> peakDays;
    double monthTotalSpend = 0;
    std::vector<CostEntry> costFeed;
    std::int64_t costFeedOverflow = 0;

    // Empty grid cells before day 1 in weeks that start on Sunday, whatever `calendar`
    // says; 0 when day 1 cannot be formed.
    int leadingBlankDays(const platform::Calendar& calendar) const;
    // "DEC 2026": English, upper-cased, in the current time zone.
    std::string monthTitle() const;
    // The month before, "NOV 2026" (December of the year before for January).
    std::string previousMonthTitle() const;
    // "SAT 12" for today in the current month, else empty. Reads the clock.
    std::string todayLabel() const;
    // "COST · DEC 05" (today) in the current month, "COST · NOV 2026" otherwise.
    std::string costFeedTitle() const;
    // "47 more today" in the current month, "3 more this month" otherwise.
    std::string costFeedOverflowLabel() const;

    // The sample month of placeholders and previews, made once per process at its first
    // use (so its month, today and cost-feed ids stay those of that moment).
    static const CalendarHeatmapData& placeholder();
    // What placeholder() builds, for the month of `now` in `calendar` (Gregorian).
    static CalendarHeatmapData makePlaceholder(platform::Date now, const platform::Calendar& calendar);
};

} // namespace brinkvault

// Hashes agree with equality: 0.0 and -0.0 hash alike.
template <>
struct std::hash<brinkvault::CalendarHeatmapData::ProviderRow> {
    std::size_t operator()(const brinkvault::CalendarHeatmapData::ProviderRow& row) const noexcept;
};
template <>
struct std::hash<brinkvault::CalendarHeatmapData::ModelSegment> {
    std::size_t operator()(const brinkvault::CalendarHeatmapData::ModelSegment& segment) const noexcept;
};
template <>
struct std::hash<brinkvault::CalendarHeatmapData::PeakDay> {
    std::size_t operator()(const brinkvault::CalendarHeatmapData::PeakDay& peak) const noexcept;
};
template <>
struct std::hash<brinkvault::CalendarHeatmapData::CostEntry> {
    std::size_t operator()(const brinkvault::CalendarHeatmapData::CostEntry& entry) const noexcept;
};
