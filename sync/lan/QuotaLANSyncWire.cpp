/*
 * Makes fresh JSON coders whose dates are ISO 8601, one pair of factories so both LAN peers write
 * and read dates alike.
 */
#include "sync/lan/QuotaLANSyncWire.h"

namespace brinkvault::QuotaLANSyncWire {

platform::JSONEncoder encoder() {
    platform::JSONEncoder encoder;
    encoder.dateEncodingStrategy = platform::DateCodingStrategy::iso8601;
    return encoder;
}

platform::JSONDecoder decoder() {
    platform::JSONDecoder decoder;
    decoder.dateDecodingStrategy = platform::DateCodingStrategy::iso8601;
    return decoder;
}

} // namespace brinkvault::QuotaLANSyncWire
