/*
 * Derives display texts, grouping keys and a category from an envelope's optional fields, and maps
 * the envelope to and from JSON and a hash. Most derived values take the first field that has text
 * once trimmed, through firstNonEmptyTrimmed, and fall back along a chain. The group key and group
 * name fall back to the provider ID and provider name, which fall back to the icon hint key and
 * group ID, then to fixed words. The category comes from the explicit field, else the
 * "canonical_event_kind" or "category_id" extra, else the level, each lower-cased first. Nothing
 * is cached: every call recomputes from the fields and may ask the metadata catalog.
 */
#include "notify/QuotaNotifyEnvelope.h"

#include <array>
#include <utility>

#include "core/HashCombine.h"
#include "notify/NotifyRawValues.h"
#include "platform/Text.h"
#include "preferences/QuotaMetadataCatalog.h"

namespace brinkvault {

namespace notify_envelope {
namespace {

constexpr std::string_view middleDotSeparator = " \xC2\xB7 ";

// Exact, case-sensitive key lookup. A present but blank value still comes back here and is only
// dropped by loweredFirst.
std::optional<std::string> extra(const QuotaNotifyEnvelope& envelope, const std::string& key) {
    const auto found = envelope.extras.find(key);
    if (found == envelope.extras.end()) return std::nullopt;
    return found->second;
}

// Trims before lower-casing, so " Session_Failed " becomes "session_failed", and a blank or absent
// value gives nullopt so the caller moves on to its next source.
std::optional<std::string> loweredFirst(const std::optional<std::string>& value) {
    const auto text = firstNonEmptyTrimmed({value});
    if (!text) return std::nullopt;
    return platform::lowercased(*text);
}

bool isOneOf(std::string_view value, std::initializer_list<std::string_view> candidates) {
    for (const auto candidate : candidates) {
        if (value == candidate) return true;
    }
    return false;
}

// The "quota_" prefix is tested before the other kinds, so any kind starting with it, such as
// "quota_reset", maps to quotaRefresh. An unknown kind gives nullopt, which lets inferredCategory
// go on to the category ID.
std::optional<QuotaNotifyMessageCategory> categoryOfEventKind(const std::string& kind) {
    using enum QuotaNotifyMessageCategory;
    if (isOneOf(kind, {"approval_notification", "approval_pending"})) return approval;
    if (kind.starts_with("quota_")) return quotaRefresh;
    if (isOneOf(kind, {"turn_completed", "session_ended"})) return taskComplete;
    if (kind == "session_failed") return taskFail;
    if (kind == "context_compacting") return compacting;
    if (isOneOf(kind, {"time_sensitive", "time-sensitive", "timesensitive", "urgent"})) return timeSensitive;
    return std::nullopt;
}

// Identifiers must match whole, after lower-casing. An unknown one gives nullopt so the level
// still gets its turn.
std::optional<QuotaNotifyMessageCategory> categoryOfCategoryID(const std::string& identifier) {
    using enum QuotaNotifyMessageCategory;
    if (isOneOf(identifier, {"quota.agent.approval", "quota.agent.approval_notify"})) return approval;
    if (isOneOf(identifier, {"quota.refresh", "quota_refresh", "quota.recovery", "quota_recovery"})) {
        return quotaRefresh;
    }
    if (isOneOf(identifier, {"quota.agent.completion", "quota.agent.turn_completed", "quota.agent.session_ended"})) {
        return taskComplete;
    }
    if (isOneOf(identifier, {"quota.agent.failure", "quota.agent.session_failed"})) return taskFail;
    if (identifier == "quota.agent.compacting") return compacting;
    if (isOneOf(identifier, {"quota.agent.time_sensitive", "quota.agent.urgent"})) return timeSensitive;
    return std::nullopt;
}

// The level words differ from the event kinds on purpose: "time_sensitive" is no level.
QuotaNotifyMessageCategory categoryOfLevel(const std::string& level) {
    using enum QuotaNotifyMessageCategory;
    // Unlike the two lookups above, this never gives nullopt: any other level text, "info" for
    // one, yields general. "warning" and "critical" count as timeSensitive and "passive" as
    // compacting.
    if (level == "passive") return compacting;
    if (isOneOf(level, {"time-sensitive", "timesensitive", "urgent", "critical", "warning"})) return timeSensitive;
    if (isOneOf(level, {"error", "failed", "failure"})) return taskFail;
    return general;
}

// Snake-case words for eventKindKey's fallback. They differ from the camel-case raw values in
// categoryNames, for example "quota_refresh" against "quotaRefresh".
std::string snakeCaseName(QuotaNotifyMessageCategory category) {
    switch (category) {
    case QuotaNotifyMessageCategory::approval: return "approval";
    case QuotaNotifyMessageCategory::quotaRefresh: return "quota_refresh";
    case QuotaNotifyMessageCategory::taskComplete: return "task_complete";
    case QuotaNotifyMessageCategory::taskFail: return "task_fail";
    case QuotaNotifyMessageCategory::compacting: return "compacting";
    case QuotaNotifyMessageCategory::timeSensitive: return "time_sensitive";
    case QuotaNotifyMessageCategory::general: return "general";
    }
    // Reached only for a value that is none of the enumerators.
    return "general";
}

// The texts toString and fromString work from, one per enumerator in declared order.
constexpr std::array<std::string_view, 7> categoryNames{"approval",   "quotaRefresh",  "taskComplete", "taskFail",
                                                        "compacting", "timeSensitive", "general"};

} // namespace
} // namespace notify_envelope

std::string_view toString(QuotaNotifyMessageCategory category) {
    return notify_raw_values::name(notify_envelope::categoryNames, category);
}

bool fromString(std::string_view text, QuotaNotifyMessageCategory& category) {
    return notify_raw_values::parse(notify_envelope::categoryNames, text, category);
}

// Skips absent and whitespace-only values. For example {nullopt, "  ", " a "} gives "a", and an
// empty list gives nullopt.
std::optional<std::string> firstNonEmptyTrimmed(const std::vector<std::optional<std::string>>& values) {
    for (const auto& value : values) {
        if (!value) continue;
        std::string text = platform::trimmed(*value);
        if (!text.empty()) return text;
    }
    return std::nullopt;
}

// Runs of separators leave empty words that are skipped, so "ci__job" becomes "ci  job", splits
// into "ci", "" and "job", and yields "CI Job". An empty or blank key gives "".
std::string humanizedNotifyKey(std::string_view key) {
    std::string spaced = platform::trimmed(key);
    for (char& character : spaced) {
        if (character == '_' || character == '-') character = ' ';
    }
    std::string result;
    std::size_t start = 0;
    // The "<=" lets the text after the last space count as a word. When start reaches size(), the
    // word is empty and nothing is added.
    while (start <= spaced.size()) {
        std::size_t end = spaced.find(' ', start);
        if (end == std::string::npos) end = spaced.size();
        const std::string_view word(spaced.data() + start, end - start);
        if (!word.empty()) {
            if (!result.empty()) result += ' ';
            // Two-character words are initialisms ("ci" → "CI"); "job" stays a word ("Job").
            if (platform::graphemeCount(word) <= 2) {
                result += platform::uppercased(word);
            } else {
                // Only the first grapheme is upper-cased and the rest keeps its case. If no
                // grapheme is found, first is empty and the word is appended unchanged.
                const auto first = platform::firstGrapheme(word).value_or("");
                result += platform::uppercased(first);
                result += word.substr(first.size());
            }
        }
        // Steps past the space. After the last word, start becomes size() + 1 and the loop ends.
        start = end + 1;
    }
    return result;
}

std::optional<std::string> QuotaNotifyEnvelope::iconHintKey() const {
    auto hint = firstNonEmptyTrimmed({iconHint});
    if (!hint || hint->find("://") != std::string::npos || hint->find('/') != std::string::npos) return std::nullopt;
    return hint;
}

// providerID wins over the icon hint key, and that wins over the group ID. The winner is
// canonicalised by the catalog, and "notify" is used when none of the three has text.
std::string QuotaNotifyEnvelope::normalizedProviderID() const {
    const auto raw = firstNonEmptyTrimmed({providerID, iconHintKey(), groupID});
    if (!raw) return "notify";
    return QuotaMetadataCatalog::canonicalProviderID(*raw);
}

// The group ID is used trimmed but not canonicalised, unlike the provider fallback, so " CI_Job "
// stays "CI_Job".
std::string QuotaNotifyEnvelope::resolvedGroupKey() const {
    if (auto group = firstNonEmptyTrimmed({groupID})) return *group;
    return normalizedProviderID();
}

// For example, group " ci_job " gives "notify.ci_job", and an envelope with no provider, icon or
// group text gives "notify.notify".
std::string QuotaNotifyEnvelope::threadIdentifier() const {
    return "notify." + resolvedGroupKey();
}

// The humanized key is used only when the catalog has no entry with a non-empty display name for
// the normalized ID. For example, an icon hint "ci_job" unknown to the catalog gives "CI Job".
std::string QuotaNotifyEnvelope::resolvedProviderDisplayName() const {
    if (auto name = firstNonEmptyTrimmed({providerDisplayName})) return *name;
    if (const auto metadata = QuotaMetadataCatalog::provider(normalizedProviderID())) {
        if (!metadata->displayName.empty()) return metadata->displayName;
    }
    if (auto key = firstNonEmptyTrimmed({iconHintKey(), groupID})) return humanizedNotifyKey(*key);
    return "Notification";
}

// Humanizes the raw group ID rather than asking the catalog, so group "ci_job" reads "CI Job" even
// when a provider is known.
std::string QuotaNotifyEnvelope::resolvedGroupDisplayName() const {
    if (auto group = firstNonEmptyTrimmed({groupID})) return humanizedNotifyKey(*group);
    return resolvedProviderDisplayName();
}

// A blank title falls back to the provider display name instead of showing an empty heading.
std::string QuotaNotifyEnvelope::notificationTitle() const {
    if (auto text = firstNonEmptyTrimmed({title})) return *text;
    return resolvedProviderDisplayName();
}

// With both texts present, the subtitle comes first, then the middle-dot separator, then the body.
// With neither, the provider display name stands in.
std::string QuotaNotifyEnvelope::notificationBody() const {
    const auto subtitleText = firstNonEmptyTrimmed({subtitle});
    const auto bodyText = firstNonEmptyTrimmed({body});
    if (subtitleText && bodyText) return *subtitleText + std::string(notify_envelope::middleDotSeparator) + *bodyText;
    if (bodyText) return *bodyText;
    if (subtitleText) return *subtitleText;
    return resolvedProviderDisplayName();
}

// The parts are the header (title, else provider name), the subtitle unless it equals the header,
// the body, "URL: …" and "Copy: …", joined by blank lines. For example, title "Build", subtitle
// "Build", body "ok" and url "x" give "Build\n\nok\n\nURL: x".
std::string QuotaNotifyEnvelope::conversationText() const {
    std::vector<std::string> parts;
    const std::string header =
        platform::trimmed(firstNonEmptyTrimmed({title}).value_or(resolvedProviderDisplayName()));
    if (!header.empty()) parts.push_back(header);
    if (auto subtitleText = firstNonEmptyTrimmed({subtitle}); subtitleText && *subtitleText != header) {
        parts.push_back(*subtitleText);
    }
    if (auto bodyText = firstNonEmptyTrimmed({body})) parts.push_back(*bodyText);
    if (auto link = firstNonEmptyTrimmed({url})) parts.push_back("URL: " + *link);
    if (auto copy = firstNonEmptyTrimmed({copyText})) parts.push_back("Copy: " + *copy);
    std::string joined;
    for (const auto& part : parts) {
        if (!joined.empty()) joined += "\n\n";
        joined += part;
    }
    return joined;
}

// The explicit category beats the extras, and the event kind beats the category ID. A kind or
// identifier that is present but unknown does not stop the search.
QuotaNotifyMessageCategory QuotaNotifyEnvelope::inferredCategory() const {
    if (category) return *category;
    if (const auto kind = notify_envelope::loweredFirst(notify_envelope::extra(*this, "canonical_event_kind"))) {
        if (const auto fromKind = notify_envelope::categoryOfEventKind(*kind)) return *fromKind;
    }
    if (const auto identifier = notify_envelope::loweredFirst(notify_envelope::extra(*this, "category_id"))) {
        if (const auto fromIdentifier = notify_envelope::categoryOfCategoryID(*identifier)) return *fromIdentifier;
    }
    // Any non-blank level ends the search here, because categoryOfLevel never returns nullopt.
    if (const auto levelWord = notify_envelope::loweredFirst(level)) return notify_envelope::categoryOfLevel(*levelWord);
    return QuotaNotifyMessageCategory::general;
}

// Known kinds collapse to category words, but any other kind passes through lower-cased, so
// "quota_reset" stays "quota_reset" rather than "quota_refresh". Without a kind, category ID
// "quota.refresh" gives "quota_refresh" through inferredCategory.
std::string QuotaNotifyEnvelope::eventKindKey() const {
    if (const auto kind = notify_envelope::loweredFirst(notify_envelope::extra(*this, "canonical_event_kind"))) {
        if (*kind == "approval_notification" || *kind == "approval_pending") return "approval";
        if (*kind == "turn_completed" || *kind == "session_ended") return "task_complete";
        if (*kind == "session_failed") return "task_fail";
        if (*kind == "context_compacting") return "compacting";
        return *kind;
    }
    return notify_envelope::snakeCaseName(inferredCategory());
}

// id, createdAt, title, body, the two flags and extras are written every time, extras even when
// empty. The optional fields are left out when absent.
void QuotaNotifyEnvelope::encode(platform::JSONEncodingContainer& container) const {
    container.encode("id", id);
    container.encode("createdAt", createdAt);
    container.encode("title", title);
    container.encodeIfPresent("subtitle", subtitle);
    container.encode("body", body);
    container.encodeIfPresent("sourceID", sourceID);
    container.encodeIfPresent("providerID", providerID);
    container.encodeIfPresent("providerDisplayName", providerDisplayName);
    container.encodeIfPresent("groupID", groupID);
    container.encodeIfPresent("sourceName", sourceName);
    container.encodeIfPresent("sourceLine", sourceLine);
    container.encodeIfPresent("iconHint", iconHint);
    container.encodeIfPresent("url", url);
    container.encodeIfPresent("copyText", copyText);
    container.encodeIfPresent("sound", sound);
    container.encodeIfPresent("level", level);
    container.encodeIfPresent("badge", badge);
    container.encode("autoCopy", autoCopy);
    container.encode("isArchive", isArchive);
    container.encodeIfPresent("targetDeviceKey", targetDeviceKey);
    container.encodeIfPresent("category", category);
    container.encode("extras", extras);
}

// A missing autoCopy reads as false, a missing isArchive as true and missing extras as an empty
// map, matching the member defaults.
QuotaNotifyEnvelope QuotaNotifyEnvelope::decode(const platform::JSONDecodingContainer& container) {
    QuotaNotifyEnvelope envelope;
    envelope.id = container.decode<std::string>("id");
    envelope.createdAt = container.decode<platform::Date>("createdAt");
    envelope.title = container.decode<std::string>("title");
    envelope.subtitle = container.decodeIfPresent<std::string>("subtitle");
    envelope.body = container.decode<std::string>("body");
    envelope.sourceID = container.decodeIfPresent<std::string>("sourceID");
    envelope.providerID = container.decodeIfPresent<std::string>("providerID");
    envelope.providerDisplayName = container.decodeIfPresent<std::string>("providerDisplayName");
    envelope.groupID = container.decodeIfPresent<std::string>("groupID");
    envelope.sourceName = container.decodeIfPresent<std::string>("sourceName");
    envelope.sourceLine = container.decodeIfPresent<std::string>("sourceLine");
    envelope.iconHint = container.decodeIfPresent<std::string>("iconHint");
    envelope.url = container.decodeIfPresent<std::string>("url");
    envelope.copyText = container.decodeIfPresent<std::string>("copyText");
    envelope.sound = container.decodeIfPresent<std::string>("sound");
    envelope.level = container.decodeIfPresent<std::string>("level");
    envelope.badge = container.decodeIfPresent<std::int64_t>("badge");
    envelope.autoCopy = container.decodeIfPresent<bool>("autoCopy").value_or(false);
    envelope.isArchive = container.decodeIfPresent<bool>("isArchive").value_or(true);
    envelope.targetDeviceKey = container.decodeIfPresent<std::string>("targetDeviceKey");
    // An unknown category fails the whole envelope rather than turning into "general".
    envelope.category = container.decodeIfPresent<QuotaNotifyMessageCategory>("category");
    envelope.extras = container.decodeIfPresent<std::map<std::string, std::string>>("extras").value_or(
        std::map<std::string, std::string>{});
    return envelope;
}

} // namespace brinkvault

// Feeds every field that the defaulted operator== compares, so equal envelopes hash equally.
std::size_t std::hash<brinkvault::QuotaNotifyEnvelope>::operator()(
    const brinkvault::QuotaNotifyEnvelope& envelope) const noexcept {
    using namespace brinkvault::hashing;
    std::size_t seed = 0;
    feed(seed, envelope.id);
    feed(seed, envelope.createdAt);
    feed(seed, envelope.title);
    feed(seed, envelope.subtitle);
    feed(seed, envelope.body);
    for (const auto* text : {&envelope.sourceID, &envelope.providerID, &envelope.providerDisplayName,
                             &envelope.groupID, &envelope.sourceName, &envelope.sourceLine, &envelope.iconHint,
                             &envelope.url, &envelope.copyText, &envelope.sound, &envelope.level}) {
        feed(seed, *text);
    }
    feed(seed, envelope.badge);
    feed(seed, envelope.autoCopy);
    feed(seed, envelope.isArchive);
    feed(seed, envelope.targetDeviceKey);
    feed(seed, envelope.category);
    // std::map iterates in key order, so insertion order cannot change the hash.
    for (const auto& [key, value] : envelope.extras) {
        feed(seed, key);
        feed(seed, value);
    }
    return seed;
}
