#pragma once
// The newest envelope a consumer has seen: its id and creation time.

#include <cstdint>
#include <optional>
#include <string>

#include "notify/QuotaNotifyEnvelope.h"
#include "platform/Date.h"
#include "platform/JSON.h"

namespace brinkvault {

struct QuotaNotifyEnvelopeCursor {
    std::int64_t version = 1;
    std::optional<std::string> latestEnvelopeID;
    std::optional<platform::Date> latestCreatedAt;
    platform::Date updatedAt;

    // Version 1, nothing seen, updatedAt = the first use in this process (then reused).
    static const QuotaNotifyEnvelopeCursor& empty();

    // Whether the envelope lies after the cursor. Equal times compare the lower-cased NFC
    // ids by code points (an absent cursor id counts as ""); equal ids are not newer.
    static bool isNewer(const QuotaNotifyEnvelope& envelope, const std::optional<QuotaNotifyEnvelopeCursor>& cursor);

    bool operator==(const QuotaNotifyEnvelopeCursor&) const = default;

    // "version" and "updatedAt" required; the optional keys are left out when absent.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaNotifyEnvelopeCursor decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
