#pragma once
// Which quota cycles of a provider the widget shows. Raw values are the case names.

#include <string_view>
#include <vector>

#include "platform/intents/AppEnum.h"

namespace brinkvault {

enum class QuotaWidgetWindowScopeIntent {
    shortCycle,
    longCycle,
    both,
};

std::string_view toString(QuotaWidgetWindowScopeIntent value);
// Exact raw value only ("Both" is not "both"); any other text leaves `value` alone and gives
// false.
bool fromString(std::string_view text, QuotaWidgetWindowScopeIntent& value);

} // namespace brinkvault

template <>
struct brinkvault::platform::intents::AppEnumTraits<brinkvault::QuotaWidgetWindowScopeIntent> {
    static constexpr std::string_view typeDisplayName = "Quota Cycle";
    static const std::vector<AppEnumCase<brinkvault::QuotaWidgetWindowScopeIntent>>& cases();
};
