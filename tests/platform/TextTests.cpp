#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Locale.h"
#include "platform/Text.h"
#include "support/NumericLocale.h"

namespace text_tests {

using namespace brinkvault::platform;

TEST(TextTests, TrimsThePlatformWhitespaceAndNewlineSet) {
    struct Case { std::string text; std::string expected; };
    const Case cases[] = {
        {"  a b \n", "a b"},
        {"\u00A0no-break\u00A0", "no-break"},                 // Zs
        {"\u3000全角\u3000", "全角"},                          // ideographic space, Zs
        {"\t\v\f\r\u0085\u2028\u2029x\n", "x"},
        {"\u200Bzero width\u200B", "\u200Bzero width\u200B"}, // Cf, kept
        {"\u180Ex", "\u180Ex"},                                // Cf since Unicode 6.3
        {"", ""},
        {" \n\u00A0 ", ""},
        {" \xFF ", "\xFF"},                                    // malformed bytes are kept as they are
        {" \xE2\x80 ", "\xE2\x80"},                            // a truncated sequence is not whitespace
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(trimmed(testCase.text), testCase.expected) << testCase.text;
        EXPECT_EQ(isBlank(testCase.text), testCase.expected.empty()) << testCase.text;
    }
}

TEST(TextTests, MapsCaseWithFullUnicodeRulesOfTheRootLocale) {
    struct Case { std::string text; std::string lower; std::string upper; };
    const Case cases[] = {
        {"İ", "i\u0307", "İ"},            // no Turkish rules: dotted capital keeps its dot
        {"I", "i", "I"},
        {"straße", "straße", "STRASSE"},
        {"ΟΔΟΣ", "οδος", "ΟΔΟΣ"},         // final sigma
        {"Ǆ", "ǆ", "Ǆ"},
        {"\xFF", "\uFFFD", "\uFFFD"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(lowercased(testCase.text), testCase.lower) << testCase.text;
        EXPECT_EQ(uppercased(testCase.text), testCase.upper) << testCase.text;
    }
}

TEST(TextTests, CountsUserPerceivedCharacters) {
    struct Case { std::string text; std::size_t count; std::string first; };
    const Case cases[] = {
        {"", 0, ""},
        {"e\u0301x", 2, "e\u0301"},
        {"👨‍👩‍👧‍👦", 1, "👨‍👩‍👧‍👦"},
        {"🇨🇳🇺🇸", 2, "🇨🇳"},
        {"👍🏽ok", 3, "👍🏽"},
        {"\r\nx", 2, "\r\n"},
        {"한국어", 3, "한"},
        {"\xFF\xFE", 2, "\xFF"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(graphemeCount(testCase.text), testCase.count) << testCase.text;
        EXPECT_EQ(graphemes(testCase.text).size(), testCase.count) << testCase.text;
        EXPECT_EQ(firstGrapheme(testCase.text).value_or(""), testCase.first) << testCase.text;
    }
    EXPECT_EQ(firstGrapheme(""), std::nullopt);
    const std::string name = "🇨🇳e\u0301 Opus";
    EXPECT_EQ(graphemePrefix(name, 0), "");
    EXPECT_EQ(graphemePrefix(name, 2), "🇨🇳e\u0301");
    EXPECT_EQ(graphemePrefix(name, 100), name);
    EXPECT_EQ(graphemeSuffix(name, 0), "");
    EXPECT_EQ(graphemeSuffix(name, 100), name);
    EXPECT_EQ(graphemeSuffix("ab\u00e9e\u0301", 1), "e\u0301");
    EXPECT_EQ(graphemes(name).back(), "s");
}

TEST(TextTests, DecodesScalarsAndReplacesMalformedSequences) {
    EXPECT_EQ(unicodeScalars("aé😀"), (std::vector<char32_t>{U'a', 0xE9, 0x1F600}));
    EXPECT_EQ(unicodeScalars("a\xF0\x9F\x98" "b"), (std::vector<char32_t>{U'a', 0xFFFD, U'b'}));
    EXPECT_EQ(stringFromUnicodeScalars({U'a', 0xE9, 0x1F600, 0xD800, 0x110000}), "aé😀\uFFFD\uFFFD");

    struct Case { std::string text; bool valid; };
    const Case cases[] = {
        {"plain", true}, {"中文😀", true}, {"\xC0\xAF", false}, {"\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false}, {"\xE4\xB8", false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(isValidUTF8(testCase.text), testCase.valid) << testCase.text;
    }
}

TEST(TextTests, ReportsUnicodeProperties) {
    struct Case { char32_t scalar; GeneralCategory category; bool letter; bool mark; bool number; bool whitespace; };
    const Case cases[] = {
        {U'A', GeneralCategory::uppercaseLetter, true, false, false, false},
        {U'中', GeneralCategory::otherLetter, true, false, false, false},
        {0x0301, GeneralCategory::nonspacingMark, false, true, false, false},
        {0x0663, GeneralCategory::decimalNumber, false, false, true, false},
        {0x2167, GeneralCategory::letterNumber, false, false, true, false},
        {0x00A0, GeneralCategory::spaceSeparator, false, false, false, true},
        {0x200B, GeneralCategory::format, false, false, false, false},
        {U'€', GeneralCategory::currencySymbol, false, false, false, false},
        {0x2028, GeneralCategory::lineSeparator, false, false, false, true},
        {0xE000, GeneralCategory::privateUse, false, false, false, false},
        {0x0378, GeneralCategory::unassigned, false, false, false, false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(generalCategory(testCase.scalar), testCase.category) << std::hex << static_cast<std::uint32_t>(testCase.scalar);
        EXPECT_EQ(isLetter(testCase.scalar), testCase.letter) << std::hex << static_cast<std::uint32_t>(testCase.scalar);
        EXPECT_EQ(isMark(testCase.scalar), testCase.mark) << std::hex << static_cast<std::uint32_t>(testCase.scalar);
        EXPECT_EQ(isNumber(testCase.scalar), testCase.number) << std::hex << static_cast<std::uint32_t>(testCase.scalar);
        EXPECT_EQ(isWhitespace(testCase.scalar), testCase.whitespace) << std::hex << static_cast<std::uint32_t>(testCase.scalar);
    }
    EXPECT_TRUE(hasBinaryProperty(0x1F600, UCHAR_EMOJI_PRESENTATION));
    EXPECT_FALSE(hasBinaryProperty(U'#', UCHAR_EMOJI_PRESENTATION));
    EXPECT_TRUE(hasBinaryProperty(U'#', UCHAR_EMOJI));
}

TEST(TextTests, ComparesByTheLocaleCollationAtTertiaryStrength) {
    std::vector<std::string> names{"Zeta", "alpha", "Beta"};
    ScopedLocaleOverride locale(LocaleOverride{.localeIdentifier = "en_US"});
    std::sort(names.begin(), names.end(), [](const auto& left, const auto& right) { return localizedCompare(left, right) < 0; });
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "Zeta"}));

    struct Case { std::string left; std::string right; std::string locale; std::weak_ordering expected; };
    const Case cases[] = {
        {"alpha", "Alpha", "en_US", std::weak_ordering::less},        // case differs, so not equal
        {"é", "e\u0301", "en_US", std::weak_ordering::equivalent},    // canonically equivalent
        {"e", "é", "en_US", std::weak_ordering::less},
        {"ö", "z", "de_DE", std::weak_ordering::less},
        {"ö", "z", "sv_SE", std::weak_ordering::greater},             // Swedish sorts ö after z
        {"Zeta", "alpha", "en_US_POSIX", std::weak_ordering::greater}, // never code-point order
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(localizedCompare(testCase.left, testCase.right, testCase.locale), testCase.expected)
            << testCase.left << " vs " << testCase.right << " in " << testCase.locale;
    }
}

TEST(TextTests, ComposesCanonicallyAndOrdersByCodePointsOfTheComposedForms) {
    EXPECT_EQ(canonicalComposition("cafe\u0301"), "caf\u00e9");
    EXPECT_EQ(canonicalComposition("\u212a"), "K");                // Kelvin sign: a singleton
    EXPECT_EQ(canonicalComposition("\ufb01"), "\ufb01");           // a compatibility ligature stays
    EXPECT_EQ(canonicalComposition("a\xff"), "a\ufffd");           // malformed UTF-8

    struct Case { std::string left; std::string right; bool equivalent; std::strong_ordering order; };
    const Case cases[] = {
        {"caf\u00e9", "cafe\u0301", true, std::strong_ordering::equal},
        {"K", "\u212a", true, std::strong_ordering::equal},
        {"e", "\u00e9", false, std::strong_ordering::less},
        {"Zeta", "alpha", false, std::strong_ordering::less},        // code points, not collation
        {"\u00e9", "f", false, std::strong_ordering::greater},       // U+00E9 after U+0066
        {"\U0001F600", "\uffff", false, std::strong_ordering::greater}, // beyond the BMP
        {"fi", "\ufb01", false, std::strong_ordering::less},
        {"", "", true, std::strong_ordering::equal},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(isCanonicallyEquivalent(testCase.left, testCase.right), testCase.equivalent) << testCase.left;
        EXPECT_EQ(canonicalCodePointOrder(testCase.left, testCase.right), testCase.order) << testCase.left;
        EXPECT_EQ(canonicalCodePointOrder(testCase.right, testCase.left), 0 <=> testCase.order) << testCase.left;
    }
}

TEST(TextTests, FindsTextIgnoringCaseButNotAccents) {
    ScopedLocaleOverride locale(LocaleOverride{.localeIdentifier = "en_US"});
    struct Case { std::string haystack; std::string needle; bool found; };
    const Case cases[] = {
        {"Claude Opus 4", "opus", true},
        {"CLAUDE", "claude", true},
        {"Café", "CAFÉ", true},
        {"Café", "cafe", false},
        {"Opus", "", false},
        {"", "a", false},
        {"中文模型", "模型", true},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(localizedCaseInsensitiveContains(testCase.haystack, testCase.needle), testCase.found)
            << testCase.haystack << " / " << testCase.needle;
    }
}

TEST(TextTests, FormatsInTheCLocaleWhateverTheNumericLocale) {
    brinkvault::testsupport::ScopedCommaDecimalNumericLocale numeric;
    if (!numeric.active()) GTEST_SKIP() << "no locale with a decimal comma on this machine";
    char plain[16];
    std::snprintf(plain, sizeof plain, "%.1f", 0.5);
    const std::string plainText = plain;
    const std::string formatted = cFormat("%.1f", 33.33);
    const std::string credits = cFormat("Credits %.2f", 12.5);
    numeric.restore();
    EXPECT_EQ(plainText, "0,5"); // the comma locale was in effect for ordinary formatting
    EXPECT_EQ(formatted, "33.3");
    EXPECT_EQ(credits, "Credits 12.50");
}

// Read as strtod reads in the C locale, whatever LC_NUMERIC says: "1,5" is 1 followed by
// a comma, a magnitude past a double's range is infinite and one below it zero.
TEST(TextTests, ReadsALeadingDecimalNumberAlikeInEveryLocale) {
    const double infinity = std::numeric_limits<double>::infinity();
    const std::string tinyDigits = "0." + std::string(400, '0') + "1";
    const std::string hugeDigits = "1" + std::string(400, '0');
    struct Case {
        std::string text;
        std::optional<LeadingNumber> expected;
    };
    const std::vector<Case> cases = {
        {"1.5", LeadingNumber{1.5, 3, false}},
        {"1,5", LeadingNumber{1, 1, false}},
        {"+2x", LeadingNumber{2, 2, false}},
        {"-0.5e3:", LeadingNumber{-500, 6, false}},
        {".5", LeadingNumber{0.5, 2, false}},
        {"5.", LeadingNumber{5, 2, false}},
        {"1e", LeadingNumber{1, 1, false}},
        {"1E+2", LeadingNumber{100, 4, false}},
        {"0x10", LeadingNumber{0, 1, false}},
        {"5e-324", LeadingNumber{5e-324, 6, false}},
        {"1e999", LeadingNumber{infinity, 5, true}},
        {"-1.5e400]", LeadingNumber{-infinity, 8, true}},
        {"1e-999", LeadingNumber{0, 6, true}},
        {"2e-324", LeadingNumber{0, 6, true}},
        {"1e99999999999999999999", LeadingNumber{infinity, 22, true}},
        {"1e-99999999999999999999", LeadingNumber{0, 23, true}},
        // Where the digits stand decides, with the exponent and without one.
        {tinyDigits, LeadingNumber{0, tinyDigits.size(), true}},
        {hugeDigits, LeadingNumber{infinity, hugeDigits.size(), true}},
        {hugeDigits + "e-50", LeadingNumber{infinity, hugeDigits.size() + 4, true}},
        {hugeDigits + "e-100", LeadingNumber{1e300, hugeDigits.size() + 5, false}},
        {tinyDigits + "e+50", LeadingNumber{0, tinyDigits.size() + 4, true}},
        {"", std::nullopt},
        {" 1", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {".", std::nullopt},
        {"e5", std::nullopt},
        {"inf", std::nullopt},
        {"-nan", std::nullopt},
    };
    const auto readAll = [&] {
        std::vector<std::optional<LeadingNumber>> read;
        for (const Case& testCase : cases) read.push_back(leadingNumber(testCase.text));
        return read;
    };
    brinkvault::testsupport::ScopedCommaDecimalNumericLocale numeric;
    if (!numeric.active()) GTEST_SKIP() << "no locale with a decimal comma on this machine";
    const auto inCommaLocale = readAll();
    numeric.restore();
    const auto inCLocale = readAll();
    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(cases[index].text.substr(0, 40));
        for (const auto& read : {inCommaLocale[index], inCLocale[index]}) {
            const auto& expected = cases[index].expected;
            ASSERT_EQ(read.has_value(), expected.has_value());
            if (!expected) continue;
            EXPECT_EQ(read->value, expected->value);
            EXPECT_EQ(std::signbit(read->value), std::signbit(expected->value));
            EXPECT_EQ(read->length, expected->length);
            EXPECT_EQ(read->outOfRange, expected->outOfRange);
        }
    }
}

TEST(TextTests, FormatsLikePrintf) {
    EXPECT_EQ(cFormat("%.1f%%", 7.5), "7.5%");
    EXPECT_EQ(cFormat("%s=%d", "count", -3), "count=-3");
    EXPECT_EQ(cFormat("%s", ""), "");
    EXPECT_EQ(cFormat("%s", std::string(5000, 'x').c_str()).size(), 5000u);
}

TEST(TextTests, WritesTheShortestRoundTripText) {
    struct Case { double value; std::string text; };
    const Case cases[] = {
        {1.0, "1"}, {-0.0, "-0"}, {0.1, "0.1"}, {100.0, "100"}, {1e22, "1e+22"}, {0.30000000000000004, "0.30000000000000004"},
        {-2.5, "-2.5"}, {5e-324, "5e-324"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"}, {-std::numeric_limits<double>::quiet_NaN(), "nan"},
        {std::numeric_limits<double>::infinity(), "inf"}, {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(shortestRoundTripText(testCase.value), testCase.text);
        if (std::isfinite(testCase.value)) {
            // Read back as the C locale reads it, whatever LC_NUMERIC says.
            double readBack = 0;
            const char* end = testCase.text.data() + testCase.text.size();
            EXPECT_EQ(std::from_chars(testCase.text.data(), end, readBack).ptr, end) << testCase.text;
            EXPECT_EQ(readBack, testCase.value) << testCase.text;
        }
    }
}

}  // namespace text_tests
