/*
 * Draws the logo list widget: the widget view stacks a header, one card per visible provider, an
 * optional footer and a trailing spacer on the adaptive background. Each card resolves up to three
 * windows from the configured window scope. It shows the brand icon, the name column and the
 * metric column in one row, with a labelled bar for each present window beneath. The metric column
 * and the first bar depend on a primary window, while the second and third bars are checked on
 * their own.
 */
#include "widget/LogoListQuotaWidget.h"

#include <algorithm>
#include <utility>

#include "core/QuotaFormatting.h"
#include "core/QuotaModelTexts.h"
#include "platform/ui/Image.h"
#include "platform/ui/Shapes.h"
#include "platform/ui/Stacks.h"
#include "platform/ui/Text.h"
#include "widget/QuotaAdaptiveChrome.h"
#include "widget/QuotaBrandCatalog.h"
#include "widget/WidgetFooters.h"
#include "widget/WidgetHeaders.h"
#include "widget/WidgetProgressBar.h"
#include "widget/WidgetViewHelpers.h"

namespace brinkvault {

using namespace platform::ui;
using platform::widgetkit::WidgetFamily;

namespace logo_list_widget {
namespace {

// The name is always shown; the model line appears only when the provider has a model display
// name.
View nameColumn(const ProviderQuota& provider) {
    std::vector<View> lines{Text::verbatim(provider.displayName)
                                .font(Font::system(16, FontWeight::semibold))
                                .lineLimit(1)
                                .widgetAccentable()
                                .id("name")};
    // A present but empty model name keeps its line.
    if (provider.modelDisplayName) {
        lines.push_back(Text::verbatim(*provider.modelDisplayName)
                            .font(Font::caption2())
                            .foregroundStyle(ShapeStyle::secondary())
                            .lineLimit(1)
                            .id("model"));
    }
    return VStack(std::move(lines), HorizontalAlignment::leading, 2);
}

// The column stacks the bell (only when alerts are on), the main figure in the metric's colour
// and, when there is a second window, that window's used share.
View metricColumn(const WidgetMetricPresentation& primary, const std::optional<QuotaWindow>& second, bool alertEnabled) {
    std::vector<View> lines;
    if (alertEnabled) {
        lines.push_back(
            Image::systemName("bell.badge.fill").font(Font::caption2()).foregroundStyle(Color::yellow().opacity(0.9)).id("bell"));
    }
    lines.push_back(Text::verbatim(primary.percentText)
                        .font(Font::system(18, FontWeight::bold, FontDesign::rounded))
                        .foregroundStyle(primary.color)
                        .widgetAccentable()
                        .id("percent"));
    // Always the used share, in remaining mode too.
    if (second) {
        lines.push_back(Text::verbatim(QuotaFormatting::percent(second->usedPercent))
                            .font(Font::caption2().monospacedDigit())
                            .foregroundStyle(ShapeStyle::secondary())
                            .id("second-percent"));
    }
    return VStack(std::move(lines), HorizontalAlignment::trailing, 2).id("metric");
}

} // namespace
} // namespace logo_list_widget

// The title gets a fixed 28-point leading column, so the bars in every row of a card start at the
// same offset.
View WindowMetricBarRow::body() const {
    return HStack({Text::verbatim(title)
                       .font(Font::caption2().monospacedDigit())
                       .foregroundStyle(ShapeStyle::secondary())
                       .frame(28, std::nullopt, Alignment::leading())
                       .id("bar-title"),
                   View(WidgetProgressBar{metric.progressValue, metric.color}).frame(std::nullopt, 6).id("bar")},
                  VerticalAlignment::center, 8);
}

View LogoListQuotaRow::body() const {
    // All three windows are resolved with the same scope and an empty last argument, and each of
    // them may be absent independently.
    const QuotaWidgetWindowScopeIntent scope = configuredWindowScope(configuration);
    const bool remaining = usesRemainingPercent(configuration);
    const std::optional<QuotaWindow> primary = preferredWindow(provider, scope, {});
    const std::optional<QuotaWindow> second = secondaryWindow(provider, scope, {});
    const std::optional<QuotaWindow> third = tertiaryWindow(provider, scope, {});

    std::vector<View> identity{
        View(QuotaAdaptiveBrandIcon{QuotaBrandCatalog::providerStyle(provider.id, provider.displayName), 36, std::nullopt})
            .id("icon"),
        logo_list_widget::nameColumn(provider), Spacer(8)};
    std::vector<View> bars;
    // Without a primary window the metric column, bell included, is left out and no first bar is
    // added, but a second or third window still adds its bar.
    if (primary) {
        const WidgetMetricPresentation metric(*primary, remaining);
        identity.push_back(logo_list_widget::metricColumn(metric, second, alertEnabled));
        bars.push_back(WindowMetricBarRow{widgetLabel(*primary), metric});
    }
    // The second and third bars follow in that order, each using the same remaining-percent
    // setting as the first.
    for (const std::optional<QuotaWindow>* extra : {&second, &third}) {
        if (*extra) bars.push_back(WindowMetricBarRow{widgetLabel(**extra), WidgetMetricPresentation(**extra, remaining)});
    }
    return VStack({HStack(std::move(identity), VerticalAlignment::center, 10).id("identity"),
                   VStack(std::move(bars), HorizontalAlignment::center, 6).id("bars")},
                  HorizontalAlignment::leading, 8)
        .padding(EdgeSet::horizontal(), 12)
        .padding(EdgeSet::vertical(), 10)
        .background(RoundedRectangle(16, RoundedCornerStyle::continuous).fill(Color::primary().opacity(0.05)));
}

std::vector<ProviderQuota> LogoListQuotaWidget::visibleProviders() const {
    // With five providers the large family shows 4 and the medium 3; with two providers both show
    // 2.
    const std::size_t count = std::min<std::size_t>(providers.size(), family == WidgetFamily::systemLarge ? 4 : 3);
    return {providers.begin(), providers.begin() + static_cast<std::ptrdiff_t>(count)};
}

View LogoListQuotaWidget::body() const {
    // The header gets no title, the snapshot's generation time and the source labels joined for
    // this configuration.
    std::vector<View> content{WidgetHeader{std::nullopt, snapshot.generatedAt, joinedSourceLabels(snapshot, configuration)}};
    for (const ProviderQuota& provider : visibleProviders()) {
        content.push_back(
            View(LogoListQuotaRow{provider, configuration, preferences.isResetNotificationEnabled(provider.id)}).id(provider.id));
    }
    // The footer is added only when a pager state or a single-source text exists; the helper
    // chooses between them.
    if (sourcePagerState || singleSourceFooterText) {
        content.push_back(sourceOrSingleSourceFooter(sourcePagerState, singleSourceFooterText).padding(Edge::top, 8));
    }
    // The trailing spacer takes the spare height so the cards sit at the top.
    content.push_back(Spacer(0));
    return QuotaAdaptiveWidgetBackground().body(
        VStack(std::move(content), HorizontalAlignment::leading, 10).padding(family == WidgetFamily::systemLarge ? 16 : 14));
}

} // namespace brinkvault
