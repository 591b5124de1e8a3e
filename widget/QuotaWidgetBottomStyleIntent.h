#pragma once
// The rendering of the circular accessory family. Raw values are the case names.

#include <string_view>
#include <vector>

#include "platform/intents/AppEnum.h"

namespace brinkvault {

enum class QuotaWidgetBottomStyleIntent {
    classic,
    logoRing,
    numberXXL,
    activity3Arc,
    daysRemaining,
};

std::string_view toString(QuotaWidgetBottomStyleIntent value);
// Exact raw value only ("Classic" is not "classic"); any other text leaves `value` alone and
// gives false.
bool fromString(std::string_view text, QuotaWidgetBottomStyleIntent& value);

} // namespace brinkvault

template <>
struct brinkvault::platform::intents::AppEnumTraits<brinkvault::QuotaWidgetBottomStyleIntent> {
    static constexpr std::string_view typeDisplayName = "Bottom Style";
    static const std::vector<AppEnumCase<brinkvault::QuotaWidgetBottomStyleIntent>>& cases();
};
