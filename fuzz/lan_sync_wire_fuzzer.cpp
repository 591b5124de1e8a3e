// Bytes through the decoders of every LAN wire message. None may fail other than with a
// coder error; a message that decodes writes a form that decodes again and writes the same
// bytes (the one wire form is stable).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "sync/lan/QuotaLANSyncAck.h"
#include "sync/lan/QuotaLANSyncChangeEnvelope.h"
#include "sync/lan/QuotaLANSyncClientSyncStatus.h"
#include "sync/lan/QuotaLANSyncManifest.h"
#include "sync/lan/QuotaLANSyncPairingHint.h"
#include "sync/lan/QuotaLANSyncRecordsResponse.h"
#include "sync/lan/QuotaLANSyncWire.h"

using namespace brinkvault;

namespace {

template <typename Message>
void roundTrip(std::string_view text) {
    const auto decoder = QuotaLANSyncWire::decoder();
    const auto encoder = QuotaLANSyncWire::encoder();
    std::string written;
    try {
        written = encoder.encodeToString(decoder.decode<Message>(text));
    } catch (const Error&) {
        return;
    }
    if (encoder.encodeToString(decoder.decode<Message>(written)) != written) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    roundTrip<QuotaLANSyncManifest>(text);
    roundTrip<QuotaLANSyncRecordReference>(text);
    roundTrip<QuotaLANSyncRecordBundle>(text);
    roundTrip<QuotaLANSyncChangeEnvelope>(text);
    roundTrip<QuotaLANSyncRecordsResponse>(text);
    roundTrip<QuotaLANSyncAckRequest>(text);
    roundTrip<QuotaLANSyncAckResponse>(text);
    roundTrip<QuotaLANSyncClientSyncStatus>(text);
    roundTrip<QuotaLANSyncPairingHint>(text);
    return 0;
}
