/*
 * Lays out a row of ring columns. body() takes the providers from visibleProviders() and asks each
 * one for its preferred window under the configured scope. It builds a RingStripItem when a window
 * exists and a status column when it does not. Columns are keyed by provider id and share top
 * alignment, and spacing and padding widen in the large family.
 */
#include "widget/RingStripQuotaWidget.h"

#include <algorithm>
#include <utility>

#include "core/QuotaModelTexts.h"
#include "platform/ui/Stacks.h"
#include "platform/ui/Text.h"
#include "widget/QuotaAdaptiveChrome.h"
#include "widget/QuotaBrandCatalog.h"
#include "widget/QuotaRingGauge.h"
#include "widget/WidgetMetricPresentation.h"
#include "widget/WidgetViewHelpers.h"

namespace brinkvault {

using namespace platform::ui;
using platform::widgetkit::WidgetFamily;

namespace ring_strip_widget {
namespace {

// System 13 semibold, shrinking to 70% before truncating, so longer names fit a narrow column.
View providerName(const ProviderQuota& provider) {
    return Text::verbatim(provider.displayName)
        .font(Font::system(13, FontWeight::semibold))
        .lineLimit(1)
        .minimumScaleFactor(0.7)
        .widgetAccentable()
        .id("name");
}

// The font is taken by value and moved into its monospaced-digit variant.
View secondaryCaption(const std::string& text, Font font, const char* identity) {
    return Text::verbatim(text).font(std::move(font).monospacedDigit()).foregroundStyle(ShapeStyle::secondary()).id(identity);
}

// A provider without windows keeps its column: its icon and name over its status, in
// the place of the ring and the window's texts.
View statusColumn(const ProviderQuota& provider, QuotaLanguagePreference language) {
    // The status text may wrap to three centred lines, unlike the one-line captions of a ring
    // column, because it replaces several of them.
    return VStack({View(QuotaAdaptiveBrandIcon{QuotaBrandCatalog::providerStyle(provider.id, provider.displayName), 22, 7.0})
                       .id("icon"),
                   providerName(provider),
                   Text::verbatim(compatibilityStatusText(provider, language))
                       .font(Font::caption2())
                       .foregroundStyle(ShapeStyle::secondary())
                       .multilineTextAlignment(TextAlignment::center)
                       .lineLimit(3)
                       .minimumScaleFactor(0.75)
                       .id("status")},
                  HorizontalAlignment::center, 8)
        // As wide as a ring, so the column is not squeezed by its rigid neighbours.
        .frame(FrameLimits{.minWidth = 82, .maxWidth = infinity, .alignment = Alignment::center()});
}

} // namespace
} // namespace ring_strip_widget

View RingStripItem::body() const {
    const WidgetMetricPresentation metric(window, usesRemainingPercent(configuration));
    // The ring is 82 across with a 10-wide line. The reset uses the compact relative style with no
    // absolute time, which keeps the caption short in a narrow column.
    return VStack({View(QuotaRingGauge{metric, 82, 10, 0.12, 0.88}).id("ring"),
                   View(QuotaAdaptiveBrandIcon{QuotaBrandCatalog::providerStyle(provider.id, provider.displayName), 22, 7.0})
                       .id("icon"),
                   ring_strip_widget::providerName(provider),
                   ring_strip_widget::secondaryCaption(widgetLabel(window), Font::caption2(), "window-label"),
                   ring_strip_widget::secondaryCaption(
                       resetCaption(window.resetsAt, language, QuotaFormatting::ResetRelativeStyle::compact,
                                    QuotaFormatting::ResetAbsoluteStyle::none),
                       Font::caption(), "reset")},
                  HorizontalAlignment::center, 8)
        .frame(FrameLimits{.maxWidth = infinity, .alignment = Alignment::center()});
}

// Only systemLarge counts as large; every other family gets the three-column cap.
bool RingStripQuotaWidget::isLarge() const { return family == WidgetFamily::systemLarge; }

std::vector<ProviderQuota> RingStripQuotaWidget::visibleProviders() const {
    // For example, five providers in the large family give min(5, 4) = 4, and two providers in
    // medium give 2; the copy keeps the given order.
    const std::size_t count = std::min<std::size_t>(providers.size(), isLarge() ? 4 : 3);
    return {providers.begin(), providers.begin() + static_cast<std::ptrdiff_t>(count)};
}

View RingStripQuotaWidget::body() const {
    const bool large = isLarge();
    const QuotaWidgetWindowScopeIntent scope = configuredWindowScope(configuration);
    std::vector<View> columns;
    for (const ProviderQuota& provider : visibleProviders()) {
        auto window = preferredWindow(provider, scope, {});
        // The window is moved into the item because it is not read again in this iteration.
        View column = window ? View(RingStripItem{provider, std::move(*window), configuration, language})
                             : ring_strip_widget::statusColumn(provider, language);
        columns.push_back(std::move(column).id(provider.id));
    }
    // Top alignment keeps the rings level when a status column or wrapped text makes the columns
    // differ in height.
    return QuotaAdaptiveWidgetBackground().body(HStack(std::move(columns), VerticalAlignment::top, large ? 18 : 14)
                                                    .frame(FrameLimits{.maxWidth = infinity,
                                                                       .maxHeight = infinity,
                                                                       .alignment = Alignment::center()})
                                                    .padding(large ? 18 : 14));
}

} // namespace brinkvault
