/*
 * Assembles the widget bundle. Each widget is built and its configuration pushed in the order the
 * host lists them. Then the intents that the widgets' buttons run are registered on the bundle.
 */
#include "calendar/BrinkvaultQuotaWidgetBundle.h"

#include "calendar/BrinkvaultQuotaWidget.h"
#include "calendar/CalendarHeatmapConfigurationIntent.h"
#include "calendar/CalendarHeatmapMonthState.h"
#include "calendar/CalendarHeatmapWidgets.h"
#include "widget/ChangeQuotaWidgetPageIntent.h"
#include "widget/QuotaWidgetConfigurationIntent.h"

namespace brinkvault {

platform::widgetkit::WidgetBundle BrinkvaultQuotaWidgetBundle::body() {
    platform::widgetkit::WidgetBundle bundle;
    // The quota widget's constructor and body() both read the shared defaults, so a throw here
    // ends the call before any widget is added.
    bundle.widgets.push_back(BrinkvaultQuotaWidget().body());
    bundle.widgets.push_back(CalendarHeroWidget().body());
    bundle.widgets.push_back(CalendarProvidersWidget().body());
    bundle.widgets.push_back(CalendarDonutWidget().body());
    bundle.widgets.push_back(CalendarPeaksWidget().body());
    bundle.widgets.push_back(CalendarCostWidget().body());
    // Registration order does not depend on widget order; every intent is registered after all
    // widgets.
    bundle.registerIntent<ChangeQuotaWidgetPageIntent>();
    bundle.registerIntent<QuotaWidgetConfigurationIntent>();
    bundle.registerIntent<CalendarHeatmapConfigurationIntent>();
    bundle.registerIntent<ShiftCalendarMonthIntent>();
    bundle.registerIntent<ResetCalendarMonthIntent>();
    bundle.registerIntent<ShiftProvidersPageIntent>();
    return bundle;
}

} // namespace brinkvault
