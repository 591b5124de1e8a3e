#pragma once
// The donut side panel: the period's spend split among at most three models as a ring
// in their providers' brand tints, a legend of percentages, the model count in the
// centre and the change against the previous period. A pure view of one month value;
// the body belongs to the main thread.

#include <string>
#include <vector>

#include "calendar/CalendarHeatmapData.h"
#include "platform/ui/Color.h"
#include "platform/ui/View.h"

namespace brinkvault {

struct CalendarDonutPanelView {
    CalendarHeatmapData data;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); }  // NOLINT: a view wherever one is expected

    // One arc of the ring: fractions of the circle from twelve o'clock, clockwise.
    struct Arc {
        std::string id;
        double start = 0;
        double end = 0;
        platform::ui::Color color;
        friend bool operator==(const Arc&, const Arc&) = default;
    };
    // The first three segments (all when fewer); each starts where the ones before end
    // (unclamped shares) and stops at 1.0.
    static std::vector<CalendarHeatmapData::ModelSegment> selectedSegments(
        const std::vector<CalendarHeatmapData::ModelSegment>& modelMix);
    static std::vector<Arc> arcs(const std::vector<CalendarHeatmapData::ModelSegment>& modelMix);
    // round(share × 100) half away from zero, then "%".
    static std::string legendPercentText(double share);

    platform::ui::View donut() const;
    platform::ui::View legend() const;
    platform::ui::View footer() const;
};

} // namespace brinkvault
