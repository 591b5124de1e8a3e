#pragma once
// The peaks side panel: the month's biggest days as ranked rows with a bar in the
// palette's peak gradient and the day's whole-dollar spend, over the month's total. A
// pure view of one month value and palette; the body belongs to the main thread.

#include "calendar/CalendarHeatmapData.h"
#include "calendar/CalendarHeatmapPalette.h"
#include "platform/ui/View.h"

namespace brinkvault {

struct CalendarPeaksPanelView {
    static constexpr std::size_t maximumRows = 8;

    CalendarHeatmapData data;
    CalendarHeatmapPalette palette = CalendarHeatmapPalette::fillLine;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); }  // NOLINT: a view wherever one is expected

    // Row `rank` (0-based) of the peak; the rank counts rows, not days.
    platform::ui::View row(std::size_t rank, const CalendarHeatmapData::PeakDay& peak) const;
};

} // namespace brinkvault
