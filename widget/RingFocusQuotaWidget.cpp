/*
 * Builds the single-provider ring card: metrics() picks one of two size sets by the compact flag,
 * and body() lays out one centred stack on the adaptive widget background. When the configured
 * scope yields a preferred window, the card shows the ring, icon, name, window label, an optional
 * long-cycle line and a reset caption. Otherwise it shows the icon, name, an optional model name
 * and a billing label. The two helpers give name and secondary lines their shared styling and view
 * identities.
 */
#include "widget/RingFocusQuotaWidget.h"

#include <utility>
#include <vector>

#include "core/QuotaExperience.h"
#include "core/QuotaFormatting.h"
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

namespace ring_focus_widget {
namespace {

// Shared by both branches: one line that may shrink to 75% before truncating, with semibold
// applied on top of the form's name font.
View nameLine(const ProviderQuota& provider, const Font& font) {
    return Text::verbatim(provider.displayName)
        .font(font.weight(FontWeight::semibold))
        .lineLimit(1)
        .minimumScaleFactor(0.75)
        .widgetAccentable()
        .id("name");
}

// Monospaced digits keep percentages and times from shifting width as their values change; the
// identity string tells the secondary lines apart.
View secondaryLine(const Text& text, const Font& font, const char* identity) {
    return View(text).font(font.monospacedDigit()).foregroundStyle(ShapeStyle::secondary()).id(identity);
}

} // namespace
} // namespace ring_focus_widget

// Values follow field order: spacing, padding, ring diameter and line width, ring icon size,
// billing icon size and corner radius, then name and reset fonts. For example, the compact form
// gives a 116 ring with a 12 line, and the full form gives 138 and 14.
RingFocusQuotaWidget::Metrics RingFocusQuotaWidget::metrics() const {
    if (compact) return {8, 14, 116, 12, 24, 28, 10, Font::title3(), Font::callout()};
    return {10, 18, 138, 14, 28, 34, 10, Font::title2(), Font::title3()};
}

View RingFocusQuotaWidget::body() const {
    const bool chinese = QuotaExperience::usesChinese(language);
    // With no provider the card shows one empty-state line on the same background, using the
    // escaped string when the language preference uses Chinese.
    if (!provider) {
        return QuotaAdaptiveWidgetBackground().body(
            Text::verbatim(chinese ? "\u6682\u65e0\u6570\u636e" : "No Data").id("empty"));
    }
    const Metrics sizes = metrics();
    const QuotaBrandStyle style = QuotaBrandCatalog::providerStyle(provider->id, provider->displayName);
    const QuotaWidgetWindowScopeIntent scope = configuredWindowScope(configuration);
    std::vector<View> content;
    // The configured scope decides which window is the main one; a provider with no such window
    // takes the billing branch below.
    if (const std::optional<QuotaWindow> main = preferredWindow(*provider, scope, {})) {
        // The ring's fill follows the configured metric mode, either remaining or used share.
        const WidgetMetricPresentation metric(*main, usesRemainingPercent(configuration));
        content.push_back(View(QuotaRingGauge{metric, sizes.ringDiameter, sizes.ringLineWidth, 0.12, 0.88}).id("ring"));
        content.push_back(View(QuotaAdaptiveBrandIcon{style, sizes.ringIconSize, 8.0}).id("icon"));
        content.push_back(ring_focus_widget::nameLine(*provider, sizes.nameFont));
        content.push_back(ring_focus_widget::secondaryLine(Text::verbatim(widgetLabel(*main)), Font::callout(), "window-label"));
        // Always the used share, in remaining mode too.
        if (const std::optional<QuotaWindow> longCycle = secondaryWindow(*provider, scope, {})) {
            // This line appears only when the scope also yields a secondary window; its leading
            // word is chosen by language.
            content.push_back(ring_focus_widget::secondaryLine(
                Text(LocalizedStringKey("%@ %@", {chinese ? std::string("\u957f\u5468\u671f") : std::string("Long"),
                                                  QuotaFormatting::percent(longCycle->usedPercent)})),
                Font::caption(), "long-cycle"));
        }
        // The compact form has room for a time only, while the full form shows date and time.
        const std::string reset =
            resetCaption(main->resetsAt, language, QuotaFormatting::ResetRelativeStyle::standard,
                         compact ? QuotaFormatting::ResetAbsoluteStyle::timeOnly : QuotaFormatting::ResetAbsoluteStyle::dateTime);
        content.push_back(ring_focus_widget::secondaryLine(Text::verbatim(reset), sizes.resetFont, "reset"));
    } else {
        content.push_back(View(QuotaAdaptiveBrandIcon{style, sizes.billingIconSize, sizes.billingIconCornerRadius}).id("icon"));
        content.push_back(ring_focus_widget::nameLine(*provider, sizes.nameFont));
        // An absent or empty model name adds no line, so the card keeps no blank row.
        if (provider->modelDisplayName && !provider->modelDisplayName->empty()) {
            content.push_back(Text::verbatim(*provider->modelDisplayName)
                                  .font(Font::caption())
                                  .foregroundStyle(ShapeStyle::secondary())
                                  .lineLimit(1)
                                  .minimumScaleFactor(0.7)
                                  .id("model"));
        }
        content.push_back(Text::verbatim(chinese ? "\u6309\u91cf\u8ba1\u8d39" : "API billed")
                              .font(Font::caption().weight(FontWeight::semibold))
                              .foregroundStyle(Color::cyan())
                              .widgetAccentable()
                              .id("billing"));
    }
    // The stack may grow to the whole widget and is centred, so short content sits in the middle
    // rather than at the top.
    return QuotaAdaptiveWidgetBackground().body(
        VStack(std::move(content), HorizontalAlignment::center, sizes.spacing)
            .frame(FrameLimits{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::center()})
            .padding(sizes.padding));
}

} // namespace brinkvault
