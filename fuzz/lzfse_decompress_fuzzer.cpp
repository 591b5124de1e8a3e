// Feeds arbitrary bytes to the LZFSE decoder: it must return or throw CompressionError,
// never crash or touch memory outside its buffers. Whatever decodes must also survive a
// round trip through the encoder, which exercises the encoder on odd data for free.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/compression/LZFSE.h"

using namespace brinkvault::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Small enough that huge claimed sizes are refused quickly, large enough for real streams.
    constexpr std::size_t kOutputLimit = 8 << 20;
    Data decoded;
    try {
        decoded = compression::decompress(std::span(data, size), kOutputLimit);
    } catch (const compression::CompressionError&) {
        return 0;
    }
    if (compression::decompress(compression::compress(decoded), kOutputLimit) != decoded) std::abort();
    return 0;
}
