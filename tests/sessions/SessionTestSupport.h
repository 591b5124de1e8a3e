/*
 * Gives the session tests one way to build records and round-trip them through the platform JSON
 * coder. `encoded` and `decoded` both default to deferred-to-date date coding. `decoded` turns a
 * `DecodingError` into an empty optional, so a test can assert that text is rejected with
 * `EXPECT_FALSE`. The builders fix every field except the ones a test varies: source "mac"/"Mac",
 * provider "claude"/"Claude" and title "Title".
 */
#pragma once
// Builders and coder helpers shared by the session record tests.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.h"
#include "platform/JSON.h"
#include "sessions/QuotaSessionDescriptor.h"
#include "sessions/QuotaSessionMessage.h"
#include "sessions/QuotaSessionTranscriptBundle.h"

namespace brinkvault::testsupport {

// Keys stay unsorted unless asked for, so output follows the order in which each type encodes its
// fields; the exact-string expectations in the tests depend on that order.
inline platform::JSONEncoder compactEncoder(platform::DateCodingStrategy dates = platform::DateCodingStrategy::deferredToDate,
                                            bool sortedKeys = false) {
    platform::JSONEncoder encoder;
    encoder.dateEncodingStrategy = dates;
    encoder.sortedKeys = sortedKeys;
    return encoder;
}

template <typename T>
std::string encoded(const T& value) {
    // Always uses the default encoder, with deferred dates and unsorted keys.
    return compactEncoder().encodeToString(value);
}

// The value, or no value when the text does not decode.
template <typename T>
std::optional<T> decoded(std::string_view json,
                         platform::DateCodingStrategy dates = platform::DateCodingStrategy::deferredToDate) {
    platform::JSONDecoder decoder;
    decoder.dateDecodingStrategy = dates;
    try {
        // Only `DecodingError` is turned into no value; any other exception still propagates to
        // the test.
        return decoder.decode<T>(json);
    } catch (const platform::DecodingError&) {
        return std::nullopt;
    }
}

// Arguments follow the aggregate's field order: input, output, cache read, cache write, cost. For
// example, `usage(10)` is 10 input tokens with everything else zero.
inline QuotaSessionTokenUsage usage(std::int64_t input, std::int64_t output = 0, std::int64_t cacheRead = 0,
                                    std::int64_t cacheWrite = 0, double cost = 0) {
    return {input, output, cacheRead, cacheWrite, cost};
}

inline QuotaSessionModelUsageSummary modelSummary(std::string id, std::int64_t totalTokens,
                                                  std::int64_t sessionCount = 1, std::int64_t messageCount = 1) {
    // The id doubles as the display name, and the whole token total is put into input tokens.
    return {id, id, sessionCount, messageCount, usage(totalTokens)};
}

// A descriptor of source "mac" and provider "claude" with the given dates.
inline QuotaSessionDescriptor sessionDescriptor(std::string id, std::optional<platform::Date> endedAt = std::nullopt,
                                                std::optional<platform::Date> startedAt = std::nullopt,
                                                std::optional<platform::Date> transcriptUpdatedAt = std::nullopt) {
    // The token usage here totals 10+20+30+40 = 100 tokens at cost 0.5, and the sync mode is lite;
    // only the id and the three dates vary between calls.
    return QuotaSessionDescriptor(std::move(id), "mac", "Mac", {"claude", "Claude"}, std::nullopt, "Title", startedAt,
                                  endedAt, 3, 1, usage(10, 20, 30, 40, 0.5), {}, QuotaSessionSyncMode::lite,
                                  transcriptUpdatedAt);
}

inline QuotaSessionMessage message(std::string id, QuotaSessionRole role, std::string text,
                                   std::optional<platform::Date> timestamp = std::nullopt) {
    // Fields not set here keep their default values.
    QuotaSessionMessage result;
    result.id = std::move(id);
    result.role = role;
    result.text = std::move(text);
    result.timestamp = timestamp;
    return result;
}

inline QuotaSessionTranscriptBundle transcript(std::vector<QuotaSessionMessage> messages) {
    // Every bundle built here has id "s1", full-transcript sync mode and an export date of
    // `Date(0)`; only the messages vary.
    return QuotaSessionTranscriptBundle("s1", "mac", "Mac", {"claude", "Claude"}, "Title", std::nullopt,
                                        QuotaSessionSyncMode::fullTranscript, platform::Date(0), std::move(messages),
                                        true);
}

} // namespace brinkvault::testsupport
