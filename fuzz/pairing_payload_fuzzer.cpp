// Feeds arbitrary stored bytes to the pairing readers: the full and the hot payload in
// their current form and the older bare-snapshot form, stored plain or LZFSE-compressed,
// as a paired device decodes what it fetched. Decoding must fail with a system error or
// give a value that re-encodes to a fixed point.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/QuotaCloudBlobCodec.h"
#include "sync/pairing/QuotaCloudPairingPayload.h"
#include "sync/pairing/QuotaCloudPairingSnapshotPayload.h"

using namespace brinkvault;

namespace {

template <typename Payload>
void checkForm(std::span<const std::uint8_t> stored, std::optional<std::string_view> encoding) {
    platform::JSONDecoder decoder;
    decoder.dateDecodingStrategy = platform::DateCodingStrategy::iso8601;
    platform::JSONEncoder encoder;
    encoder.dateEncodingStrategy = platform::DateCodingStrategy::iso8601;
    try {
        const Payload decoded = QuotaCloudBlobCodec::decode<Payload>(stored, encoding, decoder);
        const std::string encoded = encoder.encodeToString(decoded);
        const Payload again = decoder.decode<Payload>(encoded);
        if (encoder.encodeToString(again) != encoded) __builtin_trap();
    } catch (const Error&) {
        // Undecodable bytes: the reader reports them and goes on.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the stored encoding; the rest is the stored field.
    const std::optional<std::string_view> encoding =
        (data[0] & 1) ? std::optional<std::string_view>("lzfse") : std::optional<std::string_view>("plain");
    const std::span<const std::uint8_t> stored(data + 1, size - 1);
    checkForm<QuotaCloudPairingPayload>(stored, encoding);
    checkForm<QuotaCloudPairingSnapshotPayload>(stored, encoding);
    checkForm<QuotaSnapshot>(stored, encoding);
    return 0;
}
