#pragma once
// Measurements and settings attached to one message, every field optional, with the
// readers that build them from two assistants' raw session dictionaries.
// A plain value; the readers are pure and may run on any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/Date.h"
#include "platform/JSON.h"
#include "sessions/QuotaSessionTokenUsageSource.h"

namespace brinkvault {

struct QuotaSessionMessageMetadata {
    std::optional<double> contextUsagePercentage; // percent, as the source gave it
    std::optional<double> timeToFirstChunk;       // seconds
    std::optional<double> streamDuration;         // seconds
    std::optional<double> assistantActiveTime;    // seconds
    std::optional<std::int64_t> thinkingTokens;
    std::optional<QuotaSessionTokenUsageSource> tokenUsageSource;
    std::optional<std::string> tokenUsageEstimator;
    std::optional<std::string> reasoningEffort;
    std::optional<std::string> interactionMode;
    std::optional<std::string> autonomyLevel;
    std::optional<std::string> autonomyMode;
    std::optional<std::string> providerLock;
    std::optional<platform::Date> providerLockTimestamp;

    // From a Kiro request-metadata dictionary (a JSON object; anything else is treated
    // as no dictionary): context use, time to first chunk and stream duration, the
    // milliseconds turned into seconds. Absent when none of the three can be formed.
    static std::optional<QuotaSessionMessageMetadata> kiroRequestMetadata(const platform::JSONValue* dictionary);
    // From a Factory settings dictionary: active time, thinking tokens (inside
    // "tokenUsage"), the five setting texts and the provider-lock time. Absent when
    // all eight are.
    static std::optional<QuotaSessionMessageMetadata> factorySettingsMetadata(const platform::JSONValue* dictionary);

    // Field by field, `other`'s value where it has one; an absent field never clears.
    QuotaSessionMessageMetadata merging(const std::optional<QuotaSessionMessageMetadata>& other) const;

    bool operator==(const QuotaSessionMessageMetadata&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSessionMessageMetadata decode(const platform::JSONDecodingContainer& container);
};

// The value readers of the two dictionaries, open for their own tests. Each gives no
// value for a missing key or a value of a kind it does not take; none throws.
namespace session_metadata_readers {

// A number (Booleans read as 1 and 0), or a text: trimmed, one trailing "%" dropped,
// the rest parsed in full by strtod in the C locale. A non-finite result gives no
// value, so "nan", "inf" and overflowing texts never reach a JSON encoder.
std::optional<double> number(const platform::JSONValue* value);
// A number, its fraction dropped (range-checked first), or a text of an optional sign
// and decimal digits within the 64-bit range.
std::optional<std::int64_t> integer(const platform::JSONValue* value);
// A text, trimmed; empty gives no value.
std::optional<std::string> text(const platform::JSONValue* value);
// A text holding an ISO 8601 date-time to the second with "Z" or "±hh:mm".
std::optional<platform::Date> date(const platform::JSONValue* value);

} // namespace session_metadata_readers

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaSessionMessageMetadata> {
    std::size_t operator()(const brinkvault::QuotaSessionMessageMetadata& metadata) const noexcept;
};
