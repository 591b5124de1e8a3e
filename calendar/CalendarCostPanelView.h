#pragma once
// The cost side panel: the period's biggest model charges, largest first, under a
// header with today's spend, and a footer with the count of further charges and the
// UTC offset of the clock. A pure view of one month value that reads the clock and
// time zone only for its labels; the body belongs to the main thread.

#include "calendar/CalendarHeatmapData.h"
#include "platform/ui/View.h"

namespace brinkvault {

struct CalendarCostPanelView {
    static constexpr std::size_t maximumRows = 4;

    CalendarHeatmapData data;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); }  // NOLINT: a view wherever one is expected

    // Row `index` (0-based): the first charge is amber, the rest green.
    platform::ui::View row(std::size_t index, const CalendarHeatmapData::CostEntry& entry) const;
};

} // namespace brinkvault
