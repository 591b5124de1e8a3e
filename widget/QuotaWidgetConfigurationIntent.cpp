/*
 * Sets up the widget's configuration intent. Each parameter gets its stored name and title, the
 * source parameter and the four provider parameters get option providers, and the constructor body
 * gives the defaults. The host reaches the parameters through parameters(). Readers turn the
 * stored provider and source text into selections through providerSelections() and
 * explicitTargetSourceID().
 */
#include "widget/QuotaWidgetConfigurationIntent.h"

#include <memory>
#include <string_view>

#include "widget/QuotaWidgetProviderOptionsProvider.h"
#include "widget/QuotaWidgetSourceOptionsProvider.h"

namespace brinkvault {
namespace {

using platform::intents::IntentParameter;
using platform::intents::LocalizedStringResource;

IntentParameter<std::string> providerParameter(std::string name, LocalizedStringResource title) {
    // Each provider parameter has a provider (and a store) of its own.
    return IntentParameter<std::string>(
        std::move(name), std::move(title),
        std::make_shared<QuotaWidgetProviderOptionsProvider>(QuotaWidgetConfigurationIntent::staticProviders()));
}

// Every occurrence of the separator splits, so "a||b||c" has three parts.
std::vector<std::string_view> splitAtSeparator(std::string_view value) {
    // Parts are views into value, so they are valid only while the caller's string lives. A value
    // without the separator gives one part holding the whole value, and empty text gives one empty
    // part.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t found = value.find(quotaWidgetSelectionSeparator, start);
        if (found == std::string_view::npos) break;
        parts.push_back(value.substr(start, found - start));
        start = found + quotaWidgetSelectionSeparator.size();
    }
    parts.push_back(value.substr(start));
    return parts;
}

} // namespace

QuotaWidgetConfigurationIntent::QuotaWidgetConfigurationIntent()
    : targetSourceID("targetSourceID", "Locked Mac", std::make_shared<QuotaWidgetSourceOptionsProvider>()),
      targetProviderSelection(providerParameter("targetProviderSelection", "Locked Provider")),
      targetProviderSelection2(providerParameter("targetProviderSelection2", "Provider 2")),
      targetProviderSelection3(providerParameter("targetProviderSelection3", "Provider 3")),
      targetProviderSelection4(providerParameter("targetProviderSelection4", "Provider 4")) {
    // The source parameter and the four provider parameters get no value here and stay unset.
    layoutStyle = QuotaWidgetLayoutStyleIntent::overview;
    metricMode = QuotaWidgetMetricModeIntent::usedPercent;
    providerCount = QuotaWidgetProviderCountIntent::two;
    windowScope = QuotaWidgetWindowScopeIntent::both;
    showAccountLevelTag = true;
    showMonthlyFeeTag = true;
    showRenewalTag = false;
    showSourceHostTag = true;
    showSourceVersionTag = true;
    middleStyle = QuotaWidgetMiddleStyleIntent::classic;
    bottomStyle = QuotaWidgetBottomStyleIntent::classic;
}

std::vector<platform::intents::AnyIntentParameter*> QuotaWidgetConfigurationIntent::parameters() {
    // The pointers refer to this object's own members, so they are valid only while this intent
    // lives.
    return {&layoutStyle,
            &metricMode,
            &providerCount,
            &windowScope,
            &targetSourceID,
            &targetProviderSelection,
            &targetProviderSelection2,
            &targetProviderSelection3,
            &targetProviderSelection4,
            &showAccountLevelTag,
            &showMonthlyFeeTag,
            &showRenewalTag,
            &showSourceHostTag,
            &showSourceVersionTag,
            &middleStyle,
            &bottomStyle};
}

std::vector<QuotaWidgetProviderSelection> QuotaWidgetConfigurationIntent::providerSelections() const {
    std::vector<QuotaWidgetProviderSelection> selections;
    for (const auto* parameter :
         {&targetProviderSelection, &targetProviderSelection2, &targetProviderSelection3, &targetProviderSelection4}) {
        const auto& value = parameter->value;
        if (!value || value->empty() || *value == quotaWidgetAutoProviderValue) continue;
        // Worked cases: mac-1||codex gives (mac-1, codex), ||codex gives (none, codex), and
        // mac-1|| is skipped. Both claude and a||b||c, whose split has three parts, give (none,
        // the whole value).
        const auto parts = splitAtSeparator(*value);
        if (parts.size() == 2) {
            if (parts[1].empty()) continue;
            std::optional<std::string> sourceID;
            if (!parts[0].empty()) sourceID = std::string(parts[0]);
            selections.push_back({std::move(sourceID), std::string(parts[1])});
        } else {
            selections.push_back({std::nullopt, *value});
        }
    }
    return selections;
}

const std::vector<std::pair<std::string, std::string>>& QuotaWidgetConfigurationIntent::staticProviders() {
    // Pairs of provider identifier and display name, built once and shared by reference.
    static const std::vector<std::pair<std::string, std::string>> providers = {
        {"claude", "Claude"}, {"codex", "Codex"}, {"cursor", "Cursor"}, {"gemini", "Gemini"}, {"copilot", "Copilot"},
    };
    return providers;
}

std::optional<std::string> explicitTargetSourceID(const std::optional<std::string>& targetSourceID) {
    // Only these three cases mean no lock; whitespace-only text is kept as a source.
    if (!targetSourceID || targetSourceID->empty() || *targetSourceID == quotaWidgetAutoSourceValue) {
        return std::nullopt;
    }
    return targetSourceID;
}

} // namespace brinkvault
