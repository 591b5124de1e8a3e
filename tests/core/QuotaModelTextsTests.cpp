/*
 * Checks the label and status texts derived from quota windows and provider quotas, driving each
 * function with tables of windows built by local helpers. Windows differ by semantic, label,
 * length, model slug and id, and length texts follow the window-label rule of QuotaFormatting, so
 * 300 minutes reads 5h and 10080 reads 1w. Language is passed explicitly, except in one test that
 * checks what a call without a language produces.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/QuotaModelTexts.h"
#include "platform/Locale.h"
#include "platform/Text.h"

namespace quota_model_texts_tests {

using namespace brinkvault;

constexpr auto english = QuotaLanguagePreference::english;
constexpr auto chinese = QuotaLanguagePreference::chineseSimplified;

// Builds a window from the fields the label functions read; the id defaults to "w", which matches
// none of the generic groups.
QuotaWindow window(QuotaWindowSemantic semantic, std::string label, std::optional<std::int64_t> minutes = std::nullopt,
                   std::optional<std::string> modelSlug = std::nullopt, std::string id = "w") {
    QuotaWindow result;
    result.id = std::move(id);
    result.label = std::move(label);
    result.windowMinutes = minutes;
    result.semantic = semantic;
    result.modelSlug = std::move(modelSlug);
    return result;
}

// Only credits and the model display name vary; every other constructor argument is the same in
// all these tests.
ProviderQuota provider(std::optional<double> credits, std::optional<std::string> modelDisplayName) {
    return ProviderQuota("p", "Provider", std::nullopt, std::move(modelDisplayName), std::nullopt, credits, {},
                         QuotaProviderStrategy::unknown, std::nullopt, std::nullopt);
}

using Semantic = QuotaWindowSemantic;

TEST(QuotaModelTextsTests, WidgetLabel) {
    struct Case {
        QuotaWindow window;
        std::string label;
    };
    // A non-empty model slug wins over everything. Otherwise session and cycle windows show their
    // length, falling back to the trimmed label and then to "-". Credits, category and per-model
    // windows return the label untouched, even when it is empty or padded. Generic windows prefer
    // the trimmed label, then fall back to the length and then to "-".
    const Case cases[] = {
        {window(Semantic::rollingSession, "Five hours", 300, "gpt-5"), "gpt-5"},
        {window(Semantic::creditsBalance, "Credits", std::nullopt, "o3"), "o3"},
        {window(Semantic::rollingSession, "Five hours", 300, ""), "5h"}, // an empty slug is no slug
        {window(Semantic::rollingSession, "Five hours", 300), "5h"},
        {window(Semantic::fixedCycle, "Week", 10080), "1w"},
        {window(Semantic::rollingSession, "Session", 0), "0w"},
        {window(Semantic::rollingSession, " Five hours\n"), "Five hours"},
        {window(Semantic::rollingSession, "  "), "-"},
        {window(Semantic::creditsBalance, " Credits left ", 300), " Credits left "},
        {window(Semantic::usageCategory, "  Opus ", 300), "  Opus "},
        {window(Semantic::perModel, "", 300), ""},
        {window(Semantic::generic, " Primary ", 300), "Primary"}, // generic windows prefer their label
        {window(Semantic::generic, " ", 43200), "30d"},
        {window(Semantic::generic, "", std::nullopt), "-"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(widgetLabel(testCase.window), testCase.label) << testCase.window.label;
    }
}

TEST(QuotaModelTextsTests, LocalizedLabel) {
    struct Case {
        QuotaWindow window;
        std::string english;
        std::string chinese;
    };
    // The slug again comes first. Sessions and cycles are a localized word plus the length text,
    // with "-" for an unknown length. Credits windows ignore their label in favour of a fixed
    // word, category and per-model labels pass through untrimmed, and generic windows take their
    // text from the group rules tested next.
    const Case cases[] = {
        {window(Semantic::fixedCycle, "Week", 10080, "claude-opus"), "claude-opus", "claude-opus"},
        {window(Semantic::rollingSession, "Five hours", 300), "Session 5h", "会话 5h"},
        {window(Semantic::rollingSession, "Five hours"), "Session -", "会话 -"},
        {window(Semantic::fixedCycle, "Week", 10080), "Cycle 1w", "周期 1w"},
        {window(Semantic::fixedCycle, "Month", 43200), "Cycle 30d", "周期 30d"},
        {window(Semantic::usageCategory, " Opus ", 300), " Opus ", " Opus "},
        {window(Semantic::perModel, "Sonnet"), "Sonnet", "Sonnet"},
        {window(Semantic::creditsBalance, " Balance "), "Credits", "积分"},
        {window(Semantic::generic, " Primary "), "Primary", "主额度"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(localizedLabel(testCase.window, english), testCase.english) << testCase.window.label;
        EXPECT_EQ(localizedLabel(testCase.window, chinese), testCase.chinese) << testCase.window.label;
    }
}

TEST(QuotaModelTextsTests, GenericLabelRecognisesPrimarySecondaryAndExtra) {
    struct Case {
        std::string id;
        std::string label;
        std::string english;
        std::string chinese;
    };
    // After trimming and case folding, the ids primary, secondary and tertiary pick their group,
    // as do labels naming a group in English or Chinese or as tertiary. The id "extra" matches
    // nothing, while the label "extra" does. An unmatched label is returned as given, padding
    // included. Primary is tried before secondary, so a window carrying both words is primary
    // whichever field holds which.
    const Case cases[] = {
        {"primary", "Anything", "Primary", "主额度"},
        {" PRIMARY\n", "Anything", "Primary", "主额度"},
        {"w", " Primary ", "Primary", "主额度"},
        {"w", "主额度", "Primary", "主额度"},
        {"secondary", "Anything", "Secondary", "次额度"},
        {"w", "次额度", "Secondary", "次额度"},
        {"w", "SECONDARY", "Secondary", "次额度"},
        {"tertiary", "Bonus", "Extra", "附加额度"},
        {"w", " Extra ", "Extra", "附加额度"},
        {"w", "附加额度", "Extra", "附加额度"},
        {"w", "tertiary", "Extra", "附加额度"},
        {"extra", "Bonus", "Bonus", "Bonus"}, // "extra" only counts as a label
        {"w", " Bonus ", " Bonus ", " Bonus "},
        {"primary", "secondary", "Primary", "主额度"}, // groups are tried in order
        {"secondary", "primary", "Primary", "主额度"},
    };
    for (const auto& testCase : cases) {
        const QuotaWindow generic = window(Semantic::generic, testCase.label, std::nullopt, std::nullopt, testCase.id);
        EXPECT_EQ(genericLocalizedLabel(generic, english), testCase.english) << testCase.id << "/" << testCase.label;
        EXPECT_EQ(genericLocalizedLabel(generic, chinese), testCase.chinese) << testCase.id << "/" << testCase.label;
        // localizedLabel must give the same text as genericLocalizedLabel for generic windows.
        EXPECT_EQ(localizedLabel(generic, english), testCase.english);
    }
}

TEST(QuotaModelTextsTests, CompatibilityStatusText) {
    struct Case {
        std::optional<double> credits;
        std::optional<std::string> model;
        std::string english;
        std::string chinese;
    };
    // Credits take precedence over the model. A model name is used when it is non-blank after
    // trimming, but it is returned with its padding. Otherwise a fixed message says the source is
    // connected without quota windows.
    const Case cases[] = {
        {120, "GPT-5", "Credits 120", "积分 120"},
        {1.5, std::nullopt, "Credits 1.50", "积分 1.50"},
        {std::nullopt, " GPT-5 ", " GPT-5 ", " GPT-5 "},
        {std::nullopt, " ", "Connected, but this source does not provide quota windows.", "已接入，当前数据源未提供额度窗口"},
        {std::nullopt, std::nullopt, "Connected, but this source does not provide quota windows.",
         "已接入，当前数据源未提供额度窗口"},
    };
    for (const auto& testCase : cases) {
        const ProviderQuota quota = provider(testCase.credits, testCase.model);
        EXPECT_EQ(compatibilityStatusText(quota, english), testCase.english);
        EXPECT_EQ(compatibilityStatusText(quota, chinese), testCase.chinese);
    }
}

TEST(QuotaModelTextsTests, StatusTextWithoutLanguageIsChineseOnAnEnglishSystem) {
    const platform::ScopedLocaleOverride locale("en_US", "America/New_York", {"en-US"});
    // Called without a language, the texts come out Chinese even though the system list is
    // English-only.
    EXPECT_EQ(compatibilityStatusText(provider(1.5, std::nullopt)), "积分 1.50");
    EXPECT_EQ(compatibilityStatusText(provider(std::nullopt, std::nullopt)), "已接入，当前数据源未提供额度窗口");
}

TEST(QuotaModelTextsTests, WatchSubtitleShortensLongNamesByUserPerceivedCharacters) {
    const std::string accented = "e\u0301";                          // two scalars, one character
    const std::string family = "\U0001F469\u200D\U0001F469\u200D\U0001F467"; // five scalars, one character
    auto repeat = [](const std::string& text, int count) {
        std::string result;
        for (int index = 0; index < count; ++index) result += text;
        return result;
    };
    struct Case {
        std::optional<double> credits;
        std::optional<std::string> model;
        std::string english;
    };
    // After trimming, a name longer than 14 user-perceived characters is cut to 13 plus an
    // ellipsis. Counting is by grapheme, so the two-scalar accented e and the five-scalar family
    // emoji each count as one: the family plus 13 letters fits, and plus 14 is cut to the family
    // and 12 letters. A blank or absent name gives the API-billed text, and credits again take
    // precedence.
    const Case cases[] = {
        {120, "Some model", "Credits 120"},
        {std::nullopt, "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLM…"},
        {std::nullopt, "ABCDEFGHIJKLMN", "ABCDEFGHIJKLMN"},
        {std::nullopt, "ABCDEFGHIJKLMNO", "ABCDEFGHIJKLM…"},
        {std::nullopt, "  ABCDEFGHIJKLMN  ", "ABCDEFGHIJKLMN"}, // trimmed before counting
        {std::nullopt, repeat(accented, 14), repeat(accented, 14)},
        {std::nullopt, repeat(accented, 15), repeat(accented, 13) + "…"},
        {std::nullopt, family + "ABCDEFGHIJKLM", family + "ABCDEFGHIJKLM"},
        {std::nullopt, family + "ABCDEFGHIJKLMN", family + "ABCDEFGHIJKL…"},
        {std::nullopt, "按调用计费按调用计费按调用计费", "按调用计费按调用计费按调用…"},
        {std::nullopt, " \n", "API billed"},
        {std::nullopt, std::nullopt, "API billed"},
    };
    for (const auto& testCase : cases) {
        const ProviderQuota quota = provider(testCase.credits, testCase.model);
        EXPECT_EQ(watchCompactSubtitle(quota, english), testCase.english) << testCase.model.value_or("(none)");
    }
    // The Chinese fallback and the credits prefix both follow the language passed in.
    EXPECT_EQ(watchCompactSubtitle(provider(std::nullopt, std::nullopt), chinese), "按调用计费");
    EXPECT_EQ(watchCompactSubtitle(provider(12.5, std::nullopt), chinese), "积分 12.50");
}

}  // namespace quota_model_texts_tests
