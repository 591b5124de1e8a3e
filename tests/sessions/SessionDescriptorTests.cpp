/*
 * Tests the JSON form of QuotaSessionDescriptor: which keys an encoded descriptor carries, how
 * strictly decoding checks a hand-written minimal object, how the constructor orders top models,
 * the bar-joined row ID, equality and hashing, and an ISO date round trip. Most checks encode a
 * descriptor built by sessionDescriptor and decode it again, so each one goes through both
 * directions of the coder.
 */
#include <gtest/gtest.h>

#include "SessionTestSupport.h"
#include "sessions/QuotaSessionDescriptor.h"

namespace session_descriptor_tests {

using namespace brinkvault;
using namespace brinkvault::testsupport;

// Collects the summary IDs in order, so order checks can compare plain string lists.
std::vector<std::string> ids(const std::vector<QuotaSessionModelUsageSummary>& summaries) {
    std::vector<std::string> result;
    for (const auto& summary : summaries) result.push_back(summary.id);
    return result;
}

// The smallest descriptor object with one key replaced or removed.
std::string minimalDescriptorJSON(std::string_view replaced = "", std::string_view replacement = "") {
    // The template has ten keys, the same count the first test expects from an encoded descriptor
    // with no optionals.
    std::string json =
        R"({"id":"s1","sourceID":"mac","sourceName":"Mac","provider":{"id":"claude","displayName":"Claude"},)"
        R"("title":"T","messageCount":1,"promptCount":1,"tokenUsage":{"inputTokens":0,"outputTokens":0,)"
        R"("cacheReadTokens":0,"cacheWriteTokens":0,"exactCostUSD":0},"topModels":[],"syncMode":"lite"})";
    // Only the first match is replaced, and replaced must occur in the template or find returns
    // npos. An empty replacement deletes the text, so callers include the trailing comma to keep
    // the JSON valid, as in the "no title" case.
    if (!replaced.empty()) json.replace(json.find(replaced), replaced.size(), replacement);
    return json;
}

TEST(SessionDescriptorTests, AbsentOptionalsLeaveTenKeys) {
    const auto descriptor = sessionDescriptor("s1");
    const auto json = platform::JSONDecoder::parse(encoded(descriptor));
    // Absent optionals are left out rather than written as null, so only the ten keys remain.
    EXPECT_EQ(json.size(), 10u);
    for (const auto* key : {"projectPath", "startedAt", "endedAt", "transcriptUpdatedAt"}) {
        EXPECT_FALSE(json.contains(key)) << key;
    }
    EXPECT_EQ(decoded<QuotaSessionDescriptor>(encoded(descriptor)), descriptor);
}

TEST(SessionDescriptorTests, DecodingIsStrictAboutRequiredKeys) {
    struct Case {
        std::string name;
        std::string json;
        bool decodes;
    };
    // Unknown keys and an explicit null optional decode. A missing or misspelled key, a fractional
    // or text count, an incomplete nested model, syncMode "full" and a date string under the
    // default numeric date coding all fail.
    const std::vector<Case> cases{
        {"minimal", minimalDescriptorJSON(), true},
        {"null project path", minimalDescriptorJSON(R"("title":"T")", R"("title":"T","projectPath":null)"), true},
        {"unknown key", minimalDescriptorJSON(R"("title":"T")", R"("title":"T","extra":[1])"), true},
        {"no title", minimalDescriptorJSON(R"("title":"T",)", ""), false},
        {"no top models", minimalDescriptorJSON(R"("topModels":[],)", ""), false},
        {"sync mode full", minimalDescriptorJSON(R"("syncMode":"lite")", R"("syncMode":"full")"), false},
        {"sourceId spelling", minimalDescriptorJSON(R"("sourceID")", R"("sourceId")"), false},
        {"fractional count", minimalDescriptorJSON(R"("messageCount":1)", R"("messageCount":1.5)"), false},
        {"text count", minimalDescriptorJSON(R"("messageCount":1)", R"("messageCount":"1")"), false},
        {"bad nested model", minimalDescriptorJSON(R"("topModels":[])", R"("topModels":[{"id":"m"}])"), false},
        {"ISO date under the number coder", minimalDescriptorJSON(R"("title":"T")", R"("title":"T","endedAt":"2025-01-01T00:00:00Z")"), false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(decoded<QuotaSessionDescriptor>(testCase.json).has_value(), testCase.decodes) << testCase.name;
    }
    const auto withNullPath = decoded<QuotaSessionDescriptor>(
        minimalDescriptorJSON(R"("title":"T")", R"("title":"T","projectPath":null)"));
    ASSERT_TRUE(withNullPath);
    // An explicit null projectPath decodes to an empty optional.
    EXPECT_FALSE(withNullPath->projectPath);
}

TEST(SessionDescriptorTests, ConstructorSortsTopModelsStablyAndDecodingDoesNot) {
    const std::vector<QuotaSessionModelUsageSummary> given{modelSummary("ten", 10), modelSummary("thirty-a", 30),
                                                           modelSummary("thirty-b", 30), modelSummary("twenty", 20)};
    auto descriptor = sessionDescriptor("s1");
    descriptor = QuotaSessionDescriptor("s1", "mac", "Mac", {"claude", ""}, std::nullopt, "", std::nullopt,
                                        std::nullopt, 0, 0, {}, given, QuotaSessionSyncMode::lite, std::nullopt);
    // The constructor sorts by descending count and keeps the given order on ties: thirty-a and
    // thirty-b both have 30 and stay in that order, then twenty, then ten.
    EXPECT_EQ(ids(descriptor.topModels), (std::vector<std::string>{"thirty-a", "thirty-b", "twenty", "ten"}));

    descriptor.topModels = given; // assignment reorders nothing
    const auto roundTripped = decoded<QuotaSessionDescriptor>(encoded(descriptor));
    ASSERT_TRUE(roundTripped);
    // Decoding keeps the stored order, so the unsorted list survives the round trip with ten
    // first.
    EXPECT_EQ(ids(roundTripped->topModels), (std::vector<std::string>{"ten", "thirty-a", "thirty-b", "twenty"}));
}

TEST(SessionDescriptorTests, RowIDAndEquality) {
    auto first = sessionDescriptor("c");
    first.sourceID = "a|b";
    auto second = sessionDescriptor("b|c");
    second.sourceID = "a";
    // rowID joins sourceID and id with an unescaped bar: "a|b" and "c" give "a|b|c", and so do "a"
    // and "b|c".
    EXPECT_EQ(first.rowID(), "a|b|c");
    EXPECT_EQ(first.rowID(), second.rowID()); // kept as it is: the two collide

    auto later = sessionDescriptor("s1", platform::Date(100));
    auto touched = later;
    touched.transcriptUpdatedAt = platform::Date(200);
    // transcriptUpdatedAt takes part in equality, so a descriptor that differs only there compares
    // unequal.
    EXPECT_NE(later, touched);
    EXPECT_EQ(std::hash<QuotaSessionDescriptor>{}(later), std::hash<QuotaSessionDescriptor>{}(sessionDescriptor("s1", platform::Date(100))));
}

TEST(SessionDescriptorTests, IsoRoundTripKeepsWholeSeconds) {
    const auto descriptor = sessionDescriptor("s1", platform::Date(762003600), platform::Date(762000000));
    const auto encoder = compactEncoder(platform::DateCodingStrategy::iso8601, true);
    const std::string text = encoder.encodeToString(descriptor);
    EXPECT_NE(text.find(R"("endedAt":"2025-02-23T11:40:00Z")"), std::string::npos) << text;
    // Both dates are whole seconds, so the ISO text loses nothing and the decoded value equals the
    // original.
    EXPECT_EQ(decoded<QuotaSessionDescriptor>(text, platform::DateCodingStrategy::iso8601), descriptor);
}

}  // namespace session_descriptor_tests
