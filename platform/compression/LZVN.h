#pragma once
// LZVN payloads (byte-aligned opcodes), the block kind used for small inputs: decoding into
// the stream's output and encoding a whole small buffer. Internal to the codec.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/Data.h"
#include "platform/compression/LZFSEBlock.h"

namespace brinkvault::platform::compression::lzvn {

// Decodes one payload; it must end with the end-of-stream opcode exactly at its last byte
// and produce exactly output.blockEnd − output.position bytes. Throws CompressionError.
void decodePayload(std::span<const std::uint8_t> payload, lzfse::OutputCursor& output);

// Appends the payload (ending with the end-of-stream opcode) that reproduces `input`.
// Precondition: input.size() < 65536, so every distance fits the opcodes.
void encodePayload(std::span<const std::uint8_t> input, Data& payload);

} // namespace brinkvault::platform::compression::lzvn
