// Feeds arbitrary bytes to the remote-push readers (device registration and envelope) in
// two date forms. Decoding must fail with a system error or give a value that re-encodes
// to a fixed point.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sync/pairing/QuotaRemotePushDeviceRegistration.h"
#include "sync/pairing/QuotaRemotePushEnvelope.h"

using namespace brinkvault;

namespace {

template <typename Record>
void checkRecord(std::string_view input, platform::DateCodingStrategy strategy) {
    platform::JSONDecoder decoder;
    decoder.dateDecodingStrategy = strategy;
    platform::JSONEncoder encoder;
    encoder.dateEncodingStrategy = strategy;
    try {
        const Record decoded = decoder.decode<Record>(input);
        const std::string encoded = encoder.encodeToString(decoded);
        if (encoder.encodeToString(decoder.decode<Record>(encoded)) != encoded) __builtin_trap();
    } catch (const Error&) {
        // Malformed input: a clean failure.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (const auto strategy : {platform::DateCodingStrategy::iso8601, platform::DateCodingStrategy::deferredToDate}) {
        checkRecord<QuotaRemotePushDeviceRegistration>(input, strategy);
        checkRecord<QuotaRemotePushEnvelope>(input, strategy);
    }
    return 0;
}
