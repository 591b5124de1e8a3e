#pragma once
// The hero side panel: the period's spend in large type with its change badge, a
// seven-day spark line and the tokens, sessions and cache-hit figures. A pure view of
// one month value; the body belongs to the main thread.

#include <vector>

#include "calendar/CalendarHeatmapData.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Path.h"
#include "platform/ui/View.h"

namespace brinkvault {

struct CalendarHeroPanelView {
    CalendarHeatmapData data;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); }  // NOLINT: a view wherever one is expected

    platform::ui::View header() const;
    platform::ui::View amountRow() const;
    platform::ui::View sparkline() const;
    platform::ui::View statsRow() const;
    static platform::ui::View stat(const std::string& value, const std::string& label);

    // The spark line's points in a band of `size`: the largest value 1 point below the
    // top (a scale of at least 0.001), 0 one point above the bottom, values unclamped.
    static std::vector<platform::ui::Point> sparklinePoints(const std::vector<double>& values, platform::ui::Size size);
    // The stroke through the points, and the area under it closed along the bottom edge;
    // both empty without values.
    static platform::ui::Path sparklineLine(const std::vector<platform::ui::Point>& points);
    static platform::ui::Path sparklineArea(const std::vector<platform::ui::Point>& points, platform::ui::Size size);
};

} // namespace brinkvault
