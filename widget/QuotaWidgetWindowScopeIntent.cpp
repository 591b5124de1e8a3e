/*
 * Converts the three quota-cycle scopes to and from their text raw values through the shared
 * enum-text helpers. It also supplies the case table, with raw value and display title, that the
 * intent enum traits return.
 */
#include "widget/QuotaWidgetWindowScopeIntent.h"

#include <string>

#include "widget/IntentEnumText.h"

namespace brinkvault {

std::string_view toString(QuotaWidgetWindowScopeIntent value) { return textRawValue(value); }

bool fromString(std::string_view text, QuotaWidgetWindowScopeIntent& value) {
    const auto found = fromTextRawValue<QuotaWidgetWindowScopeIntent>(text);
    if (found) value = *found;
    return found.has_value();
}

} // namespace brinkvault

using brinkvault::QuotaWidgetWindowScopeIntent;

const std::vector<brinkvault::platform::intents::AppEnumCase<QuotaWidgetWindowScopeIntent>>&
brinkvault::platform::intents::AppEnumTraits<QuotaWidgetWindowScopeIntent>::cases() {
    // A function-local static, built on the first call and then returned by reference, so later
    // calls do not rebuild the vector.
    static const std::vector<AppEnumCase<QuotaWidgetWindowScopeIntent>> all = {
        {QuotaWidgetWindowScopeIntent::shortCycle, std::string("shortCycle"), "Short Cycle"},
        {QuotaWidgetWindowScopeIntent::longCycle, std::string("longCycle"), "Long Cycle"},
        {QuotaWidgetWindowScopeIntent::both, std::string("both"), "Both Cycles"},
    };
    return all;
}
