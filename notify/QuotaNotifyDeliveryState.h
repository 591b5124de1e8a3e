#pragma once
// The ids of the envelopes a consumer has already delivered, oldest first, newest last.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/JSON.h"

namespace brinkvault {

struct QuotaNotifyDeliveryState {
    std::int64_t version = 1;
    std::vector<std::string> deliveredEnvelopeIDs;

    // Version 1, no ids.
    static const QuotaNotifyDeliveryState& empty();

    bool operator==(const QuotaNotifyDeliveryState&) const = default;

    // "deliveredEnvelopeIDs" and "version", both required.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaNotifyDeliveryState decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
