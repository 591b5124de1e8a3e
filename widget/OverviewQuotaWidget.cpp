/*
 * Builds the overview layout as one vertical stack inside the adaptive background. It starts with
 * the header, then adds one row for each leading provider up to the visible count. A provider gets
 * a compact row when it has a preferred window in the configured scope; otherwise a status row
 * keeps its place. At most one footer follows. The large family gets comfortable row density,
 * bigger status icons and fonts, and wider spacing and padding.
 */
#include "widget/OverviewQuotaWidget.h"

#include <algorithm>
#include <utility>

#include "platform/ui/Stacks.h"
#include "widget/CompactQuotaRow.h"
#include "widget/QuotaAdaptiveChrome.h"
#include "widget/WidgetFooters.h"
#include "widget/WidgetHeaders.h"
#include "widget/WidgetProviderStatusRow.h"
#include "widget/WidgetViewHelpers.h"

namespace brinkvault {

using namespace platform::ui;

// The final return covers values outside the listed cases. Example: `six` in the medium family
// takes the shared branch and gives 2.
std::size_t OverviewQuotaWidget::visibleProviderCount() const {
    const bool large = family == WidgetFamily::systemLarge;
    switch (configuration.providerCount.value.value_or(QuotaWidgetProviderCountIntent::two)) {
    case QuotaWidgetProviderCountIntent::one: return 1;
    case QuotaWidgetProviderCountIntent::two: return 2;
    case QuotaWidgetProviderCountIntent::four:
    case QuotaWidgetProviderCountIntent::six: return large ? 4 : 2;
    }
    return 2;
}

View OverviewQuotaWidget::body() const {
    const bool large = family == WidgetFamily::systemLarge;
    const QuotaWidgetWindowScopeIntent scope = configuredWindowScope(configuration);
    const WidgetRowDensity density = large ? WidgetRowDensity::comfortable : WidgetRowDensity::compact;

    std::vector<View> content{WidgetHeader{std::nullopt, snapshot.generatedAt, joinedSourceLabels(snapshot, configuration)}};
    // With fewer providers than the count, only those get rows. With none, the stack holds just
    // the header and any footer.
    const std::size_t shown = std::min(visibleProviderCount(), providers.size());
    for (std::size_t index = 0; index < shown; ++index) {
        const ProviderQuota& provider = providers[index];
        if (auto window = preferredWindow(provider, scope, {})) {
            // Each row is tagged with its provider's id, so a provider keeps its identity across
            // renders.
            content.push_back(View(CompactQuotaRow{provider, std::move(*window), preferences.profile(provider.id),
                                                   configuration, density, preferences.isResetNotificationEnabled(provider.id),
                                                   language})
                                  .id(provider.id));
        } else {
            // Icon size and title font follow the family, as the row density does for the compact
            // rows.
            content.push_back(View(WidgetProviderStatusRow{provider, large ? 26.0 : 22.0,
                                                           large ? Font::headline() : Font::system(17, FontWeight::semibold),
                                                           language})
                                  .id(provider.id));
        }
    }
    // sourceOrSingleSourceFooter picks between the two, so the stack never gets both.
    if (sourcePagerState || singleSourceFooterText) {
        content.push_back(sourceOrSingleSourceFooter(sourcePagerState, singleSourceFooterText).padding(Edge::top, 8));
    }
    // The trailing spacer takes the leftover height, which keeps the rows at the top.
    content.push_back(Spacer(0));
    return QuotaAdaptiveWidgetBackground().body(
        VStack(std::move(content), HorizontalAlignment::leading, large ? 10 : 8).padding(large ? 16 : 12));
}

} // namespace brinkvault
