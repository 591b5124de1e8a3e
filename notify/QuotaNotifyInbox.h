#pragma once
// The notify inbox as one JSON document, with change records. The inbox store makes one
// (its first page) but keeps no file in this form. Plain values.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notify/QuotaNotifyArchiveEntry.h"
#include "platform/Date.h"
#include "platform/JSON.h"

namespace brinkvault {

enum class QuotaNotifyInboxMutationType { messageUpsert, messageDelete, threadDelete, inboxClear };

std::string_view toString(QuotaNotifyInboxMutationType type);
bool fromString(std::string_view text, QuotaNotifyInboxMutationType& type);

struct QuotaNotifyInboxMutation {
    std::string id;
    platform::Date createdAt;
    QuotaNotifyInboxMutationType type = QuotaNotifyInboxMutationType::messageUpsert;
    std::optional<std::string> messageID;
    std::optional<std::string> threadID;

    bool operator==(const QuotaNotifyInboxMutation&) const = default;
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaNotifyInboxMutation decode(const platform::JSONDecodingContainer& container);
};

struct QuotaNotifyInbox {
    std::int64_t version = 1;
    std::vector<QuotaNotifyArchiveEntry> entries;     // newest first
    std::vector<QuotaNotifyInboxMutation> mutations;  // newest first

    QuotaNotifyInbox() = default;
    // Orders both lists newest first with stable sorts; decoding keeps the stored order.
    QuotaNotifyInbox(std::int64_t version, std::vector<QuotaNotifyArchiveEntry> entries,
                     std::vector<QuotaNotifyInboxMutation> mutations);

    // Version 1, nothing in it.
    static const QuotaNotifyInbox& empty();

    bool operator==(const QuotaNotifyInbox&) const = default;
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaNotifyInbox decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaNotifyInboxMutation> {
    std::size_t operator()(const brinkvault::QuotaNotifyInboxMutation& mutation) const noexcept;
};
