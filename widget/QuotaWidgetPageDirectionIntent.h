#pragma once
// Which way a page button moves a widget's pager. Raw values are the case names.

#include <optional>
#include <string_view>
#include <vector>

#include "platform/intents/AppEnum.h"

namespace brinkvault {

enum class QuotaWidgetPageDirectionIntent {
    previous,
    next,
};

std::string_view toString(QuotaWidgetPageDirectionIntent value);
// Exact raw value only; any other text gives none.
std::optional<QuotaWidgetPageDirectionIntent> pageDirectionFromRawValue(std::string_view rawValue);

} // namespace brinkvault

template <>
struct brinkvault::platform::intents::AppEnumTraits<brinkvault::QuotaWidgetPageDirectionIntent> {
    static constexpr std::string_view typeDisplayName = "Page Direction";
    static const std::vector<AppEnumCase<brinkvault::QuotaWidgetPageDirectionIntent>>& cases();
};
