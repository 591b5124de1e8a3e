/*
 * Builds one fixed transcript bundle whose six messages each have a different role, and compares
 * rendered text with files under BV_TEST_DATA_DIR. Every timestamp is an offset from one base
 * time, so expected output does not depend on when the test runs. readTestDataText and
 * expectMatchesGolden join paths the same way, so a golden written with BV_WRITE_GOLDENS=1 is the
 * file later read back.
 */
#pragma once
// The transcript that the export tests render, and golden-file comparison.

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "sessions/QuotaSessionTranscriptBundle.h"

namespace brinkvault::testsupport {

// 2026-03-05T00:00:00Z plus the given hours and minutes.
inline platform::Date marchFifth(int hours, int minutes = 0) {
    // Hours may run past 24: marchFifth(24 + 22, 40) adds 46 * 3600 + 40 * 60 = 168000 seconds,
    // which falls on the following day.
    return platform::Date::fromTimeIntervalSince1970(1772668800.0 + hours * 3600.0 + minutes * 60.0);
}

// A session with every kind of message, text that needs escaping, tool calls with and
// without summaries, and time stamps on two days.
inline QuotaSessionTranscriptBundle exportFixtureTranscript() {
    std::vector<QuotaSessionMessage> messages;

    QuotaSessionMessage system;
    system.id = "m0";
    system.role = QuotaSessionRole::system;
    system.text = "You are a careful assistant.";
    messages.push_back(system);

    QuotaSessionMessage prompt;
    prompt.id = "m1";
    prompt.role = QuotaSessionRole::user;
    // Blanks at both ends, a line break and each of <, >, &, double and single quote give the
    // renderers text that needs escaping.
    prompt.text = "  Why does <Login> fail for \"ann\" & 'bob'?\nSee src/auth.ts  ";
    prompt.timestamp = marchFifth(9, 15);
    messages.push_back(prompt);

    QuotaSessionMessage reply;
    reply.id = "m2";
    reply.role = QuotaSessionRole::assistant;
    reply.text = "The token check runs before the session loads.";
    reply.timestamp = marchFifth(9, 16);
    reply.model = QuotaSessionModelIdentity{"claude-opus", "Claude Opus"};
    reply.tokenUsage = QuotaSessionTokenUsage{1200, 340, 56000, 7, 0.42};
    // The three tool calls set the last field to false, true and unset, and the third has an empty
    // string in its fourth field.
    reply.toolCalls.push_back(QuotaSessionToolCall{"t1", "Read", std::nullopt, std::string("src/auth.ts"), false});
    reply.toolCalls.push_back(QuotaSessionToolCall{"t2", "Bash", std::nullopt, std::string("grep -n \"<token>\" *"),
                                                   true});
    reply.toolCalls.push_back(QuotaSessionToolCall{"t3", "Think", std::nullopt, std::string(), std::nullopt});
    messages.push_back(reply);

    QuotaSessionMessage toolResult;
    toolResult.id = "m3";
    toolResult.role = QuotaSessionRole::toolResult;
    // Whitespace-only text, paired with a model whose display name is empty.
    toolResult.text = "   \n";
    toolResult.timestamp = marchFifth(13, 5);
    toolResult.model = QuotaSessionModelIdentity{"none", ""};
    messages.push_back(toolResult);

    QuotaSessionMessage tool;
    tool.id = "m4";
    tool.role = QuotaSessionRole::tool;
    tool.text = "exit 0";
    // Usage given as all zeros, unlike the messages that leave it unset.
    tool.tokenUsage = QuotaSessionTokenUsage{0, 0, 0, 0, 0};
    messages.push_back(tool);

    QuotaSessionMessage meta;
    meta.id = "m5";
    meta.role = QuotaSessionRole::meta;
    meta.text = "Context compacted";
    meta.timestamp = marchFifth(24 + 22, 40);
    messages.push_back(meta);

    // The display name, title and path also carry characters that need escaping in markup.
    return QuotaSessionTranscriptBundle("sess-42", "mac-studio", "Studio <Mac>", {"claude", "Claude & Co"},
                                        "Fix the login: \"signup\" flow", std::string("/Users/me/app's"),
                                        QuotaSessionSyncMode::promptsAndAnswers, marchFifth(14, 30),
                                        std::move(messages), true);
}

inline std::string readTestDataText(const std::string& relativePath) {
    std::ifstream file(std::string(BV_TEST_DATA_DIR) + "/" + relativePath, std::ios::binary);
    // A missing file leaves the stream failed and yields an empty string, which
    // expectMatchesGolden reports as a missing golden.
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Compares with the golden file byte for byte; BV_WRITE_GOLDENS=1 writes it instead.
inline void expectMatchesGolden(const std::string& actual, const std::string& relativePath) {
    // Only the exact value "1" switches to writing; the test then returns without comparing.
    if (const char* write = std::getenv("BV_WRITE_GOLDENS"); write != nullptr && std::string(write) == "1") {
        std::ofstream(std::string(BV_TEST_DATA_DIR) + "/" + relativePath, std::ios::binary) << actual;
        return;
    }
    const std::string expected = readTestDataText(relativePath);
    // ASSERT ends the function here, so an absent golden is reported once instead of also as a
    // mismatch.
    ASSERT_FALSE(expected.empty()) << "missing golden file " << relativePath;
    EXPECT_EQ(actual, expected) << "differs from " << relativePath;
}

} // namespace brinkvault::testsupport
