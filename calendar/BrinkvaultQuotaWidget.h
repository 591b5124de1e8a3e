#pragma once
// The quota widget: its kind, configuration intent, timeline provider and gallery texts.

#include <string>

#include "platform/widgetkit/Widget.h"

namespace brinkvault {

struct BrinkvaultQuotaWidget {
    // The configured widget kind, the same kind the page-change intent reloads.
    BrinkvaultQuotaWidget();

    std::string kind;

    // Builds a fresh loader and provider on every call; no file is opened here.
    platform::widgetkit::WidgetConfiguration body() const;
};

} // namespace brinkvault
