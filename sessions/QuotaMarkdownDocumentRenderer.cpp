#include "sessions/QuotaMarkdownDocumentRenderer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <unordered_map>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/Regex.h"
#include "platform/Text.h"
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
    Regex link{R"(\[([^\]]+)\]\(([^)]+)\))"};
    Regex inlineCode{R"(`([^`]+)`)"};
    Regex strongAsterisks{R"(\*\*([^*]+)\*\*)"};
    Regex strongUnderscores{R"(__([^_]+)__)"};
    Regex emphasisAsterisk{R"((?<!\*)\*([^*]+)\*(?!\*))"};
    Regex emphasisUnderscore{R"((?<!_)_([^_]+)_(?!_))"};
    Regex comment{R"((?m)(#.*)$)"};
    Regex doubleQuoted{R"(("(?:[^"\\]|\\.)*"))"};
    Regex singleQuoted{R"(('(?:[^'\\]|\\.)*'))"};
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
// passes inserted are never taken apart. A segment right after a tag is matched as if
// the tag's ">" stood before it, which the keyword look-behind relies on.
std::string replacedOutsideTags(const Regex& pattern, const std::string& text, std::string_view replacementTemplate) {
    std::string result;
    result.reserve(text.size() + text.size() / 4);
    std::size_t position = 0;
    bool afterTag = false;
    while (position < text.size()) {
        const std::size_t tagStart = text.find('<', position);
        const std::size_t segmentEnd = tagStart == std::string::npos ? text.size() : tagStart;
        if (segmentEnd > position) {
            const std::string_view segment(text.data() + position, segmentEnd - position);
            if (afterTag) {
                const std::string prefixed = ">" + std::string(segment);
                result += replacedOrUnchanged(pattern, prefixed, replacementTemplate).substr(1);
            } else {
                result += replacedOrUnchanged(pattern, segment, replacementTemplate);
            }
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
        takeLines(lines, start, [&](std::string_view t) { return matchesOrFalse(itemPattern, t); });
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
           matchesOrFalse(compiled.unorderedItem, t) || matchesOrFalse(compiled.orderedItem, t) || isRule(t);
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

std::string decodedEntities(std::string_view text) {
    std::string decoded(text);
    export_text::replaceAll(decoded, "&quot;", "\"");
    export_text::replaceAll(decoded, "&lt;", "<");
    export_text::replaceAll(decoded, "&gt;", ">");
    export_text::replaceAll(decoded, "&amp;", "&");
    return decoded;
}

// A start tag stands in the text as "<a" and its number until the inline passes are
// done, so that no pass formats inside a target (an underscore in a URL).
std::string shieldedLinks(const std::string& text, std::vector<std::string>& startTags) {
    std::vector<platform::RegexMatch> matches;
    try {
        matches = patterns().link.allMatches(text);
    } catch (const platform::RegexError&) {
        return text;
    }
    std::string result;
    std::size_t position = 0;
    for (const auto& match : matches) {
        const auto& whole = match.whole();
        result.append(text, position, whole.location - position);
        const std::string label = match.group(1)->text;
        const std::string target = match.group(2)->text;
        if (isSafeLinkTarget(target)) {
            result += "<a" + std::to_string(startTags.size()) + ">" + label + "</a>";
            startTags.push_back("<a href=\"" + target + "\">");
        } else {
            result += label;
        }
        position = whole.location + whole.length;
    }
    result.append(text, position, std::string::npos);
    return result;
}

std::string restoredLinks(const std::string& text, const std::vector<std::string>& startTags) {
    if (startTags.empty()) return text;
    std::string result;
    result.reserve(text.size() + startTags.size() * 16);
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
    coloured = replacedOutsideTags(compiled.singleQuoted, coloured, R"(<span class="token-string">$1</span>)");
    coloured = replacedOutsideTags(compiled.number, coloured, R"(<span class="token-number">$1</span>)");
    const Regex* keywords = keywordPatternFor(language);
    if (keywords == nullptr) return coloured;
    return replacedOutsideTags(*keywords, coloured, R"(<span class="token-keyword">$1</span>)");
}

bool isSafeLinkTarget(std::string_view escapedTarget) {
    // A tag inserted by an earlier pass (a line break) has no place in an attribute.
    if (escapedTarget.find('<') != std::string_view::npos) return false;
    std::string target;
    for (const char character : decodedEntities(escapedTarget)) {
        const auto byte = static_cast<unsigned char>(character);
        // Browsers skip these inside a scheme ("java\tscript:"), so they are dropped first.
        if (byte <= 0x20 || byte == 0x7F) continue;
        target += character;
    }
    if (target.empty()) return false;
    if (target.front() == '#') return true;
    const std::size_t colon = target.find(':');
    const std::size_t pathStart = target.find_first_of("/?#");
    if (colon == std::string::npos || (pathStart != std::string::npos && pathStart < colon)) return true;
    const std::string scheme = platform::lowercased(target.substr(0, colon));
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

std::string inlineHTML(std::string_view text) {
    const Patterns& compiled = patterns();
    std::string html = escapedHTML(text);
    export_text::replaceAll(html, "\n", "<br />");
    std::vector<std::string> startTags;
    html = shieldedLinks(html, startTags);
    html = replacedOrUnchanged(compiled.inlineCode, html, "<code>$1</code>");
    html = replacedOrUnchanged(compiled.strongAsterisks, html, "<strong>$1</strong>");
    html = replacedOrUnchanged(compiled.strongUnderscores, html, "<strong>$1</strong>");
    html = replacedOrUnchanged(compiled.emphasisAsterisk, html, "<em>$1</em>");
    html = replacedOrUnchanged(compiled.emphasisUnderscore, html, "<em>$1</em>");
    return restoredLinks(html, startTags);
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
                          : matchesOrFalse(compiled.unorderedItem, t) ? listBlock(lines, index, compiled.unorderedItem, "ul")
                          : matchesOrFalse(compiled.orderedItem, t)   ? listBlock(lines, index, compiled.orderedItem, "ol")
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
