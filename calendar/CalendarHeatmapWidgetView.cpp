/*
 * Lays out a calendar widget as the month grid at a fixed width beside the layout style's side
 * panel, over a layered background. `body` builds the grid with a first-weekday-1 calendar and
 * places it in an `HStack` with `sidePanel()`, which picks the panel type by layout style. It then
 * wraps the whole stack in the static `background()` as its container background.
 */
#include "calendar/CalendarHeatmapWidgetView.h"

#include "calendar/CalendarCostPanelView.h"
#include "calendar/CalendarDonutPanelView.h"
#include "calendar/CalendarHeatmapCalendarView.h"
#include "calendar/CalendarHeroPanelView.h"
#include "calendar/CalendarPeaksPanelView.h"
#include "calendar/CalendarProvidersPanelView.h"
#include "platform/ui/Stacks.h"
#include "widget/WidgetViewHelpers.h"

namespace brinkvault {

using namespace platform::ui;

View CalendarHeatmapWidgetView::sidePanel() const {
    // Only the four named calendar styles get their own panel; every other value, including the
    // hero style, falls to the default case.
    switch (layoutStyle) {
    case QuotaWidgetLayoutStyleIntent::calendarProviders: return CalendarProvidersPanelView{data, widgetKey};
    case QuotaWidgetLayoutStyleIntent::calendarDonut: return CalendarDonutPanelView{data};
    case QuotaWidgetLayoutStyleIntent::calendarPeaks: return CalendarPeaksPanelView{data, palette};
    case QuotaWidgetLayoutStyleIntent::calendarCost: return CalendarCostPanelView{data};
    default: return CalendarHeroPanelView{data};
    }
}

View CalendarHeatmapWidgetView::background() {
    // A vertical gradient between the two theme colours, with a faint white radial glow on top
    // that starts at the top-trailing corner and fades to nothing at radius 240.
    return ZStack({LinearGradient({CalendarHeatmapTheme::backgroundTop(), CalendarHeatmapTheme::backgroundBottom()},
                                  UnitPoint::top(), UnitPoint::bottom()),
                   RadialGradient({Color::white(1, 0.03), Color::white(1, 0)}, UnitPoint::topTrailing(), 0, 240)});
}

View CalendarHeatmapWidgetView::body() const {
    // Runs before any view is built, so a body evaluated off the main thread is reported by name.
    reportIfViewBodyOffMainThread("CalendarHeatmapWidgetView");
    const View grid = View(CalendarHeatmapCalendarView{data, widgetKey, palette,
                                                       platform::Calendar::current().withFirstWeekday(1)})
                          .frame(gridWidth, std::nullopt);
    // 14 points separate grid and panel, and the padding is the widget's only margin, since the
    // configuration turns the system content margins off.
    return HStack({grid, sidePanel()}, VerticalAlignment::top, 14)
        .padding(EdgeInsets{16, 14, 12, 14})
        .containerBackground(background());
}

} // namespace brinkvault
