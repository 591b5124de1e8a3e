// The renderer's span passes (links, code spans, strong, emphasis, and single-quoted
// strings in code) against the regular expressions they replaced: the same output on a
// table of tricky inputs and on many small random ones, and, on the hostile shapes where
// the expressions ran past their step limit and gave up, the spans the dialect asks for.

#include <random>

#include <gtest/gtest.h>

#include "platform/Regex.h"
#include "sessions/QuotaExportText.h"
#include "sessions/QuotaMarkdownDocumentRenderer.h"

namespace brinkvault {
namespace markdown_span_matching_tests {

namespace renderer = QuotaMarkdownDocumentRenderer;
using platform::Regex;
using platform::RegexOptions;

// ---- The reference: the passes as they were, with no step limit ----

const RegexOptions unlimited{.stepLimit = 0};

// Replaces each <aN> marker made by referenceInlineHTML with start tag N; a number past the list
// gives nothing, and "<a" not followed by digits and ">" stays text. Markers in the input itself
// were escaped to &lt;, so only shielded links produce them.
std::string referenceRestoredLinks(const std::string& text, const std::vector<std::string>& startTags) {
    // With no links there are no markers to restore.
    if (startTags.empty()) return text;
    std::string result;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t marker = text.find("<a", position);
        if (marker == std::string::npos) break;
        std::size_t digitsEnd = marker + 2;
        while (digitsEnd < text.size() && text[digitsEnd] >= '0' && text[digitsEnd] <= '9') ++digitsEnd;
        result.append(text, position, marker - position);
        if (digitsEnd > marker + 2 && digitsEnd < text.size() && text[digitsEnd] == '>') {
            const std::size_t number = std::stoul(text.substr(marker + 2, digitsEnd - marker - 2));
            result += number < startTags.size() ? startTags[number] : std::string();
            position = digitsEnd + 1;
        } else {
            result += "<a";
            position = marker + 2;
        }
    }
    result.append(text, position, std::string::npos);
    return result;
}

// Escapes, turns newlines into <br />, swaps each link for a numbered <aN> placeholder (or just
// its label when the target is unsafe), runs code, strong and emphasis passes in that order, and
// then restores start tags. The placeholder hides the target but not the label, which is why
// labels are formatted and targets are not.
std::string referenceInlineHTML(std::string_view text) {
    static const Regex link{R"(\[([^\]]+)\]\(([^)]+)\))", unlimited};
    static const Regex inlineCode{R"(`([^`]+)`)", unlimited};
    static const Regex strongAsterisks{R"(\*\*([^*]+)\*\*)", unlimited};
    static const Regex strongUnderscores{R"(__([^_]+)__)", unlimited};
    // The lookarounds stop a single asterisk beside another from counting, so runs of asterisks
    // are left to the strong pass or stay text.
    static const Regex emphasisAsterisk{R"((?<!\*)\*([^*]+)\*(?!\*))", unlimited};
    static const Regex emphasisUnderscore{R"((?<!_)_([^_]+)_(?!_))", unlimited};

    std::string html = renderer::escapedHTML(text);
    export_text::replaceAll(html, "\n", "<br />");
    std::vector<std::string> startTags;
    std::string shielded;
    std::size_t position = 0;
    // For "[a](b)" the shielded text is "<a0>a</a>" and startTags holds the href tag for "b".
    for (const auto& match : link.allMatches(html)) {
        const auto& whole = match.whole();
        shielded.append(html, position, whole.location - position);
        const std::string label = match.group(1)->text;
        const std::string target = match.group(2)->text;
        if (renderer::isSafeLinkTarget(target)) {
            shielded += "<a" + std::to_string(startTags.size()) + ">" + label + "</a>";
            startTags.push_back("<a href=\"" + target + "\">");
        } else {
            shielded += label;
        }
        position = whole.location + whole.length;
    }
    shielded.append(html, position, std::string::npos);
    // Code spans run after shielding and see only placeholders, so `[x](a_b_c)` gives a link
    // inside code.
    html = inlineCode.replacingMatches(shielded, "<code>$1</code>");
    html = strongAsterisks.replacingMatches(html, "<strong>$1</strong>");
    html = strongUnderscores.replacingMatches(html, "<strong>$1</strong>");
    html = emphasisAsterisk.replacingMatches(html, "<em>$1</em>");
    html = emphasisUnderscore.replacingMatches(html, "<em>$1</em>");
    return referenceRestoredLinks(html, startTags);
}

// The colouring of code in no language (so without the unchanged keyword pass).
std::string referenceHighlightedCode(std::string_view code) {
    // Comments are coloured first, to the end of each line; the string and number passes then run
    // only outside tags, so text inside a comment span is still coloured but the span markup is
    // not.
    static const Regex comment{R"((?m)(#.*)$)", unlimited};
    static const Regex doubleQuoted{R"(("(?:[^"\\]|\\.)*"))", unlimited};
    static const Regex singleQuoted{R"(('(?:[^'\\]|\\.)*'))", unlimited};
    static const Regex number{R"(\b(\d+(?:\.\d+)?)\b)", unlimited};
    // Runs the pattern on each stretch of text between tags and copies tags unchanged, an unclosed
    // "<" taking the rest. A stretch after a tag is matched with ">" prepended and then stripped,
    // so word boundaries and lookbehinds at its start see a tag's end rather than the start of the
    // text.
    const auto outsideTags = [](const Regex& pattern, const std::string& text, std::string_view replacement) {
        std::string result;
        std::size_t position = 0;
        bool afterTag = false;
        while (position < text.size()) {
            const std::size_t tagStart = text.find('<', position);
            const std::size_t segmentEnd = tagStart == std::string::npos ? text.size() : tagStart;
            if (segmentEnd > position) {
                const std::string segment = text.substr(position, segmentEnd - position);
                result += afterTag ? pattern.replacingMatches(">" + segment, replacement).substr(1)
                                   : pattern.replacingMatches(segment, replacement);
            }
            if (tagStart == std::string::npos) break;
            const std::size_t tagEnd = text.find('>', tagStart);
            const std::size_t afterTagEnd = tagEnd == std::string::npos ? text.size() : tagEnd + 1;
            result.append(text, tagStart, afterTagEnd - tagStart);
            position = afterTagEnd;
            afterTag = true;
        }
        return result;
    };
    std::string coloured = comment.replacingMatches(code, R"(<span class="token-comment">$1</span>)");
    coloured = outsideTags(doubleQuoted, coloured, R"(<span class="token-string">$1</span>)");
    coloured = outsideTags(singleQuoted, coloured, R"(<span class="token-string">$1</span>)");
    return outsideTags(number, coloured, R"(<span class="token-number">$1</span>)");
}

// ---- Differential tests ----

TEST(MarkdownSpanMatching, TrickyInlineInputsMatchTheRegularExpressions) {
    // Unpaired and mixed delimiters, nested and adjacent links, links within code and emphasis,
    // placeholder-like text, non-UTF-8 bytes, line breaks and carriage returns, each run through
    // both implementations.
    const std::vector<std::string> inputs{
        "", "`", "``", "```", "`a`", "``a``", "`a``b`", "a`b`c`d`e", "` `", "`\n`", "`a", "a`",
        "*", "**", "***", "****", "*a*", "**a**", "***a***", "****a****", "*a**", "**a*", "*a*b*", "**a**b**",
        "a*b", "*a\nb*", "* a *", "**a*b**", "*a**b*", "x**y**z", "***", "*****a", "a*****",
        "_", "__", "___", "_a_", "__a__", "___a___", "snake_case_name", "a__b__c", "_a__", "__a_",
        "[", "]", "[]", "[](x)", "[a]()", "[a](b)", "[a] (b)", "[[a](b)", "[a]](b)", "[a]((b)", "[a](b))",
        "[a](b)[c](d)", "[a(b)](c)", "[a](b[c](d))", "[[[a](b)", "[a][b](c)", "[a](b\nc)", "[a\nb](c)",
        "[a](javascript:x)", "[a](java\tscript:x)", "[x](a_b_c)", "[*x*](y)", "[`x`](y)", "`[x](y)`",
        "_see [x](y_z)_", "**[a](b)**", "[**a**](b)", "[a](b)_c_[d](e)", "[a](<b>)", "[a](&amp;)",
        "<a0>x</a>", "&lt;a1&gt;", "[a](b) <a5>", "\\*x\\*", "*`a*`*", "`*a`*", "_*a*_", "*_a_*",
        "é*ü*é", "日本`語`", "\xff`a`", "[\xff](b)", "[a](\xff)", "*\xe2\x80*", "\xc3`\xa9`",
        "a\n\nb", "\r`a`\r", "\t*a*\t"};
    for (const auto& input : inputs) {
        EXPECT_EQ(renderer::inlineHTML(input), referenceInlineHTML(input)) << '"' << input << '"';
    }
}

TEST(MarkdownSpanMatching, TrickyCodeInputsMatchTheRegularExpressions) {
    const std::vector<std::string> inputs{
        "", "'", "''", "'''", "'a'", "'a", "a'", "'a'b'", "'\\''", "'\\'", "'\\\\'", "'\\\\\\''", "'a\\",
        "'a\\\nb'", "'a\nb'", "'a\\\rb'", "'a\\\xc2\x85'b'", "'a\\\xe2\x80\xa8'", "'a\\\xe2\x80\xa9'",
        "'a\\\xc3\xa9'", "'\\\xf0\x9f\x98\x80'", "'# no comment'", "# 'a'", "x = 'a' # 'b'\n'c'",
        "'1'", "1 '2' 3.4", "\"a\" 'b'", "'a' '", "'\\'\\'\\'", "'\\'\\'\\'\n'x'", "\xff'a'", "'\xff'",
        "'a'\n#c\n'b'", "'''a'''", "\\'a'", "'\x0b'", "'\\\x0b'", "'\\\x0c' '"};
    for (const auto& raw : inputs) {
        // Both sides get escaped code, as the renderer colours already-escaped text; single quotes
        // survive escaping, so only the single-quote pattern sees quotes as written.
        const std::string code = renderer::escapedHTML(raw);
        // An empty language omits the keyword pass, which the reference lacks too.
        EXPECT_EQ(renderer::highlightedCode(code, ""), referenceHighlightedCode(code)) << '"' << raw << '"';
    }
}

// Lengths are uniform from 0 to maximumLength inclusive, so empty text occurs; entries listed
// twice in an alphabet are drawn twice as often.
std::string randomText(std::mt19937& generator, const std::vector<std::string>& alphabet, std::size_t maximumLength) {
    std::uniform_int_distribution<std::size_t> length(0, maximumLength);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string text;
    for (std::size_t count = length(generator); count > 0; --count) text += alphabet[pick(generator)];
    return text;
}

TEST(MarkdownSpanMatching, RandomInlineInputsMatchTheRegularExpressions) {
    const std::vector<std::string> alphabet{"[", "]", "(", ")", "*", "*", "_", "_", "`", "`", "a", "b", " ",
                                            "\n", "&", "<", "\\", ":", "\xc3\xa9", "\xff", "j"};
    // A fixed seed makes every run test the same 4000 inputs; ASSERT stops at the first mismatch
    // so one input is printed.
    std::mt19937 generator(66);
    for (int round = 0; round < 4000; ++round) {
        const std::string input = randomText(generator, alphabet, 24);
        ASSERT_EQ(renderer::inlineHTML(input), referenceInlineHTML(input)) << '"' << input << '"';
    }
}

TEST(MarkdownSpanMatching, RandomCodeInputsMatchTheRegularExpressions) {
    const std::vector<std::string> alphabet{"'", "'", "\\", "\\", "a", "\n", "\r", "#", "1", "\"", "<",
                                            "\xe2\x80\xa8", "\xc2\x85", "\xc3\xa9", ".", " ", "\xff"};
    // A different fixed seed from the inline test, so the two streams differ but repeat from run
    // to run.
    std::mt19937 generator(67);
    for (int round = 0; round < 4000; ++round) {
        const std::string code = renderer::escapedHTML(randomText(generator, alphabet, 24));
        ASSERT_EQ(renderer::highlightedCode(code, ""), referenceHighlightedCode(code)) << '"' << code << '"';
    }
}

// ---- Hostile shapes: the spans after a run of openers ----

// The regular expressions tried every opener anew and, past their step limit, left the
// whole pass undone: a link or a string after a long run of openers was lost.
TEST(MarkdownSpanMatching, SpansAfterALongRunOfOpenersAreStillFound) {
    // Compared with EXPECT_TRUE: a failure would print megabytes.
    // The label runs from after the first opener to the first "]".
    const std::string brackets(20000, '[');
    // With 20000 openers the link starts at the first, and its label keeps the other 19999 and the
    // "a".
    EXPECT_TRUE(renderer::htmlBody(brackets + "a](b)") ==
                "<p><a href=\"b\">" + brackets.substr(1) + "a</a></p>");
    const std::string spaced = "[ " + std::string(20000, '[') + " ]x";
    // The run ends in " ]x" with no "(", so no link forms there and the later [a](b) must still be
    // found.
    EXPECT_TRUE(renderer::htmlBody(spaced + "[a](b)") == "<p>" + spaced + "<a href=\"b\">a</a></p>");

    const std::string openers = std::string(20000, '[') + "](" + std::string(20000, 'x');
    // The brackets are closed by "](" but never by ")", so no link forms, and the code span after
    // it must still be found.
    EXPECT_TRUE(renderer::htmlBody(openers + " `c`") == "<p>" + openers + " <code>c</code></p>");

    // Every quote after the first is escaped, so the first opens a string that the line never
    // closes; 'x' on the next line must still be coloured.
    std::string escapedQuotes = "'";
    for (int index = 0; index < 20000; ++index) escapedQuotes += "\\'";
    escapedQuotes += "\\";
    EXPECT_TRUE(renderer::highlightedCode(escapedQuotes + "\n'x'", "") ==
                escapedQuotes + "\n<span class=\"token-string\">'x'</span>");
}

TEST(MarkdownSpanMatching, LongRunsOfDelimitersGiveTheSameSpans) {
    // 100000 is 3 * 33333 + 1, so one backtick is left as the header.
    const std::string backticks(100000, '`');
    // A fence of backticks: a code block whose header is what is left after every "```".
    EXPECT_EQ(renderer::htmlBody(backticks + "\ncode"),
              "<pre><div class=\"code-header\">`</div><code>code</code></pre>");
    // Outside a fence the code span takes the run's last backtick and the next one, leaving 99999
    // backticks as text before it.
    EXPECT_TRUE(renderer::htmlBody("x" + backticks + "a`") == "<p>x" + std::string(99999, '`') + "<code>a</code></p>");
    std::string lines;
    for (int index = 0; index < 50000; ++index) lines += "a\n";
    std::string broken;
    for (int index = 0; index < 50000; ++index) broken += index == 0 ? "a" : "<br />a";
    // The final newline adds no empty line, so 50000 lines of "a" give one paragraph with 49999
    // <br /> between them.
    EXPECT_TRUE(renderer::htmlBody(lines) == "<p>" + broken + "</p>");
}

}  // namespace markdown_span_matching_tests
} // namespace brinkvault
