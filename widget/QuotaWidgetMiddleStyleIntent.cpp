/*
 * Gives the six-case middle-style enum its text form and the case table, each case with its raw
 * value and display title. Titles need not echo raw values: spendRatio is shown as Cost Ratio.
 */
#include "widget/QuotaWidgetMiddleStyleIntent.h"

#include <string>

#include "widget/IntentEnumText.h"

namespace brinkvault {

std::string_view toString(QuotaWidgetMiddleStyleIntent value) { return textRawValue(value); }

bool fromString(std::string_view text, QuotaWidgetMiddleStyleIntent& value) {
    const auto found = fromTextRawValue<QuotaWidgetMiddleStyleIntent>(text);
    // value is written only after a match.
    if (found) value = *found;
    return found.has_value();
}

} // namespace brinkvault

using brinkvault::QuotaWidgetMiddleStyleIntent;

const std::vector<brinkvault::platform::intents::AppEnumCase<QuotaWidgetMiddleStyleIntent>>&
brinkvault::platform::intents::AppEnumTraits<QuotaWidgetMiddleStyleIntent>::cases() {
    // Built once on the first call. The classic title is the same as that of the bottom style's
    // classic case.
    static const std::vector<AppEnumCase<QuotaWidgetMiddleStyleIntent>> all = {
        {QuotaWidgetMiddleStyleIntent::classic, std::string("classic"), "Classic Ring"},
        {QuotaWidgetMiddleStyleIntent::logoBurnRate, std::string("logoBurnRate"), "Logo + Burn Rate"},
        {QuotaWidgetMiddleStyleIntent::dualCycleBar, std::string("dualCycleBar"), "Dual Cycle Bar"},
        {QuotaWidgetMiddleStyleIntent::top3Stack, std::string("top3Stack"), "Top-3 Stack"},
        {QuotaWidgetMiddleStyleIntent::spendRatio, std::string("spendRatio"), "Cost Ratio"},
        {QuotaWidgetMiddleStyleIntent::paceVerdict, std::string("paceVerdict"), "Pace Verdict"},
    };
    return all;
}
