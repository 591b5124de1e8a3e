#pragma once
// The extension's widget bundle: the widgets the host lists, in order, and the intents
// their buttons run.

#include "platform/widgetkit/Widget.h"

namespace brinkvault {

struct BrinkvaultQuotaWidgetBundle {
    static platform::widgetkit::WidgetBundle body();
};

} // namespace brinkvault
