#include "platform/compression/LZFSE.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/compression/LZFSEBlock.h"
#include "platform/compression/LZVN.h"
#include "platform/compression/MatchCopy.h"
#include "platform/compression/MatchFinder.h"

namespace brinkvault::platform::compression {

namespace {

using lzfse::readU32;

// Below this size a stream is one LZVN block: its opcodes need no tables, which would
// cost more than they save on small inputs.
constexpr std::size_t kLZFSEThreshold = 4096;
// Below this size compression cannot pay for a block header.
constexpr std::size_t kRawThreshold = 8;
// LZVN block headers: magic, raw bytes, payload bytes.
constexpr std::size_t kLZVNHeaderBytes = 12;
// One LZVN opcode byte produces at most 135.5 bytes (a two-byte long match of 271).
constexpr std::uint64_t kLZVNMaxExpansion = 136;

[[noreturn]] void fail(CompressionError::Kind kind, const std::string& detail) { throw CompressionError(kind, detail); }

void appendU32(Data& output, std::uint32_t value) {
    for (unsigned shift = 0; shift < 32; shift += 8) output.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendRawBlock(std::span<const std::uint8_t> bytes, Data& output) {
    // Raw blocks count their bytes in 32 bits.
    constexpr std::size_t kMaxRawBlock = 0xFFFFFFFF;
    do {
        const std::size_t chunk = std::min(bytes.size(), kMaxRawBlock);
        appendU32(output, lzfse::kMagicRaw);
        appendU32(output, static_cast<std::uint32_t>(chunk));
        output.insert(output.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(chunk));
        bytes = bytes.subspan(chunk);
    } while (!bytes.empty());
}

// Collects the parse into LZFSE blocks: splits runs and matches to the value limits,
// closes a block before it outgrows the decoder's per-block limits, and stores a block raw
// when coding does not make it smaller.
class BlockBuilder {
public:
    BlockBuilder(std::span<const std::uint8_t> input, Data& output) : input_(input), output_(output) {
        triples_.reserve(kTriplesPerBlock);
        literals_.reserve(kLiteralsPerBlock);
    }

    void add(std::size_t literalStart, std::size_t literalCount, std::uint32_t matchLength, std::uint32_t distance) {
        const std::uint8_t* literal = input_.data() + literalStart;
        while (literalCount > fse::kMaxL) {
            addTriple(literal, fse::kMaxL, 0, lastDistance_);
            literal += fse::kMaxL;
            literalCount -= fse::kMaxL;
        }
        do {
            const std::uint32_t part = std::min(matchLength, fse::kMaxM);
            addTriple(literal, static_cast<std::uint32_t>(literalCount), part, distance);
            literal += literalCount;
            literalCount = 0;
            matchLength -= part;
        } while (matchLength > 0);
        lastDistance_ = distance;
    }

    // Trailing literals travel in triples without a match, which still name a distance.
    void finish(std::size_t literalStart) {
        const std::size_t literalCount = input_.size() - literalStart;
        if (literalCount > 0) add(literalStart, literalCount, 0, lastDistance_);
        flushBlock();
    }

private:
    // A little under the decoder's limits.
    static constexpr std::size_t kTriplesPerBlock = lzfse::kMaxMatchesPerBlock - 16;
    static constexpr std::size_t kLiteralsPerBlock = lzfse::kMaxLiteralsPerBlock - 64;

    void addTriple(const std::uint8_t* literal, std::uint32_t literalCount, std::uint32_t matchLength,
                   std::uint32_t distance) {
        if (triples_.size() == kTriplesPerBlock || literals_.size() + literalCount > kLiteralsPerBlock) flushBlock();
        triples_.push_back({literalCount, matchLength, distance});
        literals_.insert(literals_.end(), literal, literal + literalCount);
        blockRawBytes_ += literalCount + matchLength;
    }

    void flushBlock() {
        if (triples_.empty()) return;
        if (codingCannotPay()) {
            appendRawBlock(input_.subspan(blockStart_, blockRawBytes_), output_);
        } else {
            const std::size_t before = output_.size();
            lzfse::writeVersion2Block(triples_, literals_, output_);
            if (output_.size() - before >= 8 + blockRawBytes_) {
                output_.resize(before);
                appendRawBlock(input_.subspan(blockStart_, blockRawBytes_), output_);
            }
        }
        blockStart_ += blockRawBytes_;
        blockRawBytes_ = 0;
        triples_.clear();
        literals_.clear();
    }

    // True when a coded block certainly comes out no smaller than the raw one, so coding it
    // would be wasted work (data that does not compress). A coded block holds at least
    // its 32-byte header, 2 bits for each of the 360 frequencies and 8 payload bytes (130
    // bytes), plus its literals, which no static code stores in fewer bits than their
    // byte-frequency entropy, less the 40 bits its four final states carry in the header.
    bool codingCannotPay() const {
        constexpr double kLeastBlockOverhead = 130 - 5;
        // The entropy is at most 8 bits a literal: with too few literals the test cannot pass.
        if (static_cast<double>(literals_.size()) + kLeastBlockOverhead < static_cast<double>(blockRawBytes_ + 8)) {
            return false;
        }
        std::array<std::uint32_t, 256> counts{};
        for (const std::uint8_t byte : literals_) ++counts[byte];
        const double total = static_cast<double>(literals_.size());
        double bits = 0;
        for (const std::uint32_t count : counts) {
            if (count != 0) bits += static_cast<double>(count) * std::log2(total / static_cast<double>(count));
        }
        return bits / 8 + kLeastBlockOverhead >= static_cast<double>(blockRawBytes_ + 8);
    }

    std::span<const std::uint8_t> input_;
    Data& output_;
    std::vector<lzfse::Triple> triples_;
    std::vector<std::uint8_t> literals_;
    std::size_t blockStart_ = 0;
    std::size_t blockRawBytes_ = 0;
    // Literal-only triples repeat the last distance, which codes as the cheap "same again".
    std::uint32_t lastDistance_ = 1;
};

void compressLZFSE(std::span<const std::uint8_t> input, Data& output) {
    // Hashing six bytes keeps chains to candidates likely to pay; eight of them per position
    // (five for the look-ahead) then keep text well below 30 % of its size, and JSON smaller
    // than sixteen candidates on four-byte chains did, at about half the search work.
    // The hash table shrinks with the input so that small inputs do not pay for clearing it:
    // a head per four positions (each keeps two) also keeps a mid-sized input's tables small
    // enough for the allocator to hand the same memory back on the next call.
    const unsigned hashBits = std::clamp(static_cast<unsigned>(std::bit_width(input.size())) - 2, 10u, 16u);
    const ParseSettings settings{fse::kMaxD, 4, hashBits, 8, 128, 6, 6};
    BlockBuilder builder(input, output);
    const std::size_t trailing = parseMatches(input, settings, [&](std::size_t literalStart, std::size_t literalCount,
                                                                   const Match& match) {
        builder.add(literalStart, literalCount, match.length, match.distance);
    });
    builder.finish(trailing);
}

void compressLZVN(std::span<const std::uint8_t> input, Data& output) {
    Data payload;
    lzvn::encodePayload(input, payload);
    if (payload.size() >= input.size()) {
        appendRawBlock(input, output);
        return;
    }
    appendU32(output, lzfse::kMagicLZVN);
    appendU32(output, static_cast<std::uint32_t>(input.size()));
    appendU32(output, static_cast<std::uint32_t>(payload.size()));
    output.insert(output.end(), payload.begin(), payload.end());
}

// Where one block starts, what it is and how many bytes it promises.
struct PlannedBlock {
    std::uint32_t magic;
    std::size_t offset;
    std::uint32_t rawBytes;
};

// Walks the block headers up to the end-of-stream marker without decoding anything, so
// a truncated stream or one that would exceed the caller's limit fails before any output
// is allocated, and the output can be allocated once at its final size.
std::vector<PlannedBlock> planBlocks(std::span<const std::uint8_t> input, std::size_t maxOutputBytes,
                                     std::size_t& totalBytes) {
    std::vector<PlannedBlock> blocks;
    std::uint64_t total = 0;
    std::size_t offset = 0;
    for (;;) {
        const std::size_t left = input.size() - offset;
        if (left < 4) fail(CompressionError::Kind::truncated, "the stream ends without its end-of-stream marker");
        const std::uint8_t* block = input.data() + offset;
        const std::uint32_t magic = readU32(block);
        std::uint32_t rawBytes = 0;
        std::uint64_t blockBytes = 0;
        switch (magic) {
        case lzfse::kMagicEndOfStream:
            totalBytes = static_cast<std::size_t>(total);
            return blocks;
        case lzfse::kMagicRaw:
            if (left < 8) fail(CompressionError::Kind::truncated, "a raw block header is cut short");
            rawBytes = readU32(block + 4);
            blockBytes = 8 + std::uint64_t{rawBytes};
            if (blockBytes > left) fail(CompressionError::Kind::truncated, "a raw block runs past the end of the input");
            break;
        case lzfse::kMagicLZVN: {
            if (left < kLZVNHeaderBytes) fail(CompressionError::Kind::truncated, "an LZVN block header is cut short");
            rawBytes = readU32(block + 4);
            const std::uint32_t payloadBytes = readU32(block + 8);
            blockBytes = kLZVNHeaderBytes + std::uint64_t{payloadBytes};
            if (blockBytes > left) fail(CompressionError::Kind::truncated, "an LZVN block runs past the end of the input");
            if (rawBytes == 0) fail(CompressionError::Kind::corrupt, "an LZVN block produces no bytes");
            if (rawBytes > std::uint64_t{payloadBytes} * kLZVNMaxExpansion) {
                fail(CompressionError::Kind::corrupt, "an LZVN block claims more bytes than its opcodes can produce");
            }
            break;
        }
        case lzfse::kMagicVersion1:
        case lzfse::kMagicVersion2: {
            const std::span<const std::uint8_t> rest = input.subspan(offset);
            const lzfse::BlockHeader header =
                magic == lzfse::kMagicVersion1 ? lzfse::readVersion1Header(rest) : lzfse::readVersion2Header(rest);
            rawBytes = header.rawBytes;
            blockBytes = header.blockBytes();
            break;
        }
        default:
            fail(CompressionError::Kind::unknownBlock,
                 "unknown block magic at byte " + std::to_string(offset));
        }
        total += rawBytes;
        if (total > maxOutputBytes) {
            fail(CompressionError::Kind::outputLimitExceeded,
                 "the stream holds more than the allowed " + std::to_string(maxOutputBytes) + " bytes");
        }
        blocks.push_back({magic, offset, rawBytes});
        offset += static_cast<std::size_t>(blockBytes);
    }
}

} // namespace

Data compress(std::span<const std::uint8_t> bytes) {
    Data output;
    if (bytes.size() < kRawThreshold) {
        appendRawBlock(bytes, output);
    } else if (bytes.size() < kLZFSEThreshold) {
        compressLZVN(bytes, output);
    } else {
        output.reserve(bytes.size() / 2 + 64);
        compressLZFSE(bytes, output);
    }
    appendU32(output, lzfse::kMagicEndOfStream);
    return output;
}

Data decompress(std::span<const std::uint8_t> bytes, std::size_t maxOutputBytes) {
    std::size_t totalBytes = 0;
    const std::vector<PlannedBlock> blocks = planBlocks(bytes, maxOutputBytes, totalBytes);

    Data output(totalBytes + kOutputSlack);
    lzfse::BlockDecoderScratch scratch;
    lzfse::OutputCursor cursor{output.data(), output.data(), output.data()};
    for (const PlannedBlock& block : blocks) {
        cursor.blockEnd = cursor.position + block.rawBytes;
        const std::uint8_t* start = bytes.data() + block.offset;
        switch (block.magic) {
        case lzfse::kMagicRaw:
            if (block.rawBytes > 0) std::memcpy(cursor.position, start + 8, block.rawBytes);
            cursor.position = cursor.blockEnd;
            break;
        case lzfse::kMagicLZVN:
            lzvn::decodePayload(bytes.subspan(block.offset + kLZVNHeaderBytes, readU32(start + 8)), cursor);
            break;
        default: {
            const std::span<const std::uint8_t> rest = bytes.subspan(block.offset);
            const lzfse::BlockHeader header = block.magic == lzfse::kMagicVersion1 ? lzfse::readVersion1Header(rest)
                                                                                 : lzfse::readVersion2Header(rest);
            lzfse::decodeBlock(header, bytes, block.offset, cursor, scratch);
            break;
        }
        }
    }
    output.resize(totalBytes);
    return output;
}

} // namespace brinkvault::platform::compression
