#pragma once
// The layouts of the quota widget; the five calendar cases are also the fixed layouts
// of the calendar widgets. Raw values are the case names.

#include <string_view>
#include <vector>

#include "platform/intents/AppEnum.h"

namespace brinkvault {

enum class QuotaWidgetLayoutStyleIntent {
    overview,
    pagedList,
    minimalList,
    logoList,
    ringStrip,
    ringFocus,
    calendarHero,
    calendarProviders,
    calendarDonut,
    calendarPeaks,
    calendarCost,
};

std::string_view toString(QuotaWidgetLayoutStyleIntent style);
// Exact raw value only ("Overview" is not "overview"); any other text leaves `value` alone and
// gives false.
bool fromString(std::string_view text, QuotaWidgetLayoutStyleIntent& value);

} // namespace brinkvault

template <>
struct brinkvault::platform::intents::AppEnumTraits<brinkvault::QuotaWidgetLayoutStyleIntent> {
    static constexpr std::string_view typeDisplayName = "Layout Style";
    static const std::vector<AppEnumCase<brinkvault::QuotaWidgetLayoutStyleIntent>>& cases();
};
