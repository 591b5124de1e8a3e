#pragma once
// Which way a page button moves a widget's pager. Raw values are the case names.

#include <string_view>
#include <vector>

#include "platform/intents/AppEnum.h"

namespace brinkvault {

enum class QuotaWidgetPageDirectionIntent {
    previous,
    next,
};

std::string_view toString(QuotaWidgetPageDirectionIntent value);
// Exact raw value only ("Next" is not "next"); any other text leaves `value` alone and gives
// false.
bool fromString(std::string_view text, QuotaWidgetPageDirectionIntent& value);

} // namespace brinkvault

template <>
struct brinkvault::platform::intents::AppEnumTraits<brinkvault::QuotaWidgetPageDirectionIntent> {
    static constexpr std::string_view typeDisplayName = "Page Direction";
    static const std::vector<AppEnumCase<brinkvault::QuotaWidgetPageDirectionIntent>>& cases();
};
