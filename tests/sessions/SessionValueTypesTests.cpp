/*
 * Pins down how the small session value types behave on the wire and in arithmetic. Token usage
 * encodes all five keys and sums with saturation. Enumeration raw strings match exactly and
 * case-sensitively. The sync-mode table keeps a fixed order, display names and capture modes.
 * Identity equality includes the display name, not just the id.
 */
#include <gtest/gtest.h>

#include <limits>

#include "SessionTestSupport.h"
#include "sessions/QuotaSessionGranularity.h"
#include "sessions/QuotaSessionPayloadStorageMode.h"
#include "sessions/QuotaSessionSyncMode.h"

namespace session_value_types_tests {

using namespace brinkvault;
using namespace brinkvault::testsupport;

TEST(SessionTokenUsageTests, ZeroEncodesAllFiveKeysAndDecodesBack) {
    // All five keys are written in this order, and the cost is included even when it is zero.
    EXPECT_EQ(encoded(QuotaSessionTokenUsage::zero),
              R"({"inputTokens":0,"outputTokens":0,"cacheReadTokens":0,"cacheWriteTokens":0,"exactCostUSD":0})");
    EXPECT_EQ(decoded<QuotaSessionTokenUsage>(encoded(QuotaSessionTokenUsage::zero)), QuotaSessionTokenUsage::zero);
    // Decoding fails when `exactCostUSD` is missing, so every key is required.
    EXPECT_FALSE(decoded<QuotaSessionTokenUsage>(
        R"({"inputTokens":0,"outputTokens":0,"cacheReadTokens":0,"cacheWriteTokens":0})"));
    // A fractional token count is rejected, because counts decode only as integers.
    EXPECT_FALSE(decoded<QuotaSessionTokenUsage>(
        R"({"inputTokens":1.5,"outputTokens":0,"cacheReadTokens":0,"cacheWriteTokens":0,"exactCostUSD":0})"));
}

TEST(SessionTokenUsageTests, TotalsAndSumsSaturate) {
    // `totalTokens` adds the four counts, 10+20+30+40 = 100, and leaves the cost out.
    EXPECT_EQ(usage(10, 20, 30, 40, 1.5).totalTokens(), 100);
    // `+` adds field by field, including the cost: 0.25 + 0.5 = 0.75.
    EXPECT_EQ(usage(1, 2, 3, 4, 0.25) + usage(10, 20, 30, 40, 0.5), usage(11, 22, 33, 44, 0.75));

    constexpr auto maximum = std::numeric_limits<std::int64_t>::max();
    constexpr auto minimum = std::numeric_limits<std::int64_t>::min();
    // Adding 1 to the maximum clamps at the maximum instead of wrapping to a negative number.
    EXPECT_EQ(usage(maximum, 1).totalTokens(), maximum);
    // Saturation works downward as well: the minimum plus -1 stays at the minimum.
    EXPECT_EQ(usage(minimum, -1).totalTokens(), minimum);
    // Input tokens saturate while the cost is still added normally, 1 + 2 = 3.
    EXPECT_EQ((usage(maximum, 0, 0, 0, 1) + usage(5, 0, 0, 0, 2)), usage(maximum, 0, 0, 0, 3));
}

TEST(SessionEnumerationTests, RawValuesAreExact) {
    QuotaSessionSyncMode mode = QuotaSessionSyncMode::fullTranscript;
    // Parsing is case-sensitive. A failed parse returns false and leaves `mode` unchanged, as the
    // next check shows.
    EXPECT_FALSE(fromString("Lite", mode));
    EXPECT_EQ(mode, QuotaSessionSyncMode::fullTranscript);
    EXPECT_TRUE(fromString("lite", mode));
    EXPECT_EQ(mode, QuotaSessionSyncMode::lite);

    // "full" is a payload storage mode, not a sync mode.
    EXPECT_FALSE(fromString("full", mode));
    // Value-initialised only so that it is a valid variable to parse into.
    QuotaSessionPayloadStorageMode storage{};
    EXPECT_TRUE(fromString("descriptorOnly", storage));
    EXPECT_EQ(encoded(QuotaSessionPayloadStorageMode::deltaAppend), R"("deltaAppend")");

    struct Case {
        std::string json;
        std::optional<QuotaSessionRole> role;
    };
    // Only the exact camelCase raw value decodes; snake_case and capitalised spellings give no
    // value.
    for (const auto& [json, role] : std::vector<Case>{{R"("toolResult")", QuotaSessionRole::toolResult},
                                                      {R"("tool_result")", std::nullopt},
                                                      {R"("ToolResult")", std::nullopt},
                                                      {R"("meta")", QuotaSessionRole::meta}}) {
        EXPECT_EQ(decoded<QuotaSessionRole>(json), role) << json;
    }
    // Granularity raw values are case-sensitive too.
    EXPECT_FALSE(decoded<QuotaSessionGranularity>(R"("Day")"));
}

TEST(SessionEnumerationTests, SyncModesAndCaptureModes) {
    struct Case {
        QuotaSessionSyncMode mode;
        std::string_view displayName;
        QuotaSessionContentCaptureMode capture;
    };
    const std::vector<Case> cases{
        {QuotaSessionSyncMode::lite, "Lite", QuotaSessionContentCaptureMode::metadataOnly},
        {QuotaSessionSyncMode::promptsOnly, "Prompts Only", QuotaSessionContentCaptureMode::promptsOnly},
        {QuotaSessionSyncMode::promptsAndAnswers, "Prompts + Answers",
         QuotaSessionContentCaptureMode::promptsAndAnswers},
        {QuotaSessionSyncMode::fullTranscript, "Full Transcript", QuotaSessionContentCaptureMode::fullTranscript},
    };
    // Asserting the size first keeps the indexed loop in range. The order of
    // `allQuotaSessionSyncModes` is itself checked against the table.
    ASSERT_EQ(allQuotaSessionSyncModes.size(), cases.size());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        EXPECT_EQ(allQuotaSessionSyncModes[index], cases[index].mode);
        EXPECT_EQ(displayName(cases[index].mode), cases[index].displayName);
        EXPECT_EQ(contentCaptureMode(cases[index].mode), cases[index].capture);
    }

    using Capture = QuotaSessionContentCaptureMode;
    // Meta and tool-result text is kept only under full transcript. User text is kept under every
    // mode except metadata-only. Assistant text is kept from prompts-and-answers upward.
    for (const auto capture : {Capture::metadataOnly, Capture::promptsOnly, Capture::promptsAndAnswers,
                               Capture::fullTranscript}) {
        EXPECT_EQ(keepsText(capture, QuotaSessionRole::meta), capture == Capture::fullTranscript);
        EXPECT_EQ(keepsText(capture, QuotaSessionRole::toolResult), capture == Capture::fullTranscript);
        EXPECT_EQ(keepsText(capture, QuotaSessionRole::user), capture != Capture::metadataOnly);
        EXPECT_EQ(keepsText(capture, QuotaSessionRole::assistant),
                  capture == Capture::promptsAndAnswers || capture == Capture::fullTranscript);
    }
}

TEST(SessionIdentityTests, EqualityCoversTheDisplayName) {
    const QuotaSessionProviderIdentity first{"claude", "Claude"};
    const QuotaSessionProviderIdentity renamed{"claude", "Claude Code"};
    // Equality compares the display name as well as the id, so a renamed provider is a different
    // value.
    EXPECT_NE(first, renamed);
    EXPECT_EQ(first.id, renamed.id);
    // Equal values must give equal hashes.
    EXPECT_EQ(std::hash<QuotaSessionProviderIdentity>{}(first),
              std::hash<QuotaSessionProviderIdentity>{}(QuotaSessionProviderIdentity{"claude", "Claude"}));
    EXPECT_EQ(encoded(QuotaSessionModelIdentity{"m", "M"}), R"({"id":"m","displayName":"M"})");
    // The display name is required: a missing key and an explicit `null` are both rejected.
    EXPECT_FALSE(decoded<QuotaSessionModelIdentity>(R"({"id":"m"})"));
    EXPECT_FALSE(decoded<QuotaSessionModelIdentity>(R"({"id":"m","displayName":null})"));
}

}  // namespace session_value_types_tests
