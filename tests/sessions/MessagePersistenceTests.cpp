/*
 * Checks how a parsed message list is cut to fit a sync mode before it is stored. Each mode sets a
 * message count, a per-message character limit and a byte total through persistenceLimits.
 * prepareForPersistence filters messages by role and blank text, keeps a head and a tail when the
 * count is at most twice the limit, and otherwise lowers the mode step by step until counts and
 * bytes fit. truncatedText cuts a long text to a grapheme limit, leaving a marker between its head
 * and tail. The resulting PreparedBatch reports the stored messages, the modes, the degrade flag
 * and reason, and the parsed, stored and character counts.
 */
#include <gtest/gtest.h>

#include "SessionTestSupport.h"
#include "platform/Text.h"
#include "sessions/QuotaSessionMessagePersistence.h"

namespace message_persistence_tests {

using namespace brinkvault;
using namespace brinkvault::testsupport;
using namespace brinkvault::QuotaSessionMessagePersistence;

// Builds count messages of one role and text, with ids "m" followed by firstNumber plus the index,
// so tests can tell which positions survived a cut.
std::vector<QuotaSessionMessage> numbered(int count, QuotaSessionRole role, const std::string& text = "text",
                                          int firstNumber = 0) {
    std::vector<QuotaSessionMessage> messages;
    for (int index = 0; index < count; ++index) {
        messages.push_back(message("m" + std::to_string(firstNumber + index), role, text));
    }
    return messages;
}

// Expected text placed between the kept head and tail; with a four-digit count such as 4024 it is
// 24 characters long, which the truncation cases below rely on.
std::string marker(std::int64_t omitted) { return "\n… [+" + std::to_string(omitted) + "c truncated] …\n"; }

TEST(MessagePersistenceTests, LimitsPerMode) {
    // The fields read as message count, characters per message and total bytes, as the later tests
    // bear out; lite stores nothing.
    EXPECT_EQ(persistenceLimits(QuotaSessionSyncMode::lite), (PersistenceLimits{0, 0, 0}));
    EXPECT_EQ(persistenceLimits(QuotaSessionSyncMode::promptsOnly), (PersistenceLimits{2000, 16000, 4000000}));
    EXPECT_EQ(persistenceLimits(QuotaSessionSyncMode::promptsAndAnswers), (PersistenceLimits{1500, 12000, 6000000}));
    EXPECT_EQ(persistenceLimits(QuotaSessionSyncMode::fullTranscript), (PersistenceLimits{1200, 8000, 8000000}));
    DegradeReason reason{};
    // Reason names parse only with their exact case.
    EXPECT_TRUE(fromString("totalBytesExceeded", reason));
    EXPECT_EQ(reason, DegradeReason::totalBytesExceeded);
    EXPECT_FALSE(fromString("TotalBytesExceeded", reason));
}

TEST(MessagePersistenceTests, RolesAndBlankMessages) {
    // Its text is empty but it carries a tool call, so the blank-text rule must not drop it.
    auto withTool = message("tool", QuotaSessionRole::assistant, "");
    withTool.toolCalls = {{"c1", "Read", std::nullopt, std::nullopt, std::nullopt}};
    const std::vector<QuotaSessionMessage> input = {
        message("u", QuotaSessionRole::user, " keep "), message("blank", QuotaSessionRole::user, " \n\t "),
        message("a", QuotaSessionRole::assistant, "answer"), withTool, message("s", QuotaSessionRole::system, "sys")};

    const auto lite = prepareForPersistence(input, QuotaSessionSyncMode::lite);
    // Lite stores no messages yet still reports all 5 parsed ones, with the mode asked for kept
    // beside the effective one.
    EXPECT_EQ(lite, (PreparedBatch{{}, QuotaSessionSyncMode::lite, QuotaSessionSyncMode::lite, false, std::nullopt, 5, 0, 0}));

    const auto prompts = prepareForPersistence(input, QuotaSessionSyncMode::promptsOnly);
    // The whitespace-only user message counts as blank, so only " keep " survives.
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, " keep "); // trimmed only to test
    // Characters are counted on the stored text, spaces included, so " keep " gives 6.
    EXPECT_EQ(prompts.totalCharactersStored, 6);

    const auto answers = prepareForPersistence(input, QuotaSessionSyncMode::promptsAndAnswers);
    // The user message, the answer and the tool-call message are kept, while the system and blank
    // messages are not; fullTranscript adds the system message, giving 4.
    EXPECT_EQ(answers.storedMessageCount, 3);
    EXPECT_EQ(answers.messages[2], withTool);
    EXPECT_EQ(prepareForPersistence(input, QuotaSessionSyncMode::fullTranscript).storedMessageCount, 4);

    // An empty result from the role filter is not a reason to lower the mode.
    const auto none = prepareForPersistence(numbered(3, QuotaSessionRole::assistant), QuotaSessionSyncMode::promptsOnly);
    EXPECT_TRUE(none.messages.empty());
    EXPECT_EQ(none.effectiveMode, QuotaSessionSyncMode::promptsOnly);
    EXPECT_FALSE(none.didDegrade);
}

TEST(MessagePersistenceTests, CountsLowerTheModeOrKeepHeadAndTail) {
    // 2,400 is exactly twice the 1,200 limit, so the list is cut rather than degraded: the first
    // third, 400 messages, comes from the head and the other 800 from the tail, starting at m1600.
    const auto full = prepareForPersistence(numbered(2400, QuotaSessionRole::tool), QuotaSessionSyncMode::fullTranscript);
    ASSERT_EQ(full.storedMessageCount, 1200);
    EXPECT_EQ(full.messages[399].id, "m399");
    EXPECT_EQ(full.messages[400].id, "m1600");
    EXPECT_FALSE(full.didDegrade);

    // One more: lowered, and the role filter runs again over the whole input.
    auto input = numbered(2401, QuotaSessionRole::tool);
    input.push_back(message("prompt", QuotaSessionRole::user, "q"));
    // 2,402 messages exceed twice 1,200, so the mode drops to promptsAndAnswers, whose filter
    // removes every tool message and leaves only the prompt.
    const auto lowered = prepareForPersistence(input, QuotaSessionSyncMode::fullTranscript);
    EXPECT_EQ(lowered.effectiveMode, QuotaSessionSyncMode::promptsAndAnswers);
    EXPECT_EQ(lowered.degradeReason, DegradeReason::messageCountExceeded);
    EXPECT_EQ(lowered.storedMessageCount, 1);
    EXPECT_EQ(lowered.parsedMessageCount, 2402);

    // 4,001 is over twice the promptsOnly limit of 2,000, and prompts are the last role kept, so
    // the batch falls all the way to lite with nothing stored.
    const auto empty = prepareForPersistence(numbered(4001, QuotaSessionRole::user), QuotaSessionSyncMode::promptsOnly);
    EXPECT_EQ(empty, (PreparedBatch{{}, QuotaSessionSyncMode::lite, QuotaSessionSyncMode::promptsOnly, true,
                                    DegradeReason::messageCountExceeded, 4001, 0, 0}));

    // Cutting keeps each id once: the tail's repeat of a head id goes.
    auto repeated = numbered(2001, QuotaSessionRole::user);
    repeated.back().id = "m0";
    // A limit of 2,000 gives a head of 666 (m0 to m665) and a tail of 1,334 covering indices 667
    // to 2,000; the last of these carries id m0 again and is dropped.
    const auto deduplicated = prepareForPersistence(repeated, QuotaSessionSyncMode::promptsOnly);
    EXPECT_EQ(deduplicated.storedMessageCount, 1999); // head 666 + tail 1334, one repeat gone
    EXPECT_EQ(deduplicated.messages[666].id, "m667");
}

TEST(MessagePersistenceTests, TruncatingTexts) {
    struct Case {
        std::size_t length;
        std::int64_t limit;
        std::string expected;
    };
    const std::string digits = "0123456789";
    std::string text20000;
    for (int index = 0; index < 2000; ++index) text20000 += digits;
    std::string text17999 = text20000.substr(0, 17999);
    // At limit 16,000 the 24-character marker leaves 7,988 characters on each side and 4,024
    // omitted. At limit 8,000 the 3,988-character halves leave 10,023 omitted, whose five-digit
    // count makes the marker 25 long, so 3,988 + 25 + 3,988 = 8,001 is cut back to 8,000
    // graphemes. A text at its limit, or a limit of 0, comes back unchanged.
    const std::vector<Case> cases = {
        {20000, 16000, text20000.substr(0, 7988) + marker(4024) + text20000.substr(20000 - 7988)},
        {17999, 8000, platform::graphemePrefix(text17999.substr(0, 3988) + marker(10023) +
                                                   text17999.substr(17999 - 3988), 8000)},
        {10, 10, digits},
        {10, 0, digits},
        {30, 24, text20000.substr(0, 24)}, // the marker leaves no room
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.length);
        const std::string input = text20000.substr(0, testCase.length);
        const std::string result = truncatedText(input, testCase.limit);
        EXPECT_EQ(result, testCase.expected);
        // A limit of 0 left the text unchanged above, so the grapheme bound is only checked for
        // positive limits.
        if (testCase.limit > 0) {
            EXPECT_LE(platform::graphemeCount(result), std::size_t(testCase.limit));
        }
    }
    // Characters, not bytes: a family emoji counts once.
    const std::string family = "👨‍👩‍👧";
    // Two family emoji are two graphemes, so a limit of 1 keeps the first one whole rather than
    // cutting inside its joined code points.
    EXPECT_EQ(truncatedText(family + family, 1), family);
    EXPECT_EQ(truncatedText("a\r\nb", 3), "a\r\nb"); // CR LF is one character
    // Thirty x's and a CR LF make 31 graphemes; the expected result is the plain 25-character
    // prefix, with the CR LF dropped whole.
    EXPECT_EQ(truncatedText(std::string(30, 'x') + "\r\n", 25), std::string(25, 'x'));
}

TEST(MessagePersistenceTests, BytesLowerTheMode) {
    // 1,000 answers of 8,000 characters: 8,000,000 bytes fit, one more byte does not.
    auto input = numbered(1000, QuotaSessionRole::assistant, std::string(8000, 'a'));
    EXPECT_FALSE(prepareForPersistence(input, QuotaSessionSyncMode::fullTranscript).didDegrade);
    input.push_back(message("extra", QuotaSessionRole::assistant, "b"));
    const auto lowered = prepareForPersistence(input, QuotaSessionSyncMode::fullTranscript);
    // Answers are still 8,000,001 bytes under the 6,000,000 of promptsAndAnswers; no prompts remain.
    EXPECT_EQ(lowered.effectiveMode, QuotaSessionSyncMode::promptsOnly);
    EXPECT_EQ(lowered.degradeReason, DegradeReason::totalBytesExceeded);
    EXPECT_TRUE(lowered.didDegrade);
    EXPECT_EQ(lowered.storedMessageCount, 0);

    // Multi-byte characters: 4 bytes, 1 character each.
    std::string emoji;
    for (int index = 0; index < 8000; ++index) emoji += "😀";
    // 8,000 emoji exactly meet the 8,000-character fullTranscript limit, so the text is stored
    // whole: characters count graphemes while the byte size is four times that.
    const auto wide = prepareForPersistence(numbered(1, QuotaSessionRole::user, emoji), QuotaSessionSyncMode::fullTranscript);
    EXPECT_EQ(wide.totalCharactersStored, 8000);
    EXPECT_EQ(wide.messages[0].text.size(), 32000u);
}

}  // namespace message_persistence_tests
