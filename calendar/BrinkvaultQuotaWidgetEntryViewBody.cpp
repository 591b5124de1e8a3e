// The entry view's body: the layout view that layoutFor picks, given the values it needs.
// It stands above the calendar views, which one of its layouts embeds; the choice of the
// layout itself is in widget/BrinkvaultQuotaWidgetEntryLayout.cpp.

#include <memory>
#include <optional>
#include <utility>

#include "calendar/CalendarHeatmapDataBuilder.h"
#include "calendar/CalendarHeatmapWidgetView.h"
#include "core/QuotaSyncDefaults.h"
#include "platform/Calendar.h"
#include "platform/ui/Stacks.h"
#include "sessions/QuotaSessionCatalogStore.h"
#include "widget/AccessoryCircularQuotaWidget.h"
#include "widget/AccessoryInlineQuotaWidget.h"
#include "widget/AccessoryQuotaWidget.h"
#include "widget/BrinkvaultQuotaWidgetEntryView.h"
#include "widget/LogoListQuotaWidget.h"
#include "widget/MinimalListQuotaWidget.h"
#include "widget/OverviewQuotaWidget.h"
#include "widget/PagedQuotaWidget.h"
#include "widget/QuotaWidgetLayoutInputs.h"
#include "widget/RingFocusQuotaWidget.h"
#include "widget/RingStripQuotaWidget.h"
#include "widget/SmallQuotaWidget.h"
#include "widget/WatchComplicationVariants.h"
#include "widget/WidgetViewHelpers.h"

namespace brinkvault {

using platform::ui::View;
using platform::widgetkit::WidgetFamily;
using Layout = QuotaWidgetEntryLayout;
using Style = QuotaWidgetLayoutStyleIntent;

namespace entry_view_body {
namespace {

// The month of the embedded calendar: the displayed snapshot, the sorted source records,
// the source lock, a catalog store of the shared configuration, the current month and
// time, weeks from Sunday. Opening the catalog creates it: while the bundle's property
// list cannot be read there is no store, and the month reads as one without sessions.
View embeddedCalendar(const QuotaWidgetLayoutInputs& inputs) {
    CalendarHeatmapDataBuilder builder;
    builder.snapshot = inputs.snapshot;
    builder.sourceRecords = inputs.sourceRecords;
    builder.preferences = inputs.preferences;
    // The target source comes from the configured value as explicitTargetSourceID resolves it.
    builder.targetSourceID = explicitTargetSourceID(inputs.configuration.targetSourceID.value);
    // The catalog store is set only when the shared configuration resolves; otherwise the builder
    // keeps its default.
    if (const auto configuration = QuotaSyncDefaults::resolvedShared()) {
        builder.catalogStore = std::make_shared<const QuotaSessionCatalogStore>(*configuration);
    }
    builder.calendar = platform::Calendar::current().withFirstWeekday(1);
    // The empty widget key ties the month to no stored offset or page of the calendar widgets.
    return CalendarHeatmapWidgetView{inputs.configuration.layoutStyle.value.value_or(Style::calendarHero), builder.build(),
                                     "", CalendarHeatmapPalette::fillLine};
}

// Maps the four list layouts to their views. Any other value falls to the overview, which is the
// case body() sends as Layout::overview. Only the paged and minimal lists get the page store.
View listLayout(Layout layout, const QuotaWidgetLayoutInputs& inputs) {
    switch (layout) {
    case Layout::pagedList:
        return PagedQuotaWidget{inputs.snapshot,      inputs.sourceRecords,    inputs.providers,
                                inputs.preferences,   inputs.configuration,    inputs.family,
                                inputs.language,      inputs.sourcePagerState, inputs.singleSourceFooterText,
                                inputs.pageStore};
    case Layout::logoList:
        return LogoListQuotaWidget{inputs.snapshot,      inputs.providers, inputs.preferences,
                                   inputs.configuration, inputs.family,    inputs.language,
                                   inputs.sourceRecords, inputs.sourcePagerState, inputs.singleSourceFooterText};
    case Layout::minimalList:
        // In the small family the minimal list gets just the first two providers; every other
        // family gets them all.
        return MinimalListQuotaWidget{inputs.snapshot,
                                      inputs.family == WidgetFamily::systemSmall ? inputs.firstProviders(2) : inputs.providers,
                                      inputs.preferences,
                                      inputs.configuration,
                                      inputs.family,
                                      inputs.language,
                                      inputs.sourceRecords,
                                      inputs.sourcePagerState,
                                      inputs.singleSourceFooterText,
                                      inputs.pageStore};
    default:
        return OverviewQuotaWidget{inputs.snapshot,      inputs.providers, inputs.preferences,
                                   inputs.configuration, inputs.family,    inputs.language,
                                   inputs.sourceRecords, inputs.sourcePagerState, inputs.singleSourceFooterText};
    }
}

} // namespace
} // namespace entry_view_body

// Checks the thread, gathers the layout inputs from this entry view, asks layout() for the layout,
// and builds the matching view. It then tags the result with the render identity and attaches the
// deep link when one exists.
View BrinkvaultQuotaWidgetEntryView::body() const {
    reportIfViewBodyOffMainThread("BrinkvaultQuotaWidgetEntryView");
    const QuotaWidgetLayoutInputs inputs = QuotaWidgetLayoutInputs::of(*this);
    // With no providers this gives nullopt, so single-provider views get an empty optional instead
    // of reading front() of an empty vector.
    const auto firstProvider = [&]() -> std::optional<ProviderQuota> {
        if (inputs.providers.empty()) return std::nullopt;
        return inputs.providers.front();
    };
    // Read once, so the switch and the ringFocusCompact test below see the same value.
    const Layout chosen = layout();
    View content;
    switch (chosen) {
    case Layout::small:
        // The small layout shows at most the first two providers.
        content = SmallQuotaWidget{inputs.snapshot, inputs.firstProviders(2), inputs.preferences, inputs.configuration,
                                   inputs.language};
        break;
    case Layout::minimalList:
    case Layout::overview:
    case Layout::pagedList:
    case Layout::logoList: content = entry_view_body::listLayout(chosen, inputs); break;
    case Layout::ringStrip:
        content = RingStripQuotaWidget{inputs.providers, inputs.configuration, inputs.family, inputs.language};
        break;
    case Layout::ringFocusCompact:
    case Layout::ringFocus:
        // The compact flag is true only when the layout is ringFocusCompact; both ring-focus cases
        // share this view.
        content = RingFocusQuotaWidget{firstProvider(), inputs.configuration, chosen == Layout::ringFocusCompact,
                                       inputs.language};
        break;
    case Layout::calendar: content = entry_view_body::embeddedCalendar(inputs); break;
    case Layout::watchLogoRing:
        content = WatchBottomC1LogoRing{firstProvider(), inputs.configuration, inputs.language};
        break;
    case Layout::watchNumberXXL:
        content = WatchBottomC2NumberXXL{firstProvider(), inputs.configuration, inputs.language};
        break;
    case Layout::watchActivity: {
        // The activity face takes ringProviders(), not the input providers, and keeps at most
        // three. For example, five rings become the first three, and two stay two.
        std::vector<ProviderQuota> rings = ringProviders();
        if (rings.size() > 3) rings.erase(rings.begin() + 3, rings.end());
        content = WatchBottomC3Activity{std::move(rings), inputs.configuration, inputs.language};
        break;
    }
    case Layout::watchDaysRemaining:
        content = WatchBottomC5DaysRemaining{firstProvider(), inputs.configuration, inputs.language};
        break;
    case Layout::accessoryCircularStack:
        // The circular stack shows at most three providers.
        content = AccessoryCircularStackWidget{inputs.firstProviders(3), inputs.configuration, inputs.language};
        break;
    case Layout::accessoryCircularMinimal:
        content = AccessoryCircularMinimalWidget{firstProvider(), inputs.configuration, inputs.language};
        break;
    case Layout::accessoryCircularLogo:
        content = AccessoryCircularLogoWidget{firstProvider(), inputs.configuration, inputs.language};
        break;
    case Layout::accessoryCircular:
        content = AccessoryCircularQuotaWidget{firstProvider(), inputs.configuration, inputs.language};
        break;
    case Layout::accessoryRectangular:
        content = AccessoryQuotaWidget{firstProvider(), inputs.configuration, inputs.language};
        break;
    case Layout::accessoryInline:
        content = AccessoryInlineQuotaWidget{firstProvider(), inputs.configuration, inputs.language};
        break;
    }
    // The content is tagged with renderIdentity() as its view id.
    content = std::move(content).id(renderIdentity());
    // A deep link is attached only when widgetDeepLink() returns a URL, and only as its absolute
    // string.
    if (const std::optional<platform::URL> link = widgetDeepLink()) content = std::move(content).widgetURL(link->absoluteString());
    return content;
}

// The environment reader defers the family until layout time, so one shared entry can render in
// whatever family the host places it.
View BrinkvaultQuotaWidgetEntryView::content(std::shared_ptr<const DialkiteQuotaEntry> entry) {
    return platform::ui::EnvironmentReader([entry = std::move(entry)](const platform::ui::Environment& environment) {
        return BrinkvaultQuotaWidgetEntryView{environment.widgetFamily, entry}.body();
    });
}

} // namespace brinkvault
