#include "widget/BrinkvaultQuotaWidgetBundle.h"

#include "widget/ChangeQuotaWidgetPageIntent.h"
#include "widget/QuotaWidgetConfigurationIntent.h"

namespace brinkvault {

platform::widgetkit::WidgetBundle BrinkvaultQuotaWidgetBundle::body() {
    // The quota widget and the calendar widgets join here as they are built.
    platform::widgetkit::WidgetBundle bundle;
    bundle.registerIntent<ChangeQuotaWidgetPageIntent>();
    // Listed so the host can offer the configuration's choices before the quota widget
    // itself, which names this intent, joins the bundle.
    bundle.registerIntent<QuotaWidgetConfigurationIntent>();
    return bundle;
}

} // namespace brinkvault
