// The accessory inline line and the short provider names of the accessory views.

#include <gtest/gtest.h>

#include <string>

#include "platform/Clock.h"
#include "platform/Locale.h"
#include "platform/ui/Layout.h"
#include "widget/AccessoryInlineQuotaWidget.h"
#include "WidgetTestRecords.h"

namespace accessory_inline_quota_widget_tests {

using namespace brinkvault;
using namespace brinkvault::platform::ui;
using namespace brinkvault::widgettest;

// Fixed time for the manual clock. The 5h window resets two hours later and the weekly window four
// days later, which gives the captions "in 2h" and "in 4d".
const platform::Date now = at("2025-03-10T12:00:00Z");

// The line as read, with each piece marked: [symbol], 'verbatim', "localizable".
std::string pieces(const Text& text) {
    std::string result;
    for (const TextRun& run : text.runs()) {
        switch (run.kind) {
        case TextRun::Kind::symbol: result += "[" + run.text + "]"; break;
        case TextRun::Kind::verbatim: result += "'" + run.text + "'"; break;
        case TextRun::Kind::localized: result += "\"" + formatLocalized(run.text, run.arguments) + "\""; break;
        // Localized runs are formatted with their arguments, so the expected strings show final
        // text. Date runs are reduced to a placeholder, so they never depend on the clock.
        case TextRun::Kind::date: result += "<date>"; break;
        }
    }
    return result;
}

// Starts from the unset configuration. A nullopt scope keeps the default scope, and remaining
// switches the metric to the percentage left.
QuotaWidgetConfigurationIntent withScope(std::optional<QuotaWidgetWindowScopeIntent> scope, bool remaining = false) {
    QuotaWidgetConfigurationIntent configuration = unsetConfiguration();
    if (scope) configuration.windowScope = *scope;
    if (remaining) configuration.metricMode = QuotaWidgetMetricModeIntent::remainingPercent;
    return configuration;
}

TEST(AccessoryInlineQuotaWidgetTests, AbbreviatedLabels) {
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"Codex", "Codex"},                       // fewer than 6 characters
        {"Gemini", "Gemin"},                      // one word: the first 5
        {"claude code", "CC"},                    // two words: initials, upper-cased
        {"open router pro", "OR"},                // only the first two words
        {"  Codex \n", "Codex"},                  // trimmed first
        {"\u901a\u4e49 \u5343\u95ee Max", "\u901a\u4e49 \u5343"}, // CJK wins over words: the first 4
        {"", ""},
        {"   ", ""},
        {"e\u0301e\u0301e\u0301e\u0301e\u0301", "e\u0301e\u0301e\u0301e\u0301e\u0301"}, // 5 graphemes, 10 scalars
    };
    // The provider name is streamed on failure to show which case failed.
    for (const auto& testCase : cases) EXPECT_EQ(abbreviatedLabel(testCase.name), testCase.expected) << testCase.name;
}

// The clock and locale are fixed so the relative reset captions are deterministic.
TEST(AccessoryInlineQuotaWidgetTests, LineByCase) {
    const platform::ScopedManualClock clock(now);
    const platform::ScopedLocaleOverride english("en_US", "UTC", {"en-US"});
    const ProviderQuota two = provider("claude", {window("5h", 42, 300, 0, at("2025-03-10T14:00:00Z")),
                                                  window("week", 61, 10080, 1, at("2025-03-14T12:00:00Z"))},
                                       std::nullopt, "Claude Code");
    const ProviderQuota noReset = provider("gemini", {window("day", 12.5, 1440, 0)}, std::nullopt, "Gemini");
    const ProviderQuota none = provider("openrouter", {}, std::nullopt, "Open Router");
    // The gauge symbol appears in every case that has a provider with windows and in the
    // no-provider case. Only the no-windows provider shows a bolt symbol instead.
    const std::string gauge = "[gauge.with.dots.needle.bottom.50percent]";
    using Scope = QuotaWidgetWindowScopeIntent;
    const auto zh = QuotaLanguagePreference::chineseSimplified;
    const auto en = QuotaLanguagePreference::english;
    // The default and both scopes show every percent with no caption. The short cycle shows the
    // first window with its reset, and the long cycle shows the last. Remaining mode gives 100 −
    // 61 = 39%. A window without a reset shows "-".
    const struct {
        const char* what;
        std::optional<ProviderQuota> shown;
        QuotaWidgetConfigurationIntent configuration;
        QuotaLanguagePreference language;
        std::string expected;
    } cases[] = {
        {"no provider", std::nullopt, withScope(Scope::shortCycle), en, gauge + "\" Brinkvault \u00b7 \"'Waiting'"},
        {"no provider, Chinese", std::nullopt, withScope(std::nullopt), zh,
         gauge + "\" Brinkvault \u00b7 \"'\u7b49\u5f85\u540c\u6b65'"},
        {"no windows", none, withScope(std::nullopt), en,
         "[bolt.horizontal.circle]\" \"'OR'\" \u00b7 \"'API billed'"},
        {"no windows, Chinese", none, withScope(std::nullopt), zh,
         "[bolt.horizontal.circle]\" \"'OR'\" \u00b7 \"'\u6309\u91cf\u8ba1\u8d39'"},
        {"two windows: two percents", two, withScope(std::nullopt), en, gauge + "\" \"'CC'\" \"'42%'\" \u00b7 \"'61%'"},
        {"two windows, Chinese: the same", two, withScope(Scope::both), zh, gauge + "\" \"'CC'\" \"'42%'\" \u00b7 \"'61%'"},
        {"short cycle: reset caption", two, withScope(Scope::shortCycle), en, gauge + "\" \"'CC'\" \"'42%'\" \u00b7 in 2h\""},
        {"short cycle, Chinese caption", two, withScope(Scope::shortCycle), zh,
         gauge + "\" \"'CC'\" \"'42%'\" \u00b7 2 \u5c0f\u65f6\u540e\""},
        {"long cycle: the last window", two, withScope(Scope::longCycle), en, gauge + "\" \"'CC'\" \"'61%'\" \u00b7 in 4d\""},
        {"remaining mode", two, withScope(Scope::longCycle, true), en, gauge + "\" \"'CC'\" \"'39%'\" \u00b7 in 4d\""},
        {"no reset time: the placeholder", noReset, withScope(std::nullopt), en,
         gauge + "\" \"'Gemin'\" \"'12.5%'\" \u00b7 -\""},
    };
    // Each case is also laid out at accessory-inline size and must produce exactly one Text node.
    // The layout dump is printed on failure.
    for (const auto& testCase : cases) {
        const AccessoryInlineQuotaWidget widget{testCase.shown, testCase.configuration, testCase.language};
        EXPECT_EQ(pieces(widget.line()), testCase.expected) << testCase.what;
        const LayoutResult result = layout(widget, familySize(WidgetFamily::accessoryInline),
                                           Environment::forWidget(WidgetFamily::accessoryInline));
        EXPECT_EQ(result.root.findAll("Text").size(), 1u) << testCase.what << "\n" << result.dump();
    }
    // The figures are in the body font with monospaced digits.
    const std::string tree = AccessoryInlineQuotaWidget{two, withScope(std::nullopt), en}.line().describe();
    EXPECT_NE(tree.find("\"42%\" font=body.monospacedDigit"), std::string::npos) << tree;
}

}  // namespace accessory_inline_quota_widget_tests
