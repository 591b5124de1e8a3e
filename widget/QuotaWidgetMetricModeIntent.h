#pragma once
// Whether the widget shows used or remaining percentages. Raw values are the case names.

#include <string_view>
#include <vector>

#include "platform/intents/AppEnum.h"

namespace brinkvault {

enum class QuotaWidgetMetricModeIntent {
    usedPercent,
    remainingPercent,
};

std::string_view toString(QuotaWidgetMetricModeIntent value);
// Exact raw value only ("UsedPercent" is not "usedPercent"); any other text leaves `value` alone
// and gives false.
bool fromString(std::string_view text, QuotaWidgetMetricModeIntent& value);

} // namespace brinkvault

template <>
struct brinkvault::platform::intents::AppEnumTraits<brinkvault::QuotaWidgetMetricModeIntent> {
    static constexpr std::string_view typeDisplayName = "Percent Mode";
    static const std::vector<AppEnumCase<brinkvault::QuotaWidgetMetricModeIntent>>& cases();
};
