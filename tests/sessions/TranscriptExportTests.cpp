// Markdown, raw JSON and styled HTML renderings of a transcript, file names, export
// formats and the text export document.

#include <cmath>
#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "platform/FileDocument.h"
#include "platform/FileError.h"
#include "platform/Locale.h"
#include "platform/NumberFormatting.h"
#include "sessions/QuotaSessionExportFormat.h"
#include "sessions/QuotaSessionTranscriptRenderer.h"
#include "sessions/QuotaTextExportDocument.h"
#include "sessions/ExportTestSupport.h"
#include "sessions/SessionTestSupport.h"
#include "support/TemporaryHome.h"

namespace brinkvault {
namespace transcript_export_tests {

namespace renderer = QuotaSessionTranscriptRenderer;
using testsupport::marchFifth;

// Same pinned locale, time zone and language as the styled transcript tests, so stamps and
// grouping are predictable.
class TranscriptExport : public ::testing::Test {
protected:
    platform::ScopedLocaleOverride locale{"en_US", "UTC", {"en"}};
};

// The bundle id "id-1" is also what the file-name tests expect when a title leaves nothing usable.
QuotaSessionTranscriptBundle bareBundle(std::vector<QuotaSessionMessage> messages = {}) {
    return QuotaSessionTranscriptBundle("id-1", "src", "Laptop", {"codex", "Codex"}, "A title", std::nullopt,
                                        QuotaSessionSyncMode::lite, marchFifth(8), std::move(messages), true);
}

// The exported stamp line ends the markdown header; with no messages, nothing follows it.
std::string exportedLine() { return "- Exported: " + renderer::fullStamp(marchFifth(8)); }

TEST_F(TranscriptExport, GoldenFilesOfTheFixtureTranscript) {
    const auto bundle = testsupport::exportFixtureTranscript();
    testsupport::expectMatchesGolden(renderer::markdown(bundle), "exports/transcript.md");
    testsupport::expectMatchesGolden(renderer::rawJSONString(bundle), "exports/transcript.json");
    QuotaUserProfileSettings profile;
    // A padded profile name, so the golden page also covers an untrimmed user name.
    profile.displayName = " ann ";
    const std::string bubble = renderer::styledHTML(bundle, QuotaSessionConversationTheme::bubble, profile, "Me");
    testsupport::expectMatchesGolden(bubble, "exports/transcript-bubble.html");
    // Every theme shares the one page: only the body's class differs.
    for (const auto theme : {QuotaSessionConversationTheme::wechat, QuotaSessionConversationTheme::discord,
                             QuotaSessionConversationTheme::notebook, QuotaSessionConversationTheme::terminal}) {
        // Each theme's page must equal the bubble page with only the body class swapped, so any
        // other difference between themes fails.
        std::string expected = bubble;
        const std::string bodyClass = "<body class=\"theme-bubble\">";
        ASSERT_NE(expected.find(bodyClass), std::string::npos);
        expected.replace(expected.find(bodyClass), bodyClass.size(),
                         "<body class=\"theme-" + std::string(toString(theme)) + "\">");
        EXPECT_EQ(renderer::styledHTML(bundle, theme, profile, "Me"), expected) << toString(theme);
    }
}

TEST_F(TranscriptExport, MarkdownOfABundleWithoutMessagesIsTheHeaderOnly) {
    // Without messages the header has no trailing newline, and no project line because the project
    // path is absent.
    EXPECT_EQ(renderer::markdown(bareBundle()),
              "# A title\n\n- Source: Laptop\n- Provider: Codex\n- Sync Mode: Lite\n" + exportedLine());
}

TEST_F(TranscriptExport, MarkdownMessageCases) {
    // The header ends in a blank line before the first message heading.
    const std::string header = "# A title\n\n- Source: Laptop\n- Provider: Codex\n- Sync Mode: Lite\n" +
                               exportedLine() + "\n\n";
    auto withModel = [](std::string displayName) {
        QuotaSessionMessage message = testsupport::message("m", QuotaSessionRole::assistant, "hi");
        message.model = QuotaSessionModelIdentity{"id", std::move(displayName)};
        return message;
    };
    auto withUsage = [](QuotaSessionTokenUsage usage) {
        QuotaSessionMessage message = testsupport::message("m", QuotaSessionRole::assistant, "hi");
        message.tokenUsage = usage;
        return message;
    };
    QuotaSessionMessage allDetails = withModel("Opus");
    allDetails.timestamp = marchFifth(15, 4);
    // 1000+200+30+4 = 1234 tokens, shown grouped as "1,234"; the cost of 99 never appears.
    allDetails.tokenUsage = QuotaSessionTokenUsage{1000, 200, 30, 4, 99.0};
    QuotaSessionMessage tools = testsupport::message("m", QuotaSessionRole::tool, "");
    // An empty input is omitted and "file.txt" becomes a nested Input line. The true flag adds
    // "[error]", while false adds nothing.
    tools.toolCalls = {{"a", "Read", std::nullopt, std::string(""), std::nullopt},
                       {"b", "Edit", std::nullopt, std::string("file.txt"), false},
                       {"c", "Bash", std::nullopt, std::nullopt, true}};

    struct Case {
        const char* name;
        QuotaSessionMessage message;
        std::string body;
    };
    // Whitespace-only text leaves just the heading. Trailing whitespace is trimmed but leading
    // indentation is kept. An empty model name drops the model line. A token total of zero drops
    // Tokens even when a cost is set. Details are joined by " | " in the order Time, Model,
    // Tokens.
    const std::vector<Case> cases{
        {"bare message", testsupport::message("m", QuotaSessionRole::meta, " \n\t"), "## Meta"},
        {"untrimmed text", testsupport::message("m", QuotaSessionRole::user, "  a\n b  "), "## User\n\n  a\n b"},
        {"empty model name", withModel(""), "## Assistant\n\nhi"},
        {"model", withModel("Opus"), "## Assistant\n\n> Model: Opus\n\nhi"},
        {"zero tokens", withUsage({0, 0, 0, 0, 5.0}), "## Assistant\n\nhi"},
        {"all details in order", allDetails,
         "## Assistant\n\n> Time: " + renderer::timeOnly(marchFifth(15, 4)) + " | Model: Opus | Tokens: 1,234\n\nhi"},
        {"tool calls", tools, "## Tool\n\n### Tool Calls\n\n- Read\n- Edit\n  - Input: file.txt\n- Bash [error]"},
        {"tool result role", testsupport::message("m", QuotaSessionRole::toolResult, "ok"), "## Tool Result\n\nok"},
        {"system role", testsupport::message("m", QuotaSessionRole::system, "ok"), "## System\n\nok"},
    };
    for (const auto& testCase : cases) {
        // The body follows the header exactly, with no newline after the last message.
        EXPECT_EQ(renderer::markdown(bareBundle({testCase.message})), header + testCase.body) << testCase.name;
    }
    // A blank message between others keeps its one empty line.
    EXPECT_EQ(renderer::markdown(bareBundle({testsupport::message("a", QuotaSessionRole::meta, ""),
                                             testsupport::message("b", QuotaSessionRole::user, "x")})),
              header + "## Meta\n\n## User\n\nx");
}

TEST_F(TranscriptExport, MarkdownProjectLineAndGroupedTokensFollowTheLocale) {
    auto bundle = bareBundle();
    // An empty project path is left out, while a whitespace-only one is kept verbatim inside
    // backticks.
    bundle.projectPath = "";
    EXPECT_EQ(renderer::markdown(bundle).find("Project"), std::string::npos);
    bundle.projectPath = "  ";
    EXPECT_NE(renderer::markdown(bundle).find("- Project: `  `\n"), std::string::npos);

    QuotaSessionMessage message = testsupport::message("m", QuotaSessionRole::assistant, "x");
    message.tokenUsage = QuotaSessionTokenUsage{1234567, 0, 0, 0, 0};
    // Under de_DE the token count is grouped with periods: 1.234.567.
    platform::ScopedLocaleOverride german{platform::LocaleOverride{std::string("de_DE"), std::nullopt, std::nullopt}};
    EXPECT_NE(renderer::markdown(bareBundle({message})).find("Tokens: 1.234.567"), std::string::npos);
    // Counts that overflow saturate instead of wrapping to a negative total.
    message.tokenUsage = QuotaSessionTokenUsage{std::numeric_limits<std::int64_t>::max(), 5, 0, 0, 0};
    EXPECT_NE(renderer::markdown(bareBundle({message})).find("Tokens: "), std::string::npos);
}

TEST_F(TranscriptExport, RawJSONIsPrettySortedWithISODatesAndEscapedSlashes) {
    auto bundle = bareBundle();
    bundle.projectPath = "/a/b";
    const std::string json = renderer::rawJSONString(bundle);
    // The export date is written as ISO 8601 text in UTC with a Z suffix, with " : " between key
    // and value in pretty form.
    EXPECT_NE(json.find("\"exportedAt\" : \"2026-03-05T08:00:00Z\""), std::string::npos);
    // Forward slashes in strings are escaped as "\/".
    EXPECT_NE(json.find("\"projectPath\" : \"\\/a\\/b\""), std::string::npos);
    // Keys are sorted, so "exportedAt" comes before "id".
    EXPECT_LT(json.find("\"exportedAt\""), json.find("\"id\""));
    // When encoding succeeds, both forms return the same text.
    EXPECT_EQ(renderer::rawJSONExportString(bundle), json);
}

TEST_F(TranscriptExport, RawJSONFallsBackToEmptyObjectButTheExportFormReportsFailure) {
    QuotaSessionMessage message = testsupport::message("m", QuotaSessionRole::assistant, "x");
    // A NaN cost cannot be encoded: `rawJSONString` falls back to "{}" while `rawJSONExportString`
    // returns no value.
    message.tokenUsage = QuotaSessionTokenUsage{1, 0, 0, 0, std::nan("")};
    EXPECT_EQ(renderer::rawJSONString(bareBundle({message})), "{}");
    EXPECT_EQ(renderer::rawJSONExportString(bareBundle({message})), std::nullopt);

    // Text bytes that are not valid UTF-8 fail encoding in the same way.
    auto badText = bareBundle({testsupport::message("m", QuotaSessionRole::user, "\xff\xfe")});
    EXPECT_EQ(renderer::rawJSONString(badText), "{}");
    EXPECT_EQ(renderer::rawJSONExportString(badText), std::nullopt);

    auto farFuture = bareBundle();
    // A date this far out also makes encoding fail, so the plain form falls back to "{}".
    farFuture.exportedAt = platform::Date(1e12);
    EXPECT_EQ(renderer::rawJSONString(farFuture), "{}");
}

TEST_F(TranscriptExport, ExportFileNames) {
    struct Case {
        std::string title;
        std::string baseName;
    };
    // "/" and ":" become "_", surrounding spaces are trimmed and non-ASCII text is kept. C0
    // controls, DEL and C1 controls such as the two-byte U+009B are removed. Removing ESC leaves
    // the rest of an escape sequence behind. A title with nothing left falls back to the bundle
    // id.
    const std::vector<Case> cases{
        {"a/b:c d", "a_b_c d"},
        {"  Spaced  ", "Spaced"},
        {"Ünïcode 漢字 (x)", "Ünïcode 漢字 (x)"},
        // Control characters go: a NUL would cut a C path before the extension.
        {std::string("a\0b", 3), "ab"},
        {"\x1b[31mred\x1b[0m", "[31mred[0m"},
        {"del\x7f C1\xc2\x9b", "del C1"},
        {std::string("\0\x01\x7f", 3), "id-1"},
    };
    for (const auto& testCase : cases) {
        auto bundle = bareBundle();
        bundle.sessionTitle = testCase.title;
        // Each format only changes the extension: .md, .html or .json.
        EXPECT_EQ(renderer::exportFilename(bundle, QuotaSessionExportFormat::markdown), testCase.baseName + ".md");
        EXPECT_EQ(renderer::exportFilename(bundle, QuotaSessionExportFormat::styledHTML),
                  testCase.baseName + ".html");
        EXPECT_EQ(renderer::exportFilename(bundle, QuotaSessionExportFormat::rawJSON), testCase.baseName + ".json");
    }
}

TEST_F(TranscriptExport, FormatsAndDetailModesByStoredText) {
    QuotaSessionExportFormat format{};
    // Export format raw values are case-sensitive, like the other enumerations.
    EXPECT_TRUE(fromString("styledHTML", format));
    EXPECT_EQ(format, QuotaSessionExportFormat::styledHTML);
    EXPECT_FALSE(fromString("StyledHTML", format));
    EXPECT_EQ(contentType(QuotaSessionExportFormat::rawJSON), platform::jsonContentType);
    EXPECT_EQ(contentType(QuotaSessionExportFormat::styledHTML), platform::htmlContentType);
    EXPECT_EQ(contentType(QuotaSessionExportFormat::markdown), platform::markdownContentType);

    // Detail modes parse only their exact raw value, and conversation is listed first.
    QuotaSessionDetailMode mode{};
    EXPECT_TRUE(fromString("raw", mode));
    EXPECT_EQ(mode, QuotaSessionDetailMode::raw);
    EXPECT_FALSE(fromString("Raw", mode));
    EXPECT_EQ(allQuotaSessionDetailModes.front(), QuotaSessionDetailMode::conversation);
}

TEST_F(TranscriptExport, TextDocumentContentTypes) {
    // Readable types are listed in this order, with the markdown identifier in second place.
    EXPECT_EQ(QuotaTextExportDocument::readableContentTypes(),
              (std::vector<std::string>{"public.plain-text", "net.daringfireball.markdown", "public.html",
                                        "public.json"}));
    // With markdown unknown, markdown falls back to plain text and the duplicate entry is kept.
    // The flag is reset afterwards; since `EXPECT` does not abort the test, the reset still runs
    // when a check fails.
    platform::setMarkdownContentTypeKnownForTesting(false);
    EXPECT_EQ(QuotaTextExportDocument::readableContentTypes(),
              (std::vector<std::string>{"public.plain-text", "public.plain-text", "public.html", "public.json"}));
    EXPECT_EQ(contentType(QuotaSessionExportFormat::markdown), platform::plainTextContentType);
    platform::setMarkdownContentTypeKnownForTesting(true);
    // Writable and readable content types are the same list.
    EXPECT_EQ(QuotaTextExportDocument::writableContentTypes(), QuotaTextExportDocument::readableContentTypes());
}

// Returns 0 when the document reads and the error's code otherwise; a failed read must carry no
// path.
int corruptFileCode(const platform::FileWrapper& file) {
    try {
        QuotaTextExportDocument document{platform::FileDocumentReadConfiguration(file, "public.html")};
        return 0;
    } catch (const platform::FileError& error) {
        EXPECT_EQ(error.path(), std::nullopt);
        return int(error.code());
    }
}

TEST_F(TranscriptExport, TextDocumentReadsUTF8RegularFilesOnly) {
    testsupport::TemporaryHome home;
    // A directory and a truncated UTF-8 sequence (a lone 0xC3) fail with the same code, while a
    // byte-order mark followed by "a" reads.
    EXPECT_EQ(corruptFileCode(platform::FileWrapper::read(home.path())), 259);
    EXPECT_EQ(corruptFileCode(platform::FileWrapper::regularFile(platform::Data{0x61, 0xC3})), 259);
    EXPECT_EQ(corruptFileCode(platform::FileWrapper::regularFile(platform::Data{0xEF, 0xBB, 0xBF, 0x61})), 0);

    // An empty file reads as empty text, and the content type comes from the read configuration.
    const QuotaTextExportDocument empty{
        platform::FileDocumentReadConfiguration(platform::FileWrapper::regularFile({}), "public.json")};
    EXPECT_EQ(empty.text, "");
    EXPECT_EQ(empty.contentType, "public.json");
}

TEST_F(TranscriptExport, TextDocumentRoundTripWritesTheBytesUnchanged) {
    // CRLF, non-ASCII text and a missing final line feed must all survive the round trip byte for
    // byte.
    const QuotaTextExportDocument document("# Täst\r\nno final line feed", "public.html");
    const auto wrapper = document.fileWrapper({});
    ASSERT_TRUE(wrapper.regularFileContents());
    EXPECT_EQ(platform::stringFromData(*wrapper.regularFileContents()), document.text);

    testsupport::TemporaryHome home;
    const auto path = home.path() / "export.md";
    wrapper.write(path);
    // Read back with the markdown type, the document takes that type from the configuration
    // instead of the "public.html" it was written with.
    const QuotaTextExportDocument reread{
        platform::FileDocumentReadConfiguration(platform::FileWrapper::read(path), std::string(platform::markdownContentType))};
    EXPECT_EQ(reread.text, document.text);
    EXPECT_EQ(reread.contentType, platform::markdownContentType);
}

}  // namespace transcript_export_tests
} // namespace brinkvault
