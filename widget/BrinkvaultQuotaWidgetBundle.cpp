#include "widget/BrinkvaultQuotaWidgetBundle.h"

namespace brinkvault {

platform::widgetkit::WidgetBundle BrinkvaultQuotaWidgetBundle::body() {
    // The quota widget and the calendar widgets join here as they are built.
    return {};
}

} // namespace brinkvault
