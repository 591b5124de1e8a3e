/*
 * Encodes and decodes the delivered-envelope list as a keyed JSON object with both keys required,
 * and hands out one shared empty state.
 */
#include "notify/QuotaNotifyDeliveryState.h"

namespace brinkvault {

const QuotaNotifyDeliveryState& QuotaNotifyDeliveryState::empty() {
    // Built once on first use and shared; callers that return it by value get their own copy.
    static const QuotaNotifyDeliveryState state{};
    return state;
}

void QuotaNotifyDeliveryState::encode(platform::JSONEncodingContainer& container) const {
    container.encode("version", version);
    container.encode("deliveredEnvelopeIDs", deliveredEnvelopeIDs);
}

QuotaNotifyDeliveryState QuotaNotifyDeliveryState::decode(const platform::JSONDecodingContainer& container) {
    QuotaNotifyDeliveryState state;
    state.version = container.decode<std::int64_t>("version");
    state.deliveredEnvelopeIDs = container.decode<std::vector<std::string>>("deliveredEnvelopeIDs");
    return state;
}

} // namespace brinkvault
