// Feeds arbitrary bytes to the snapshot decoder in two date forms. Decoding must either
// fail with a system error or give a value that re-encodes to a fixed point.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/QuotaSnapshot.h"

using namespace brinkvault;

namespace {

void checkDateForm(std::string_view input, platform::DateCodingStrategy strategy) {
    platform::JSONDecoder decoder;
    decoder.dateDecodingStrategy = strategy;
    platform::JSONEncoder encoder;
    encoder.sortedKeys = true;
    encoder.dateEncodingStrategy = strategy;
    try {
        const QuotaSnapshot decoded = decoder.decode<QuotaSnapshot>(input);
        const std::string encoded = encoder.encodeToString(decoded);
        const QuotaSnapshot again = decoder.decode<QuotaSnapshot>(encoded);
        if (encoder.encodeToString(again) != encoded) __builtin_trap();
        (void)decoded.nextResetAt();
        for (const ProviderQuota& provider : decoded.providers) (void)provider.topWindow();
    } catch (const Error&) {
        // Malformed input, or a number that cannot be written back: a clean failure.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    checkDateForm(input, platform::DateCodingStrategy::iso8601);
    checkDateForm(input, platform::DateCodingStrategy::deferredToDate);
    return 0;
}
