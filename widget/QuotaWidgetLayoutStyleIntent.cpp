/*
 * Gives the layout-style enum its text form and the eleven-case table the intents layer reads,
 * each case with its raw value and display title.
 */
#include "widget/QuotaWidgetLayoutStyleIntent.h"

#include <string>

#include "widget/IntentEnumText.h"

namespace brinkvault {

std::string_view toString(QuotaWidgetLayoutStyleIntent style) { return textRawValue(style); }

bool fromString(std::string_view text, QuotaWidgetLayoutStyleIntent& value) {
    const auto found = fromTextRawValue<QuotaWidgetLayoutStyleIntent>(text);
    // value changes only on a match, so a preset default survives unknown text.
    if (found) value = *found;
    return found.has_value();
}

} // namespace brinkvault

using brinkvault::QuotaWidgetLayoutStyleIntent;
using LayoutStyleCase = brinkvault::platform::intents::AppEnumCase<QuotaWidgetLayoutStyleIntent>;

const std::vector<LayoutStyleCase>&
brinkvault::platform::intents::AppEnumTraits<QuotaWidgetLayoutStyleIntent>::cases() {
    // Built once on the first call and shared by reference. The five calendar entries, titled with
    // a middle dot, follow the six general layouts in declaration order.
    static const std::vector<LayoutStyleCase> all = {
        {QuotaWidgetLayoutStyleIntent::overview, std::string("overview"), "Overview"},
        {QuotaWidgetLayoutStyleIntent::pagedList, std::string("pagedList"), "Paged List"},
        {QuotaWidgetLayoutStyleIntent::minimalList, std::string("minimalList"), "Minimal List"},
        {QuotaWidgetLayoutStyleIntent::logoList, std::string("logoList"), "Logo List"},
        {QuotaWidgetLayoutStyleIntent::ringStrip, std::string("ringStrip"), "Ring Strip"},
        {QuotaWidgetLayoutStyleIntent::ringFocus, std::string("ringFocus"), "Ring Focus"},
        {QuotaWidgetLayoutStyleIntent::calendarHero, std::string("calendarHero"), "Calendar · Hero"},
        {QuotaWidgetLayoutStyleIntent::calendarProviders, std::string("calendarProviders"), "Calendar · Providers"},
        {QuotaWidgetLayoutStyleIntent::calendarDonut, std::string("calendarDonut"), "Calendar · Donut"},
        {QuotaWidgetLayoutStyleIntent::calendarPeaks, std::string("calendarPeaks"), "Calendar · Peaks"},
        {QuotaWidgetLayoutStyleIntent::calendarCost, std::string("calendarCost"), "Calendar · Cost"},
    };
    return all;
}
