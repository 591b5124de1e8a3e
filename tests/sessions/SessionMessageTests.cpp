/*
 * Covers the JSON form of session messages and tool calls, and the two readers that build message
 * metadata from provider dictionaries. The helpers `kiro` and `factory` parse a JSON text and pass
 * the value's address, because the readers take a pointer and must also cope with null or with
 * something other than a dictionary. Table-driven cases fix which inputs set a field and which
 * yield no metadata at all. The last test covers `merging`, where the other metadata's present
 * fields take precedence.
 */
#include <gtest/gtest.h>

#include "SessionTestSupport.h"
#include "platform/JSON.h"
#include "sessions/QuotaSessionMessage.h"

namespace session_message_tests {

using namespace brinkvault;
using namespace brinkvault::testsupport;
using platform::JSONValue;

// The parsed value lives on the stack for the duration of the call, and the reader receives only
// its address.
std::optional<QuotaSessionMessageMetadata> kiro(std::string_view json) {
    const JSONValue dictionary = platform::JSONDecoder::parse(json);
    return QuotaSessionMessageMetadata::kiroRequestMetadata(&dictionary);
}

std::optional<QuotaSessionMessageMetadata> factory(std::string_view json) {
    const JSONValue dictionary = platform::JSONDecoder::parse(json);
    return QuotaSessionMessageMetadata::factorySettingsMetadata(&dictionary);
}

TEST(SessionMessageTests, SmallestMessageHasFourKeys) {
    const auto smallest = message("m1", QuotaSessionRole::user, "");
    // `toolCalls` is written even when empty, so the smallest message always has these four keys.
    EXPECT_EQ(encoded(smallest), R"({"id":"m1","role":"user","text":"","toolCalls":[]})");
    EXPECT_EQ(decoded<QuotaSessionMessage>(encoded(smallest)), smallest);
    // A message without `toolCalls` does not decode; the key is required.
    EXPECT_FALSE(decoded<QuotaSessionMessage>(R"({"id":"m1","role":"user","text":""})"));
    // `tool_result` is not an accepted spelling of a role.
    EXPECT_FALSE(decoded<QuotaSessionMessage>(R"({"id":"m1","role":"tool_result","text":"","toolCalls":[]})"));
    // A bad token-usage source fails the metadata and with it the message.
    EXPECT_FALSE(decoded<QuotaSessionMessage>(
        R"({"id":"m1","role":"user","text":"","toolCalls":[],"metadata":{"tokenUsageSource":"guess"}})"));

    // Present but empty metadata is written {} and reads back present.
    auto withEmptyMetadata = smallest;
    withEmptyMetadata.metadata = QuotaSessionMessageMetadata{};
    EXPECT_EQ(encoded(withEmptyMetadata), R"({"id":"m1","role":"user","text":"","toolCalls":[],"metadata":{}})");
    EXPECT_EQ(decoded<QuotaSessionMessage>(encoded(withEmptyMetadata)), withEmptyMetadata);
    // Metadata that is present but empty is a different value from absent metadata, both in its
    // encoding and under equality.
    EXPECT_NE(withEmptyMetadata, smallest);
}

TEST(SessionMessageTests, ToolCallErrorFlagKeepsAbsentApartFromFalse) {
    const QuotaSessionToolCall notRecorded{"t1", "Read", std::nullopt, std::nullopt, std::nullopt};
    QuotaSessionToolCall succeeded = notRecorded;
    succeeded.isError = false;
    // An absent `isError` drops the key. An explicit `false` is written, and the two also hash
    // differently.
    EXPECT_EQ(encoded(notRecorded), R"({"id":"t1","name":"Read"})");
    EXPECT_EQ(encoded(succeeded), R"({"id":"t1","name":"Read","isError":false})");
    EXPECT_EQ(decoded<QuotaSessionToolCall>(encoded(notRecorded)), notRecorded);
    EXPECT_EQ(decoded<QuotaSessionToolCall>(encoded(succeeded)), succeeded);
    EXPECT_NE(std::hash<QuotaSessionToolCall>{}(notRecorded), std::hash<QuotaSessionToolCall>{}(succeeded));
    // Only JSON booleans are accepted for `isError`; the number 0 fails the decode.
    EXPECT_FALSE(decoded<QuotaSessionToolCall>(R"({"id":"t1","name":"Read","isError":0})"));
}

TEST(SessionMessageTests, KiroRequestMetadata) {
    struct Case {
        std::string json;
        std::optional<QuotaSessionMessageMetadata> expected;
    };
    // Builds metadata with a single double field set through a member pointer; for example,
    // `with(&M::streamDuration, 3.5)`.
    const auto with = [](auto field, double value) {
        QuotaSessionMessageMetadata metadata;
        metadata.*field = value;
        return metadata;
    };
    using M = QuotaSessionMessageMetadata;
    // Timings arrive in milliseconds and are stored in seconds: 850 becomes 0.85, and (4500 −
    // 1000) / 1000 gives a 3.5 stream duration. A negative duration (end before start) yields no
    // metadata. Numeric strings count as numbers, and one trailing `%` is stripped from the
    // percentage. An empty dictionary yields no metadata rather than an empty one.
    const std::vector<Case> cases{
        {R"({"time_to_first_chunk": 850})", with(&M::timeToFirstChunk, 0.85)},
        {R"({"request_start_timestamp_ms": 1000, "stream_end_timestamp_ms": 4500})", with(&M::streamDuration, 3.5)},
        {R"({"request_start_timestamp_ms": 4500, "stream_end_timestamp_ms": 1000})", std::nullopt},
        {R"({"request_start_timestamp_ms": "1000", "stream_end_timestamp_ms": "1000"})", with(&M::streamDuration, 0)},
        {R"({"context_usage_percentage": "42.5%"})", with(&M::contextUsagePercentage, 42.5)},
        {R"({"context_usage_percentage": " 42.5 % "})", std::nullopt},
        {R"({"context_usage_percentage": true})", with(&M::contextUsagePercentage, 1)},
        {R"({"context_usage_percentage": "%"})", std::nullopt},
        {R"({"context_usage_percentage": "42.5%%"})", std::nullopt},
        {R"({"context_usage_percentage": "0x10"})", with(&M::contextUsagePercentage, 16)}, // strtod reads hex
        // Non-finite texts would make the message unencodable: they read as absent.
        {R"({"context_usage_percentage": "nan"})", std::nullopt},
        {R"({"context_usage_percentage": "inf%"})", std::nullopt},
        {R"({"context_usage_percentage": "-Infinity"})", std::nullopt},
        {R"({"context_usage_percentage": "1e999"})", std::nullopt},
        {R"({"context_usage_percentage": {"value": 1}})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto& testCase : cases) EXPECT_EQ(kiro(testCase.json), testCase.expected) << testCase.json;
    // A null pointer and an array both yield no metadata instead of failing.
    EXPECT_FALSE(QuotaSessionMessageMetadata::kiroRequestMetadata(nullptr));
    const JSONValue notADictionary = JSONValue::array();
    EXPECT_FALSE(QuotaSessionMessageMetadata::kiroRequestMetadata(&notADictionary));

    // Whatever a reader returns can be encoded.
    const auto all = kiro(R"({"context_usage_percentage":"nan%","time_to_first_chunk":"inf","request_start_timestamp_ms":1,"stream_end_timestamp_ms":"infinity"})");
    EXPECT_FALSE(all);
}

TEST(SessionMessageTests, FactorySettingsMetadata) {
    struct Case {
        std::string json;
        std::optional<QuotaSessionMessageMetadata> expected;
    };
    // In the expected values, `thinkingTokens` is whole numbers and `assistantActiveTime` is
    // seconds; 1500 ms becomes 1.5.
    QuotaSessionMessageMetadata high;
    high.reasoningEffort = "high";
    QuotaSessionMessageMetadata thinking120;
    thinking120.thinkingTokens = 120;
    QuotaSessionMessageMetadata thinking12;
    thinking12.thinkingTokens = 12;
    QuotaSessionMessageMetadata locked;
    locked.providerLockTimestamp = platform::ISO8601::parse("2025-03-01T10:00:00Z");
    QuotaSessionMessageMetadata active;
    active.assistantActiveTime = 1.5;
    // `reasoningEffort` is trimmed, and a blank value yields nothing. Token strings may carry
    // spaces and one leading `+`. A JSON number is truncated (12.9 becomes 12), but the string
    // "12.9" is rejected. Both 1e300 and 9223372036854775808 (one past the largest `int64`) are
    // rejected. `thinkingTokens` is read only inside a `tokenUsage` object. An offset timestamp
    // naming the same instant matches, while fractional seconds are rejected.
    const std::vector<Case> cases{
        {R"({"reasoningEffort": "  high  "})", high},
        {R"({"reasoningEffort": "   "})", std::nullopt},
        {R"({"autonomyLevel": 3})", std::nullopt},
        {R"({"tokenUsage": {"thinkingTokens": "120"}})", thinking120},
        {R"({"tokenUsage": {"thinkingTokens": " +120 "}})", thinking120},
        {R"({"tokenUsage": {"thinkingTokens": 12.9}})", thinking12},
        {R"({"tokenUsage": {"thinkingTokens": "12.9"}})", std::nullopt},
        {R"({"tokenUsage": {"thinkingTokens": "+-12"}})", std::nullopt},
        {R"({"tokenUsage": {"thinkingTokens": 1e300}})", std::nullopt},
        {R"({"tokenUsage": {"thinkingTokens": "9223372036854775808"}})", std::nullopt},
        {R"({"tokenUsage": "120"})", std::nullopt},
        {R"({"thinkingTokens": 5})", std::nullopt},
        {R"({"providerLockTimestamp": "2025-03-01T10:00:00Z"})", locked},
        {R"({"providerLockTimestamp": "2025-03-01T11:00:00+01:00"})", locked},
        {R"({"providerLockTimestamp": "2025-03-01T10:00:00.500Z"})", std::nullopt},
        {R"({"assistantActiveTimeMs": "1500"})", active},
    };
    for (const auto& testCase : cases) EXPECT_EQ(factory(testCase.json), testCase.expected) << testCase.json;

    QuotaSessionMessageMetadata minimum;
    minimum.thinkingTokens = std::numeric_limits<std::int64_t>::min();
    // The smallest `int64` parses, even though its absolute value is one past the largest.
    EXPECT_EQ(factory(R"({"tokenUsage": {"thinkingTokens": "-9223372036854775808"}})"), minimum);
}

TEST(SessionMessageTests, MergingLetsTheOtherWinFieldByField) {
    QuotaSessionMessageMetadata mine;
    mine.reasoningEffort = "low";
    mine.thinkingTokens = 10;
    QuotaSessionMessageMetadata theirs;
    theirs.reasoningEffort = "high";
    // Fields present in `theirs` replace `mine`'s; `reasoningEffort` becomes `high`. Fields that
    // only `mine` has are kept, so `thinkingTokens` stays 10.
    const auto merged = mine.merging(theirs);
    EXPECT_EQ(merged.reasoningEffort, "high");
    EXPECT_EQ(merged.thinkingTokens, 10);
    // Merging with no metadata returns `mine` unchanged.
    EXPECT_EQ(mine.merging(std::nullopt), mine);
}

}  // namespace session_message_tests
