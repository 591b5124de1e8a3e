#include "widget/BrinkvaultQuotaWidgetBundle.h"

#include "calendar/CalendarHeatmapMonthState.h"
#include "widget/BrinkvaultQuotaWidget.h"
#include "widget/ChangeQuotaWidgetPageIntent.h"
#include "widget/QuotaWidgetConfigurationIntent.h"

namespace brinkvault {

platform::widgetkit::WidgetBundle BrinkvaultQuotaWidgetBundle::body() {
    // The calendar widgets join after the quota widget as they are built.
    platform::widgetkit::WidgetBundle bundle;
    bundle.widgets.push_back(BrinkvaultQuotaWidget().body());
    bundle.registerIntent<ChangeQuotaWidgetPageIntent>();
    bundle.registerIntent<QuotaWidgetConfigurationIntent>();
    // The calendar's navigation intents run before its widgets join the bundle.
    bundle.registerIntent<ShiftCalendarMonthIntent>();
    bundle.registerIntent<ResetCalendarMonthIntent>();
    bundle.registerIntent<ShiftProvidersPageIntent>();
    return bundle;
}

} // namespace brinkvault
