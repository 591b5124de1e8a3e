/*
 * Builds one compact quota row for a provider. An identity line carries the icon, an optional
 * alert bell and the main window's percent. Below it come an optional tag line and a bar for the
 * main window, a thinner second bar when the configured scope yields a secondary window, the
 * window label with its reset time and, with two windows, a summary of both figures. The row
 * density drives the sizes and the tag cap through sizesFor, which tagTexts and body both call so
 * their results agree. The remaining-or-used choice applies to both windows alike.
 */
#include "widget/CompactQuotaRow.h"

#include <optional>
#include <utility>

#include "core/QuotaExperience.h"
#include "core/QuotaModelTexts.h"
#include "platform/ui/Image.h"
#include "platform/ui/Stacks.h"
#include "platform/ui/Text.h"
#include "widget/QuotaAdaptiveChrome.h"
#include "widget/WidgetMetricPresentation.h"
#include "widget/WidgetProgressBar.h"
#include "widget/WidgetViewHelpers.h"

namespace brinkvault {

using namespace platform::ui;

namespace compact_quota_row {
namespace {

// The measures one density draws with; mostTags caps how many tags the tag line keeps.
struct DensitySizes {
    double spacing;
    double iconSize;
    Font titleFont;
    Font percentFont;
    double barHeight;
    std::size_t mostTags;
};

// Only the comfortable density gets the larger fonts, a 26-point icon, a 7-point bar and three
// tags; every other density falls back to a 22-point icon, a 6-point bar and two tags.
DensitySizes sizesFor(WidgetRowDensity density) {
    if (density == WidgetRowDensity::comfortable) {
        return {6, 26, Font::headline(), Font::title3().weight(FontWeight::semibold), 7, 3};
    }
    return {4, 22, Font::system(17, FontWeight::semibold), Font::system(16, FontWeight::semibold, FontDesign::rounded), 6, 2};
}

// "5h 42%": the label and the figure are arguments of one localizable text.
Text windowFigure(const QuotaWindow& window, const WidgetMetricPresentation& metric) {
    return Text(LocalizedStringKey("%@ %@", {widgetLabel(window), metric.percentText}));
}

} // namespace
} // namespace compact_quota_row

// The account-level and fee tags come first and the renewal tag is appended last, so truncation
// drops the renewal tag before any other.
std::vector<std::string> CompactQuotaRow::tagTexts() const {
    std::vector<std::string> tags = accountLevelAndFeeTags(profile, configuration);
    // Unlike the two switches above, an unset renewal switch counts as off.
    if (configuration.showRenewalTag.value == true && profile.renewalDay) {
        const std::string day = std::to_string(*profile.renewalDay);
        tags.push_back(QuotaExperience::localized("Renews on day " + day, "\u7eed\u8d39 " + day + "\u53f7", language));
    }
    const std::size_t mostTags = compact_quota_row::sizesFor(density).mostTags;
    // Truncation keeps the earliest tags: with the compact cap of 2 and two account tags already
    // present, the renewal tag is cut.
    if (tags.size() > mostTags) tags.resize(mostTags);
    return tags;
}

View CompactQuotaRow::body() const {
    const compact_quota_row::DensitySizes sizes = compact_quota_row::sizesFor(density);
    const bool remaining = usesRemainingPercent(configuration);
    const WidgetMetricPresentation metric(window, remaining);
    // The secondary window is looked up in the scope the configuration sets; when none is found,
    // the second bar and the summary line are both left out.
    const std::optional<QuotaWindow> second = secondaryWindow(provider, configuredWindowScope(configuration), {});

    // The 8-point spacer keeps a minimum gap between the identity header and whatever trails it.
    std::vector<View> identityLine{QuotaAdaptiveIdentityHeader{provider, sizes.iconSize, sizes.titleFont, Font::caption2()},
                                   Spacer(8)};
    if (alertEnabled) {
        identityLine.push_back(Image::systemName("bell.badge.fill")
                                   .font(Font::caption2())
                                   .foregroundStyle(Color::yellow().opacity(0.92))
                                   .id("bell"));
    }
    // The percent is marked accentable so it takes the accent tint in tinted presentations.
    identityLine.push_back(Text::verbatim(metric.percentText)
                               .font(sizes.percentFont.monospacedDigit())
                               .widgetAccentable()
                               .id("percent"));

    // First-baseline alignment lines the title text up with the larger percent figure.
    std::vector<View> lines{HStack(std::move(identityLine), VerticalAlignment::firstTextBaseline, 8)};
    if (const std::vector<std::string> tags = tagTexts(); !tags.empty()) {
        lines.push_back(Text::verbatim(joinedWithMiddleDot(tags))
                            .font(Font::caption2())
                            .foregroundStyle(ShapeStyle::secondary())
                            .lineLimit(1)
                            .minimumScaleFactor(0.75)
                            .id("tags"));
    }
    // Only the height is fixed; the width follows the stack.
    lines.push_back(View(WidgetProgressBar{metric.progressValue, metric.color}).frame(std::nullopt, sizes.barHeight).id("main-bar"));
    std::optional<WidgetMetricPresentation> secondMetric;
    if (second) {
        // The second window's presentation is kept so that its bar and its summary figure both
        // read the same percent.
        secondMetric.emplace(*second, remaining);
        // The second bar stays 4 points tall in every density and is slightly faded to rank below
        // the main bar.
        lines.push_back(View(WidgetProgressBar{secondMetric->progressValue, secondMetric->color.opacity(0.9)})
                            .frame(std::nullopt, 4)
                            .id("second-bar"));
    }
    lines.push_back(HStack({Text::verbatim(widgetLabel(window))
                                .font(Font::caption2())
                                .foregroundStyle(ShapeStyle::secondary())
                                .id("window-label"),
                            Spacer(),
                            Text::verbatim(resetCaption(window.resetsAt, language, QuotaFormatting::ResetRelativeStyle::compact,
                                                        QuotaFormatting::ResetAbsoluteStyle::timeOnly))
                                .font(Font::caption2().monospacedDigit())
                                .foregroundStyle(ShapeStyle::secondary())
                                .id("reset")},
                           VerticalAlignment::center));
    if (second) {
        // Yields a line such as "5h 42% · 7d 10%", each figure localized on its own.
        lines.push_back(HStack({compact_quota_row::windowFigure(window, metric), Text("\u00b7"),
                                compact_quota_row::windowFigure(*second, *secondMetric)},
                               VerticalAlignment::center, 6)
                            .font(Font::caption2().monospacedDigit())
                            .foregroundStyle(ShapeStyle::secondary())
                            .lineLimit(1)
                            .minimumScaleFactor(0.75)
                            .id("summary"));
    }
    return VStack(std::move(lines), HorizontalAlignment::leading, sizes.spacing);
}

} // namespace brinkvault
