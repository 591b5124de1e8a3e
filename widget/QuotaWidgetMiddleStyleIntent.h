#pragma once
// The middle-style choice of the widget configuration: offered and stored, read by no
// layout. Raw values are the case names.

#include <string_view>
#include <vector>

#include "platform/intents/AppEnum.h"

namespace brinkvault {

enum class QuotaWidgetMiddleStyleIntent {
    classic,
    logoBurnRate,
    dualCycleBar,
    top3Stack,
    spendRatio,
    paceVerdict,
};

std::string_view toString(QuotaWidgetMiddleStyleIntent value);
// Exact raw value only ("Classic" is not "classic"); any other text leaves `value` alone and
// gives false.
bool fromString(std::string_view text, QuotaWidgetMiddleStyleIntent& value);

} // namespace brinkvault

template <>
struct brinkvault::platform::intents::AppEnumTraits<brinkvault::QuotaWidgetMiddleStyleIntent> {
    static constexpr std::string_view typeDisplayName = "Middle Style";
    static const std::vector<AppEnumCase<brinkvault::QuotaWidgetMiddleStyleIntent>>& cases();
};
