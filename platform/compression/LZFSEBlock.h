#pragma once
// LZFSE blocks (entropy-coded literals and literal/match/distance triples): their headers,
// decoding into the stream's output, and writing one block from the triples of a parse.
// Internal to the codec.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/Data.h"
#include "platform/compression/FiniteStateEntropy.h"

namespace brinkvault::platform::compression::lzfse {

inline constexpr std::uint32_t kMagicEndOfStream = 0x24787662; // "bvx$"
inline constexpr std::uint32_t kMagicRaw = 0x2D787662;         // "bvx-"
inline constexpr std::uint32_t kMagicVersion1 = 0x31787662;    // "bvx1"
inline constexpr std::uint32_t kMagicVersion2 = 0x32787662;    // "bvx2"
inline constexpr std::uint32_t kMagicLZVN = 0x6E787662;        // "bvxn"

inline constexpr std::uint32_t kMaxLiteralsPerBlock = 40000;
inline constexpr std::uint32_t kMaxMatchesPerBlock = 10000;
inline constexpr std::size_t kVersion1HeaderBytes = 772;
inline constexpr std::size_t kVersion2FixedHeaderBytes = 32;

inline std::uint32_t readU32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}
inline std::uint64_t readU64(const std::uint8_t* bytes) {
    return std::uint64_t{readU32(bytes)} | std::uint64_t{readU32(bytes + 4)} << 32;
}

// The logical header shared by both versions, checked against the format's ranges.
struct BlockHeader {
    std::uint32_t rawBytes = 0;
    std::uint32_t literalCount = 0;
    std::uint32_t matchCount = 0;
    std::uint32_t literalPayloadBytes = 0;
    std::uint32_t lmdPayloadBytes = 0;
    int literalBits = 0;
    int lmdBits = 0;
    std::array<std::uint16_t, 4> literalStates{};
    std::uint16_t lState = 0;
    std::uint16_t mState = 0;
    std::uint16_t dState = 0;
    std::array<std::uint16_t, fse::kLSymbols> lFrequencies{};
    std::array<std::uint16_t, fse::kMSymbols> mFrequencies{};
    std::array<std::uint16_t, fse::kDSymbols> dFrequencies{};
    std::array<std::uint16_t, fse::kLiteralSymbols> literalFrequencies{};
    std::size_t headerBytes = 0;

    std::uint64_t blockBytes() const {
        return std::uint64_t{headerBytes} + literalPayloadBytes + lmdPayloadBytes;
    }
};

// Read the header of the block that starts `block` (which runs to the end of the input).
// Throw CompressionError: truncated when the header or the block's payloads do not fit,
// corrupt for out-of-range fields or malformed frequency tables.
BlockHeader readVersion1Header(std::span<const std::uint8_t> block);
BlockHeader readVersion2Header(std::span<const std::uint8_t> block);

// Reusable decoding tables and literal buffer, so decoding many blocks allocates once.
// The buffer is left uninitialised: a store decodes a small stream per row, and clearing
// 40 KB for each would cost more than decoding the row.
struct BlockDecoderScratch {
    std::array<fse::SymbolEntry, fse::kLiteralStates> literalTable;
    std::array<fse::ValueEntry, fse::kLStates> lTable;
    std::array<fse::ValueEntry, fse::kMStates> mTable;
    std::array<fse::ValueEntry, fse::kDStates> dTable;
    std::unique_ptr<std::uint8_t[]> literals;
};

// Where decoded bytes go: the whole output so far (the match window) and this block's end.
// At least kOutputSlack writable bytes follow blockEnd.
struct OutputCursor {
    std::uint8_t* outputBegin;
    std::uint8_t* position;
    std::uint8_t* blockEnd;
};

// Decodes the block whose header starts at byte `blockOffset` of `input`; on success the
// cursor has reached blockEnd (a block producing any other count is corrupt).
void decodeBlock(const BlockHeader& header, std::span<const std::uint8_t> input, std::size_t blockOffset,
                 OutputCursor& output, BlockDecoderScratch& scratch);

// One step of a parse: literalCount bytes, then matchLength bytes copied from distance back.
struct Triple {
    std::uint32_t literalCount;
    std::uint32_t matchLength;
    std::uint32_t distance;
};

// Appends one version 2 block. Preconditions: the values are within the format's limits
// (L ≤ 315, M ≤ 2359, 1 ≤ D ≤ position), at most kMaxMatchesPerBlock triples, at most
// kMaxLiteralsPerBlock literals, and `literals` holds exactly the sum of the literal counts.
void writeVersion2Block(std::span<const Triple> triples, std::span<const std::uint8_t> literals, Data& output);

} // namespace brinkvault::platform::compression::lzfse
