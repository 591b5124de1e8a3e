// The Markdown dialect as HTML: blocks, inline passes, code colouring, links and the page.

#include <thread>

#include <gtest/gtest.h>

#include "platform/Regex.h"
#include "sessions/QuotaMarkdownDocumentRenderer.h"

namespace brinkvault {
namespace markdown_document_renderer_tests {

namespace renderer = QuotaMarkdownDocumentRenderer;

// One rendering case: a name printed on failure, the input, and the exact expected body HTML.
struct BodyCase {
    const char* name;
    std::string markdown;
    std::string html;
};

// Several cases pin where the dialect departs from common Markdown: a trailing ## stays in a
// heading, indented items join one flat list, only one quote marker is stripped, underscores
// inside a word emphasise, code spans still get emphasis, backslashes escape nothing, and "- - -"
// is a list item rather than a rule.
TEST(MarkdownDocumentRenderer, BodyCases) {
    const std::string fence = "```";
    // For blocks, a table is not recognised after paragraph text, while a heading or a "---" line
    // ends the paragraph ("===" does not). Alignment colons are dropped and short rows are not
    // padded. An unclosed fence runs to the end of input. A fence language containing several keys
    // colours with the one first in the renderer's table: in json-bash only fi is coloured, so
    // bash comes first. A "!" before a link stays text.
    const std::vector<BodyCase> cases{
        {"empty", "", ""},
        {"only blank lines", "\n \t\n\u3000\n", ""},
        {"heading", "# Title", "<h1>Title</h1>"},
        {"heading without blank", "#Title", "<h1>Title</h1>"},
        {"heading level six", "###### six ##", "<h6>six ##</h6>"},
        {"seven number signs", "####### x", "<p>####### x</p>"},
        {"lone number sign", "#", "<p>#</p>"},
        {"rules", "---\n***", "<hr />\n<hr />"},
        {"four hyphens", "----", "<p>----</p>"},
        {"unordered list", "- a\n- b", "<ul><li>a</li><li>b</li></ul>"},
        {"ordered list", "1. a\n2. b", "<ol><li>a</li><li>b</li></ol>"},
        {"parenthesis item", "1) a", "<p>1) a</p>"},
        {"flat list", "- item\n  - sub\n* star", "<ul><li>item</li><li>sub</li><li>star</li></ul>"},
        {"spaced hyphens", "- - -", "<ul><li>- -</li></ul>"},
        {"two lines", "a\nb", "<p>a<br />b</p>"},
        {"CR LF", "a\r\nb\r\n", "<p>a<br />b</p>"},
        {"lone CR kept", "a\rb", "<p>a\rb</p>"},
        {"leading blanks kept", "  indented", "<p>  indented</p>"},
        {"quote", "> quote\n> more", "<blockquote>quote<br />more</blockquote>"},
        {"nested quote", "> > x", "<blockquote>&gt; x</blockquote>"},
        {"quote ends", "> a\nb", "<blockquote>a</blockquote>\n<p>b</p>"},
        {"escaping", "a & b <c> \"d\" 'e'", "<p>a &amp; b &lt;c&gt; &quot;d&quot; 'e'</p>"},
        {"strong and emphasis", "**b** and *i*", "<p><strong>b</strong> and <em>i</em></p>"},
        {"underscores", "__b__ and _i_", "<p><strong>b</strong> and <em>i</em></p>"},
        {"snake case", "snake_case_name", "<p>snake<em>case</em>name</p>"},
        {"link", "[docs](guide.html)", "<p><a href=\"guide.html\">docs</a></p>"},
        {"inline code escapes", "`a < b`", "<p><code>a &lt; b</code></p>"},
        {"inline code unprotected", "`*x*`", "<p><code><em>x</em></code></p>"},
        {"table", "| A | B |\n|---|---|\n| 1 | 2 |",
         "<table><thead><tr><th>A</th><th>B</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody></table>"},
        {"table without body", "A | B\n---|---",
         "<table><thead><tr><th>A</th><th>B</th></tr></thead><tbody></tbody></table>"},
        {"no separator", "| A | B |\n| Bob | Ann |", "<p>| A | B |<br />| Bob | Ann |</p>"},
        {"empty cells and alignment", "| a || b |\n|:--|--:|\n|x|",
         "<table><thead><tr><th>a</th><th></th><th>b</th></tr></thead><tbody><tr><td>x</td></tr></tbody></table>"},
        {"table ends at a line without bar", "a|b\n-|-\nc|d\ntext",
         "<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>c</td><td>d</td></tr></tbody></table>\n"
         "<p>text</p>"},
        {"paragraph swallows a table", "text\n| A |\n|---|", "<p>text<br />| A |<br />|---|</p>"},
        {"code number", fence + "\nx < 1\n" + fence,
         "<pre><code>x &lt; <span class=\"token-number\">1</span></code></pre>"},
        {"code string", fence + "\nx = 'a'\n" + fence,
         "<pre><code>x = <span class=\"token-string\">'a'</span></code></pre>"},
        {"code keyword", fence + "python\nreturn x\n" + fence,
         "<pre><div class=\"code-header\">python</div><code><span class=\"token-keyword\">return</span> x</code></pre>"},
        {"contained language key", fence + "jsonc\ntrue\n" + fence,
         "<pre><div class=\"code-header\">jsonc</div><code><span class=\"token-keyword\">true</span></code></pre>"},
        {"language case kept", fence + " BASH \nfi\n" + fence,
         "<pre><div class=\"code-header\">BASH</div><code><span class=\"token-keyword\">fi</span></code></pre>"},
        {"several contained keys take the first in table order", fence + "json-bash\ntrue fi\n" + fence,
         "<pre><div class=\"code-header\">json-bash</div><code>true <span class=\"token-keyword\">fi</span></code></pre>"},
        {"unclosed fence", fence + "\na\n\n# not a heading", "<pre><code>a\n\n<span class=\"token-comment\"># not a heading</span></code></pre>"},
        {"indentation kept", fence + "\n  a\n" + fence + " trailing", "<pre><code>  a</code></pre>"},
        {"empty fence", fence + "\n" + fence, "<pre><code></code></pre>"},
        {"text around code", "x\n" + fence + "\nc\n" + fence + "\ny", "<p>x</p>\n<pre><code>c</code></pre>\n<p>y</p>"},
        {"image syntax", "![alt](pic.png)", "<p>!<a href=\"pic.png\">alt</a></p>"},
        {"underline heading", "Title\n===", "<p>Title<br />===</p>"},
        {"rule under text", "Title\n---", "<p>Title</p>\n<hr />"},
        {"html escaped", "<b>x</b>", "<p>&lt;b&gt;x&lt;/b&gt;</p>"},
        {"backslash escapes ignored", "\\*x\\*", "<p>\\<em>x\\</em></p>"},
        {"separate lists", "- a\n\n- b", "<ul><li>a</li></ul>\n<ul><li>b</li></ul>"},
        {"ordered then unordered", "1. a\n- b", "<ol><li>a</li></ol>\n<ul><li>b</li></ul>"},
        {"heading ends paragraph", "text\n# H", "<p>text</p>\n<h1>H</h1>"},
        {"ideographic space is a blank", "\u3000# H\u3000", "<h1>H</h1>"},
    };
    // The case name goes into the failure message, since the loop otherwise gives no hint which
    // case failed.
    for (const auto& testCase : cases) {
        EXPECT_EQ(renderer::htmlBody(testCase.markdown), testCase.html) << testCase.name;
    }
}

// Colouring and inline formatting act only on text, never inside the tags that earlier
// passes inserted; a link's target is never formatted.
TEST(MarkdownDocumentRenderer, PassesLeaveInsertedTagsIntact) {
    const std::string fence = "```";
    // In the Swift case the keyword and number passes still colour words inside the comment span
    // without touching its markup. fi right after a closing span stays plain. Because double
    // quotes are already &quot; when colouring runs, no double-quoted string is found and the
    // python if inside them is coloured. Link targets keep their underscores and asterisks
    // literally while labels are formatted.
    const std::vector<BodyCase> cases{
        {"comment with class keyword", fence + "swift\nlet a = 1 # class 2\n" + fence,
         "<pre><div class=\"code-header\">swift</div><code><span class=\"token-keyword\">let</span> a = "
         "<span class=\"token-number\">1</span> <span class=\"token-comment\"># <span class=\"token-keyword\">"
         "class</span> <span class=\"token-number\">2</span></span></code></pre>"},
        {"keyword after a tag", fence + "bash\n'a'fi\n" + fence,
         "<pre><div class=\"code-header\">bash</div><code><span class=\"token-string\">'a'</span>fi</code></pre>"},
        {"python keywords in a string", fence + "python\n\"if\"\n" + fence,
         "<pre><div class=\"code-header\">python</div><code>&quot;<span class=\"token-keyword\">if</span>&quot;"
         "</code></pre>"},
        {"underscores in a target", "[x](https://x/a_b_c)", "<p><a href=\"https://x/a_b_c\">x</a></p>"},
        {"asterisks in a target", "[*x*](a*b*c)", "<p><a href=\"a*b*c\"><em>x</em></a></p>"},
        {"code spanning a link", "`[x](a_b_c)`", "<p><code><a href=\"a_b_c\">x</a></code></p>"},
        {"emphasis around a link", "_see [x](y_z)_", "<p><em>see <a href=\"y_z\">x</a></em></p>"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(renderer::htmlBody(testCase.markdown), testCase.html) << testCase.name;
    }
}

TEST(MarkdownDocumentRenderer, LinkTargetsThatCouldRunScriptKeepOnlyTheirText) {
    // The target ends at the first ")", so in the javascript case it is "javascript:alert(1" and
    // the leftover ")" follows the label as text. A tab, a leading blank, angle brackets or a line
    // break still lose the link. Entities become &amp; and so stay literal, and a double quote
    // becomes &quot;, which cannot close the attribute. http and https in any case, mailto and
    // fragments are kept, and a colon after a slash does not count as a scheme.
    const std::vector<BodyCase> cases{
        {"javascript", "[x](javascript:alert(1))", "<p>x)</p>"},
        {"mixed case", "[x](JaVaScRiPt:alert`1`)", "<p>x</p>"},
        {"data", "[x](data:text/html;base64,AAAA)", "<p>x</p>"},
        {"vbscript", "[**x**](vbscript:msgbox)", "<p><strong>x</strong></p>"},
        {"tab inside scheme", "[x](java\tscript:a)", "<p>x</p>"},
        {"leading blank", "[x]( javascript:a)", "<p>x</p>"},
        // Entities of the input stay text: the browser reads "&#106;" literally, a relative path.
        {"entity spelled out", "[x](&#106;avascript:a)", "<p><a href=\"&amp;#106;avascript:a\">x</a></p>"},
        {"entity colon", "[x](javascript&#58;a)", "<p><a href=\"javascript&amp;#58;a\">x</a></p>"},
        {"angle brackets around", "[x](<javascript:a>)", "<p>x</p>"},
        {"quote breaking the attribute", "[x](\"onmouseover=\"a)", "<p><a href=\"&quot;onmouseover=&quot;a\">x</a></p>"},
        {"line break in target", "[x](a\nb)", "<p>x</p>"},
        {"http", "[x](http://e.com)", "<p><a href=\"http://e.com\">x</a></p>"},
        {"https upper case", "[x](HTTPS://e.com)", "<p><a href=\"HTTPS://e.com\">x</a></p>"},
        {"mailto", "[x](mailto:a@b.c)", "<p><a href=\"mailto:a@b.c\">x</a></p>"},
        {"fragment", "[x](#part)", "<p><a href=\"#part\">x</a></p>"},
        {"relative with colon later", "[x](a/b:c)", "<p><a href=\"a/b:c\">x</a></p>"},
        {"ampersand in query", "[x](?a=1&b=2)", "<p><a href=\"?a=1&amp;b=2\">x</a></p>"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(renderer::htmlBody(testCase.markdown), testCase.html) << testCase.name;
    }
}

TEST(MarkdownDocumentRenderer, BuildingBlocks) {
    // Leading and trailing bars are stripped, so ||a|| yields only "a", while an inner || in a
    // body case keeps its empty cell; an empty line still gives one empty cell.
    EXPECT_EQ(renderer::tableCells("|x|"), std::vector<std::string>{"x"});
    EXPECT_EQ(renderer::tableCells(""), std::vector<std::string>{""});
    EXPECT_EQ(renderer::tableCells("||a||"), std::vector<std::string>{"a"});
    EXPECT_EQ(renderer::heading("## two"), (std::pair<int, std::string>{2, "two"}));
    // Markers followed only by blanks make no heading.
    EXPECT_EQ(renderer::heading("##   "), std::nullopt);
    // Tabs and Unicode spaces such as no-break and em space are trimmed, but line breaks are not.
    EXPECT_EQ(renderer::trimmedBlanks("\t\u00A0a b\u2003"), "a b");
    EXPECT_EQ(renderer::trimmedBlanks("\na\n"), "\na\n");
    // Only the single quote is left as it is; the other four characters become entities.
    EXPECT_EQ(renderer::escapedHTML("&<>\"'"), "&amp;&lt;&gt;&quot;'");
    const auto code = renderer::codeBlockHTML({"```", "a", "```", "b"}, 0);
    ASSERT_TRUE(code);
    // nextIndex is the index just after the closing fence: opened at 0 and closed at 2, it is 3,
    // so the caller resumes at "b".
    EXPECT_EQ(code->nextIndex, 3u);
    // Two backticks open no code block.
    EXPECT_EQ(renderer::codeBlockHTML({"``"}, 0), std::nullopt);
    // A lone row with no separator line is no table.
    EXPECT_EQ(renderer::tableHTML({"a|b"}, 0), std::nullopt);
}

// Lists every run from "<" to the next ">", so any tag-like text left unescaped shows up for the
// check below.
std::vector<std::string> tagsIn(const std::string& html) {
    static const platform::Regex tag(R"(<[^>]*>)");
    std::vector<std::string> tags;
    for (const auto& match : tag.allMatches(html)) tags.push_back(match.whole().text);
    return tags;
}

// Whatever the input, the only tags in the output are the renderer's own.
TEST(MarkdownDocumentRenderer, OnlyOwnTagsReachTheOutput) {
    // The full set of markup the renderer may emit; an href may hold anything except double quotes
    // and angle brackets, which escaping of targets keeps out.
    static const platform::Regex ownTag(
        R"(</?(p|h[1-6]|ul|ol|li|blockquote|pre|code|table|thead|tbody|tr|th|td|strong|em|a)>|<hr />|<br />|)"
        R"tag(<a href="[^"<>]*">|<div class="code-header">|</div>|<span class="token-(comment|string|number|keyword)">|</span>)tag");
    // Inputs that try raw tags, breaking out of an href, closing the code element from inside a
    // fence, markup in a fence language, in cells, quotes and lists, and a mix of safe, unsafe and
    // underscored links.
    const std::vector<std::string> inputs{
        "<script>alert(1)</script>", "[x](\"><script>)", "```\n</code><script>\n```", "| <a> | b |\n|-|-|\n|<i>|",
        "```<b>\nx\n```", "[<img src=x onerror=a>](y)", "> <x>\n- <y>\n1. <z>", "*<em>*", "`<`",
        "[a](b)[c](javascript:d)[e](f_g_h)"};
    for (const auto& input : inputs) {
        for (const auto& tag : tagsIn(renderer::htmlBody(input))) {
            EXPECT_TRUE(ownTag.matches(tag)) << input << " gave " << tag;
        }
    }
}

TEST(MarkdownDocumentRenderer, PathologicalInputFinishes) {
    const std::string brackets(20000, '[');
    // Twenty thousand unmatched openers must finish and come back unchanged in one paragraph.
    EXPECT_EQ(renderer::htmlBody(brackets), "<p>" + brackets + "</p>");
    const std::string openers = std::string(5000, '[') + std::string(5000, '(') + "x";
    EXPECT_FALSE(renderer::htmlBody(openers).empty());
    // Only the start of the output is checked for the run of asterisks.
    EXPECT_EQ(renderer::htmlBody(std::string(20000, '*')).substr(0, 3), "<p>");
}

TEST(MarkdownDocumentRenderer, PageLayout) {
    // The title appears only in the article's data-title attribute, escaped, and the page has no
    // title element.
    const std::string page = renderer::htmlDocument("", "A \"quoted\" & title");
    const std::string head = "<!doctype html>\n<html>\n<head>\n  <meta charset=\"utf-8\" />\n  <meta name=\"viewport\" "
              "content=\"width=device-width, initial-scale=1\" />\n  <style>\n    :root {\n";
    EXPECT_EQ(page.substr(0, head.size()), head);
    // Stylesheet lines are pinned by substring, so other rules can change without failing this
    // test.
    EXPECT_NE(page.find("      --comment: #7d8da4;\n    }\n    * { box-sizing: border-box; }\n    body {\n"),
              std::string::npos);
    EXPECT_NE(page.find("    h3 { font-size: 1.04rem; color: #f8fafc; }\n"), std::string::npos);
    EXPECT_NE(page.find("      margin: 1.2em 0;\n    }\n  </style>\n</head>\n<body>\n"), std::string::npos);
    // An empty body still leaves the indented blank line between the article tags.
    const std::string tail = "  <article class=\"doc\" data-title=\"A &quot;quoted&quot; &amp; title\">\n    \n"
                             "  </article>\n</body>\n</html>";
    EXPECT_EQ(page.substr(page.size() - tail.size()), tail);
    EXPECT_EQ(page.find("<title>"), std::string::npos);

    const std::string withBody = renderer::htmlDocument("# H\ntext", "t");
    // Four spaces indent only the body's first line; later blocks follow the bare newline that
    // htmlBody puts between them.
    EXPECT_NE(withBody.find("data-title=\"t\">\n    <h1>H</h1>\n<p>text</p>\n  </article>"), std::string::npos);
}

TEST(MarkdownDocumentRenderer, PagesAreCachedByTitleAndText) {
    // The variable's address makes the text unlikely to be cached already by earlier tests in the
    // same process, since the cache and build count outlive each test.
    const std::string markdown = "cache probe " + std::to_string(reinterpret_cast<std::uintptr_t>(&markdown));
    const std::size_t before = renderer::documentBuildCount();
    const std::string first = renderer::htmlDocument(markdown, "one");
    EXPECT_EQ(renderer::htmlDocument(markdown, "one"), first);
    // The repeated call is served from the cache, so only one build is counted.
    EXPECT_EQ(renderer::documentBuildCount(), before + 1);
    // Same text with another title is a separate key and a second build.
    EXPECT_NE(renderer::htmlDocument(markdown, "two"), first);
    EXPECT_EQ(renderer::documentBuildCount(), before + 2);

    // The least recently used page goes once the cache is full.
    for (std::size_t index = 0; index < renderer::documentCacheCapacity; ++index) {
        // documentCacheCapacity new pages push out older entries, and ("markdown", "one") was used
        // before all of them.
        renderer::htmlDocument(markdown + std::to_string(index), "fill");
    }
    const std::size_t afterFill = renderer::documentBuildCount();
    renderer::htmlDocument(markdown, "one");
    // The evicted page must be built again, one more build than after the fill.
    EXPECT_EQ(renderer::documentBuildCount(), afterFill + 1);
}

// Runs under ThreadSanitizer too: shared keys from several threads.
TEST(MarkdownDocumentRenderer, PagesFromManyThreads) {
    std::vector<std::thread> threads;
    std::vector<std::string> pages(8);
    for (std::size_t index = 0; index < pages.size(); ++index) {
        // Each thread writes only its own slot of pages, so the vector needs no lock; the cache is
        // what the threads share, five keys under one title.
        threads.emplace_back([&pages, index] {
            for (int round = 0; round < 50; ++round) {
                pages[index] = renderer::htmlDocument("# shared\n" + std::to_string(round % 5), "threads");
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Every thread's last round is 49, and 49 % 5 is 4, so all slots must hold the same page.
    for (const auto& page : pages) EXPECT_EQ(page, pages.front());
}

}  // namespace markdown_document_renderer_tests
} // namespace brinkvault
