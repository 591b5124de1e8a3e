#include "sessions/QuotaMarkdownDocumentRenderer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/ICUSupport.h"
#include "platform/Regex.h"
#include "platform/Text.h"
#include "platform/UnicodeScalar.h"
#include "sessions/QuotaExportText.h"

namespace brinkvault::QuotaMarkdownDocumentRenderer {

namespace markdown_document {
namespace {

using platform::Regex;

// ---- Fixed patterns, compiled once ----

struct Patterns {
    Regex unorderedItem{R"(^[-*]\s+)"};
    Regex orderedItem{R"(^\d+\.\s+)"};
    Regex tableSeparator{R"(^\|?[\s:\-|]+\|?$)"};
    // Links, code spans, strong and emphasis, and single-quoted strings in code are
    // matched by hand below, in one sweep each: see "Spans".
    Regex comment{R"((?m)(#.*)$)"};
    Regex doubleQuoted{R"(("(?:[^"\\]|\\.)*"))"};
    Regex number{R"(\b(\d+(?:\.\d+)?)\b)"};
};

const Patterns& patterns() {
    static const Patterns compiled;
    return compiled;
}

struct KeywordLanguage {
    std::string_view key;
    std::vector<std::string_view> keywords;
};

const std::vector<KeywordLanguage>& keywordTable() {
    static const std::vector<KeywordLanguage> table{
        {"swift", {"func", "let", "var", "if", "else", "guard", "return", "struct", "class", "enum", "import",
                   "switch", "case", "for", "while", "try", "catch", "async", "await"}},
        {"python", {"def", "class", "import", "from", "if", "elif", "else", "return", "for", "while", "try",
                    "except", "with", "async", "await", "lambda"}},
        {"bash", {"if", "then", "fi", "for", "do", "done", "case", "esac", "function", "export"}},
        {"json", {"true", "false", "null"}},
        {"javascript", {"function", "const", "let", "var", "return", "if", "else", "await", "async", "class",
                        "import", "export"}},
    };
    return table;
}

// One keyword pattern per table entry, in table order.
const std::vector<Regex>& keywordPatterns() {
    static const std::vector<Regex> compiled = [] {
        std::vector<Regex> made;
        for (const auto& language : keywordTable()) {
            std::string pattern = R"((?<![\w>])()";
            for (std::size_t index = 0; index < language.keywords.size(); ++index) {
                if (index > 0) pattern += '|';
                pattern += language.keywords[index];
            }
            pattern += R"()\b)";
            made.emplace_back(pattern);
        }
        return made;
    }();
    return compiled;
}

// The exact key first, then the first key (in table order) that the language contains.
const Regex* keywordPatternFor(std::string_view language) {
    const std::string lowered = platform::lowercased(language);
    const auto& table = keywordTable();
    for (std::size_t index = 0; index < table.size(); ++index) {
        if (table[index].key == lowered) return &keywordPatterns()[index];
    }
    for (std::size_t index = 0; index < table.size(); ++index) {
        if (lowered.find(table[index].key) != std::string::npos) return &keywordPatterns()[index];
    }
    return nullptr;
}

// ---- Regex passes that never fail ----

// A pass that runs past the step limit leaves its input as it was; the text is already
// escaped, so nothing unsafe remains.
std::string replacedOrUnchanged(const Regex& pattern, std::string_view text, std::string_view replacementTemplate) {
    try {
        return pattern.replacingMatches(text, replacementTemplate);
    } catch (const platform::RegexError&) {
        return std::string(text);
    }
}

bool matchesOrFalse(const Regex& pattern, std::string_view text) {
    try {
        return pattern.containsMatch(text);
    } catch (const platform::RegexError&) {
        return false;
    }
}

// Applies a colouring pass to the text between tags only, so the spans that earlier
// passes inserted are never taken apart. `pass` gets each segment and whether a tag
// stands right before it.
template <typename Pass>
std::string replacedOutsideTags(const std::string& text, Pass pass) {
    std::string result;
    result.reserve(text.size() + text.size() / 4);
    std::size_t position = 0;
    bool afterTag = false;
    while (position < text.size()) {
        const std::size_t tagStart = text.find('<', position);
        const std::size_t segmentEnd = tagStart == std::string::npos ? text.size() : tagStart;
        if (segmentEnd > position) {
            result += pass(std::string_view(text.data() + position, segmentEnd - position), afterTag);
        }
        if (tagStart == std::string::npos) break;
        const std::size_t tagEnd = text.find('>', tagStart);
        const std::size_t afterTagEnd = tagEnd == std::string::npos ? text.size() : tagEnd + 1;
        result.append(text, tagStart, afterTagEnd - tagStart);
        position = afterTagEnd;
        afterTag = true;
    }
    return result;
}

// A regular-expression pass between tags. A segment right after a tag is matched as if
// the tag's ">" stood before it, which the keyword look-behind relies on.
std::string replacedOutsideTags(const Regex& pattern, const std::string& text, std::string_view replacementTemplate) {
    return replacedOutsideTags(text, [&](std::string_view segment, bool afterTag) {
        if (!afterTag) return replacedOrUnchanged(pattern, segment, replacementTemplate);
        const std::string prefixed = ">" + std::string(segment);
        return replacedOrUnchanged(pattern, prefixed, replacementTemplate).substr(1);
    });
}

// ---- Spans ----
//
// Links, code spans, strong and emphasis, and single-quoted strings in code: each pass
// finds exactly what its regular expression did (given in its comment: the leftmost
// match first, the search going on after it) but in time linear in the text, with no
// step limit to give up at. The content of each span may not hold its closing
// delimiter, so a span can only end at the first such delimiter after its start: no
// start needs a second look at the text, and a start that fails tells where the next
// one may begin. (The regular expressions tried every start anew, which cost the
// square of the length on runs of openers.)

// The text as ICU matched it: ill-formed UTF-8 replaced by U+FFFD, as the regular
// expression passes did when they converted the text.
std::string wellFormed(std::string text) {
    if (platform::isValidUTF8(text)) return text;
    return platform::icusupport::toUTF8(platform::icusupport::toUnicodeString(text));
}

// The first `character` at or after a position, remembering its last answer so a sweep
// whose positions only grow reads each byte once.
class NextOccurrence {
public:
    NextOccurrence(std::string_view text, char character) : text_(text), character_(character) {}

    std::size_t from(std::size_t position) {
        const bool stillValid = searched_ && position >= bound_ && (found_ == npos || found_ >= position);
        if (!stillValid) {
            bound_ = position;
            found_ = position >= text_.size() ? npos : text_.find(character_, position);
            searched_ = true;
        }
        return found_;
    }

private:
    static constexpr std::size_t npos = std::string_view::npos;
    std::string_view text_;
    char character_;
    bool searched_ = false;
    std::size_t bound_ = 0;
    std::size_t found_ = npos;
};

// Copies the text between matches and writes each match as the caller says.
class SpanWriter {
public:
    explicit SpanWriter(std::string_view text) : text_(text) { result_.reserve(text.size() + text.size() / 8); }

    // Replaces [start, end) by `open` + the text of [contentStart, contentEnd) + `close`.
    void replace(std::size_t start, std::size_t end, std::string_view open, std::size_t contentStart,
                 std::size_t contentEnd, std::string_view close) {
        result_.append(text_.substr(copied_, start - copied_));
        result_ += open;
        result_.append(text_.substr(contentStart, contentEnd - contentStart));
        result_ += close;
        copied_ = end;
    }

    std::string finished() {
        result_.append(text_.substr(copied_));
        return std::move(result_);
    }

private:
    std::string_view text_;
    std::string result_;
    std::size_t copied_ = 0;
};

constexpr std::size_t npos = std::string_view::npos;

// `\[([^\]]+)\]\(([^)]+)\)`, calling `link(start, end, label, target)` for each match.
template <typename OnLink>
void findLinks(std::string_view text, OnLink link) {
    NextOccurrence closeBracket(text, ']');
    NextOccurrence closeParenthesis(text, ')');
    std::size_t start = text.find('[');
    while (start != npos) {
        const std::size_t labelEnd = closeBracket.from(start + 1);
        // No "]" after this start: none after any later one either.
        if (labelEnd == npos) return;
        if (labelEnd > start + 1 && labelEnd + 1 < text.size() && text[labelEnd + 1] == '(') {
            const std::size_t targetEnd = closeParenthesis.from(labelEnd + 2);
            // Later starts close their label no sooner, so their target finds no ")" either.
            if (targetEnd == npos) return;
            if (targetEnd > labelEnd + 2) {
                link(start, targetEnd + 1, text.substr(start + 1, labelEnd - start - 1),
                     text.substr(labelEnd + 2, targetEnd - labelEnd - 2));
                start = text.find('[', targetEnd + 1);
                continue;
            }
        }
        start = text.find('[', start + 1);
    }
}

// `` `([^`]+)` `` as "<code>$1</code>". Each pass hands back its input untouched, without
// a copy, when the text holds no delimiter of its kind.
std::string codeSpans(std::string input) {
    const std::string_view text = input;
    std::size_t start = text.find('`');
    if (start == npos) return input;
    SpanWriter writer(text);
    while (start != npos) {
        const std::size_t end = text.find('`', start + 1);
        if (end == npos) break;
        if (end > start + 1) {
            writer.replace(start, end + 1, "<code>", start + 1, end, "</code>");
            start = text.find('`', end + 1);
        } else {
            start = end; // two backticks in a row: the second is the next try
        }
    }
    return writer.finished();
}

// `\*\*([^*]+)\*\*` (or the same with "_") as "<strong>$1</strong>".
std::string strongSpans(std::string input, char delimiter) {
    const std::string_view text = input;
    std::size_t start = text.find(delimiter);
    if (start == npos) return input;
    SpanWriter writer(text);
    NextOccurrence closing(text, delimiter);
    while (start != npos) {
        if (start + 1 < text.size() && text[start + 1] == delimiter) {
            const std::size_t end = closing.from(start + 2);
            if (end == npos) break;
            if (end > start + 2 && end + 1 < text.size() && text[end + 1] == delimiter) {
                writer.replace(start, end + 2, "<strong>", start + 2, end, "</strong>");
                start = text.find(delimiter, end + 2);
                continue;
            }
        }
        start = text.find(delimiter, start + 1);
    }
    return writer.finished();
}

// `(?<!\*)\*([^*]+)\*(?!\*)` (or the same with "_") as "<em>$1</em>". The look-behind
// sees the pass's input, also where an earlier match of the pass ended.
std::string emphasisSpans(std::string input, char delimiter) {
    const std::string_view text = input;
    std::size_t start = text.find(delimiter);
    if (start == npos) return input;
    SpanWriter writer(text);
    NextOccurrence closing(text, delimiter);
    while (start != npos) {
        if (start == 0 || text[start - 1] != delimiter) {
            const std::size_t end = closing.from(start + 1);
            if (end == npos) break;
            if (end > start + 1 && (end + 1 == text.size() || text[end + 1] != delimiter)) {
                writer.replace(start, end + 1, "<em>", start + 1, end, "</em>");
                start = text.find(delimiter, end + 1);
                continue;
            }
        }
        start = text.find(delimiter, start + 1);
    }
    return writer.finished();
}

// Whether a line terminator as ICU's "." knows it starts at `index`: "\n", "\v", "\f",
// "\r", U+0085, U+2028 or U+2029.
bool startsLineTerminator(std::string_view text, std::size_t index) {
    const auto byte = static_cast<unsigned char>(text[index]);
    if (byte >= 0x0A && byte <= 0x0D) return true;
    const std::string_view rest = text.substr(index);
    return rest.starts_with("\xC2\x85") || rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9");
}

// The bytes of the well-formed UTF-8 scalar that starts with `lead`.
std::size_t scalarLength(unsigned char lead) {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// `('(?:[^'\\]|\\.)*')` as `<span class="token-string">$1</span>`: an apostrophe, then
// anything but an apostrophe or a backslash, or a backslash and any scalar but a line
// terminator, then an apostrophe. Each character decides the one way on, so a start
// either closes where its sweep stops or fails there; and the apostrophes its sweep
// passed were all escaped ones, from whose sweep the same stop follows: the next start
// worth trying lies beyond the stop.
std::string quotedStrings(std::string_view segment) {
    const std::string text = wellFormed(std::string(segment));
    SpanWriter writer(text);
    std::size_t start = text.find('\'');
    while (start != npos) {
        std::size_t index = start + 1;
        bool closed = false;
        while (index < text.size()) {
            const char character = text[index];
            if (character == '\'') {
                closed = true;
                break;
            }
            if (character == '\\') {
                if (index + 1 >= text.size() || startsLineTerminator(text, index + 1)) break;
                index = std::min(text.size(), index + 1 + scalarLength(static_cast<unsigned char>(text[index + 1])));
                continue;
            }
            ++index;
        }
        if (closed) {
            writer.replace(start, index + 1, "<span class=\"token-string\">", start, index + 1, "</span>");
            start = text.find('\'', index + 1);
        } else {
            if (index >= text.size()) break;
            start = text.find('\'', index + 1);
        }
    }
    return writer.finished();
}

// ---- Text helpers ----

bool isBlankScalar(UChar32 scalar) { return scalar == '\t' || u_charType(scalar) == U_SPACE_SEPARATOR; }

void appendJoined(std::string& out, const std::vector<std::string>& parts, std::string_view separator) {
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (index > 0) out += separator;
        out += parts[index];
    }
}

std::vector<std::string> splitLines(std::string_view markdown) {
    std::vector<std::string> lines;
    // Millions of short lines: growing the list step by step moved them all again and again.
    lines.reserve(static_cast<std::size_t>(std::count(markdown.begin(), markdown.end(), '\n')) + 1);
    std::string current;
    for (std::size_t index = 0; index < markdown.size(); ++index) {
        const char character = markdown[index];
        if (character == '\r' && index + 1 < markdown.size() && markdown[index + 1] == '\n') continue;
        if (character == '\n') {
            lines.push_back(std::move(current));
            current.clear();
        } else {
            current += character;
        }
    }
    lines.push_back(std::move(current));
    return lines;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool isRule(std::string_view trimmedLine) { return trimmedLine == "---" || trimmedLine == "***"; }

// Whether a trimmed line starts a list item of the pattern's kind. A line whose first
// byte cannot start a match is answered without the regular expression: building a
// matcher for each of millions of short lines cost more than all the rest.
bool startsItem(const Regex& pattern, std::string_view trimmedLine) {
    if (trimmedLine.empty()) return false;
    const auto first = static_cast<unsigned char>(trimmedLine.front());
    const bool unordered = &pattern == &patterns().unorderedItem;
    // "\d" takes any decimal digit, so a line that starts beyond ASCII goes to the pattern.
    const bool possible = unordered ? (first == '-' || first == '*') : (first >= 0x80 || (first >= '0' && first <= '9'));
    return possible && matchesOrFalse(pattern, trimmedLine);
}

// ---- Blocks ----

// Takes the lines from `start` whose trimmed form the predicate accepts.
template <typename Accept>
std::size_t takeLines(const std::vector<std::string>& lines, std::size_t start, Accept accept) {
    std::size_t index = start;
    while (index < lines.size() && accept(trimmedBlanks(lines[index]))) ++index;
    return index;
}

Block blockQuote(const std::vector<std::string>& lines, std::size_t start) {
    const std::size_t end = takeLines(lines, start, [](std::string_view t) { return startsWith(t, ">"); });
    std::vector<std::string> texts;
    for (std::size_t index = start; index < end; ++index) {
        texts.emplace_back(trimmedBlanks(trimmedBlanks(lines[index]).substr(1)));
    }
    std::string joined;
    appendJoined(joined, texts, "\n");
    return {"<blockquote>" + inlineHTML(joined) + "</blockquote>", end};
}

Block listBlock(const std::vector<std::string>& lines, std::size_t start, const Regex& itemPattern,
           std::string_view tagName) {
    const std::size_t end =
        takeLines(lines, start, [&](std::string_view t) { return startsItem(itemPattern, t); });
    std::string html = "<" + std::string(tagName) + ">";
    for (std::size_t index = start; index < end; ++index) {
        const std::string item = replacedOrUnchanged(itemPattern, trimmedBlanks(lines[index]), "");
        html += "<li>" + inlineHTML(item) + "</li>";
    }
    html += "</" + std::string(tagName) + ">";
    return {std::move(html), end};
}

bool endsParagraph(const std::vector<std::string>& lines, std::size_t index) {
    const std::string_view t = trimmedBlanks(lines[index]);
    const Patterns& compiled = patterns();
    return t.empty() || heading(t) || startsWith(t, ">") || startsWith(t, "```") ||
           startsItem(compiled.unorderedItem, t) || startsItem(compiled.orderedItem, t) || isRule(t);
}

Block paragraph(const std::vector<std::string>& lines, std::size_t start) {
    std::size_t end = start + 1;
    while (end < lines.size() && !endsParagraph(lines, end)) ++end;
    std::string joined;
    for (std::size_t index = start; index < end; ++index) {
        if (index > start) joined += '\n';
        joined += lines[index];
    }
    return {"<p>" + inlineHTML(joined) + "</p>", end};
}

// ---- Links ----

// The character the escaping turned into the entity at `position` ("&quot;", "&lt;",
// "&gt;" or "&amp;"), with the entity's length; the character itself when none starts there.
std::pair<char, std::size_t> decodedAt(std::string_view text, std::size_t position) {
    static constexpr std::pair<std::string_view, char> entities[] = {
        {"&quot;", '"'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}};
    if (text[position] == '&') {
        for (const auto& [entity, character] : entities) {
            if (text.substr(position).starts_with(entity)) return {character, entity.size()};
        }
    }
    return {text[position], 1};
}

// A start tag stands in the text as "<a" and its number until the inline passes are
// done, so that no pass formats inside a target (an underscore in a URL).
std::string shieldedLinks(std::string text, std::vector<std::string>& startTags) {
    if (text.find('[') == std::string::npos) return text;
    std::string result;
    result.reserve(text.size());
    std::size_t position = 0;
    findLinks(text, [&](std::size_t start, std::size_t end, std::string_view label, std::string_view target) {
        result.append(text, position, start - position);
        if (isSafeLinkTarget(target)) {
            result += "<a" + std::to_string(startTags.size()) + ">";
            result += label;
            result += "</a>";
            std::string tag;
            tag.reserve(target.size() + 11);
            tag += "<a href=\"";
            tag += target;
            tag += "\">";
            startTags.push_back(std::move(tag));
        } else {
            result += label;
        }
        position = end;
    });
    result.append(text, position, std::string::npos);
    return result;
}

std::string restoredLinks(std::string text, const std::vector<std::string>& startTags) {
    if (startTags.empty()) return text;
    std::size_t size = text.size();
    for (const auto& tag : startTags) size += tag.size();
    std::string result;
    result.reserve(size);
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t marker = text.find("<a", position);
        if (marker == std::string::npos) break;
        std::size_t digitsEnd = marker + 2;
        while (digitsEnd < text.size() && text[digitsEnd] >= '0' && text[digitsEnd] <= '9') ++digitsEnd;
        result.append(text, position, marker - position);
        if (digitsEnd > marker + 2 && digitsEnd < text.size() && text[digitsEnd] == '>') {
            std::size_t number = 0;
            // A number too long to count names no tag either.
            const bool counted = std::from_chars(text.data() + marker + 2, text.data() + digitsEnd, number).ec == std::errc();
            result += counted && number < startTags.size() ? startTags[number] : std::string();
            position = digitsEnd + 1;
        } else {
            result += "<a";
            position = marker + 2;
        }
    }
    result.append(text, position, std::string::npos);
    return result;
}

// ---- Page ----

struct StyleRule {
    std::string_view selector;
    bool isBlock;
    std::vector<std::string_view> declarations;
};

std::string styleSheet() {
    const std::vector<StyleRule> rules{
        {":root", true, {"color-scheme: dark", "--bg: #09111c", "--panel: #0f172a", "--text: #e5eefc",
                         "--muted: #92a1b8", "--accent: #8fe55a", "--border: rgba(255,255,255,0.08)",
                         "--code-bg: #0b1020", "--inline-code: #f5c86a", "--quote: #5dc0ff", "--keyword: #c084fc",
                         "--string: #8fe55a", "--number: #f6c453", "--comment: #7d8da4"}},
        {"*", false, {"box-sizing: border-box"}},
        {"body", true, {"margin: 0", "background: linear-gradient(180deg, #05080f 0%, var(--bg) 100%)",
                        "color: var(--text)",
                        "font: 15px/1.68 -apple-system, BlinkMacSystemFont, \"SF Pro Text\", \"PingFang SC\", "
                        "sans-serif",
                        "padding: 18px"}},
        {".doc", true, {"max-width: 920px", "margin: 0 auto",
                        "background: linear-gradient(180deg, rgba(17,24,39,0.92), rgba(11,18,32,0.88))",
                        "border: 1px solid var(--border)", "border-radius: 22px", "padding: 22px",
                        "overflow: hidden"}},
        {"h1,h2,h3,h4,h5,h6", false, {"margin: 1.1em 0 0.5em", "line-height: 1.24"}},
        {"h1", false, {"font-size: 1.55rem"}},
        {"h2", false, {"font-size: 1.22rem"}},
        {"h3", false, {"font-size: 1.04rem", "color: #f8fafc"}},
        {"p", false, {"margin: 0.7em 0", "white-space: pre-wrap", "word-break: break-word"}},
        {"a", false, {"color: #72d4ff", "text-decoration: none"}},
        {"ul, ol", false, {"margin: 0.7em 0 0.7em 1.2em", "padding: 0"}},
        {"li", false, {"margin: 0.2em 0"}},
        {"blockquote", true, {"margin: 0.9em 0", "padding: 0.9em 1em", "border-left: 3px solid var(--quote)",
                              "background: rgba(93, 192, 255, 0.08)", "color: #d7e7fb",
                              "border-radius: 0 14px 14px 0"}},
        {"code", true, {"font: 0.92em/1.5 ui-monospace, SFMono-Regular, Menlo, Consolas, monospace",
                        "color: var(--inline-code)", "background: rgba(255,255,255,0.04)",
                        "padding: 0.15em 0.42em", "border-radius: 8px"}},
        {"pre", true, {"margin: 0.9em 0", "padding: 0", "overflow-x: auto", "background: var(--code-bg)",
                       "border: 1px solid rgba(255,255,255,0.06)", "border-radius: 18px"}},
        {"pre code", true, {"display: block", "padding: 14px 16px 16px", "background: transparent",
                            "color: #dbeafe"}},
        {".code-header", true, {"font: 11px/1.2 ui-monospace, SFMono-Regular, Menlo, Consolas, monospace",
                                "letter-spacing: 0.08em", "text-transform: uppercase", "color: var(--muted)",
                                "padding: 12px 16px 0"}},
        {".token-keyword", false, {"color: var(--keyword)"}},
        {".token-string", false, {"color: var(--string)"}},
        {".token-number", false, {"color: var(--number)"}},
        {".token-comment", false, {"color: var(--comment)"}},
        {"table", true, {"width: 100%", "border-collapse: collapse", "margin: 1em 0", "overflow: hidden",
                         "border-radius: 16px", "border: 1px solid var(--border)"}},
        {"thead", false, {"background: rgba(255,255,255,0.05)"}},
        {"th, td", true, {"padding: 10px 12px", "border-bottom: 1px solid rgba(255,255,255,0.06)",
                          "text-align: left", "vertical-align: top", "word-break: break-word"}},
        {"hr", true, {"border: 0", "border-top: 1px solid rgba(255,255,255,0.08)", "margin: 1.2em 0"}},
    };
    std::vector<std::string> lines;
    for (const auto& rule : rules) {
        if (rule.isBlock) {
            lines.push_back("    " + std::string(rule.selector) + " {");
            for (const auto declaration : rule.declarations) lines.push_back("      " + std::string(declaration) + ";");
            lines.emplace_back("    }");
        } else {
            std::string line = "    " + std::string(rule.selector) + " {";
            for (const auto declaration : rule.declarations) line += " " + std::string(declaration) + ";";
            lines.push_back(line + " }");
        }
    }
    std::string sheet;
    appendJoined(sheet, lines, "\n");
    return sheet;
}

const std::string& pageHead() {
    static const std::string head = "<!doctype html>\n<html>\n<head>\n  <meta charset=\"utf-8\" />\n"
                                    "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\" />\n"
                                    "  <style>\n" +
                                    styleSheet() +
                                    "\n  </style>\n</head>\n<body>\n  <article class=\"doc\" data-title=\"";
    return head;
}

// A bounded least-recently-used cache of finished pages behind one lock.
class DocumentCache {
public:
    std::optional<std::string> page(const std::string& key) {
        std::lock_guard lock(mutex_);
        const auto found = index_.find(key);
        if (found == index_.end()) return std::nullopt;
        order_.splice(order_.begin(), order_, found->second);
        return found->second->second;
    }

    void store(const std::string& key, std::string page) {
        std::lock_guard lock(mutex_);
        if (const auto found = index_.find(key); found != index_.end()) {
            found->second->second = std::move(page);
            order_.splice(order_.begin(), order_, found->second);
            return;
        }
        order_.emplace_front(key, std::move(page));
        index_.emplace(key, order_.begin());
        if (order_.size() > documentCacheCapacity) {
            index_.erase(order_.back().first);
            order_.pop_back();
        }
    }

private:
    std::mutex mutex_;
    std::list<std::pair<std::string, std::string>> order_;
    std::unordered_map<std::string, std::list<std::pair<std::string, std::string>>::iterator> index_;
};

DocumentCache& documentCache() {
    static DocumentCache cache;
    return cache;
}

std::atomic<std::size_t> pagesBuilt{0};

} // namespace
} // namespace markdown_document

using namespace markdown_document;

std::string escapedHTML(std::string_view text) { return export_text::escapedHTML(text, false); }

std::string_view trimmedBlanks(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = std::int32_t(std::min<std::size_t>(text.size(), INT32_MAX));
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 scalar = 0;
        U8_NEXT(bytes, next, length, scalar);
        if (scalar < 0 || !isBlankScalar(scalar)) break;
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t previous = end;
        UChar32 scalar = 0;
        U8_PREV(bytes, start, previous, scalar);
        if (scalar < 0 || !isBlankScalar(scalar)) break;
        end = previous;
    }
    return text.substr(std::size_t(start), std::size_t(end - start));
}

std::optional<std::pair<int, std::string>> heading(std::string_view trimmedLine) {
    std::size_t count = 0;
    while (count < trimmedLine.size() && trimmedLine[count] == '#') ++count;
    if (count < 1 || count > 6) return std::nullopt;
    const std::string_view rest = trimmedBlanks(trimmedLine.substr(count));
    if (rest.empty()) return std::nullopt;
    return std::pair<int, std::string>{int(count), std::string(rest)};
}

std::vector<std::string> tableCells(std::string_view row) {
    while (!row.empty() && row.front() == '|') row.remove_prefix(1);
    while (!row.empty() && row.back() == '|') row.remove_suffix(1);
    std::vector<std::string> cells;
    std::size_t position = 0;
    while (true) {
        const std::size_t bar = row.find('|', position);
        const std::string_view piece = row.substr(position, bar == std::string_view::npos ? row.npos : bar - position);
        cells.emplace_back(trimmedBlanks(piece));
        if (bar == std::string_view::npos) break;
        position = bar + 1;
    }
    return cells;
}

std::optional<Block> tableHTML(const std::vector<std::string>& lines, std::size_t start) {
    if (start + 1 >= lines.size()) return std::nullopt;
    const std::string_view header = trimmedBlanks(lines[start]);
    const std::string_view separator = trimmedBlanks(lines[start + 1]);
    if (header.find('|') == std::string_view::npos || !matchesOrFalse(patterns().tableSeparator, separator)) {
        return std::nullopt;
    }
    std::string html = "<table><thead><tr>";
    for (const auto& cell : tableCells(header)) html += "<th>" + inlineHTML(cell) + "</th>";
    html += "</tr></thead><tbody>";
    std::size_t index = start + 2;
    for (; index < lines.size(); ++index) {
        const std::string_view row = trimmedBlanks(lines[index]);
        if (row.find('|') == std::string_view::npos) break;
        html += "<tr>";
        for (const auto& cell : tableCells(row)) html += "<td>" + inlineHTML(cell) + "</td>";
        html += "</tr>";
    }
    html += "</tbody></table>";
    return Block{std::move(html), index};
}

std::optional<Block> codeBlockHTML(const std::vector<std::string>& lines, std::size_t start) {
    if (start >= lines.size()) return std::nullopt;
    const std::string_view fence = trimmedBlanks(lines[start]);
    if (!startsWith(fence, "```")) return std::nullopt;
    std::string language(fence);
    export_text::replaceAll(language, "```", "");
    language = std::string(trimmedBlanks(language));

    std::size_t end = start + 1; // the closing fence, or the end of the input
    while (end < lines.size() && !startsWith(trimmedBlanks(lines[end]), "```")) ++end;
    std::string code;
    for (std::size_t index = start + 1; index < end; ++index) {
        if (index > start + 1) code += '\n';
        code += lines[index];
    }
    const std::size_t lastCodeLine = end > start + 1 ? end - 1 : start;

    std::string html = "<pre>";
    if (!language.empty()) html += "<div class=\"code-header\">" + escapedHTML(language) + "</div>";
    html += "<code>" + highlightedCode(escapedHTML(code), language) + "</code></pre>";
    return Block{std::move(html), std::min(lastCodeLine + 2, lines.size())};
}

std::string highlightedCode(std::string_view code, std::string_view language) {
    const Patterns& compiled = patterns();
    std::string coloured = replacedOrUnchanged(compiled.comment, code, R"(<span class="token-comment">$1</span>)");
    coloured = replacedOutsideTags(compiled.doubleQuoted, coloured, R"(<span class="token-string">$1</span>)");
    coloured = replacedOutsideTags(coloured, [](std::string_view segment, bool) { return quotedStrings(segment); });
    coloured = replacedOutsideTags(compiled.number, coloured, R"(<span class="token-number">$1</span>)");
    const Regex* keywords = keywordPatternFor(language);
    if (keywords == nullptr) return coloured;
    return replacedOutsideTags(*keywords, coloured, R"(<span class="token-keyword">$1</span>)");
}

bool isSafeLinkTarget(std::string_view escapedTarget) {
    // A tag inserted by an earlier pass (a line break) has no place in an attribute.
    if (escapedTarget.find('<') != std::string_view::npos) return false;
    // One pass over the target as written (its entities decoded), up to the character
    // that decides: a fragment mark first, a path or query before any colon, or the colon
    // that ends the scheme.
    std::string scheme;
    bool seenAny = false;
    for (std::size_t position = 0; position < escapedTarget.size();) {
        const auto [character, length] = decodedAt(escapedTarget, position);
        position += length;
        const auto byte = static_cast<unsigned char>(character);
        // Browsers skip these inside a scheme ("java\tscript:"), so they are dropped first.
        if (byte <= 0x20 || byte == 0x7F) continue;
        if (!seenAny && character == '#') return true;
        seenAny = true;
        if (character == '/' || character == '?' || character == '#') return true;
        if (character == ':') {
            const std::string lowered = platform::lowercased(scheme);
            return lowered == "http" || lowered == "https" || lowered == "mailto";
        }
        scheme += character;
    }
    // No colon: a relative target, unless nothing was left of it.
    return seenAny;
}

std::string inlineHTML(std::string_view text) {
    std::string html = escapedHTML(text);
    export_text::replaceAll(html, "\n", "<br />");
    std::vector<std::string> startTags;
    // Targets keep their bytes; the text goes on as the regular expressions saw it.
    html = wellFormed(shieldedLinks(std::move(html), startTags));
    html = codeSpans(std::move(html));
    html = strongSpans(std::move(html), '*');
    html = strongSpans(std::move(html), '_');
    html = emphasisSpans(std::move(html), '*');
    html = emphasisSpans(std::move(html), '_');
    return restoredLinks(std::move(html), startTags);
}

std::string htmlBody(std::string_view markdown) {
    const std::vector<std::string> lines = splitLines(markdown);
    const Patterns& compiled = patterns();
    std::vector<std::string> blocks;
    std::size_t index = 0;
    while (index < lines.size()) {
        const std::string_view t = trimmedBlanks(lines[index]);
        if (t.empty()) {
            ++index;
        } else if (auto code = codeBlockHTML(lines, index)) {
            blocks.push_back(std::move(code->html));
            index = code->nextIndex;
        } else if (auto table = tableHTML(lines, index)) {
            blocks.push_back(std::move(table->html));
            index = table->nextIndex;
        } else if (isRule(t)) {
            blocks.emplace_back("<hr />");
            ++index;
        } else if (auto title = heading(t)) {
            const std::string level = std::to_string(title->first);
            blocks.push_back("<h" + level + ">" + inlineHTML(title->second) + "</h" + level + ">");
            ++index;
        } else {
            Block block = startsWith(t, ">")                            ? blockQuote(lines, index)
                          : startsItem(compiled.unorderedItem, t) ? listBlock(lines, index, compiled.unorderedItem, "ul")
                          : startsItem(compiled.orderedItem, t)   ? listBlock(lines, index, compiled.orderedItem, "ol")
                                                                      : paragraph(lines, index);
            blocks.push_back(std::move(block.html));
            index = block.nextIndex;
        }
    }
    std::string body;
    appendJoined(body, blocks, "\n");
    return body;
}

std::string htmlDocument(std::string_view markdown, std::string_view title) {
    const auto hash = static_cast<std::int64_t>(std::hash<std::string_view>{}(markdown));
    const std::string key = std::string(title) + "::" + std::to_string(hash);
    if (auto cached = documentCache().page(key)) return std::move(*cached);

    std::string page = pageHead();
    page += escapedHTML(title);
    page += "\">\n    ";
    page += htmlBody(markdown);
    page += "\n  </article>\n</body>\n</html>";
    pagesBuilt.fetch_add(1);
    documentCache().store(key, page);
    return page;
}

std::size_t documentBuildCount() { return pagesBuilt.load(); }

} // namespace brinkvault::QuotaMarkdownDocumentRenderer
