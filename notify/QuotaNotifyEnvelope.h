#pragma once
// The one message of the notify layer, carried unchanged by every notify path, with the
// texts and keys every consumer derives from it the same way. A plain value; the derived
// properties are computed on each read and ask the metadata catalog (which locks itself).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notify/QuotaNotifyMessageCategory.h"
#include "platform/Date.h"
#include "platform/JSON.h"

namespace brinkvault {

struct QuotaNotifyEnvelope {
    std::string id;
    platform::Date createdAt;
    std::string title;
    std::optional<std::string> subtitle;
    std::string body;
    std::optional<std::string> sourceID;
    std::optional<std::string> providerID; // as sent; canonicalised only by the derived keys
    std::optional<std::string> providerDisplayName;
    std::optional<std::string> groupID;
    std::optional<std::string> sourceName;
    std::optional<std::string> sourceLine;
    std::optional<std::string> iconHint; // a provider or symbol key, or an image URL or path
    std::optional<std::string> url;
    std::optional<std::string> copyText;
    std::optional<std::string> sound;
    std::optional<std::string> level;
    std::optional<std::int64_t> badge;
    bool autoCopy = false;
    bool isArchive = true;
    std::optional<std::string> targetDeviceKey;
    std::optional<QuotaNotifyMessageCategory> category;
    std::map<std::string, std::string> extras;

    bool operator==(const QuotaNotifyEnvelope&) const = default;

    // The canonical provider of providerID, else of the icon hint key, else of the group
    // ID; "notify" when none of them has text.
    std::string normalizedProviderID() const;
    // Never empty; falls back to "Notification".
    std::string resolvedProviderDisplayName() const;
    std::string notificationTitle() const;
    std::string notificationBody() const;
    // "notify." + resolvedGroupKey(): the thread of the local notification.
    std::string threadIdentifier() const;
    QuotaNotifyMessageCategory inferredCategory() const;
    // The trimmed group ID as sent, else normalizedProviderID().
    std::string resolvedGroupKey() const;
    std::string resolvedGroupDisplayName() const;
    // The message as one block of text for transcript views.
    std::string conversationText() const;
    // The trimmed icon hint unless it looks like a URL or a path.
    std::optional<std::string> iconHintKey() const;
    // The event part of the event thread identifier.
    std::string eventKindKey() const;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaNotifyEnvelope decode(const platform::JSONDecodingContainer& container);
};

// The first present text that is not empty once trimmed, returned trimmed.
std::optional<std::string> firstNonEmptyTrimmed(const std::vector<std::optional<std::string>>& values);

// "ci_job" → "CI Job": separators become spaces, words of up to two characters
// (graphemes) are upper-cased whole, longer ones get a capital first character.
std::string humanizedNotifyKey(std::string_view key);

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaNotifyEnvelope> {
    std::size_t operator()(const brinkvault::QuotaNotifyEnvelope& envelope) const noexcept;
};
