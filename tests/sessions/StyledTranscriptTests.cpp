// The building blocks of the styled HTML transcript: chips, peak windows, time symbols,
// message blocks, names and escaping.

#include <gtest/gtest.h>

#include "platform/DateFormatting.h"
#include "platform/Locale.h"
#include "sessions/ExportTestSupport.h"
#include "sessions/QuotaSessionTranscriptRenderer.h"
#include "sessions/SessionTestSupport.h"

namespace brinkvault {
namespace styled_transcript_tests {

namespace renderer = QuotaSessionTranscriptRenderer;
using testsupport::marchFifth;

// Each test runs with locale en_US, time zone UTC and language en, so hours, symbols and formatted
// dates are predictable.
class StyledTranscript : public ::testing::Test {
protected:
    platform::ScopedLocaleOverride locale{"en_US", "UTC", {"en"}};
};

// A lite-sync bundle for provider Codex on source "Laptop", exported at hour 8 of `marchFifth`.
QuotaSessionTranscriptBundle bundleWith(std::vector<QuotaSessionMessage> messages) {
    return QuotaSessionTranscriptBundle("id", "src", "Laptop", {"codex", "Codex"}, "Title", std::nullopt,
                                        QuotaSessionSyncMode::lite, marchFifth(8), std::move(messages), true);
}

// Only the role and the time vary; the text is always "x".
QuotaSessionMessage timed(QuotaSessionRole role, platform::Date date) {
    return testsupport::message("m", role, "x", date);
}

TEST_F(StyledTranscript, TimeOfDaySymbolsAtTheWindowEdges) {
    const std::string moon = "\U0001F319", cloud = "\U0001F324", sun = "\u2600\uFE0F", dusk = "\U0001F306";
    // The windows are 0–4 moon, 5–11 cloud, 12–17 sun, 18–21 dusk and 22–23 moon; each case is the
    // first or last hour of a window.
    const std::vector<std::pair<int, std::string>> cases{{0, moon},   {4, moon},  {5, cloud}, {11, cloud},
                                                         {12, sun},   {17, sun},  {18, dusk}, {21, dusk},
                                                         {22, moon},  {23, moon}};
    // Streaming the hour labels a failure with the hour that failed.
    for (const auto& [hour, symbol] : cases) EXPECT_EQ(renderer::timeOfDaySymbol(marchFifth(hour)), symbol) << hour;
}

TEST_F(StyledTranscript, PeakWindowLabels) {
    struct Case {
        std::vector<int> hours;
        std::string label;
    };
    // The label names the four-hour window holding the most timestamps, and ties go to the earlier
    // window whatever the input order. For {9, 13}, 08-12 and 12-16 hold one each, so the result
    // is 08-12. For {1, 22, 23}, 20-24 wins two to one. For {17, 17, 5, 5}, 04-08 beats 16-20 on
    // the tie. An empty list gives 00-04.
    const std::vector<Case> cases{
        {{3}, "00-04"},           {{4}, "04-08"},          {{23}, "20-24"},
        {{9, 13}, "08-12"},       {{13, 9}, "08-12"},      {{1, 22, 23}, "20-24"},
        {{}, "00-04"},            {{17, 17, 5, 5}, "04-08"},
    };
    for (const auto& testCase : cases) {
        std::vector<platform::Date> dates;
        for (const int hour : testCase.hours) dates.push_back(marchFifth(hour));
        EXPECT_EQ(renderer::peakWindowLabel(dates), testCase.label);
    }
    // The hour is the current time zone's.
    platform::ScopedLocaleOverride tokyo{platform::LocaleOverride{std::nullopt, std::string("Asia/Tokyo"), std::nullopt}};
    // 03:00 UTC is 12:00 in Tokyo (UTC+9), which falls in window 12-16.
    EXPECT_EQ(renderer::peakWindowLabel({marchFifth(3)}), "12-16");
}

TEST_F(StyledTranscript, SummaryStrip) {
    // A message without a timestamp yields no strip at all, not an empty one.
    EXPECT_EQ(renderer::summaryStripHTML(bundleWith({testsupport::message("m", QuotaSessionRole::user, "x")})), "");

    // The expected day is built with the same formatter and escaping, so the test does not depend
    // on the exact date text.
    const std::string day = renderer::escapedHTML(
        platform::DateFormatter::withStyles(platform::DateFormatter::Style::abbreviated,
                                            platform::DateFormatter::Style::omitted)
            .format(marchFifth(13)));
    // One timed message gives the singular "1 active day", peak 12-16 from hour 13, and a range
    // whose two ends are the same day. The role does not matter here, since a tool message counts
    // too.
    EXPECT_EQ(renderer::summaryStripHTML(bundleWith({timed(QuotaSessionRole::tool, marchFifth(13))})),
              "<div class=\"summary-strip\"><span class=\"summary-chip\">\U0001F4C5 1 active day</span>"
              "<span class=\"summary-chip\">\U0001F552 Peak 12-16</span><span class=\"summary-chip\">\U0001F5D3 " +
                  day + " \u2192 " + day + "</span></div>");

    // Hour 30 falls on the next day, which gives two active days. Hours 6, 1 and 2 put two
    // timestamps in 00-04, so input order does not decide the peak.
    const std::string strip = renderer::summaryStripHTML(bundleWith(
        {timed(QuotaSessionRole::user, marchFifth(30)), timed(QuotaSessionRole::user, marchFifth(1)),
         timed(QuotaSessionRole::user, marchFifth(2))}));
    EXPECT_NE(strip.find("2 active days"), std::string::npos);
    EXPECT_NE(strip.find("Peak 00-04"), std::string::npos);
}

TEST_F(StyledTranscript, MessageBlocksPlaceAvatarsByRole) {
    // For the user, the avatar comes after the content block and the avatar-before slot renders as
    // a blank line. The shown name is the user-name argument, not the AI name, and the initial is
    // the capitalised "B".
    const auto user = renderer::messageHTML(testsupport::message("m", QuotaSessionRole::user, "hi"), "AI name", "bob");
    EXPECT_EQ(user, "<article class=\"message user\">\n  \n  <div class=\"content\">\n    <div class=\"meta\">"
                    "<span class=\"name user\">bob</span></div>\n    <div class=\"bubble\">hi</div>\n    \n  </div>\n"
                    "  <div class=\"avatar user\">B</div>\n</article>");

    struct Case {
        QuotaSessionRole role;
        std::string classWord, name, avatar;
    };
    // Only user and assistant get their own class word; system, tool, tool-result and meta
    // messages all use "tool".
    const std::vector<Case> cases{{QuotaSessionRole::system, "tool", "System", "Sys"},
                                  {QuotaSessionRole::assistant, "assistant", "AI name", "AI"},
                                  {QuotaSessionRole::tool, "tool", "Tool", "Tool"},
                                  {QuotaSessionRole::toolResult, "tool", "Tool Result", "Tool"},
                                  {QuotaSessionRole::meta, "tool", "Meta", "Meta"}};
    for (const auto& testCase : cases) {
        // Whitespace-only text shows "(No text payload)". For these roles the avatar comes first
        // and the trailing slot is blank.
        EXPECT_EQ(renderer::messageHTML(testsupport::message("m", testCase.role, "\n  \n"), "AI name", "bob"),
                  "<article class=\"message " + testCase.classWord + "\">\n  <div class=\"avatar " +
                      testCase.classWord + "\">" + testCase.avatar +
                      "</div>\n  <div class=\"content\">\n    <div class=\"meta\"><span class=\"name " +
                      testCase.classWord + "\">" + testCase.name +
                      "</span></div>\n    <div class=\"bubble\">(No text payload)</div>\n    \n  </div>\n  \n"
                      "</article>");
    }
}

TEST_F(StyledTranscript, MetaRowAndToolStrip) {
    // Hour 13 selects the sun symbol for the meta row's time.
    QuotaSessionMessage message = timed(QuotaSessionRole::assistant, marchFifth(13, 7));
    message.text = "\n\n  a & b\n";
    // An empty model display name still produces an empty model span.
    message.model = QuotaSessionModelIdentity{"id", ""};
    // Tool names are escaped. Input appears after a colon only when it is non-empty, so Bash's
    // empty input shows nothing. The last field does not change the toolstrip.
    message.toolCalls = {{"1", "Re<ad>", std::nullopt, std::nullopt, std::nullopt},
                         {"2", "Bash", std::nullopt, std::string(""), true},
                         {"3", "Grep", std::nullopt, std::string("'x'"), false}};
    const std::string html = renderer::messageHTML(message, "A", "U");
    EXPECT_NE(html.find("<span class=\"name assistant\">A</span><span class=\"model\"></span><span class=\"time\">"
                        "\u2600\uFE0F " +
                        renderer::escapedHTML(renderer::timeOnly(marchFifth(13, 7))) + "</span></div>"),
              std::string::npos);
    // The HTML bubble drops the surrounding whitespace and escapes the remaining text.
    EXPECT_NE(html.find("<div class=\"bubble\">a &amp; b</div>"), std::string::npos);
    EXPECT_NE(html.find("<div class=\"toolstrip\"><div><strong>Re&lt;ad&gt;</strong></div><div><strong>Bash"
                        "</strong></div><div><strong>Grep</strong>: &#39;x&#39;</div></div>"),
              std::string::npos);
}

TEST_F(StyledTranscript, UserNameAndInitial) {
    struct Case {
        std::string profileName, fallback, shownName, initial;
    };
    // A whitespace-only profile name falls back to the fallback, even when the fallback is empty.
    // A name that is not blank is kept untrimmed, so " ann " gets a space as its initial. The
    // initial of "éclair" is the whole multibyte "É" in upper case.
    const std::vector<Case> cases{
        {"   ", "Fallback", "Fallback", "F"},
        {" ann ", "Fallback", " ann ", " "},
        {"bob", "", "bob", "B"},
        {"\t\n", "", "", ""},
        {"<script>", "", "&lt;script&gt;", "&amp;"},
        {"éclair", "", "éclair", "É"},
    };
    for (const auto& testCase : cases) {
        QuotaUserProfileSettings profile;
        profile.displayName = testCase.profileName;
        const std::string page = renderer::styledHTML(
            bundleWith({testsupport::message("m", QuotaSessionRole::user, "x")}),
            QuotaSessionConversationTheme::bubble, profile, testCase.fallback);
        EXPECT_NE(page.find("<span class=\"name user\">" + testCase.shownName + "</span>"), std::string::npos)
            << testCase.profileName;
        EXPECT_NE(page.find("<div class=\"avatar user\">" + testCase.initial + "</div>"), std::string::npos)
            << testCase.profileName;
    }
}

TEST_F(StyledTranscript, PageHeaderWithoutMessagesAndThemeClasses) {
    // A bundle with no messages and an empty project path.
    auto bundle = bundleWith({});
    bundle.projectPath = "";
    for (const auto theme : {QuotaSessionConversationTheme::bubble, QuotaSessionConversationTheme::wechat,
                             QuotaSessionConversationTheme::discord, QuotaSessionConversationTheme::notebook,
                             QuotaSessionConversationTheme::terminal}) {
        const std::string page = renderer::styledHTML(bundle, theme, {}, "Me");
        EXPECT_NE(page.find("<body class=\"theme-" + std::string(toString(theme)) + "\">"), std::string::npos);
        // The thread div is empty, and the blank indented lines are where sections that are left
        // out render as nothing.
        const std::string tail =
            "</div>\n      \n      \n      <div class=\"thread\">\n        \n      </div>\n    </section>\n  "
            "</div>\n</body>\n</html>";
        EXPECT_EQ(page.substr(page.size() - tail.size()), tail);
        EXPECT_NE(page.find("<title>Title</title>"), std::string::npos);
        // The sync mode appears by its display name, "Lite", and the export stamp follows.
        EXPECT_NE(page.find("Source: Laptop \u00B7 Provider: Codex \u00B7 Sync: Lite \u00B7 Exported: "),
                  std::string::npos);
    }
}

TEST_F(StyledTranscript, EscapesFiveCharactersAmpersandFirst) {
    // Ampersands are replaced first, so the entities made by the other replacements are not
    // escaped again, while a literal "&amp;" in the input becomes "&amp;amp;".
    EXPECT_EQ(renderer::escapedHTML("a & b <c> \"d\" 'e' &amp;"), "a &amp; b &lt;c&gt; &quot;d&quot; &#39;e&#39; &amp;amp;");
    // No input text reaches the page unescaped.
    const auto page = renderer::styledHTML(testsupport::exportFixtureTranscript(),
                                           QuotaSessionConversationTheme::terminal, {}, "<me>");
    EXPECT_EQ(page.find("<Login>"), std::string::npos);
    EXPECT_EQ(page.find("<Mac>"), std::string::npos);
    EXPECT_EQ(page.find("<token>"), std::string::npos);
    EXPECT_EQ(page.find("<me>"), std::string::npos);
    EXPECT_EQ(page.find("app's"), std::string::npos);
}

}  // namespace styled_transcript_tests
} // namespace brinkvault
