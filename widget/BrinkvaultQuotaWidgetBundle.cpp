#include "widget/BrinkvaultQuotaWidgetBundle.h"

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
    return bundle;
}

} // namespace brinkvault
