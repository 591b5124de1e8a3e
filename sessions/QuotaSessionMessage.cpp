/*
 * JSON coding and hashing for session messages, their tool calls and their metadata, plus lenient
 * readers that pull numbers, integers, texts and dates out of loosely typed provider JSON. The two
 * metadata factories read provider-specific dictionaries through those readers, turn millisecond
 * values into seconds and return nothing when they found no field. merging then lays one metadata
 * over another field by field. Every optional field is written only when present and read back as
 * absent when missing, so a message survives a round trip.
 */
#include "sessions/QuotaSessionMessage.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

#include "core/HashCombine.h"
#include "platform/CLocale.h"
#include "platform/Text.h"

namespace brinkvault {

// ---- Tool call ----------------------------------------------------------------------

void QuotaSessionToolCall::encode(platform::JSONEncodingContainer& container) const {
    container.encode("id", id);
    container.encode("name", name);
    // timestamp, inputSummary and isError are written only when present, so a call without them
    // encodes with just id and name.
    container.encodeIfPresent("timestamp", timestamp);
    container.encodeIfPresent("inputSummary", inputSummary);
    container.encodeIfPresent("isError", isError);
}

QuotaSessionToolCall QuotaSessionToolCall::decode(const platform::JSONDecodingContainer& container) {
    QuotaSessionToolCall call;
    call.id = container.decode<std::string>("id");
    call.name = container.decode<std::string>("name");
    call.timestamp = container.decodeIfPresent<platform::Date>("timestamp");
    call.inputSummary = container.decodeIfPresent<std::string>("inputSummary");
    call.isError = container.decodeIfPresent<bool>("isError");
    return call;
}

// ---- Metadata readers ---------------------------------------------------------------

namespace session_metadata_readers {

// Booleans read as 1 or 0, JSON numbers as their double value, and strings after trimming and
// dropping one trailing percent sign; " 42.5% " becomes "42.5%", then "42.5", then 42.5.
std::optional<double> number(const platform::JSONValue* value) {
    if (value == nullptr) return std::nullopt;
    if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
    if (value->is_number()) return value->get<double>();
    if (!value->is_string()) return std::nullopt;
    std::string text = platform::trimmed(value->get_ref<const std::string&>());
    if (text.empty()) return std::nullopt;
    // Trimmed once, before the "%" goes: "42.5 %" keeps its space and does not read.
    if (text.back() == '%') text.pop_back();
    if (text.empty()) return std::nullopt;
    const char* start = text.c_str();
    char* end = nullptr;
    // strtod_l with the C locale always takes "." as the decimal point, whatever the process
    // locale is, so "42,5" is not read as 42.5.
    const double parsed = strtod_l(start, &end, platform::cLocale());
    // The whole text must be used: in "12abc" parsing stops at 'a' and the value is refused, and
    // text with no number leaves end at start.
    if (end == start || end != start + text.size()) return std::nullopt;
    // strtod reads "nan" and "inf"; one such value would make the whole message unencodable.
    if (!std::isfinite(parsed)) return std::nullopt;
    return parsed;
}

// Booleans read as 1 or 0; unsigned JSON numbers above the int64 maximum are refused; floats are
// cut toward zero, so 3.9 gives 3 and -3.9 gives -3; strings must be an optional sign followed by
// digits only, so "1e3" and "3.5" are refused.
std::optional<std::int64_t> integer(const platform::JSONValue* value) {
    if (value == nullptr) return std::nullopt;
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_number_unsigned()) {
        const auto unsignedValue = value->get<std::uint64_t>();
        if (unsignedValue > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return std::int64_t(unsignedValue);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_number_float()) {
        const double truncated = std::trunc(value->get<double>());
        // 2^63 itself does not fit; every double below it and from -2^63 up does.
        if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0)) return std::nullopt;
        return static_cast<std::int64_t>(truncated);
    }
    if (!value->is_string()) return std::nullopt;
    const std::string trimmedText = platform::trimmed(value->get_ref<const std::string&>());
    std::string_view digits = trimmedText;
    // The sign is noted before it is stripped; a lone "+" or "-" leaves no digits and yields
    // nothing.
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    // Checking the digits first means from_chars sees only a plain decimal, and stripping "+"
    // matters because from_chars refuses a leading plus, so "+7" reads as 7.
    for (const char character : digits) {
        if (character < '0' || character > '9') return std::nullopt;
    }
    // from_chars takes the minus sign itself, so "-9223372036854775808" still fits.
    const char* first = negative ? digits.data() - 1 : digits.data();
    const char* last = digits.data() + digits.size();
    std::int64_t parsed = 0;
    const auto result = std::from_chars(first, last, parsed);
    // A value past the int64 range, such as "9223372036854775808", makes from_chars report out of
    // range and yields nothing.
    if (result.ec != std::errc() || result.ptr != last) return std::nullopt;
    return parsed;
}

std::optional<std::string> text(const platform::JSONValue* value) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    // Trimming before the empty check means a string of only spaces reads as absent, not as an
    // empty text.
    std::string trimmedText = platform::trimmed(value->get_ref<const std::string&>());
    if (trimmedText.empty()) return std::nullopt;
    return trimmedText;
}

std::optional<platform::Date> date(const platform::JSONValue* value) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    // The string is passed on untrimmed; whether it reads as a date is up to ISO8601::parse.
    return platform::ISO8601::parse(value->get_ref<const std::string&>());
}

} // namespace session_metadata_readers

namespace {

// Callers pass only values they have checked to be objects, so the lookup here is always by key in
// an object.
const platform::JSONValue* member(const platform::JSONValue& dictionary, const char* key) {
    const auto found = dictionary.find(key);
    return found == dictionary.end() ? nullptr : &*found;
}

} // namespace

// Reads three request timings; the two timestamps give streamDuration in seconds, e.g. start 1000
// and end 3500 give 2.5, while an end before the start leaves it absent.
std::optional<QuotaSessionMessageMetadata> QuotaSessionMessageMetadata::kiroRequestMetadata(
    const platform::JSONValue* dictionary) {
    namespace read = session_metadata_readers;
    if (dictionary == nullptr || !dictionary->is_object()) return std::nullopt;
    QuotaSessionMessageMetadata metadata;
    metadata.contextUsagePercentage = read::number(member(*dictionary, "context_usage_percentage"));
    if (const auto milliseconds = read::number(member(*dictionary, "time_to_first_chunk"))) {
        // time_to_first_chunk arrives in milliseconds and is stored in seconds, so 250 becomes
        // 0.25.
        metadata.timeToFirstChunk = *milliseconds / 1000;
    }
    const auto start = read::number(member(*dictionary, "request_start_timestamp_ms"));
    const auto end = read::number(member(*dictionary, "stream_end_timestamp_ms"));
    if (start && end && *start <= *end) metadata.streamDuration = (*end - *start) / 1000;
    // Only these three fields can be set by this reader, so checking them is the same as comparing
    // with empty metadata.
    if (!metadata.contextUsagePercentage && !metadata.timeToFirstChunk && !metadata.streamDuration) return std::nullopt;
    return metadata;
}

std::optional<QuotaSessionMessageMetadata> QuotaSessionMessageMetadata::factorySettingsMetadata(
    const platform::JSONValue* dictionary) {
    namespace read = session_metadata_readers;
    if (dictionary == nullptr || !dictionary->is_object()) return std::nullopt;
    QuotaSessionMessageMetadata metadata;
    if (const auto milliseconds = read::number(member(*dictionary, "assistantActiveTimeMs"))) {
        metadata.assistantActiveTime = *milliseconds / 1000;
    }
    // thinkingTokens is read only from a nested tokenUsage object; any other type under that key
    // leaves it absent.
    if (const auto* tokenUsage = member(*dictionary, "tokenUsage"); tokenUsage != nullptr && tokenUsage->is_object()) {
        metadata.thinkingTokens = read::integer(member(*tokenUsage, "thinkingTokens"));
    }
    metadata.reasoningEffort = read::text(member(*dictionary, "reasoningEffort"));
    metadata.interactionMode = read::text(member(*dictionary, "interactionMode"));
    metadata.autonomyLevel = read::text(member(*dictionary, "autonomyLevel"));
    metadata.autonomyMode = read::text(member(*dictionary, "autonomyMode"));
    metadata.providerLock = read::text(member(*dictionary, "providerLock"));
    metadata.providerLockTimestamp = read::date(member(*dictionary, "providerLockTimestamp"));
    // Comparing with a default-constructed value returns nothing when none of the fields read
    // above found a usable value.
    if (metadata == QuotaSessionMessageMetadata{}) return std::nullopt;
    return metadata;
}

QuotaSessionMessageMetadata QuotaSessionMessageMetadata::merging(
    const std::optional<QuotaSessionMessageMetadata>& other) const {
    // With no other metadata the result is an unchanged copy of this one.
    if (!other) return *this;
    // The other side wins wherever it holds a value, else this one's value stays; e.g. this has
    // reasoningEffort "high" and other has none, so "high" is kept, while other's thinkingTokens
    // 10 replaces this one's 5.
    const auto pick = [](const auto& mine, const auto& theirs) { return theirs ? theirs : mine; };
    QuotaSessionMessageMetadata merged;
    merged.contextUsagePercentage = pick(contextUsagePercentage, other->contextUsagePercentage);
    merged.timeToFirstChunk = pick(timeToFirstChunk, other->timeToFirstChunk);
    merged.streamDuration = pick(streamDuration, other->streamDuration);
    merged.assistantActiveTime = pick(assistantActiveTime, other->assistantActiveTime);
    merged.thinkingTokens = pick(thinkingTokens, other->thinkingTokens);
    // tokenUsageSource and tokenUsageEstimator are set by neither factory here, but merging still
    // carries them over.
    merged.tokenUsageSource = pick(tokenUsageSource, other->tokenUsageSource);
    merged.tokenUsageEstimator = pick(tokenUsageEstimator, other->tokenUsageEstimator);
    merged.reasoningEffort = pick(reasoningEffort, other->reasoningEffort);
    merged.interactionMode = pick(interactionMode, other->interactionMode);
    merged.autonomyLevel = pick(autonomyLevel, other->autonomyLevel);
    merged.autonomyMode = pick(autonomyMode, other->autonomyMode);
    merged.providerLock = pick(providerLock, other->providerLock);
    merged.providerLockTimestamp = pick(providerLockTimestamp, other->providerLockTimestamp);
    return merged;
}

void QuotaSessionMessageMetadata::encode(platform::JSONEncodingContainer& container) const {
    container.encodeIfPresent("contextUsagePercentage", contextUsagePercentage);
    container.encodeIfPresent("timeToFirstChunk", timeToFirstChunk);
    container.encodeIfPresent("streamDuration", streamDuration);
    container.encodeIfPresent("assistantActiveTime", assistantActiveTime);
    container.encodeIfPresent("thinkingTokens", thinkingTokens);
    container.encodeIfPresent("tokenUsageSource", tokenUsageSource);
    container.encodeIfPresent("tokenUsageEstimator", tokenUsageEstimator);
    container.encodeIfPresent("reasoningEffort", reasoningEffort);
    container.encodeIfPresent("interactionMode", interactionMode);
    container.encodeIfPresent("autonomyLevel", autonomyLevel);
    container.encodeIfPresent("autonomyMode", autonomyMode);
    container.encodeIfPresent("providerLock", providerLock);
    container.encodeIfPresent("providerLockTimestamp", providerLockTimestamp);
}

QuotaSessionMessageMetadata QuotaSessionMessageMetadata::decode(const platform::JSONDecodingContainer& container) {
    QuotaSessionMessageMetadata metadata;
    metadata.contextUsagePercentage = container.decodeIfPresent<double>("contextUsagePercentage");
    metadata.timeToFirstChunk = container.decodeIfPresent<double>("timeToFirstChunk");
    metadata.streamDuration = container.decodeIfPresent<double>("streamDuration");
    metadata.assistantActiveTime = container.decodeIfPresent<double>("assistantActiveTime");
    metadata.thinkingTokens = container.decodeIfPresent<std::int64_t>("thinkingTokens");
    // A tokenUsageSource is decoded as the enum; an unknown case name fails the whole metadata
    // decode rather than reading as absent.
    metadata.tokenUsageSource = container.decodeIfPresent<QuotaSessionTokenUsageSource>("tokenUsageSource");
    metadata.tokenUsageEstimator = container.decodeIfPresent<std::string>("tokenUsageEstimator");
    metadata.reasoningEffort = container.decodeIfPresent<std::string>("reasoningEffort");
    metadata.interactionMode = container.decodeIfPresent<std::string>("interactionMode");
    metadata.autonomyLevel = container.decodeIfPresent<std::string>("autonomyLevel");
    metadata.autonomyMode = container.decodeIfPresent<std::string>("autonomyMode");
    metadata.providerLock = container.decodeIfPresent<std::string>("providerLock");
    metadata.providerLockTimestamp = container.decodeIfPresent<platform::Date>("providerLockTimestamp");
    return metadata;
}

// ---- Message ------------------------------------------------------------------------

void QuotaSessionMessage::encode(platform::JSONEncodingContainer& container) const {
    container.encode("id", id);
    container.encode("role", role);
    container.encode("text", text);
    container.encodeIfPresent("timestamp", timestamp);
    container.encodeIfPresent("model", model);
    container.encodeIfPresent("tokenUsage", tokenUsage);
    // toolCalls is always written, even when empty, because decode requires the key and would fail
    // without it.
    container.encode("toolCalls", toolCalls);
    container.encodeIfPresent("metadata", metadata);
}

QuotaSessionMessage QuotaSessionMessage::decode(const platform::JSONDecodingContainer& container) {
    QuotaSessionMessage message;
    message.id = container.decode<std::string>("id");
    message.role = container.decode<QuotaSessionRole>("role");
    message.text = container.decode<std::string>("text");
    message.timestamp = container.decodeIfPresent<platform::Date>("timestamp");
    message.model = container.decodeIfPresent<QuotaSessionModelIdentity>("model");
    message.tokenUsage = container.decodeIfPresent<QuotaSessionTokenUsage>("tokenUsage");
    // Unlike the optional fields, a missing toolCalls key makes the whole message fail to decode.
    message.toolCalls = container.decode<std::vector<QuotaSessionToolCall>>("toolCalls");
    message.metadata = container.decodeIfPresent<QuotaSessionMessageMetadata>("metadata");
    return message;
}

} // namespace brinkvault

std::size_t std::hash<brinkvault::QuotaSessionToolCall>::operator()(
    const brinkvault::QuotaSessionToolCall& call) const noexcept {
    using brinkvault::hashing::feed;
    // Each hash starts at 0 and feeds every member in declaration order, matching what the
    // defaulted equality compares.
    std::size_t seed = 0;
    feed(seed, call.id);
    feed(seed, call.name);
    feed(seed, call.timestamp);
    feed(seed, call.inputSummary);
    feed(seed, call.isError);
    return seed;
}

std::size_t std::hash<brinkvault::QuotaSessionMessageMetadata>::operator()(
    const brinkvault::QuotaSessionMessageMetadata& metadata) const noexcept {
    using brinkvault::hashing::feed;
    std::size_t seed = 0;
    feed(seed, metadata.contextUsagePercentage);
    feed(seed, metadata.timeToFirstChunk);
    feed(seed, metadata.streamDuration);
    feed(seed, metadata.assistantActiveTime);
    feed(seed, metadata.thinkingTokens);
    feed(seed, metadata.tokenUsageSource);
    feed(seed, metadata.tokenUsageEstimator);
    feed(seed, metadata.reasoningEffort);
    feed(seed, metadata.interactionMode);
    feed(seed, metadata.autonomyLevel);
    feed(seed, metadata.autonomyMode);
    feed(seed, metadata.providerLock);
    feed(seed, metadata.providerLockTimestamp);
    return seed;
}

std::size_t std::hash<brinkvault::QuotaSessionMessage>::operator()(
    const brinkvault::QuotaSessionMessage& message) const noexcept {
    using brinkvault::hashing::feed;
    // Nested members such as toolCalls and metadata are fed through hashing::feed, which must
    // support vectors and optionals of these types.
    std::size_t seed = 0;
    feed(seed, message.id);
    feed(seed, message.role);
    feed(seed, message.text);
    feed(seed, message.timestamp);
    feed(seed, message.model);
    feed(seed, message.tokenUsage);
    feed(seed, message.toolCalls);
    feed(seed, message.metadata);
    return seed;
}
