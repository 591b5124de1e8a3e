#include "platform/ui/Environment.h"

namespace brinkvault::platform::ui {

Size familySize(WidgetFamily family) {
    switch (family) {
    case WidgetFamily::systemSmall: return {170, 170};
    case WidgetFamily::systemMedium: return {364, 170};
    case WidgetFamily::systemLarge: return {364, 382};
    case WidgetFamily::systemExtraLarge: return {769, 382};
    case WidgetFamily::accessoryCircular: return {72, 72};
    case WidgetFamily::accessoryRectangular: return {172, 76};
    case WidgetFamily::accessoryInline: return {257, 26};
    }
    return {170, 170};
}

const char* toString(WidgetFamily family) {
    switch (family) {
    case WidgetFamily::systemSmall: return "systemSmall";
    case WidgetFamily::systemMedium: return "systemMedium";
    case WidgetFamily::systemLarge: return "systemLarge";
    case WidgetFamily::systemExtraLarge: return "systemExtraLarge";
    case WidgetFamily::accessoryCircular: return "accessoryCircular";
    case WidgetFamily::accessoryRectangular: return "accessoryRectangular";
    case WidgetFamily::accessoryInline: return "accessoryInline";
    }
    return "systemSmall";
}

std::optional<WidgetFamily> widgetFamilyFromString(std::string_view text) {
    for (WidgetFamily family : {WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge,
                                WidgetFamily::systemExtraLarge, WidgetFamily::accessoryCircular,
                                WidgetFamily::accessoryRectangular, WidgetFamily::accessoryInline}) {
        if (text == toString(family)) return family;
    }
    return std::nullopt;
}

const char* toString(WidgetRenderingMode mode) {
    switch (mode) {
    case WidgetRenderingMode::fullColor: return "fullColor";
    case WidgetRenderingMode::accented: return "accented";
    case WidgetRenderingMode::vibrant: return "vibrant";
    }
    return "fullColor";
}

std::optional<WidgetRenderingMode> widgetRenderingModeFromString(std::string_view text) {
    for (WidgetRenderingMode mode :
         {WidgetRenderingMode::fullColor, WidgetRenderingMode::accented, WidgetRenderingMode::vibrant}) {
        if (text == toString(mode)) return mode;
    }
    return std::nullopt;
}

const char* toString(ColorScheme scheme) { return scheme == ColorScheme::dark ? "dark" : "light"; }

Font Environment::effectiveFont() const {
    Font result = font;
    if (fontWeight) result = result.weight(*fontWeight);
    if (fontDesign) result = result.design(*fontDesign);
    if (monospacedDigit) result = result.monospacedDigit();
    return result;
}

Environment Environment::forWidget(WidgetFamily family, ColorScheme scheme, WidgetRenderingMode mode) {
    Environment environment;
    environment.widgetFamily = family;
    environment.colorScheme = scheme;
    environment.widgetRenderingMode = mode;
    return environment;
}

} // namespace brinkvault::platform::ui
