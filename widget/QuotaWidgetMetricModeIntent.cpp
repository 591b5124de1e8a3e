#include "widget/QuotaWidgetMetricModeIntent.h"

#include <string>

#include "widget/IntentEnumText.h"

namespace brinkvault {

std::string_view toString(QuotaWidgetMetricModeIntent value) { return textRawValue(value); }

std::optional<QuotaWidgetMetricModeIntent> metricModeFromRawValue(std::string_view rawValue) {
    return fromTextRawValue<QuotaWidgetMetricModeIntent>(rawValue);
}

} // namespace brinkvault

using brinkvault::QuotaWidgetMetricModeIntent;

const std::vector<brinkvault::platform::intents::AppEnumCase<QuotaWidgetMetricModeIntent>>&
brinkvault::platform::intents::AppEnumTraits<QuotaWidgetMetricModeIntent>::cases() {
    static const std::vector<AppEnumCase<QuotaWidgetMetricModeIntent>> all = {
        {QuotaWidgetMetricModeIntent::usedPercent, std::string("usedPercent"), "Used Percent"},
        {QuotaWidgetMetricModeIntent::remainingPercent, std::string("remainingPercent"), "Remaining Percent"},
    };
    return all;
}
