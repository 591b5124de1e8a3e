#pragma once
// The extension's widget bundle: the widgets the host lists, in order, and the intents
// their buttons run. Made while the bundle's property list cannot be read, it throws
// QuotaSyncConfigurationUnknownError (see BrinkvaultQuotaWidget).

#include "platform/widgetkit/Widget.h"

namespace brinkvault {

struct BrinkvaultQuotaWidgetBundle {
    static platform::widgetkit::WidgetBundle body();
};

} // namespace brinkvault
