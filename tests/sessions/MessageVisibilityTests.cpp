/*
 * Checks QuotaSessionMessageVisibility, four flags that choose which roles of a transcript are
 * shown. toggled flips the flag a role maps to but refuses to hide the only visible role. applying
 * filters a transcript bundle without changing message order and keeps the bundle's other fields.
 * The JSON form must carry all four keys as booleans.
 */
#include <gtest/gtest.h>

#include "SessionTestSupport.h"
#include "sessions/QuotaSessionMessageVisibility.h"

namespace message_visibility_tests {

using namespace brinkvault;
using namespace brinkvault::testsupport;
using Role = QuotaSessionRole;
using Visibility = QuotaSessionMessageVisibility;

TEST(MessageVisibilityTests, Toggling) {
    // Flags follow the JSON key order shown later: system, user, assistant, tool calls.
    const Visibility noUser{true, false, true, true};
    EXPECT_EQ(Visibility::all.toggled(Role::user), noUser);
    EXPECT_EQ(noUser.toggled(Role::user), Visibility::all);

    const Visibility assistantOnly{false, false, true, false};
    // Toggling off the only visible role is refused, and the same set comes back.
    EXPECT_EQ(assistantOnly.toggled(Role::assistant), assistantOnly);
    EXPECT_EQ(assistantOnly.toggled(Role::user), (Visibility{false, true, true, false}));
    // meta and toolResult have no flags of their own: meta toggles the system flag and toolResult
    // the tool-call flag.
    EXPECT_EQ(Visibility::all.toggled(Role::meta), (Visibility{false, true, true, true}));
    EXPECT_EQ(Visibility::all.toggled(Role::toolResult), (Visibility{true, true, true, false}));
    EXPECT_EQ((Visibility{false, true, true, true}).contains(Role::meta), false);
    EXPECT_TRUE(Visibility::all.isShowingEverything());
    EXPECT_FALSE(noUser.isShowingEverything());
}

TEST(MessageVisibilityTests, ApplyingFiltersWithoutReordering) {
    auto withCall = [](QuotaSessionMessage message) {
        message.toolCalls.push_back({"t1", "Read", std::nullopt, std::nullopt, std::nullopt});
        return message;
    };
    const auto bundle = transcript({
        message("blank", Role::user, " \n\t"),
        withCall(message("call-only", Role::assistant, "")),
        withCall(message("answer", Role::assistant, "  Done  ")),
        message("system", Role::system, "rules"),
        withCall(message("result", Role::toolResult, "")),
        message("later", Role::user, "next", platform::Date(-5)),
    });
    const auto ids = [](const QuotaSessionTranscriptBundle& filtered) {
        std::vector<std::string> result;
        for (const auto& item : filtered.messages) result.push_back(item.id);
        return result;
    };

    // Even with every flag on, the whitespace-only user message is dropped, while an empty-text
    // answer stays because it carries a tool call; texts are not trimmed.
    const auto everything = Visibility::all.applying(bundle);
    EXPECT_EQ(ids(everything), (std::vector<std::string>{"call-only", "answer", "system", "result", "later"}));
    EXPECT_EQ(everything.messages[1].text, "  Done  ");

    const auto noTools = Visibility{true, true, true, false}.applying(bundle);
    // Hiding tool calls drops messages that held only calls or results, and strips the calls from
    // an answer that also has text.
    EXPECT_EQ(ids(noTools), (std::vector<std::string>{"answer", "system", "later"}));
    EXPECT_TRUE(noTools.messages[0].toolCalls.empty());
    // The bundle id and export date pass through unchanged.
    EXPECT_EQ(noTools.id, bundle.id);
    EXPECT_EQ(noTools.exportedAt, bundle.exportedAt);
}

TEST(MessageVisibilityTests, JSONFormNeedsAllFourKeys) {
    EXPECT_EQ(encoded(Visibility{false, true, true, false}),
              R"({"showsSystem":false,"showsUser":true,"showsAssistant":true,"showsToolCalls":false})");
    // Decoding fails when any of the four keys is missing or when a flag is not a JSON boolean.
    EXPECT_FALSE(decoded<Visibility>(R"({"showsSystem": true, "showsUser": true, "showsAssistant": false})"));
    EXPECT_FALSE(decoded<Visibility>(
        R"({"showsSystem":1,"showsUser":true,"showsAssistant":true,"showsToolCalls":true})"));
}

}  // namespace message_visibility_tests
