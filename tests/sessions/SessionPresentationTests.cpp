/*
 * Checks the helpers that turn session data into display text. `cleanedLine` takes the first
 * non-blank line, collapses its whitespace, drops leading bracket tags and can truncate.
 * `isMachineIdentifier` and `isInjectedContext` classify titles and prompts. `readableTitle` and
 * `previewText` choose between the stored title, transcript lines and fallbacks. `shareExcerpt`
 * joins the first conversation lines within a message count and a length budget. Every test is a
 * set of input strings paired with exact expected outputs.
 */
#include <gtest/gtest.h>

#include "SessionTestSupport.h"
#include "sessions/QuotaSessionPresentation.h"

namespace session_presentation_tests {

using namespace brinkvault;
using namespace brinkvault::testsupport;
namespace Presentation = brinkvault::QuotaSessionPresentation;
using Role = QuotaSessionRole;

TEST(SessionPresentationTests, CleanedLine) {
    struct Case {
        std::string input;
        bool truncate;
        std::string expected;
    };
    const std::string sixtyFour(64, 'x');
    const std::string sixtyThree(63, 'x');
    const std::vector<Case> cases{
        {"\n  \n   Fix   the\tlogin  bug   \r\nsecond line", false, "Fix the login bug"},
        {"\u2028\u00A0first\u3000word\u0085next", false, "first word"},
        {"[Image #1] Fix it", false, "Fix it"},
        {"[a] [[b]] Fix it", false, "Fix it"},
        {"[[b]] Fix it", false, "] Fix it"},
        {"[] Fix it", false, "[] Fix it"},
        {"[a][c] Fix it", false, "[c] Fix it"},
        {"[only]", false, ""},
        {" \r\n\t ", false, ""},
        {sixtyFour, true, sixtyFour},
        {sixtyFour + "y", true, sixtyFour + "..."},
        {sixtyThree + " yz", true, sixtyThree + "..."},
        {std::string(300, 'z'), false, std::string(300, 'z')},
        // Lengths are user-perceived characters: 64 flags stay whole.
        {[] { std::string flags; for (int i = 0; i < 64; ++i) flags += "\U0001F1E8\U0001F1ED"; return flags; }(), true,
         [] { std::string flags; for (int i = 0; i < 64; ++i) flags += "\U0001F1E8\U0001F1ED"; return flags; }()},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(Presentation::cleanedLine(testCase.input, testCase.truncate), testCase.expected) << testCase.input;
    }
}

TEST(SessionPresentationTests, MachineIdentifiersAndInjectedContext) {
    for (const char* identifier : {"rollout-2025-06-01T10-00-00-0a1b.jsonl", "notes.md", "Session.JSON", "0123abcd",
                                   "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d", "abcdefghijklmnopqrstuvwx",
                                   "ABCDEFGHIJKLMNOPQRSTUVWX"}) {
        // File-like names (with any letter case in the extension), eight hex digits, a full UUID
        // and 24 letters count as machine identifiers.
        EXPECT_TRUE(Presentation::isMachineIdentifier(identifier)) << identifier;
    }
    // Each near miss is one step short: seven hex digits, 23 letters, a partial UUID, or nothing
    // at all.
    for (const char* title : {"deadbee", "Fix login", "abcdefghijklmnopqrstuvw", "0a1b2c3d-4e5f", ""}) {
        EXPECT_FALSE(Presentation::isMachineIdentifier(title)) << title;
    }
    // The tag match ignores case, but the text must start at the first character, and `_` does not
    // stand in for a space.
    EXPECT_TRUE(Presentation::isInjectedContext("<ENVIRONMENT_CONTEXT> cwd"));
    EXPECT_TRUE(Presentation::isInjectedContext("# AGENTS.md instructions for /repo"));
    EXPECT_TRUE(Presentation::isInjectedContext("<permissions instructions>"));
    EXPECT_FALSE(Presentation::isInjectedContext("<permissions_instructions>"));
    EXPECT_FALSE(Presentation::isInjectedContext(" <app-context>"));
}

TEST(SessionPresentationTests, ReadableTitleFallsBackInOrder) {
    const auto prompts = transcript({message("1", Role::user, "<environment_context>\n  <cwd>/repo</cwd>"),
                                     message("2", Role::user, "Refactor the parser")});
    // A machine-identifier title gives way to the first user prompt that is not injected context.
    EXPECT_EQ(Presentation::readableTitle("0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d", &prompts), "Refactor the parser");
    EXPECT_EQ(Presentation::readableTitle("Fix login", &prompts), "Fix login");

    const auto replies = transcript({message("1", Role::system, "setup"),
                                     message("2", Role::assistant, "\u2705 New Session Started \u00B7 model: gpt-5"),
                                     message("3", Role::assistant, "Here is the plan")});
    // With no usable user prompt, system lines and the session-start banner are skipped and the
    // next assistant line is used.
    EXPECT_EQ(Presentation::readableTitle("notes.md", &replies), "Here is the plan");

    const auto silent = transcript({message("1", Role::tool, "output")});
    // When the transcript has no prompt or reply line to use, the trimmed stored title is
    // returned, even though it is a machine identifier.
    EXPECT_EQ(Presentation::readableTitle("  notes.md ", &silent), "notes.md");
    EXPECT_EQ(Presentation::readableTitle("", nullptr), "Untitled Session");
    // With no transcript, a title that is injected context is still returned as it stands.
    EXPECT_EQ(Presentation::readableTitle("<app-context> x", nullptr), "<app-context> x");

    // A prompt line is returned whole; only the stored title is shortened.
    const auto longPrompt = transcript({message("1", Role::user, std::string(300, 'p'))});
    EXPECT_EQ(Presentation::readableTitle("", &longPrompt), std::string(300, 'p'));
    // The descriptor overload reads the stored title set by the `sessionDescriptor` helper.
    EXPECT_EQ(Presentation::readableTitle(sessionDescriptor("s1"), nullptr), "Title");
}

TEST(SessionPresentationTests, PreviewText) {
    auto descriptor = sessionDescriptor("s1");
    descriptor.title = "9f86d081884c7d65";
    // A hex title with no transcript falls back to the provider's display name, and a prompt beats
    // that fallback when present.
    EXPECT_EQ(Presentation::previewText(descriptor, nullptr), "Claude");
    const auto prompts = transcript({message("1", Role::user, "Hello there")});
    EXPECT_EQ(Presentation::previewText(descriptor, &prompts), "Hello there");
    // The stored title is not tested for injected context here.
    descriptor.title = "<app-context> stuff";
    EXPECT_EQ(Presentation::previewText(descriptor, nullptr), "<app-context> stuff");
    descriptor.title = "";
    descriptor.provider.displayName = "";
    // With both the title and the display name empty, the preview is the empty string rather than
    // a placeholder.
    EXPECT_EQ(Presentation::previewText(descriptor, nullptr), "");
}

TEST(SessionPresentationTests, ShareExcerpt) {
    const auto conversation = transcript({message("1", Role::user, "a"), message("2", Role::tool, "x"),
                                          message("3", Role::assistant, "b"), message("4", Role::user, "c")});
    // Tool messages are skipped and not counted: the first two counted messages are `a` and `b`.
    EXPECT_EQ(Presentation::shareExcerpt(&conversation, 2, 1000), "a\nb");
    EXPECT_EQ(Presentation::shareExcerpt(&conversation, 0, 1000), "");
    // A zero length budget still yields the ellipsis when there is text to cut.
    EXPECT_EQ(Presentation::shareExcerpt(&conversation, 1, 0), "...");
    // `a\nb\nc` is exactly five characters, so it fits a budget of 5 with no ellipsis.
    EXPECT_EQ(Presentation::shareExcerpt(&conversation, 3, 5), "a\nb\nc");
    // With a budget of 4, the expected `a\nb...` has no newline before the ellipsis.
    EXPECT_EQ(Presentation::shareExcerpt(&conversation, 3, 4), "a\nb...");
    EXPECT_EQ(Presentation::shareExcerpt(&conversation, -1, -1), "");
    EXPECT_EQ(Presentation::shareExcerpt(nullptr, 3, 10), "");
    const auto blank = transcript({message("1", Role::user, "  \n ")});
    // A message of blank text contributes nothing, so there is nothing to cut and no ellipsis
    // appears.
    EXPECT_EQ(Presentation::shareExcerpt(&blank, 3, 0), "");
}

}  // namespace session_presentation_tests
