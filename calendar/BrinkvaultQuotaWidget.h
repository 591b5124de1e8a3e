#pragma once
// The quota widget: its kind, configuration intent, timeline provider and gallery texts.

#include <string>

#include "platform/widgetkit/Widget.h"

namespace brinkvault {

struct BrinkvaultQuotaWidget {
    // The configured widget kind, the same kind the page-change intent reloads. Throws
    // QuotaSyncConfigurationUnknownError while the bundle's property list cannot be read:
    // the built-in kind would be kept for the object's life.
    BrinkvaultQuotaWidget();

    std::string kind;

    // Builds a fresh loader and provider on every call; no file is opened here. Throws as
    // the constructor does: the provider keeps the loader's stores.
    platform::widgetkit::WidgetConfiguration body() const;
};

} // namespace brinkvault
