/*
 * Renders the small family. SmallQuotaWidget stacks a source header and then, for each provider,
 * either a SmallWidgetProviderTile when the configured scope yields a main window or a status row
 * when it does not. Each tile gets its subscription profile and reset-alert flag from the
 * preferences by provider id. Its bars and percentage come from WidgetMetricPresentation in the
 * configured metric mode.
 */
#include "widget/SmallQuotaWidget.h"

#include <optional>
#include <utility>

#include "core/QuotaModelTexts.h"
#include "platform/ui/Image.h"
#include "platform/ui/Shapes.h"
#include "platform/ui/Stacks.h"
#include "platform/ui/Text.h"
#include "widget/QuotaAdaptiveChrome.h"
#include "widget/QuotaBrandCatalog.h"
#include "widget/WidgetHeaders.h"
#include "widget/WidgetMetricPresentation.h"
#include "widget/WidgetProgressBar.h"
#include "widget/WidgetProviderStatusRow.h"
#include "widget/WidgetViewHelpers.h"

namespace brinkvault {

using namespace platform::ui;

// The tags shown depend on the configuration as well as the profile, so the same profile can fall
// back to the model name under one configuration and not under another.
std::string SmallWidgetProviderTile::tagLine() const {
    std::string joined = joinedWithMiddleDot(accountLevelAndFeeTags(profile, configuration));
    if (joined.empty()) return provider.modelDisplayName.value_or("");
    return joined;
}

View SmallWidgetProviderTile::body() const {
    const bool remaining = usesRemainingPercent(configuration);
    const WidgetMetricPresentation metric(window, remaining);

    // The name line is always present; the tag line is added below it only when tagLine() is not
    // empty.
    std::vector<View> nameLines{Text::verbatim(provider.displayName)
                                    .font(Font::system(14, FontWeight::semibold))
                                    .lineLimit(1)
                                    .widgetAccentable()
                                    .id("name")};
    if (const std::string tags = tagLine(); !tags.empty()) {
        nameLines.push_back(Text::verbatim(tags)
                                .font(Font::caption2())
                                .foregroundStyle(ShapeStyle::secondary())
                                .lineLimit(1)
                                .id("tags"));
    }
    std::vector<View> figure;
    // When reset notifications are on for this provider, a bell sits above the percentage in the
    // trailing column.
    if (alertEnabled) {
        figure.push_back(
            Image::systemName("bell.badge.fill").font(Font::caption2()).foregroundStyle(Color::yellow().opacity(0.9)).id("bell"));
    }
    figure.push_back(Text::verbatim(metric.percentText)
                         .font(Font::system(18, FontWeight::bold, FontDesign::rounded))
                         .foregroundStyle(ShapeStyle::primary())
                         .widgetAccentable()
                         .id("percent"));

    // Header row: icon, name column, a spacer with a minimum of 6 that keeps the name off the
    // figure, and then the figure column. The main bar of height 6 follows.
    std::vector<View> lines{
        HStack({View(QuotaAdaptiveBrandIcon{QuotaBrandCatalog::providerStyle(provider.id, provider.displayName), 22, 7.0}).id("icon"),
                VStack(std::move(nameLines), HorizontalAlignment::leading, 1), Spacer(6),
                VStack(std::move(figure), HorizontalAlignment::trailing, 2)},
               VerticalAlignment::center, 8),
        View(WidgetProgressBar{metric.progressValue, metric.color}).frame(std::nullopt, 6).id("main-bar")};
    // The second bar uses the main bar's remaining/used mode, but is thinner at 4 and faded to
    // 0.92 opacity so it reads as secondary.
    if (auto second = secondaryWindow(provider, configuredWindowScope(configuration), {})) {
        const WidgetMetricPresentation secondMetric(*second, remaining);
        lines.push_back(View(WidgetProgressBar{secondMetric.progressValue, secondMetric.color.opacity(0.92)})
                            .frame(std::nullopt, 4)
                            .id("second-bar"));
    }
    // Font and colour are set once on the footer row and apply to both its label and reset texts.
    lines.push_back(HStack({Text::verbatim(widgetLabel(window)).id("window-label"), Spacer(),
                            Text::verbatim(resetCaption(window.resetsAt, language, QuotaFormatting::ResetRelativeStyle::compact,
                                                        QuotaFormatting::ResetAbsoluteStyle::timeOnly))
                                .id("reset")},
                           VerticalAlignment::center, 6)
                        .font(Font::caption2().monospacedDigit())
                        .foregroundStyle(ShapeStyle::secondary()));
    // Each tile sits on its own faintly filled rounded card inside the shared widget background.
    return VStack(std::move(lines), HorizontalAlignment::leading, 7)
        .padding(EdgeInsets{9, 10, 9, 10})
        .background(RoundedRectangle(16, RoundedCornerStyle::continuous).fill(Color::primary().opacity(0.05)));
}

View SmallQuotaWidget::body() const {
    const QuotaWidgetWindowScopeIntent scope = configuredWindowScope(configuration);
    // The small widget shows no update time.
    std::vector<View> content{WidgetHeader{std::nullopt, std::nullopt, joinedSourceLabels(snapshot, configuration)}};
    for (const ProviderQuota& provider : providers) {
        // Both branches use the provider id as the view identity, so a provider keeps the same id
        // whether or not it has a window.
        if (auto window = preferredWindow(provider, scope, {})) {
            content.push_back(View(SmallWidgetProviderTile{provider, std::move(*window), preferences.profile(provider.id),
                                                           configuration, preferences.isResetNotificationEnabled(provider.id),
                                                           language})
                                  .id(provider.id));
        } else {
            content.push_back(
                View(WidgetProviderStatusRow{provider, 22, Font::system(14, FontWeight::semibold), language}).id(provider.id));
        }
    }
    // A zero-minimum spacer at the end takes the leftover height, so the tiles gather at the top.
    content.push_back(Spacer(0));
    return QuotaAdaptiveWidgetBackground().body(VStack(std::move(content), HorizontalAlignment::leading, 8).padding(12));
}

} // namespace brinkvault
