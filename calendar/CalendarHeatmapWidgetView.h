#pragma once
// The whole face of a calendar widget: the month grid at a fixed 163 points beside the
// side panel of the layout style, on the dark calendar gradient with its own padding
// (the widgets turn the system margins off). Also the content of the quota widget's
// calendar layouts. Stateless; the body belongs to the main thread.

#include <string>

#include "calendar/CalendarHeatmapData.h"
#include "calendar/CalendarHeatmapPalette.h"
#include "platform/ui/View.h"
#include "widget/QuotaWidgetLayoutStyleIntent.h"

namespace brinkvault {

struct CalendarHeatmapWidgetView {
    static constexpr double gridWidth = 163;

    QuotaWidgetLayoutStyleIntent layoutStyle = QuotaWidgetLayoutStyleIntent::calendarHero;
    CalendarHeatmapData data;
    std::string widgetKey;
    CalendarHeatmapPalette palette = CalendarHeatmapPalette::fillLine;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); }  // NOLINT: a view wherever one is expected

    // The panel of the style; every non-calendar style shows the hero panel.
    platform::ui::View sidePanel() const;
    static platform::ui::View background();
};

} // namespace brinkvault
