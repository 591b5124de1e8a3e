/*
 * Checks how QuotaNotifyEnvelope is coded to JSON and the values derived from it. Fixtures must
 * decode and re-encode to the same bytes, and optional keys take defaults. Some keys are strict
 * about type and enum spelling, while others accept null or unknown keys. The computed category,
 * event-kind key, group keys and display texts must follow a fixed order of sources. Each case
 * starts from a baseline envelope built by the shared test helpers and changes a few fields.
 * Equality and hashing must ignore the insertion order of extras.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "NotifyTestSupport.h"
#include "notify/QuotaNotifyEnvelope.h"
#include "notify/QuotaNotifyInbox.h"
#include "platform/JSON.h"
#include "support/Fixtures.h"

namespace brinkvault {
namespace notify_envelope_tests {

using testsupport::notifyEnvelope;
using testsupport::isoDecoder;
using testsupport::isoEncoder;
using testsupport::notifyInstant;

// Turns the fixture bytes into a string so they can be compared with encoder output exactly.
std::string fixtureText(const std::string& name) {
    return platform::stringFromData(testsupport::readFixture("notify/" + name));
}

// Two checks catch two kinds of drift. Comparing the re-encoded text with the fixture catches
// changes in key order or formatting. Decoding that encoding again and comparing values catches
// fields lost on encode.
template <typename Value>
void expectRoundTrip(const std::string& fixture) {
    const std::string text = fixtureText(fixture);
    const auto decoded = isoDecoder().decode<Value>(text);
    const std::string encoded = isoEncoder().encodeToString(decoded);
    EXPECT_EQ(encoded, text) << fixture;
    EXPECT_EQ(isoDecoder().decode<Value>(encoded), decoded) << fixture;
}

TEST(NotifyEnvelopeCoding, FixturesDecodeAndEncodeToTheSameBytes) {
    expectRoundTrip<QuotaNotifyEnvelope>("envelope-minimal.json");
    expectRoundTrip<QuotaNotifyEnvelope>("envelope-full.json");
    expectRoundTrip<QuotaNotifyArchiveEntry>("archive-entry.json");
    expectRoundTrip<QuotaNotifyInbox>("inbox.json");
}

// Only the four required keys are given. The expected encoding still writes autoCopy, isArchive
// and extras at their defaults but leaves out absent optionals.
TEST(NotifyEnvelopeCoding, MinimalEnvelopeTakesTheDefaults) {
    const auto envelope = isoDecoder().decode<QuotaNotifyEnvelope>(
        R"({"id":"a","createdAt":"2025-03-01T09:00:00Z","title":"t","body":"b"})");
    EXPECT_FALSE(envelope.subtitle);
    EXPECT_FALSE(envelope.badge);
    EXPECT_FALSE(envelope.category);
    EXPECT_FALSE(envelope.autoCopy);
    // isArchive defaults to true, not false.
    EXPECT_TRUE(envelope.isArchive);
    EXPECT_TRUE(envelope.extras.empty());
    EXPECT_EQ(isoEncoder().encodeToString(envelope),
              R"({"id":"a","createdAt":"2025-03-01T09:00:00Z","title":"t","body":"b","autoCopy":false,)"
              R"("isArchive":true,"extras":{}})");
}

// Each tail is appended to a head holding the required keys, and a case counts as decoded unless
// DecodingError is thrown. Per the table, category must match an enum spelling exactly, including
// case. A wrong type for isArchive, badge or subtitle fails, and so does a non-string extras
// value. Null for category, isArchive or extras is accepted, and so are unknown keys.
TEST(NotifyEnvelopeCoding, StrictAndLenientKeys) {
    const std::string head = R"({"id":"a","createdAt":"2025-03-01T09:00:00Z","title":"t","body":"b")";
    struct Case {
        const char* tail;
        bool decodes;
    };
    const Case cases[] = {
        {R"(,"category":"approval"})", true},
        {R"(,"category":"Approval"})", false},
        {R"(,"category":"urgent"})", false},
        {R"(,"category":null})", true},
        {R"(,"isArchive":null})", true},
        {R"(,"isArchive":"yes"})", false},
        {R"(,"badge":2.5})", false},
        {R"(,"badge":"2"})", false},
        {R"(,"subtitle":7})", false},
        {R"(,"extras":{"k":1}})", false},
        {R"(,"extras":null,"unknown":[1]})", true},
    };
    for (const auto& testCase : cases) {
        const std::string text = head + testCase.tail;
        bool decoded = true;
        try {
            (void)isoDecoder().decode<QuotaNotifyEnvelope>(text);
        } catch (const platform::DecodingError&) {
            decoded = false;
        }
        EXPECT_EQ(decoded, testCase.decodes) << text;
    }
    // A null isArchive decodes to the default true, not to false.
    EXPECT_TRUE(isoDecoder().decode<QuotaNotifyEnvelope>(head + R"(,"isArchive":null})").isArchive);
    // Leaving out createdAt makes decoding fail, so that key is required.
    EXPECT_THROW((void)isoDecoder().decode<QuotaNotifyEnvelope>(R"({"id":"a","title":"t","body":"b"})"),
                 platform::DecodingError);

    // An explicit false must survive encode and decode, so the encoder must write it rather than
    // drop it.
    auto envelope = notifyEnvelope("a", notifyInstant("2025-03-01T09:00:00Z"));
    envelope.isArchive = false;
    EXPECT_FALSE(isoDecoder().decode<QuotaNotifyEnvelope>(isoEncoder().encodeToString(envelope)).isArchive);
}

// A stored category wins. Otherwise the canonical_event_kind extra is used, trimmed and
// lowercased, then category_id, then level, and blank values fall through to general. eventKindKey
// ignores the stored category. For example, stored taskFail with kind turn_completed still gives
// the key task_complete. An unmapped kind is returned as its key. Level has its own vocabulary:
// critical maps to timeSensitive, but time_sensitive as a level gives general.
TEST(NotifyEnvelopeCategory, InferenceFollowsCategoryKindIdentifierThenLevel) {
    struct Case {
        std::optional<QuotaNotifyMessageCategory> stored;
        std::optional<std::string> kind;
        std::optional<std::string> categoryID;
        std::optional<std::string> level;
        QuotaNotifyMessageCategory expected;
        const char* expectedKindKey;
    };
    using enum QuotaNotifyMessageCategory;
    const Case cases[] = {
        {taskFail, "turn_completed", std::nullopt, std::nullopt, taskFail, "task_complete"},
        {std::nullopt, "turn_completed", std::nullopt, std::nullopt, taskComplete, "task_complete"},
        {std::nullopt, "  Quota_Low \n", std::nullopt, std::nullopt, quotaRefresh, "quota_low"},
        {std::nullopt, "something_else", "QUOTA.AGENT.URGENT", std::nullopt, timeSensitive, "something_else"},
        {std::nullopt, "time_sensitive", std::nullopt, std::nullopt, timeSensitive, "time_sensitive"},
        {std::nullopt, "approval_pending", std::nullopt, std::nullopt, approval, "approval"},
        {std::nullopt, "session_failed", std::nullopt, std::nullopt, taskFail, "task_fail"},
        {std::nullopt, "context_compacting", std::nullopt, std::nullopt, compacting, "compacting"},
        {std::nullopt, std::nullopt, " quota_recovery", std::nullopt, quotaRefresh, "quota_refresh"},
        {std::nullopt, std::nullopt, std::nullopt, "Passive", compacting, "compacting"},
        {std::nullopt, std::nullopt, std::nullopt, "time_sensitive", general, "general"},
        {std::nullopt, std::nullopt, std::nullopt, "critical", timeSensitive, "time_sensitive"},
        {std::nullopt, std::nullopt, std::nullopt, "failure", taskFail, "task_fail"},
        {std::nullopt, std::nullopt, std::nullopt, "   ", general, "general"},
        {std::nullopt, "   ", "  ", std::nullopt, general, "general"},
    };
    // A fresh envelope per case keeps extras from one case out of the next.
    for (const auto& testCase : cases) {
        auto envelope = notifyEnvelope("a", notifyInstant("2025-03-01T09:00:00Z"));
        envelope.category = testCase.stored;
        if (testCase.kind) envelope.extras["canonical_event_kind"] = *testCase.kind;
        if (testCase.categoryID) envelope.extras["category_id"] = *testCase.categoryID;
        envelope.level = testCase.level;
        EXPECT_EQ(envelope.inferredCategory(), testCase.expected)
            << testCase.kind.value_or("-") << " / " << testCase.categoryID.value_or("-") << " / "
            << testCase.level.value_or("-");
        EXPECT_EQ(envelope.eventKindKey(), testCase.expectedKindKey) << testCase.kind.value_or("-");
    }
}

// Whitespace-only texts from the helper leave the baseline on its fallbacks. Provider and group
// keys become notify, the thread identifier joins them with a dot, and display texts read
// Notification.
TEST(NotifyEnvelopeKeys, ProviderGroupAndDisplayTexts) {
    auto bare = notifyEnvelope("a", notifyInstant("2025-03-01T09:00:00Z"), " ", " ");
    EXPECT_EQ(bare.normalizedProviderID(), "notify");
    EXPECT_EQ(bare.resolvedGroupKey(), "notify");
    EXPECT_EQ(bare.threadIdentifier(), "notify.notify");
    EXPECT_EQ(bare.resolvedProviderDisplayName(), "Notification");
    EXPECT_EQ(bare.notificationTitle(), "Notification");
    EXPECT_EQ(bare.notificationBody(), "Notification");

    // A provider ID with no known display name also falls back to the generic name.
    auto unknown = bare;
    unknown.providerID = "no-such-provider-here";
    EXPECT_EQ(unknown.resolvedProviderDisplayName(), "Notification");

    auto grouped = bare;
    // The group ID is trimmed for keys and humanized for display.
    grouped.groupID = "  team-alerts \n";
    EXPECT_EQ(grouped.resolvedGroupKey(), "team-alerts");
    EXPECT_EQ(grouped.threadIdentifier(), "notify.team-alerts");
    EXPECT_EQ(grouped.resolvedGroupDisplayName(), "Team Alerts");
    grouped.groupID = "ci_job";
    EXPECT_EQ(grouped.resolvedGroupDisplayName(), "CI Job");

    // A hint shaped like a URL or a path gives no key; a bare word is trimmed and used as the key.
    struct HintCase {
        const char* hint;
        std::optional<std::string> key;
    };
    for (const HintCase& hintCase : {HintCase{"https://example.com/a.png", std::nullopt},
                                     HintCase{"icons/claude.png", std::nullopt}, HintCase{"  gemini ", "gemini"}}) {
        auto hinted = bare;
        hinted.iconHint = hintCase.hint;
        EXPECT_EQ(hinted.iconHintKey(), hintCase.key) << hintCase.hint;
    }

    // A whitespace-only subtitle is skipped. A real subtitle is put before the body with a
    // separator between them.
    auto bodies = bare;
    bodies.subtitle = "  ";
    bodies.body = "Done";
    EXPECT_EQ(bodies.notificationBody(), "Done");
    bodies.subtitle = "Build";
    EXPECT_EQ(bodies.notificationBody(), "Build \xC2\xB7 Done");
}

// Words split on underscores and hyphens, empty pieces are dropped and letters are capitalized,
// including non-ASCII ones. The cases uppercase ci and éà whole, while longer words get only a
// leading capital. A key made only of separators gives an empty string.
TEST(NotifyEnvelopeKeys, HumanizedKeysAndFirstNonEmptyTrimmed) {
    const std::pair<const char*, const char*> cases[] = {
        {"ci_job", "CI Job"}, {" team-alerts ", "Team Alerts"}, {"__--", ""}, {"éà-xyz", "ÉÀ Xyz"},
        {"élan_vital", "Élan Vital"}, {"a__b", "A B"},
    };
    for (const auto& [key, expected] : cases) EXPECT_EQ(humanizedNotifyKey(key), expected) << key;
    // Absent and whitespace-only entries are skipped, and the first remaining one is returned
    // trimmed. When none is left, the result is nullopt.
    EXPECT_EQ(firstNonEmptyTrimmed({std::nullopt, " \n", "  x  ", "y"}), "x");
    EXPECT_EQ(firstNonEmptyTrimmed({std::nullopt, " "}), std::nullopt);
}

// Title and subtitle both trim to Deploy, so the subtitle is not repeated. The remaining parts are
// trimmed and joined by blank lines, with the URL and copy text labeled.
TEST(NotifyEnvelopeKeys, ConversationTextDropsARepeatedSubtitle) {
    auto envelope = notifyEnvelope("a", notifyInstant("2025-03-01T09:00:00Z"), " Deploy ", "Rolled out");
    envelope.subtitle = "Deploy  ";
    envelope.url = " https://example.com ";
    envelope.copyText = "v1.2";
    EXPECT_EQ(envelope.conversationText(), "Deploy\n\nRolled out\n\nURL: https://example.com\n\nCopy: v1.2");
}

// Extras added in different orders must compare and hash equal. An empty subtitle differs from an
// absent one, so the set keeps both envelopes.
TEST(NotifyEnvelopeEquality, ExtrasOrderDoesNotMatter) {
    auto first = notifyEnvelope("a", notifyInstant("2025-03-01T09:00:00Z"));
    auto second = first;
    first.extras.emplace("x", "1");
    first.extras.emplace("y", "2");
    second.extras.emplace("y", "2");
    second.extras.emplace("x", "1");
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::hash<QuotaNotifyEnvelope>{}(first), std::hash<QuotaNotifyEnvelope>{}(second));
    second.subtitle = "";
    EXPECT_NE(first, second);
    std::unordered_set<QuotaNotifyEnvelope> set{first, second};
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace notify_envelope_tests
} // namespace brinkvault
