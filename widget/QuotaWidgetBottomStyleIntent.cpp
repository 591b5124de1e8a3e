/*
 * Gives the bottom-style enum its text form and the case table the intents layer reads, each case
 * paired with its raw value and display title.
 */
#include "widget/QuotaWidgetBottomStyleIntent.h"

#include <string>

#include "widget/IntentEnumText.h"

namespace brinkvault {

std::string_view toString(QuotaWidgetBottomStyleIntent value) { return textRawValue(value); }

bool fromString(std::string_view text, QuotaWidgetBottomStyleIntent& value) {
    const auto found = fromTextRawValue<QuotaWidgetBottomStyleIntent>(text);
    // On failure value keeps whatever it held, so a caller can preset a default before parsing.
    if (found) value = *found;
    return found.has_value();
}

} // namespace brinkvault

using brinkvault::QuotaWidgetBottomStyleIntent;

const std::vector<brinkvault::platform::intents::AppEnumCase<QuotaWidgetBottomStyleIntent>>&
brinkvault::platform::intents::AppEnumTraits<QuotaWidgetBottomStyleIntent>::cases() {
    // Built once on the first call, with thread-safe initialisation, and returned by reference, so
    // every caller sees the same vector.
    static const std::vector<AppEnumCase<QuotaWidgetBottomStyleIntent>> all = {
        {QuotaWidgetBottomStyleIntent::classic, std::string("classic"), "Classic Ring"},
        {QuotaWidgetBottomStyleIntent::logoRing, std::string("logoRing"), "Logo Ring"},
        {QuotaWidgetBottomStyleIntent::numberXXL, std::string("numberXXL"), "XXL Number"},
        {QuotaWidgetBottomStyleIntent::activity3Arc, std::string("activity3Arc"), "3-Arc Activity"},
        {QuotaWidgetBottomStyleIntent::daysRemaining, std::string("daysRemaining"), "Days Left"},
    };
    return all;
}
