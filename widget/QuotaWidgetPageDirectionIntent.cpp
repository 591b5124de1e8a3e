/*
 * Converts page directions to and from their raw text and supplies the intents layer with the two
 * cases, each with its raw value and display title.
 */
#include "widget/QuotaWidgetPageDirectionIntent.h"

#include <string>

#include "widget/IntentEnumText.h"

namespace brinkvault {

std::string_view toString(QuotaWidgetPageDirectionIntent value) { return textRawValue(value); }

bool fromString(std::string_view text, QuotaWidgetPageDirectionIntent& value) {
    // An empty optional means no case has this exact raw text; `value` is written only on a match.
    const auto found = fromTextRawValue<QuotaWidgetPageDirectionIntent>(text);
    if (found) value = *found;
    return found.has_value();
}

} // namespace brinkvault

using brinkvault::QuotaWidgetPageDirectionIntent;

const std::vector<brinkvault::platform::intents::AppEnumCase<QuotaWidgetPageDirectionIntent>>&
brinkvault::platform::intents::AppEnumTraits<QuotaWidgetPageDirectionIntent>::cases() {
    // Built once, on the first call, and shared by every later call.
    static const std::vector<AppEnumCase<QuotaWidgetPageDirectionIntent>> all = {
        {QuotaWidgetPageDirectionIntent::previous, std::string("previous"), "Previous"},
        {QuotaWidgetPageDirectionIntent::next, std::string("next"), "Next"},
    };
    return all;
}
