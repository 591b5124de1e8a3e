/*
 * Builds the accessory inline line and the short provider name that the accessory views share.
 * abbreviatedLabel shortens the display name. line() picks one of four shapes: waiting, billed,
 * main plus second percentage, or main plus reset caption. body() places that line on the adaptive
 * background. Status words go through QuotaExperience::localized with the language preference.
 * Percentages come from WidgetMetricPresentation in the configured remaining or used mode.
 */
#include "widget/AccessoryInlineQuotaWidget.h"

#include "core/QuotaExperience.h"
#include "platform/Text.h"
#include "platform/ui/Image.h"
#include "platform/ui/Stacks.h"
#include "widget/QuotaAdaptiveChrome.h"
#include "widget/WidgetMetricPresentation.h"
#include "widget/WidgetViewHelpers.h"
#include "widget/WindowListHelpers.h"

namespace brinkvault {

using namespace platform::ui;

namespace accessory_inline_widget {
namespace {

constexpr const char* gaugeSymbol = "gauge.with.dots.needle.bottom.50percent";

// A figure of the line: verbatim, in the body font with monospaced digits.
Text figure(const std::string& percentText) { return Text::verbatim(percentText).font(Font::body().monospacedDigit()); }

} // namespace
} // namespace accessory_inline_widget

// Trimming comes first, so surrounding spaces never count toward the 6-grapheme threshold.
// Example: "Open Router" has 11 graphemes, no CJK and two words, so it yields "OR". "Gemini" has 6
// graphemes and one word, so it yields "Gemin".
std::string abbreviatedLabel(std::string_view displayName) {
    const std::string trimmed = platform::trimmed(displayName);
    if (platform::graphemeCount(trimmed) < 6) return trimmed;
    if (containsCJKCharacters(trimmed)) return platform::graphemePrefix(trimmed, 4);
    const std::vector<std::string> words = splitOnWhitespace(trimmed);
    if (words.size() >= 2) {
        // A word with no first character adds an empty string instead of stopping the label.
        return platform::uppercased(firstCharacter(words[0]).value_or("") + firstCharacter(words[1]).value_or(""));
    }
    return platform::graphemePrefix(trimmed, 5);
}

Text AccessoryInlineQuotaWidget::line() const {
    using accessory_inline_widget::figure;
    using accessory_inline_widget::gaugeSymbol;
    if (!provider) {
        return Text(Image::systemName(gaugeSymbol)) + Text(" Brinkvault \u00b7 ") +
               Text::verbatim(QuotaExperience::localized("Waiting", "\u7b49\u5f85\u540c\u6b65", language));
    }
    const std::string shortName = abbreviatedLabel(provider->displayName);
    const QuotaWidgetWindowScopeIntent scope = configuredWindowScope(configuration);
    const auto main = preferredWindow(*provider, scope, {});
    if (!main) {
        return Text(Image::systemName("bolt.horizontal.circle")) + Text(" ") + Text::verbatim(shortName) + Text(" \u00b7 ") +
               Text::verbatim(QuotaExperience::localized("API billed", "\u6309\u91cf\u8ba1\u8d39", language));
    }
    const bool remaining = usesRemainingPercent(configuration);
    const Text start = Text(Image::systemName(gaugeSymbol)) + Text(" ") + Text::verbatim(shortName) + Text(" ") +
                       figure(WidgetMetricPresentation(*main, remaining).percentText);
    // When a second window exists, its percentage takes the place of the reset caption, so the
    // line never carries both.
    if (const auto second = secondaryWindow(*provider, scope, {})) {
        return start + Text(" \u00b7 ") + figure(WidgetMetricPresentation(*second, remaining).percentText);
    }
    const std::string caption = resetCaption(main->resetsAt, language, QuotaFormatting::ResetRelativeStyle::compact,
                                             QuotaFormatting::ResetAbsoluteStyle::none);
    // The separator goes only before a caption that says something.
    if (caption.empty()) return start + Text::verbatim("");
    // The caption goes in as the format argument of a localized key instead of being concatenated.
    return start + Text(LocalizedStringKey(" \u00b7 %@", {caption}));
}

// The line is wrapped in a Group so the adaptive background's body receives one view.
View AccessoryInlineQuotaWidget::body() const { return QuotaAdaptiveWidgetBackground().body(Group({line()})); }

} // namespace brinkvault
