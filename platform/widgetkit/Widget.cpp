/*
 * Answers lookups over a widget bundle: which families a configuration supports, which
 * configuration has a kind, and which intent a type name builds.
 */
#include "platform/widgetkit/Widget.h"

#include <algorithm>

namespace brinkvault::platform::widgetkit {

bool WidgetConfiguration::supports(WidgetFamily family) const {
    return std::find(supportedFamilies.begin(), supportedFamilies.end(), family) != supportedFamilies.end();
}

const WidgetConfiguration* WidgetBundle::widget(std::string_view kind) const {
    for (const auto& configuration : widgets) {
        if (configuration.kind == kind) return &configuration;
    }
    return nullptr;
}

// Registered intent types are tried first, then the first widget whose intent type matches and has
// a default-intent factory. Returns null if neither matches.
std::unique_ptr<intents::AppIntent> WidgetBundle::makeIntent(std::string_view typeName) const {
    for (const auto& type : intentTypes) {
        if (type.typeName == typeName) return type.make();
    }
    for (const auto& configuration : widgets) {
        if (configuration.intentTypeName == typeName && configuration.makeDefaultIntent) {
            return configuration.makeDefaultIntent();
        }
    }
    return nullptr;
}

} // namespace brinkvault::platform::widgetkit
