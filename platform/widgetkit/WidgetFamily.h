#pragma once
// Widget families, rendering modes and the context of a provider request.

#include <optional>
#include <string_view>

#include "platform/ui/Geometry.h"

namespace brinkvault::platform::widgetkit {

enum class WidgetFamily {
    systemSmall,
    systemMedium,
    systemLarge,
    systemExtraLarge,
    accessoryCircular,
    accessoryRectangular,
    accessoryInline,
};

std::string_view toString(WidgetFamily family);
bool fromString(std::string_view text, WidgetFamily& family);

using ui::Size;

// The family's size in points on the desktop.
Size displaySize(WidgetFamily family);

enum class WidgetRenderingMode { fullColor, accented, vibrant };

std::string_view toString(WidgetRenderingMode mode);
bool fromString(std::string_view text, WidgetRenderingMode& mode);

// What the host tells a provider about the request.
struct TimelineProviderContext {
    WidgetFamily family = WidgetFamily::systemSmall;
    bool isPreview = false;
    Size displaySize{};

    static TimelineProviderContext make(WidgetFamily family, bool isPreview = false) {
        return {family, isPreview, widgetkit::displaySize(family)};
    }
};

} // namespace brinkvault::platform::widgetkit
