/*
 * Formats and draws one paged-list row. summaryText gathers the profile tags, an optional renewal
 * day, the window's label with its reset caption and the second window's used share into one
 * shrinking line under the identity header. badge renders the percentage two ways; body picks one
 * at layout time by reading the rendering mode from the environment. The bell appears only when
 * reset alerts are on for the provider.
 */
#include "widget/PagedQuotaRow.h"

#include <vector>

#include "core/QuotaExperience.h"
#include "core/QuotaFormatting.h"
#include "core/QuotaModelTexts.h"
#include "platform/ui/Image.h"
#include "platform/ui/Shapes.h"
#include "platform/ui/Stacks.h"
#include "platform/ui/Text.h"
#include "widget/QuotaAdaptiveChrome.h"
#include "widget/WidgetMetricPresentation.h"
#include "widget/WidgetViewHelpers.h"

namespace brinkvault {

using namespace platform::ui;

// The order is fixed: account level and fee tags, then renewal, then the window and reset, then
// the second window. Example: renewal day 15 in English adds "Renew 15" right after the tags.
std::string PagedQuotaRow::summaryText() const {
    std::vector<std::string> parts = accountLevelAndFeeTags(profile, configuration);
    // The comparison with `true` makes an unset switch count as off, not on.
    if (configuration.showRenewalTag.value == true && profile.renewalDay) {
        const std::string day = std::to_string(*profile.renewalDay);
        parts.push_back(QuotaExperience::localized("Renew " + day, "\u7eed " + day + "\u53f7", language));
    }
    // The reset caption uses the compact relative style with time-only absolute times, so the line
    // stays short.
    parts.push_back(widgetLabel(window) + " \u00b7 " +
                    resetCaption(window.resetsAt, language, QuotaFormatting::ResetRelativeStyle::compact,
                                 QuotaFormatting::ResetAbsoluteStyle::timeOnly));
    // The second window is looked up in the same configured scope as the layouts use; without one,
    // the part is left out.
    if (auto second = secondaryWindow(provider, configuredWindowScope(configuration), {})) {
        // The second window always shows its used share, whatever the metric mode.
        parts.push_back(QuotaExperience::localized("Long ", "\u957f ", language) +
                        QuotaFormatting::percent(second->usedPercent));
    }
    return joinedWithMiddleDot(parts);
}

View PagedQuotaRow::badge(WidgetRenderingMode mode) const {
    // usesRemainingPercent decides whether the text shows the used or the remaining share; the
    // colour also comes from the metric.
    const WidgetMetricPresentation metric(window, usesRemainingPercent(configuration));
    if (mode == WidgetRenderingMode::accented) {
        // Accented: only the figure, right-aligned in at least 48 points, so the host can tint it.
        return Text::verbatim(metric.percentText)
            .font(Font::system(17, FontWeight::bold).monospacedDigit())
            .foregroundStyle(ShapeStyle::primary())
            .widgetAccentable()
            .frame(FrameLimits{.minWidth = 48.0, .alignment = Alignment::trailing()});
    }
    // Other modes: white bold digits on a rounded plate filled with the metric's colour at 0.9
    // opacity, at least 64 points wide.
    return Text::verbatim(metric.percentText)
        .font(Font::system(15, FontWeight::bold, FontDesign::rounded).monospacedDigit())
        .foregroundColor(Color::white())
        .widgetAccentable()
        .frame(FrameLimits{.minWidth = 64.0})
        .padding(EdgeInsets{5, 8, 5, 8})
        .background(RoundedRectangle(8, RoundedCornerStyle::continuous).fill(metric.color.opacity(0.9)));
}

View PagedQuotaRow::body() const {
    std::vector<View> right;
    if (alertEnabled) {
        right.push_back(Image::systemName("bell.badge.fill")
                            .font(Font::system(8))
                            .foregroundStyle(Color::yellow().opacity(0.92))
                            .id("bell"));
    }
    // The reader runs later, during layout, so it captures a copy of the row rather than `this`.
    const PagedQuotaRow row = *this;
    right.push_back(
        EnvironmentReader([row](const Environment& environment) { return row.badge(environment.widgetRenderingMode); })
            .id("badge"));
    // The summary is held to one line and may shrink to 0.65 of its size before it is cut.
    return HStack({VStack({QuotaAdaptiveIdentityHeader{provider, 24, Font::system(14, FontWeight::semibold), Font::system(9)},
                           Text::verbatim(summaryText())
                               .font(Font::system(9))
                               .foregroundStyle(ShapeStyle::secondary())
                               .lineLimit(1)
                               .minimumScaleFactor(0.65)
                               .id("summary")},
                          HorizontalAlignment::leading, 2),
                   Spacer(6), HStack(std::move(right), VerticalAlignment::center, 4)},
                  VerticalAlignment::center, 10);
}

} // namespace brinkvault
