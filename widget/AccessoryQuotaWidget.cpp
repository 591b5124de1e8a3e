/*
 * Draws the accessory rectangular face, plus the pieces the circular faces share: the plate
 * wrapper, the placeholder symbol and the progress ring. body() branches three ways. No provider
 * gives a localized "No Data". A provider with no preferred window gives a fixed billing card.
 * Otherwise it builds a leading-aligned column: the name, the percentage with its reset caption,
 * an optional window-pair line and a linear capacity gauge. Every view carries an id naming its
 * role.
 */
#include "widget/AccessoryQuotaWidget.h"

#include <utility>

#include "core/QuotaExperience.h"
#include "core/QuotaModelTexts.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Image.h"
#include "platform/ui/Shapes.h"
#include "platform/ui/Stacks.h"
#include "platform/ui/Text.h"
#include "widget/WidgetMetricPresentation.h"
#include "widget/WidgetViewHelpers.h"

namespace brinkvault {

using namespace platform::ui;

namespace accessory_rectangular_widget {
namespace {

// Held to one line in the caption font, so a long name is truncated instead of pushing the figures
// down.
View nameLine(const ProviderQuota& provider) {
    return Text::verbatim(provider.displayName).font(Font::caption()).lineLimit(1).id("name");
}

View secondaryCaption(const std::string& text, Font font, const char* identity) {
    return Text::verbatim(text).font(std::move(font)).foregroundStyle(ShapeStyle::secondary()).id(identity);
}

} // namespace
} // namespace accessory_rectangular_widget

// Wrapping the content in a Group lets the plate attach as a container background to any content
// view.
View onAccessoryWidgetBackground(const View& content) {
    return Group({content}).containerBackground(AccessoryWidgetBackground(), Alignment::center());
}

View accessoryPlaceholderSymbol(const char* symbolName) {
    return onAccessoryWidgetBackground(Image::systemName(symbolName)
                                           .font(Font::system(22, FontWeight::bold))
                                           .foregroundStyle(ShapeStyle::secondary())
                                           .id("placeholder"));
}

// The arc is rotated by -90 degrees so that its trim starts at 12 o'clock. Example: a fraction of
// 0.25 trims a quarter of the circle, which after rotation ends at 3 o'clock. Both layers share
// the line width, so the arc covers the track exactly.
View accessoryProgressRing(const Color& color, double fraction, double lineWidth, double trackOpacity) {
    return ZStack({Circle()
                       .stroke(color.opacity(trackOpacity), StrokeStyle{.lineWidth = lineWidth, .lineCap = LineCap::butt})
                       .id("track"),
                   Circle()
                       .trim(0, fraction)
                       .stroke(color, StrokeStyle{.lineWidth = lineWidth, .lineCap = LineCap::round})
                       .rotationEffect(Angle::degrees(-90))
                       .id("arc")});
}

View AccessoryQuotaWidget::body() const {
    using namespace accessory_rectangular_widget;
    // The preference is reduced to Chinese or not, and only the empty and billing captions use
    // that. resetCaption takes the preference itself.
    const bool chinese = QuotaExperience::usesChinese(language);
    if (!provider) return onAccessoryWidgetBackground(Text::verbatim(chinese ? "\u6682\u65e0\u6570\u636e" : "No Data").id("empty"));

    const QuotaWidgetWindowScopeIntent scope = configuredWindowScope(configuration);
    const std::optional<QuotaWindow> main = preferredWindow(*provider, scope, {});
    if (!main) {
        return onAccessoryWidgetBackground(VStack(
            {nameLine(*provider),
             // The same word in every language.
             Text::verbatim("API").font(Font::title3().bold()).foregroundStyle(Color::cyan()).id("api"),
             secondaryCaption(chinese ? "\u6309\u91cf\u8ba1\u8d39" : "Billed per use", Font::caption2(), "billing")},
            HorizontalAlignment::leading, 4));
    }

    // The percentage text, the gauge value and the tint all come from this one presentation, so
    // the figure and the bar agree.
    const WidgetMetricPresentation metric(*main, usesRemainingPercent(configuration));
    // The row is aligned on the first text baseline, so the large percentage and the small reset
    // caption sit on one line.
    std::vector<View> lines{
        nameLine(*provider),
        HStack({Text::verbatim(metric.percentText).font(Font::title3().bold()).id("percent"), Spacer(),
                secondaryCaption(resetCaption(main->resetsAt, language, QuotaFormatting::ResetRelativeStyle::compact,
                                              QuotaFormatting::ResetAbsoluteStyle::none),
                                 Font::caption2(), "reset")},
               VerticalAlignment::firstTextBaseline)};
    // The window-pair line is appended before the gauge, so the bar stays last whether or not a
    // second window exists.
    if (const std::optional<QuotaWindow> companion = secondaryWindow(*provider, scope, {})) {
        lines.push_back(secondaryCaption(widgetLabel(*main) + " / " + widgetLabel(*companion),
                                         Font::caption2().monospacedDigit(), "windows"));
    }
    lines.push_back(Gauge(GaugeContent{.value = metric.progressValue})
                        .gaugeStyle(GaugeStyle::accessoryLinearCapacity)
                        .tint(metric.color)
                        .id("gauge"));
    return onAccessoryWidgetBackground(VStack(std::move(lines), HorizontalAlignment::leading, 4));
}

} // namespace brinkvault
