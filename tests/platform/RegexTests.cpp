/*
 * Exercises the Regex wrapper across several areas: typed RegexError kinds for bad patterns,
 * captures reported as byte ranges of UTF-8 text, every match including empty ones, the compile
 * options, a step limit that stops runaway backtracking, template replacement, literal escaping,
 * and one compiled Regex shared across threads. Two helpers keep the tests short: errorKindOf
 * turns a thrown RegexError into its kind, and matchedTexts flattens allMatches to the whole-match
 * strings.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Regex.h"

namespace regex_tests {

using namespace brinkvault::platform;

// Runs action and returns the kind of the RegexError it throws. If nothing is thrown, it records a
// non-fatal failure and returns failed, so the caller's comparison also fails unless it expected
// failed. Exceptions of other types pass through uncaught.
RegexError::Kind errorKindOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const RegexError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no RegexError thrown";
    return RegexError::Kind::failed;
}

std::vector<std::string> matchedTexts(const Regex& regex, std::string_view text) {
    std::vector<std::string> texts;
    for (const auto& match : regex.allMatches(text)) {
        texts.push_back(match.whole().text);
    }
    return texts;
}

TEST(RegexTests, RejectsInvalidPatternsWithATypedError) {
    // The patterns are an unclosed group, an unfinished class, a reversed repeat range, a repeated
    // group name, an unknown property and a quantifier with nothing before it.
    for (const char* pattern : {"(", "[a-", "a{2,1}", "(?<name>x)(?<name>y)", "\\p{NoSuchProperty}", "*"}) {
        EXPECT_EQ(errorKindOf([&] { Regex regex(pattern); }), RegexError::Kind::invalidPattern) << pattern;
    }
    try {
        Regex regex("ab(");
    } catch (const RegexError& error) {
        // The description quotes the offending pattern.
        EXPECT_NE(error.description().find("ab("), std::string::npos);
    }
}

TEST(RegexTests, ReportsCapturesAsByteRangesOfTheUtf8Text) {
    // Group 2 is optional, so in 12-x it takes no part while groups 1 and 3 do.
    const Regex regex("(\\d+)-(\\d+)?(x)");
    const std::string text = "价格 12-x ¥";
    const auto match = regex.firstMatch(text);
    ASSERT_TRUE(match.has_value());
    // groups holds the whole match at index 0 and then one slot per capture group, so three groups
    // give four entries.
    ASSERT_EQ(match->groups.size(), 4u);
    EXPECT_EQ(match->whole().text, "12-x");
    // Locations are byte offsets. The two CJK characters take three bytes each in UTF-8, plus one
    // byte for the space, so the match starts at 7 rather than at character 3.
    EXPECT_EQ(match->whole().location, std::string("价格 ").size());
    EXPECT_EQ(match->group(1)->text, "12");
    EXPECT_EQ(match->group(2), std::nullopt); // did not take part
    EXPECT_EQ(match->group(9), std::nullopt); // does not exist
    for (const auto& group : match->groups) {
        if (group) {
            EXPECT_EQ(text.substr(group->location, group->length), group->text);
        }
    }
    // The count excludes the whole match.
    EXPECT_EQ(regex.numberOfCaptureGroups(), 3u);
    EXPECT_EQ(regex.firstMatch("no digits"), std::nullopt);

    const Regex named("(?<year>\\d{4})-(?<month>\\d{2})");
    // Named groups keep their ordinary numbers, and an unknown name gives no index.
    EXPECT_EQ(named.groupIndex("month"), 2u);
    EXPECT_EQ(named.groupIndex("day"), std::nullopt);
}

TEST(RegexTests, FindsEveryMatchIncludingEmptyOnes) {
    // The letter property is Unicode-aware: the accented and CJK letters stay inside their words,
    // while the emoji is not a letter and is left out.
    EXPECT_EQ(matchedTexts(Regex("\\p{L}+"), "naïve 中文 and 🙂 ok"),
              (std::vector<std::string>{"naïve", "中文", "and", "ok"}));
    // x* matches the empty string at offsets 0, 1 and 2, the last being the end of the text, so
    // three matches come back.
    const auto empty = Regex("x*").allMatches("ab");
    ASSERT_EQ(empty.size(), 3u);
    EXPECT_EQ(empty[2].whole().location, 2u);
    EXPECT_TRUE(Regex("x").allMatches("").empty());
}

TEST(RegexTests, AppliesItsOptions) {
    struct Case { const char* pattern; RegexOptions options; const char* text; bool contains; bool whole; };
    const Case cases[] = {
        {"opus", {}, "Claude OPUS", false, false},
        {"opus", {.caseInsensitive = true}, "Claude OPUS", true, false},
        {"^b$", {}, "a\nb\nc", false, false},
        {"^b$", {.anchorsMatchLines = true}, "a\nb\nc", true, false},
        {"a.c", {}, "a\nc", false, false},
        {"a.c", {.dotMatchesLineSeparators = true}, "a\nc", true, true},
        {"a+(b)", {.ignoreMetacharacters = true}, "xa+(b)", true, false},
        {"a b # comment", {.allowCommentsAndWhitespace = true}, "ab", true, true},
        {"[0-9]{4}", {}, "2026", true, true},
    };
    // contains asks for a match anywhere, while whole asks matches() to cover the entire text.
    // Only the dot-all, comment and digit cases do the latter.
    for (const auto& testCase : cases) {
        const Regex regex(testCase.pattern, testCase.options);
        EXPECT_EQ(regex.containsMatch(testCase.text), testCase.contains) << testCase.pattern;
        EXPECT_EQ(regex.matches(testCase.text), testCase.whole) << testCase.pattern;
    }
}

TEST(RegexTests, StopsACatastrophicPatternAtTheStepLimit) {
    const std::string text(40, 'x');
    // A step limit of 1 is far below what backtracking (x+x+)+y needs on 40 x's with no y.
    const Regex limited("(x+x+)+y", {.stepLimit = 1});
    EXPECT_EQ(errorKindOf([&] { (void)limited.containsMatch(text); }), RegexError::Kind::stepLimitExceeded);
    EXPECT_EQ(errorKindOf([&] { (void)limited.allMatches(text); }), RegexError::Kind::stepLimitExceeded);
    EXPECT_EQ(errorKindOf([&] { (void)limited.replacingMatches(text, "z"); }), RegexError::Kind::stepLimitExceeded);
    // The same pattern is fine where it needs few steps.
    EXPECT_TRUE(limited.matches("xxy"));
}

TEST(RegexTests, ReplacesMatchesThroughATemplate) {
    const Regex regex("(\\w+)@(\\w+)");
    // $1 and $2 insert the first and second captures into each replacement.
    EXPECT_EQ(regex.replacingMatches("mail ann@example, bob@host", "$2 at $1"), "mail example at ann, host at bob");
    // With no match the text comes back unchanged.
    EXPECT_EQ(regex.replacingMatches("none here", "$1"), "none here");
    // The whitespace class also matches the no-break space U+00A0, so both runs become one space.
    EXPECT_EQ(Regex("\\s+").replacingMatches("a  b\u00A0c", " "), "a b c");
    // A template naming a group the pattern lacks throws invalidTemplate instead of inserting
    // nothing.
    EXPECT_EQ(errorKindOf([&] { (void)regex.replacingMatches("ann@example", "$9"); }),
              RegexError::Kind::invalidTemplate);
}

TEST(RegexTests, EscapesTextIntoALiteralPattern) {
    for (const std::string text : {"a+b(c)?[d]\\$^.|*{}", "tab\there", "# not a comment", "中文 1.5"}) {
        // The comments-and-whitespace option is on, so the escaped pattern must also keep the
        // spaces, the tab and # literal.
        const Regex regex(Regex::escapedPattern(text), {.allowCommentsAndWhitespace = true});
        EXPECT_TRUE(regex.matches(text)) << text;
    }
}

TEST(RegexTests, OneRegexServesManyThreads) {
    const Regex regex("(\\d+)");
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int index = 0; index < 4; ++index) {
        // Each thread looks for numbers no other thread uses; for example, thread 2 in round 5
        // looks for 2005. Each thread counts misses in its own slot of wrong, so no two threads
        // write the same element.
        threads.emplace_back([&, index] {
            for (int round = 0; round < 200; ++round) {
                const std::string number = std::to_string(index * 1000 + round);
                const auto match = regex.firstMatch("id " + number + " end");
                if (!match || match->group(1)->text != number) {
                    ++wrong[index];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Read only after every join, so all counts are final.
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace regex_tests
