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

// How an image is drawn in the accented rendering mode: in the accent group
// (`accented`), its luminance as alpha in the accent group's colour (`accentedDesaturated`)
// or in the default group's (`desaturated`), or in its own colours (`fullColor`). An image
// without one draws by its alpha in its group's colour, as every other view does.
enum class WidgetAccentedRenderingMode { accented, accentedDesaturated, desaturated, fullColor };

std::string_view toString(WidgetAccentedRenderingMode mode);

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
