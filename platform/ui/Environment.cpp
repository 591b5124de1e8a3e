/*
 * Supplies the environment helpers. The family size is taken from widgetkit's display size.
 * effectiveFont layers the subtree's optional weight, design and monospaced-digit settings over
 * the base font. forWidget sets only family, scheme and rendering mode and leaves every other
 * field at its default.
 */
#include "platform/ui/Environment.h"

namespace brinkvault::platform::ui {

Size familySize(WidgetFamily family) { return widgetkit::displaySize(family); }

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
