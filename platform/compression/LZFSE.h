#pragma once
// LZFSE compression of whole buffers, in the stream format other programs read and write.
// Pure functions: safe to call from any number of threads at once.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/Data.h"
#include "platform/compression/CompressionError.h"

namespace brinkvault::platform::compression {

// Compresses `bytes` into one complete stream (blocks, then the end-of-stream marker).
// Small inputs become one LZVN block, larger ones a run of LZFSE blocks; any block that
// would not be smaller than its bytes is stored raw instead. Never throws for bad input.
platform::Data compress(std::span<const std::uint8_t> bytes);

// Decodes a complete stream of any mix of block kinds. Throws CompressionError when the
// stream is truncated or damaged, or when it would produce more than `maxOutputBytes`
// (checked before the output is allocated). Bytes after the end-of-stream marker are ignored.
platform::Data decompress(std::span<const std::uint8_t> bytes, std::size_t maxOutputBytes = 64 * 1024 * 1024);

} // namespace brinkvault::platform::compression
