/*
 * Builds the bodies of the circular accessory widgets: a gauge, a minimal percent label, a brand
 * logo with an optional ring, and a stack of up to three nested rings. Each body takes its figures
 * from accessoryMetric, which picks a provider's window by the configured scope and shows
 * remaining or used percent as configured. A provider with no matching window shows "API" in cyan
 * instead of a percentage. With no provider, the gauge shows "BV", and the other bodies show the
 * gauge-symbol placeholder. Rings are drawn through one helper that keeps their arc between 2 %
 * and a full turn.
 */
#include "widget/AccessoryCircularQuotaWidget.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/ui/Controls.h"
#include "platform/ui/Image.h"
#include "platform/ui/Stacks.h"
#include "platform/ui/Text.h"
#include "widget/AccessoryInlineQuotaWidget.h"
#include "widget/AccessoryQuotaWidget.h"
#include "widget/QuotaBrandCatalog.h"
#include "widget/QuotaBrandIcon.h"
#include "widget/WidgetViewHelpers.h"

namespace brinkvault {

using namespace platform::ui;

namespace accessory_circular_widget {
namespace {

constexpr const char* gaugeSymbol = "gauge.with.dots.needle.bottom.50percent";

// Shared by the minimal, logo and stack bodies when there is nothing to draw.
View gaugeSymbolPlaceholder() { return accessoryPlaceholderSymbol(gaugeSymbol); }

// Even an unused window draws 2 % of the turn, so its colour shows.
View progressRing(const Color& color, double progress, double lineWidth, double trackOpacity) {
    // The clamp also caps progress above 1 at a full turn: 0.005 draws 0.02, and 1.3 draws 1.0.
    return accessoryProgressRing(color, std::clamp(progress, 0.02, 1.0), lineWidth, trackOpacity);
}

} // namespace
} // namespace accessory_circular_widget

// Gives nullopt when the provider is absent or no window matches the configured scope. Otherwise
// the presentation follows the configuration's remaining-or-used choice.
std::optional<WidgetMetricPresentation> accessoryMetric(const std::optional<ProviderQuota>& provider,
                                                        const QuotaWidgetConfigurationIntent& configuration) {
    if (!provider) return std::nullopt;
    const std::optional<QuotaWindow> window = preferredWindow(*provider, configuredWindowScope(configuration), {});
    if (!window) return std::nullopt;
    return WidgetMetricPresentation(*window, usesRemainingPercent(configuration));
}

// The tint stays secondary unless a metric supplies its colour or the API case sets cyan.
View AccessoryCircularQuotaWidget::body() const {
    GaugeContent content;
    ShapeStyle tint = Color::secondary();
    // With no provider, the label is the fixed "BV" and the value slot shows the gauge symbol in
    // bold 13 pt.
    if (!provider) {
        content.label = Text::verbatim("BV").id("label");
        content.currentValueLabel = Image::systemName(accessory_circular_widget::gaugeSymbol)
                                        .font(Font::system(13, FontWeight::bold))
                                        .id("value");
    } else if (const std::optional<WidgetMetricPresentation> shown = metric()) {
        // The gauge shows the value as it is; only the rings keep a smallest arc.
        content.value = shown->progressValue;
        content.label = Text::verbatim(abbreviatedLabel(provider->displayName)).id("label");
        content.currentValueLabel = Text::verbatim(shown->percentText)
                                        .font(Font::system(13, FontWeight::bold, FontDesign::rounded))
                                        .minimumScaleFactor(0.6)
                                        .lineLimit(1)
                                        .id("value");
        tint = shown->color;
    } else {
        content.label = Text::verbatim(abbreviatedLabel(provider->displayName)).id("label");
        content.currentValueLabel =
            Text::verbatim("API").font(Font::system(10, FontWeight::heavy, FontDesign::rounded)).id("value");
        tint = Color::cyan();
    }
    return onAccessoryWidgetBackground(
        Gauge(std::move(content)).gaugeStyle(GaugeStyle::accessoryCircular).tint(tint).id("gauge"));
}

// Both branches reuse the ids "percent" and "label", so the same views are identified whether a
// metric or the API text is shown.
View AccessoryCircularMinimalWidget::body() const {
    if (!provider) return accessory_circular_widget::gaugeSymbolPlaceholder();
    const std::string shortName = abbreviatedLabel(provider->displayName);
    if (const std::optional<WidgetMetricPresentation> shown = metric()) {
        // The percent text can shrink to half size to stay on one line, and it takes the metric's
        // colour.
        return onAccessoryWidgetBackground(VStack({Text::verbatim(shown->percentText)
                                                       .font(Font::system(22, FontWeight::black, FontDesign::rounded))
                                                       .minimumScaleFactor(0.5)
                                                       .lineLimit(1)
                                                       .foregroundStyle(shown->color)
                                                       .id("percent"),
                                                   Text::verbatim(shortName)
                                                       .font(Font::system(9, FontWeight::semibold))
                                                       .lineLimit(1)
                                                       .minimumScaleFactor(0.6)
                                                       .foregroundStyle(Color::white().opacity(0.75))
                                                       .id("label")},
                                                  HorizontalAlignment::center, 1));
    }
    return onAccessoryWidgetBackground(
        VStack({Text::verbatim("API")
                    .font(Font::system(18, FontWeight::heavy, FontDesign::rounded))
                    .foregroundStyle(Color::cyan())
                    .id("percent"),
                Text::verbatim(shortName)
                    .font(Font::system(9, FontWeight::semibold))
                    .foregroundStyle(Color::white().opacity(0.75))
                    .id("label")},
               HorizontalAlignment::center, 1));
}

// The ring is drawn only when a metric exists. The icon is pushed after it, so it layers above the
// ring in the ZStack.
View AccessoryCircularLogoWidget::body() const {
    if (!provider) return accessory_circular_widget::gaugeSymbolPlaceholder();
    std::vector<View> layers;
    if (const std::optional<WidgetMetricPresentation> shown = metric()) {
        layers.push_back(accessory_circular_widget::progressRing(shown->color, shown->progressValue, 3, 0.25).id("ring"));
    }
    layers.push_back(
        View(QuotaBrandIcon(QuotaBrandCatalog::providerStyle(provider->id, provider->displayName), std::nullopt, 28, 8.0))
            .id("icon"));
    return onAccessoryWidgetBackground(ZStack(std::move(layers)));
}

// Takes at most the first three providers, each paired with its own metric; an absent provider or
// one with no window gets no metric.
std::vector<AccessoryCircularStackWidget::ResolvedRing> AccessoryCircularStackWidget::resolvedRings() const {
    std::vector<ResolvedRing> rings;
    for (std::size_t index = 0; index < providers.size() && index < 3; ++index) {
        rings.push_back({providers[index], accessoryMetric(providers[index], configuration)});
    }
    return rings;
}

// Ring index i is padded inward by 7·i points (0, 7, 14), so the rings nest. A ring with no metric
// draws gray at 0, which progressRing raises to 2 %.
View AccessoryCircularStackWidget::body() const {
    const std::vector<ResolvedRing> rings = resolvedRings();
    if (rings.empty()) return accessory_circular_widget::gaugeSymbolPlaceholder();
    std::vector<View> layers;
    for (std::size_t index = 0; index < rings.size(); ++index) {
        const std::optional<WidgetMetricPresentation>& metric = rings[index].metric;
        layers.push_back(accessory_circular_widget::progressRing(metric ? metric->color : Color::gray(),
                                                                 metric ? metric->progressValue : 0, 4, 0.18)
                             .padding(7.0 * static_cast<double>(index))
                             .id("ring-" + std::to_string(index)));
    }
    return onAccessoryWidgetBackground(ZStack(std::move(layers)));
}

} // namespace brinkvault
