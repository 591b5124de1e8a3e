// The entry view's layout switch: which layout a family and configuration pick.

#include <optional>
#include <string_view>

#include "platform/widgetkit/WidgetFamily.h"
#include "widget/BrinkvaultQuotaWidgetEntryView.h"
#include "widget/QuotaWidgetBottomStyleIntent.h"
#include "widget/QuotaWidgetConfigurationIntent.h"
#include "widget/QuotaWidgetLayoutStyleIntent.h"

namespace brinkvault {

using platform::widgetkit::WidgetFamily;
using Layout = QuotaWidgetEntryLayout;
using Style = QuotaWidgetLayoutStyleIntent;

namespace entry_view_layout {
namespace {

// Exactly these five styles count as calendar styles; every other style does not.
bool isCalendarStyle(Style style) {
    switch (style) {
    case Style::calendarHero:
    case Style::calendarProviders:
    case Style::calendarDonut:
    case Style::calendarPeaks:
    case Style::calendarCost: return true;
    default: return false;
    }
}

// Both ring styles collapse to the compact ring focus on the small family. Minimal list keeps its
// own layout. Any other style, or no style, falls back to the small layout. Example: pagedList
// gives small.
Layout systemSmallLayout(std::optional<Style> style) {
    if (style == Style::ringStrip || style == Style::ringFocus) return Layout::ringFocusCompact;
    if (style == Style::minimalList) return Layout::minimalList;
    return Layout::small;
}

// No style means the overview. The six non-calendar styles map one to one onto layouts.
Layout mediumOrLargeLayout(WidgetFamily family, std::optional<Style> style) {
    if (!style) return Layout::overview;
    switch (*style) {
    case Style::overview: return Layout::overview;
    case Style::pagedList: return Layout::pagedList;
    case Style::minimalList: return Layout::minimalList;
    case Style::logoList: return Layout::logoList;
    case Style::ringStrip: return Layout::ringStrip;
    case Style::ringFocus: return Layout::ringFocus;
    // Calendar styles, and any style not listed above, leave the switch here.
    default: break;
    }
    // The calendar fits the medium family only; the large one shows the overview.
    return family == WidgetFamily::systemMedium && isCalendarStyle(*style) ? Layout::calendar : Layout::overview;
}

// The bottom style wins over the layout style. Only classic, or no bottom style, lets the layout
// style choose. Example: logoRing with pagedList gives watchLogoRing, while classic with pagedList
// gives accessoryCircularStack.
Layout accessoryCircularLayout(std::optional<QuotaWidgetBottomStyleIntent> bottom, std::optional<Style> style) {
    switch (bottom.value_or(QuotaWidgetBottomStyleIntent::classic)) {
    case QuotaWidgetBottomStyleIntent::logoRing: return Layout::watchLogoRing;
    case QuotaWidgetBottomStyleIntent::numberXXL: return Layout::watchNumberXXL;
    case QuotaWidgetBottomStyleIntent::activity3Arc: return Layout::watchActivity;
    case QuotaWidgetBottomStyleIntent::daysRemaining: return Layout::watchDaysRemaining;
    case QuotaWidgetBottomStyleIntent::classic: break;
    }
    // Any other layout style, or none, gives the default gauge face.
    if (style == Style::pagedList) return Layout::accessoryCircularStack;
    if (style == Style::minimalList) return Layout::accessoryCircularMinimal;
    if (style == Style::logoList) return Layout::accessoryCircularLogo;
    return Layout::accessoryCircular;
}

} // namespace
} // namespace entry_view_layout

// Each name spells its enumerator. The description's layout field uses this text, so renaming a
// case changes that output.
std::string_view toString(QuotaWidgetEntryLayout layout) {
    switch (layout) {
    case Layout::small: return "small";
    case Layout::minimalList: return "minimalList";
    case Layout::overview: return "overview";
    case Layout::pagedList: return "pagedList";
    case Layout::logoList: return "logoList";
    case Layout::ringStrip: return "ringStrip";
    case Layout::ringFocusCompact: return "ringFocusCompact";
    case Layout::ringFocus: return "ringFocus";
    case Layout::calendar: return "calendar";
    case Layout::watchLogoRing: return "watchLogoRing";
    case Layout::watchNumberXXL: return "watchNumberXXL";
    case Layout::watchActivity: return "watchActivity";
    case Layout::watchDaysRemaining: return "watchDaysRemaining";
    case Layout::accessoryCircularStack: return "accessoryCircularStack";
    case Layout::accessoryCircularMinimal: return "accessoryCircularMinimal";
    case Layout::accessoryCircularLogo: return "accessoryCircularLogo";
    case Layout::accessoryCircular: return "accessoryCircular";
    case Layout::accessoryRectangular: return "accessoryRectangular";
    case Layout::accessoryInline: return "accessoryInline";
    }
    // Reached only for a value outside the listed enumerators, which then reads as the overview.
    return "overview";
}

// The rectangular and inline families ignore the configuration. Any family not listed yields the
// overview.
QuotaWidgetEntryLayout BrinkvaultQuotaWidgetEntryView::layoutFor(WidgetFamily family,
                                                                 const QuotaWidgetConfigurationIntent& configuration) {
    // An unset style stays nullopt and is handled by each family's helper.
    const std::optional<Style> style = configuration.layoutStyle.value;
    switch (family) {
    case WidgetFamily::systemSmall: return entry_view_layout::systemSmallLayout(style);
    case WidgetFamily::systemMedium:
    case WidgetFamily::systemLarge: return entry_view_layout::mediumOrLargeLayout(family, style);
    case WidgetFamily::accessoryCircular:
        return entry_view_layout::accessoryCircularLayout(configuration.bottomStyle.value, style);
    case WidgetFamily::accessoryRectangular: return Layout::accessoryRectangular;
    case WidgetFamily::accessoryInline: return Layout::accessoryInline;
    default: return Layout::overview;
    }
}

} // namespace brinkvault
