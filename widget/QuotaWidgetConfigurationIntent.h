#pragma once
// The configuration of one quota widget, as the host shows it when the user edits the
// widget and hands it to the timeline provider on every request. A value: copying the
// intent copies every parameter (the option providers, which hold nothing, are shared),
// so changing a copy never changes the original.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/intents/AppIntent.h"
#include "platform/intents/IntentParameter.h"
#include "widget/QuotaWidgetBottomStyleIntent.h"
#include "widget/QuotaWidgetLayoutStyleIntent.h"
#include "widget/QuotaWidgetMetricModeIntent.h"
#include "widget/QuotaWidgetMiddleStyleIntent.h"
#include "widget/QuotaWidgetProviderCountIntent.h"
#include "widget/QuotaWidgetWindowScopeIntent.h"

namespace brinkvault {

// One provider the configuration asks for; no source means any Mac.
struct QuotaWidgetProviderSelection {
    std::optional<std::string> sourceID;
    std::string providerID;

    bool operator==(const QuotaWidgetProviderSelection&) const = default;
};

class QuotaWidgetConfigurationIntent final
    : public platform::intents::AppIntentBase<QuotaWidgetConfigurationIntent,
                                              platform::intents::WidgetConfigurationIntent> {
public:
    static constexpr const char* intentTypeName = "QuotaWidgetConfigurationIntent";
    static platform::intents::LocalizedStringResource intentTitle() { return "Quota Display"; }

    template <typename T>
    using Parameter = platform::intents::IntentParameter<T>;

    // Every parameter is optional; each reader says what an unset one means.
    Parameter<QuotaWidgetLayoutStyleIntent> layoutStyle{"layoutStyle", "Layout"};
    Parameter<QuotaWidgetMetricModeIntent> metricMode{"metricMode", "Percent"};
    Parameter<QuotaWidgetProviderCountIntent> providerCount{"providerCount", "Provider Count"};
    Parameter<QuotaWidgetWindowScopeIntent> windowScope{"windowScope", "Cycle Range"};
    Parameter<std::string> targetSourceID;
    Parameter<std::string> targetProviderSelection;
    Parameter<std::string> targetProviderSelection2;
    Parameter<std::string> targetProviderSelection3;
    Parameter<std::string> targetProviderSelection4;
    Parameter<bool> showAccountLevelTag{"showAccountLevelTag", "Show Account Level"};
    Parameter<bool> showMonthlyFeeTag{"showMonthlyFeeTag", "Show Monthly Fee"};
    Parameter<bool> showRenewalTag{"showRenewalTag", "Show Renewal Date"};
    Parameter<bool> showSourceHostTag{"showSourceHostTag", "Show Source Mac"};
    Parameter<bool> showSourceVersionTag{"showSourceVersionTag", "Show macOS Version"};
    Parameter<QuotaWidgetMiddleStyleIntent> middleStyle{"middleStyle", "Middle Style"};
    Parameter<QuotaWidgetBottomStyleIntent> bottomStyle{"bottomStyle", "Bottom Style"};

    // The default configuration: overview, used percent, two providers, both cycles, no
    // lock, every tag but the renewal date, the classic styles. Does no input or output.
    QuotaWidgetConfigurationIntent();

    // The sixteen parameters in the order the host lists them.
    std::vector<platform::intents::AnyIntentParameter*> parameters() override;

    // The providers the four selection parameters ask for, in parameter order, the same
    // provider possibly twice. A value split at every "||" into exactly two parts is
    // (source or none when empty, provider), skipped when the provider part is empty; any
    // other value is (none, the whole value). Unset, empty and automatic values are
    // skipped; nothing is trimmed.
    std::vector<QuotaWidgetProviderSelection> providerSelections() const;

    // The fixed providers every provider parameter offers for any Mac.
    static const std::vector<std::pair<std::string, std::string>>& staticProviders();
};

// The source the configuration locks the widget to: none for an unset or empty value or
// the automatic value, otherwise the value exactly as stored.
std::optional<std::string> explicitTargetSourceID(const std::optional<std::string>& targetSourceID);

} // namespace brinkvault
