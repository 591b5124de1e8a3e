#pragma once
// The key-value notify mailbox's stored value: the most recent envelopes, newest first.

#include <cstdint>
#include <vector>

#include "notify/QuotaNotifyEnvelope.h"
#include "platform/JSON.h"

namespace brinkvault {

struct QuotaNotifyUbiquitousMailbox {
    std::int64_t version = 1;
    std::vector<QuotaNotifyEnvelope> entries;

    QuotaNotifyUbiquitousMailbox() = default;
    // Sorts the entries newest first by createdAt; equal instants keep their order.
    QuotaNotifyUbiquitousMailbox(std::int64_t version, std::vector<QuotaNotifyEnvelope> entries);

    // Version 1, no entries.
    static const QuotaNotifyUbiquitousMailbox& empty();

    // "entries" and "version", both required. Decoding keeps the stored order.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaNotifyUbiquitousMailbox decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
