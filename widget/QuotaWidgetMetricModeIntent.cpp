/*
 * Gives the two-case metric-mode enum its text form and the case table, each case with its raw
 * value and display title.
 */
#include "widget/QuotaWidgetMetricModeIntent.h"

#include <string>

#include "widget/IntentEnumText.h"

namespace brinkvault {

std::string_view toString(QuotaWidgetMetricModeIntent value) { return textRawValue(value); }

bool fromString(std::string_view text, QuotaWidgetMetricModeIntent& value) {
    const auto found = fromTextRawValue<QuotaWidgetMetricModeIntent>(text);
    // On unknown text value keeps its earlier setting.
    if (found) value = *found;
    return found.has_value();
}

} // namespace brinkvault

using brinkvault::QuotaWidgetMetricModeIntent;

const std::vector<brinkvault::platform::intents::AppEnumCase<QuotaWidgetMetricModeIntent>>&
brinkvault::platform::intents::AppEnumTraits<QuotaWidgetMetricModeIntent>::cases() {
    // Built once on the first call and returned by reference to the same vector.
    static const std::vector<AppEnumCase<QuotaWidgetMetricModeIntent>> all = {
        {QuotaWidgetMetricModeIntent::usedPercent, std::string("usedPercent"), "Used Percent"},
        {QuotaWidgetMetricModeIntent::remainingPercent, std::string("remainingPercent"), "Remaining Percent"},
    };
    return all;
}
