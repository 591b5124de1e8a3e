/*
 * Converts the two channels to and from their stored case names, and gives each channel a fixed
 * display title.
 */
#include "core/QuotaSourceSyncChannel.h"

namespace brinkvault {

std::string_view toString(QuotaSourceSyncChannel channel) {
    // Any value that is not kvs yields the pairing text, both here and in title.
    return channel == QuotaSourceSyncChannel::kvs ? "kvs" : "pairing";
}

bool fromString(std::string_view text, QuotaSourceSyncChannel& channel) {
    if (text == "kvs") {
        channel = QuotaSourceSyncChannel::kvs;
        return true;
    }
    if (text == "pairing") {
        channel = QuotaSourceSyncChannel::pairing;
        return true;
    }
    return false;
}

std::string_view title(QuotaSourceSyncChannel channel) {
    return channel == QuotaSourceSyncChannel::kvs ? "iCloud" : "QR Pairing";
}

} // namespace brinkvault
