// Feeds arbitrary bytes to the remote-push readers (device registration and envelope) in
// both date forms. Decoding must fail with a system error or give a value that re-encodes
// to a fixed point.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "SessionRecordFuzzing.h"
#include "sync/pairing/QuotaRemotePushDeviceRegistration.h"
#include "sync/pairing/QuotaRemotePushEnvelope.h"

using namespace brinkvault;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    fuzzing::checkRecordRoundTrip<QuotaRemotePushDeviceRegistration>(input);
    fuzzing::checkRecordRoundTrip<QuotaRemotePushEnvelope>(input);
    return 0;
}
