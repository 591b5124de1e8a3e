#pragma once
// How many providers one page of the overview and paged list widgets shows. Raw values
// are integers, so 3 and 5 are no count.

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/intents/AppEnum.h"

namespace brinkvault {

enum class QuotaWidgetProviderCountIntent { one, two, four, six };

// 1, 2, 4 or 6.
std::int64_t rawValue(QuotaWidgetProviderCountIntent count);
// Exact raw value only (3 and 5 are no count); any other integer leaves `count` alone
// and gives false.
bool fromRawValue(std::int64_t rawValue, QuotaWidgetProviderCountIntent& count);

} // namespace brinkvault

template <>
struct brinkvault::platform::intents::AppEnumTraits<brinkvault::QuotaWidgetProviderCountIntent> {
    static constexpr std::string_view typeDisplayName = "Providers Per Page";
    static const std::vector<AppEnumCase<brinkvault::QuotaWidgetProviderCountIntent>>& cases();
};
