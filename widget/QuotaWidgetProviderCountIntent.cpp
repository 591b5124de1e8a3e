/*
 * Maps provider-count cases to their integer raw values and back through the app-enum table at the
 * end, which pairs each of the four cases with its raw value and title.
 */
#include "widget/QuotaWidgetProviderCountIntent.h"

#include <variant>

namespace brinkvault {

std::int64_t rawValue(QuotaWidgetProviderCountIntent count) {
    // std::get needs every case's raw value to be an integer, as the table below gives; a
    // non-integer raw value there would throw std::bad_variant_access.
    return std::get<std::int64_t>(platform::intents::appEnumCase(count).rawValue);
}

bool fromRawValue(std::int64_t rawValue, QuotaWidgetProviderCountIntent& count) {
    // The integer is wrapped as an AppEnumRawValue so it can be compared with the table's raw
    // values; `count` changes only on a match.
    const auto found =
        platform::intents::fromRawValue<QuotaWidgetProviderCountIntent>(platform::intents::AppEnumRawValue(rawValue));
    if (found) count = *found;
    return found.has_value();
}

} // namespace brinkvault

using brinkvault::QuotaWidgetProviderCountIntent;

const std::vector<brinkvault::platform::intents::AppEnumCase<QuotaWidgetProviderCountIntent>>&
brinkvault::platform::intents::AppEnumTraits<QuotaWidgetProviderCountIntent>::cases() {
    // Built once, on first use.
    static const std::vector<AppEnumCase<QuotaWidgetProviderCountIntent>> all = {
        {QuotaWidgetProviderCountIntent::one, std::int64_t(1), "1 Provider"},
        {QuotaWidgetProviderCountIntent::two, std::int64_t(2), "2 Providers"},
        {QuotaWidgetProviderCountIntent::four, std::int64_t(4), "4 Providers"},
        {QuotaWidgetProviderCountIntent::six, std::int64_t(6), "6 Providers"},
    };
    return all;
}
