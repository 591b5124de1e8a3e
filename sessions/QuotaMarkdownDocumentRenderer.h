#pragma once
// Markdown text as HTML: a fragment in a small, fixed dialect (headings, rules, quotes,
// flat lists, fenced code with light colouring, pipe tables, links, code spans, strong
// and emphasis), and a standalone dark page around it. Every input text is escaped, and
// a link keeps its target only when it is http, https, mailto, relative or a fragment,
// so no markup of the input reaches the output. Any thread, also in parallel; the only
// state is a bounded, locked cache of finished pages.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brinkvault::QuotaMarkdownDocumentRenderer {

// The page: fixed head and style sheet, the title escaped into the article's
// data-title attribute, then the body. The same title and Markdown give the cached page.
std::string htmlDocument(std::string_view markdown, std::string_view title);

// The fragment, blocks joined by line feeds; empty for empty input. Never cached.
std::string htmlBody(std::string_view markdown);

// The building blocks, open for their own tests.

// Pages kept at most; the least recently used goes first.
inline constexpr std::size_t documentCacheCapacity = 64;
// Pages built since the process started (cache misses), for tests of the cache.
std::size_t documentBuildCount();

// "&", "<", ">" and '"' replaced, ampersand first; apostrophes stay.
std::string escapedHTML(std::string_view text);
// Tab and Unicode space separators removed at both ends; line breaks stay.
std::string_view trimmedBlanks(std::string_view text);

struct Block {
    std::string html;
    std::size_t nextIndex = 0;
};
std::optional<Block> codeBlockHTML(const std::vector<std::string>& lines, std::size_t start);
std::optional<Block> tableHTML(const std::vector<std::string>& lines, std::size_t start);
// Given a trimmed line: the level (1 to 6) and the text.
std::optional<std::pair<int, std::string>> heading(std::string_view trimmedLine);
std::vector<std::string> tableCells(std::string_view row);
std::string inlineHTML(std::string_view text);
// `code` is already escaped.
std::string highlightedCode(std::string_view code, std::string_view language);
// Whether a link target (as escaped in the text) may stand in an href.
bool isSafeLinkTarget(std::string_view escapedTarget);

} // namespace brinkvault::QuotaMarkdownDocumentRenderer
