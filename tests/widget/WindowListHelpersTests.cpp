/*
 * Checks the helpers that order, key and deduplicate a provider's quota windows, and the text
 * helpers used on labels. Pairs go through windowSortsBefore in both directions, and
 * windowIdentityKey's strings are compared whole. Small lists go through sortedDistinctWindows and
 * mergedDistinctWindows and are compared by the ids that survive. The last tests put Unicode edge
 * cases to the CJK check, the whitespace splitter and the first-grapheme helper.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "widget/WindowListHelpers.h"
#include "WidgetTestRecords.h"

namespace window_list_helpers_tests {

using namespace brinkvault;
using namespace brinkvault::widgettest;

// Keeps only the ids, in order, so a whole result compares with one EXPECT_EQ.
std::vector<std::string> idsOf(const std::vector<QuotaWindow>& windows) {
    std::vector<std::string> ids;
    for (const auto& entry : windows) ids.push_back(entry.id);
    return ids;
}

// The cases pin the order: lower importance first, then shorter length, then higher used
// percentage. A missing length is replaced by a value that depends on importance: 300 for 0, 10080
// for 1 and 20162 for 2, the last pinned between 20161 and 20163.
TEST(WindowListHelpersTests, WindowOrder) {
    constexpr auto none = std::nullopt;
    // Both directions are checked, so a tie shows as false both ways, as a strict weak ordering
    // requires.
    const struct {
        const char* name;
        QuotaWindow first;
        QuotaWindow second;
        bool firstBefore;
        bool secondBefore;
    } cases[] = {
        {"lower importance first", window("a", 0, 10080, 0), window("b", 90, 300, 1), true, false},
        {"same importance: shorter length first", window("a", 0, 300, 1), window("b", 90, 1440, 1), true, false},
        {"importance 0 without length counts 300, before 1440", window("a", 0, none, 0), window("b", 0, 1440, 0),
         true, false},
        {"importance 0 without length ties 300: fuller first", window("a", 10, none, 0), window("b", 20, 300, 0),
         false, true},
        {"importance 1 without length counts 10080, after 1440", window("a", 0, none, 1), window("b", 0, 1440, 1),
         false, true},
        {"importance 2 without length counts 20162", window("a", 0, none, 2), window("b", 0, 20162, 2), false,
         false},
        {"importance 2 without length is longer than 20161", window("a", 0, none, 2), window("b", 0, 20161, 2),
         false, true},
        {"importance 2 without length is shorter than 20163", window("a", 0, none, 2), window("b", 0, 20163, 2),
         true, false},
        {"same importance and length: fuller first", window("a", 70, 300, 0), window("b", 30, 300, 0), true, false},
        {"full tie: neither", window("a", 30, 300, 0), window("b", 30, 300, 0), false, false},
        {"huge importance saturates instead of overflowing",
         window("a", 0, none, std::numeric_limits<std::int64_t>::max()),
         window("b", 0, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()), false,
         false},
    };
    // For the last case, the default length of the largest importance must stop at the int64
    // maximum, so it ties with a window of that length rather than wrapping around.
    for (const auto& testCase : cases) {
        EXPECT_EQ(windowSortsBefore(testCase.first, testCase.second), testCase.firstBefore) << testCase.name;
        EXPECT_EQ(windowSortsBefore(testCase.second, testCase.first), testCase.secondBefore) << testCase.name;
    }
}

// A window with a length is keyed by its minutes alone, ignoring importance and reset; a length of
// 0 still counts as a length. Without a length, the key joins the reset (in ISO 8601 to the
// second, or 'nil') with the importance.
TEST(WindowListHelpersTests, IdentityKey) {
    const struct {
        QuotaWindow window;
        std::string expected;
    } cases[] = {
        {window("a", 0, 300, 0), "minutes:300"},
        {window("a", 0, 300, 4, at("2025-03-01T09:00:00Z")), "minutes:300"},
        {window("a", 0, std::nullopt, 1, at("2025-03-01T09:00:00Z")), "reset:2025-03-01T09:00:00Z-importance:1"},
        {window("a", 0, std::nullopt, -3), "reset:nil-importance:-3"},
        {window("a", 0, 0, 0), "minutes:0"},
    };
    for (const auto& testCase : cases) EXPECT_EQ(windowIdentityKey(testCase.window), testCase.expected);
}

// Windows that share an identity key collapse to the one that sorts first, and the survivors come
// out in windowSortsBefore order. A window with a length never shares a key with one without, even
// at 300 minutes and importance 0.
TEST(WindowListHelpersTests, SortedDistinctWindows) {
    const auto reset = at("2025-03-01T09:00:00Z");
    // A reset 0.4 s later shares the key, since the key keeps whole seconds; one second later does
    // not.
    const auto sameSecond = reset.addingTimeInterval(0.4);
    const auto nextSecond = reset.addingTimeInterval(1);
    const struct {
        const char* name;
        std::vector<QuotaWindow> windows;
        std::vector<std::string> expected;
    } cases[] = {
        {"no windows", {}, {}},
        {"display order",
         {window("week", 5, 10080, 1), window("extra", 5, std::nullopt, 3), window("session", 5, 300, 0)},
         {"session", "week", "extra"}},
        {"same length, different importance: the lower importance survives",
         {window("high", 90, 300, 2), window("low", 10, 300, 0)}, {"low"}},
        {"same length and importance: the fuller survives",
         {window("empty", 10, 300, 0, std::nullopt, "A"), window("full", 80, 300, 0, std::nullopt, "B")}, {"full"}},
        {"no length, resets in the same second, same importance: one",
         {window("a", 10, std::nullopt, 1, reset), window("b", 20, std::nullopt, 1, sameSecond)}, {"b"}},
        {"no length, resets a second apart: two",
         {window("a", 10, std::nullopt, 1, reset), window("b", 20, std::nullopt, 1, nextSecond)}, {"b", "a"}},
        {"no length and no reset, same importance: one",
         {window("a", 10, std::nullopt, 2), window("b", 10, std::nullopt, 2)}, {"a"}},
        {"no length and no reset, different importance: two",
         {window("a", 10, std::nullopt, 2), window("b", 10, std::nullopt, 3)}, {"a", "b"}},
        {"a length and no length never share a key",
         {window("with", 10, 300, 0), window("without", 10, std::nullopt, 0)}, {"with", "without"}},
        {"full ties keep input order", {window("first", 10, 300, 0), window("second", 10, 300, 0)}, {"first"}},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(idsOf(sortedDistinctWindows(provider("p", testCase.windows))), testCase.expected) << testCase.name;
    }
}

// A NaN used percentage must not upset sorting or collapsing. 'nan' and 'full' share the
// 300-minute key and 'full' survives, while 'b', at 60 minutes, sorts first as the shorter window.
TEST(WindowListHelpersTests, SortedDistinctWindowsCopesWithNaN) {
    const auto result = sortedDistinctWindows(provider(
        "p", {window("nan", std::nan(""), 300, 0), window("full", 50, 300, 0), window("b", std::nan(""), 60, 0)}));
    EXPECT_EQ(idsOf(result), (std::vector<std::string>{"b", "full"}));
}

// Merging matches windows on id, label and reset, tells a present length from an absent one, and
// leaves importance out. A later duplicate replaces the kept one when it is fuller or has a lower
// importance number, and is dropped when it is neither. Ids and labels that only join to the same
// text around a bar never match.
TEST(WindowListHelpersTests, MergedDistinctWindows) {
    const auto reset = at("2025-03-01T09:00:00Z");
    struct Expected {
        std::string id;
        double usedPercent;
        std::int64_t importance;
    };
    const struct {
        const char* name;
        std::vector<QuotaWindow> windows;
        std::vector<Expected> expected;
    } cases[] = {
        {"a later duplicate with a higher importance number but fuller replaces",
         {window("w", 10, 300, 0, reset), window("w", 40, 300, 5, reset)}, {{"w", 40, 5}}},
        {"a later duplicate with lower importance but emptier replaces",
         {window("w", 40, 300, 2, reset), window("w", 10, 300, 1, reset)}, {{"w", 10, 1}}},
        {"a later duplicate emptier and less important is dropped",
         {window("w", 40, 300, 1), window("w", 10, 300, 2)}, {{"w", 40, 1}}},
        {"absent versus present length never share a signature",
         {window("w", 10, std::nullopt, 0), window("w", 40, 300, 0)}, {{"w", 10, 0}, {"w", 40, 0}}},
        {"different labels are different windows",
         {window("w", 10, 300, 0, std::nullopt, "a"), window("w", 40, 300, 0, std::nullopt, "b")},
         {{"w", 10, 0}, {"w", 40, 0}}},
        {"different resets are different windows",
         {window("w", 10, 300, 0, reset), window("w", 40, 300, 0)}, {{"w", 10, 0}, {"w", 40, 0}}},
        {"a bar inside the id or label never joins two windows",
         {window("a|b", 10, 300, 0, std::nullopt, "c"), window("a", 40, 300, 0, std::nullopt, "b|c")},
         {{"a|b", 10, 0}, {"a", 40, 0}}},
    };
    for (const auto& testCase : cases) {
        auto merged = mergedDistinctWindows(testCase.windows);
        // The cases don't fix the merged order, so the results are sorted by used percentage
        // before comparing; within each case the percentages differ.
        std::sort(merged.begin(), merged.end(),
                  [](const auto& left, const auto& right) { return left.usedPercent < right.usedPercent; });
        // ASSERT, so the indexed loop below stays within both vectors.
        ASSERT_EQ(merged.size(), testCase.expected.size()) << testCase.name;
        for (std::size_t index = 0; index < merged.size(); ++index) {
            EXPECT_EQ(merged[index].id, testCase.expected[index].id) << testCase.name;
            EXPECT_EQ(merged[index].usedPercent, testCase.expected[index].usedPercent) << testCase.name;
            EXPECT_EQ(merged[index].importance, testCase.expected[index].importance) << testCase.name;
        }
    }
}

// A duplicate that is neither fuller nor more important leaves the first in place.
// sourceDescription, the one field set apart after copying, shows which window survived.
TEST(WindowListHelpersTests, MergedDuplicateEqualInBothIsDropped) {
    QuotaWindow first = window("w", 40, 300, 1, at("2025-03-01T09:00:00Z"), "label");
    QuotaWindow second = first;
    first.sourceDescription = "first";
    second.sourceDescription = "second";
    const auto merged = mergedDistinctWindows({first, second});
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].sourceDescription, "first");
}

// The cases pin the range edges. U+3040 to U+30FF, U+3400 to U+4DBF, up to U+9FFF, and U+AC00 to
// U+D7AF count as CJK. Bopomofo, hexagram symbols, U+A000, supplementary-plane ideographs and
// full-width Latin do not. The texts are UTF-8.
TEST(WindowListHelpersTests, ContainsCJKCharacters) {
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"", false},
        {"Claude", false},
        {"通义 Qwen", true},
        {"Qwen 中", true},         // U+4E2D
        {"か", true},              // U+304B
        {"한", true},              // U+D55C
        {"\u30FF", true},          // last katakana: inside
        {"\u3100", false},         // bopomofo: outside
        {"\u303F", false},         // just before hiragana
        {"\u3040", true},
        {"\u3400", true},          // extension A start
        {"\u4DBF", true},
        {"\u4DC0", false},         // hexagram symbols
        {"\u9FFF", true},
        {"\uA000", false},
        {"\uAC00", true},
        {"\uD7AF", true},
        {"\uD7B0", false},
        {"\U00020000", false},     // extension B is not listed
        {"Ｑ", false},              // full-width Latin
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(containsCJKCharacters(testCase.text), testCase.expected) << testCase.text;
    }
}

// Splitting follows Unicode whitespace: no-break and ideographic spaces separate words, and a
// zero-width space does not. Runs of spaces and line breaks collapse, leading and trailing space
// vanish, and a combining accent stays on its letter.
TEST(WindowListHelpersTests, SplitOnWhitespace) {
    using Pieces = std::vector<std::string>;
    const struct {
        const char* text;
        Pieces expected;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"\t\n\r\n", {}},
        {"  Open   Router  ", {"Open", "Router"}},
        {"a\tb\nc\r\nd", {"a", "b", "c", "d"}},
        {"no\u00A0break", {"no", "break"}},   // U+00A0 is whitespace
        {"ideo\u3000space", {"ideo", "space"}},
        {"zero\u200Bwidth", {"zero\u200Bwidth"}},   // U+200B is not
        {"Cafe\u0301 Bar", {"Cafe\u0301", "Bar"}},
        {"a b c d e f g", {"a", "b", "c", "d", "e", "f", "g"}},
    };
    for (const auto& testCase : cases) EXPECT_EQ(splitOnWhitespace(testCase.text), testCase.expected) << testCase.text;
}

// The result is a whole grapheme cluster. A base letter with its combining accent, both regional
// indicators of a flag, and a family joined by zero-width joiners each stay together; empty text
// gives nullopt.
TEST(WindowListHelpersTests, FirstCharacterIsAWholeGrapheme) {
    const struct {
        const char* text;
        std::optional<std::string> expected;
    } cases[] = {
        {"", std::nullopt},
        {"Claude", "C"},
        {"e\u0301clair", "e\u0301"},
        {"\U0001F1EF\U0001F1F5 Japan", "\U0001F1EF\U0001F1F5"},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467 family", "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
        {"通义", "通"},
    };
    for (const auto& testCase : cases) EXPECT_EQ(firstCharacter(testCase.text), testCase.expected) << testCase.text;
}

}  // namespace window_list_helpers_tests
