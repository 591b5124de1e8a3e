/*
 * Reads LZFSE block headers in both versions, checks them against the format's ranges, decodes a
 * block's two entropy-coded payloads into the caller's output, and writes a version 2 block from
 * the triples and literals of a parse. Either header reader fills the same BlockHeader and ends in
 * checkHeader, so decodeBlock only sees headers whose counts, states and sizes are in range and
 * whose block fits in the input. decodeBlock first decodes all literals into the scratch buffer,
 * then replays each triple by copying literals and a match into the output. Errors are
 * CompressionError of kind truncated when input ends too soon and corrupt otherwise. The writer
 * mirrors the decoder: it counts symbols, normalises frequencies, codes both payloads from last to
 * first, then packs the header words in the layout readVersion2Header unpacks.
 */
#include "platform/compression/LZFSEBlock.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/compression/CompressionError.h"
#include "platform/compression/MatchCopy.h"

namespace brinkvault::platform::compression::lzfse {

namespace {

// Two error kinds keep apart input that ends too soon (truncated) from input whose values are
// impossible (corrupt); both never return.
[[noreturn]] void corrupt(const std::string& detail) { throw CompressionError(CompressionError::Kind::corrupt, detail); }
[[noreturn]] void truncated(const std::string& detail) {
    throw CompressionError(CompressionError::Kind::truncated, detail);
}

std::uint16_t readU16(const std::uint8_t* bytes) { return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8); }

// Extracts `width` bits starting at bit `first`; for example bitField(word, 60, 3) yields bits 60
// to 62 as a value from 0 to 7.
std::uint32_t bitField(std::uint64_t word, unsigned first, unsigned width) {
    return static_cast<std::uint32_t>((word >> first) & ((std::uint64_t{1} << width) - 1));
}

// Range checks common to both header versions, then the block must fit in the input.
void checkHeader(const BlockHeader& header, std::size_t available, int lowestFinalBitCount) {
    // These bounds keep the later literal buffer and triple loop within their fixed sizes: the
    // literal scratch is sized from kMaxLiteralsPerBlock.
    if (header.literalCount > kMaxLiteralsPerBlock) corrupt("a block holds more than 40000 literals");
    if (header.matchCount > kMaxMatchesPerBlock) corrupt("a block holds more than 10000 matches");
    // The final bit counts are zero or negative: the negative part is how many high bits of the
    // payload's last byte are padding. Version 1 allows -8 (a whole padding byte), version 2 only
    // down to -7.
    if (header.literalBits < lowestFinalBitCount || header.literalBits > 0 || header.lmdBits < lowestFinalBitCount ||
        header.lmdBits > 0) {
        corrupt("a payload's final bit count is out of range");
    }
    // Initial states index the decoding tables directly, so each must be below the table's state
    // count.
    for (std::uint16_t state : header.literalStates) {
        if (state >= fse::kLiteralStates) corrupt("a literal decoder state is out of range");
    }
    if (header.lState >= fse::kLStates || header.mState >= fse::kMStates || header.dState >= fse::kDStates) {
        corrupt("a literal-run, match-length or distance decoder state is out of range");
    }
    // Every triple copies at most 2359 bytes and its literals come from the block's own
    // literals, so a larger claim cannot be met.
    if (header.rawBytes > std::uint64_t{header.literalCount} + std::uint64_t{header.matchCount} * fse::kMaxM) {
        corrupt("a block claims more bytes than its matches and literals can produce");
    }
    // `available` counts from the block's start to the end of the input, so this also guarantees
    // that both payloads lie inside the input, which BackwardBits relies on when it reads the last
    // payload byte.
    if (header.blockBytes() > available) truncated("an LZFSE block runs past the end of the input");
}

// The 360 frequencies of a version 2 header, each in a prefix code read least significant
// bit first; the codes must end in the header's last byte.
void readCompressedFrequencies(std::span<const std::uint8_t> tableBytes, BlockHeader& header) {
    // Tables are filled in the order literal-run, match-length, distance, literal, the same order
    // the version 1 reader and writeVersion2Block use.
    std::array<std::uint16_t*, 4> tables{header.lFrequencies.data(), header.mFrequencies.data(),
                                         header.dFrequencies.data(), header.literalFrequencies.data()};
    std::array<std::size_t, 4> sizes{fse::kLSymbols, fse::kMSymbols, fse::kDSymbols, fse::kLiteralSymbols};
    if (tableBytes.empty()) return; // no tables: every frequency is zero

    const std::uint64_t availableBits = std::uint64_t{tableBytes.size()} * 8;
    std::uint64_t consumedBits = 0;
    std::uint64_t accumulator = 0;
    unsigned accumulatorBits = 0;
    std::size_t nextByte = 0;
    for (std::size_t table = 0; table < tables.size(); ++table) {
        for (std::size_t symbol = 0; symbol < sizes[table]; ++symbol) {
            // Refill whole bytes while at least 8 bits fit in the 64-bit accumulator, so at least
            // 57 bits are present while input remains, more than the longest 14-bit code.
            while (accumulatorBits <= 56 && nextByte < tableBytes.size()) {
                accumulator |= std::uint64_t{tableBytes[nextByte++]} << accumulatorBits;
                accumulatorBits += 8;
            }
            unsigned length;
            std::uint32_t value;
            // The low bits select the code length. Example: accumulator low bits 01011 have bit 0
            // set, bits 0 to 1 equal 3, bits 0 to 2 equal 3, so the length is 5 and the value is 4
            // + ((01011 >> 3) & 3) = 4 + 1 = 5.
            if ((accumulator & 1) == 0) {
                length = 2;
                value = static_cast<std::uint32_t>(accumulator >> 1) & 1;
            } else if ((accumulator & 3) == 1) {
                length = 3;
                value = 2 + (static_cast<std::uint32_t>(accumulator >> 2) & 1);
            } else if ((accumulator & 7) == 3) {
                length = 5;
                value = 4 + (static_cast<std::uint32_t>(accumulator >> 3) & 3);
            } else if ((accumulator & 15) == 7) {
                length = 8;
                value = 8 + (static_cast<std::uint32_t>(accumulator >> 4) & 15);
            } else {
                length = 14;
                value = 24 + (static_cast<std::uint32_t>(accumulator >> 4) & 1023);
            }
            // Past the input's end the accumulator holds zero bits, which would decode as zeros;
            // this count against the real bit total rejects that.
            consumedBits += length;
            if (consumedBits > availableBits) corrupt("the frequency tables run past the end of the block header");
            accumulator >>= length;
            // Clamped so that codes read from the zero-filled tail do not make the unsigned count
            // wrap; such a read has already failed the check above.
            accumulatorBits = accumulatorBits >= length ? accumulatorBits - length : 0;
            tables[table][symbol] = static_cast<std::uint16_t>(value);
        }
    }
    // The codes must use every table byte, only the last one partly: 360 zero frequencies take 720
    // bits, so exactly 90 bytes.
    if ((consumedBits + 7) / 8 != tableBytes.size()) corrupt("the block header is longer than its frequency tables");
}

} // namespace

BlockHeader readVersion1Header(std::span<const std::uint8_t> block) {
    // The fixed 772 bytes cover every field read below, including the 720 bytes of frequencies
    // from offset 50.
    if (block.size() < kVersion1HeaderBytes) truncated("an LZFSE block header is cut short");
    const std::uint8_t* bytes = block.data();
    BlockHeader header;
    header.headerBytes = kVersion1HeaderBytes;
    header.rawBytes = readU32(bytes + 4);
    header.literalCount = readU32(bytes + 12);
    header.matchCount = readU32(bytes + 16);
    header.literalPayloadBytes = readU32(bytes + 20);
    header.lmdPayloadBytes = readU32(bytes + 24);
    header.literalBits = static_cast<std::int32_t>(readU32(bytes + 28));
    for (std::size_t index = 0; index < 4; ++index) header.literalStates[index] = readU16(bytes + 32 + 2 * index);
    header.lmdBits = static_cast<std::int32_t>(readU32(bytes + 40));
    header.lState = readU16(bytes + 44);
    header.mState = readU16(bytes + 46);
    header.dState = readU16(bytes + 48);
    // The four tables follow each other as little-endian u16 values.
    const std::uint8_t* frequency = bytes + 50;
    for (std::span<std::uint16_t> table : {std::span<std::uint16_t>(header.lFrequencies),
                                           std::span<std::uint16_t>(header.mFrequencies),
                                           std::span<std::uint16_t>(header.dFrequencies),
                                           std::span<std::uint16_t>(header.literalFrequencies)}) {
        for (std::uint16_t& value : table) {
            value = readU16(frequency);
            frequency += 2;
        }
    }
    // Version 1 may mark the whole last payload byte as padding.
    checkHeader(header, block.size(), -8);
    return header;
}

// Three little-endian 64-bit words at offsets 8, 16 and 24 pack the counts, payload sizes, initial
// states and header size; the prefix-coded frequency tables follow up to headerBytes.
BlockHeader readVersion2Header(std::span<const std::uint8_t> block) {
    if (block.size() < kVersion2FixedHeaderBytes) truncated("an LZFSE block header is cut short");
    const std::uint8_t* bytes = block.data();
    const std::uint64_t word0 = readU64(bytes + 8);
    const std::uint64_t word1 = readU64(bytes + 16);
    const std::uint64_t word2 = readU64(bytes + 24);
    BlockHeader header;
    header.rawBytes = readU32(bytes + 4);
    header.literalCount = bitField(word0, 0, 20);
    header.literalPayloadBytes = bitField(word0, 20, 20);
    header.matchCount = bitField(word0, 40, 20);
    // The 3-bit field stores the final bit count plus 7, so 0 to 7 become -7 to 0.
    header.literalBits = static_cast<int>(bitField(word0, 60, 3)) - 7;
    for (unsigned index = 0; index < 4; ++index) {
        header.literalStates[index] = static_cast<std::uint16_t>(bitField(word1, 10 * index, 10));
    }
    header.lmdPayloadBytes = bitField(word1, 40, 20);
    header.lmdBits = static_cast<int>(bitField(word1, 60, 3)) - 7;
    const std::uint32_t headerBytes = bitField(word2, 0, 32);
    header.lState = static_cast<std::uint16_t>(bitField(word2, 32, 10));
    header.mState = static_cast<std::uint16_t>(bitField(word2, 42, 10));
    header.dState = static_cast<std::uint16_t>(bitField(word2, 52, 10));
    // headerBytes is checked before the subspan below, which needs it to lie between the fixed
    // part's end and the block's end.
    if (headerBytes < kVersion2FixedHeaderBytes) corrupt("an LZFSE block header is shorter than its fixed part");
    if (headerBytes > block.size()) truncated("an LZFSE block header runs past the end of the input");
    header.headerBytes = headerBytes;
    readCompressedFrequencies(block.subspan(kVersion2FixedHeaderBytes, headerBytes - kVersion2FixedHeaderBytes), header);
    checkHeader(header, block.size(), -7);
    return header;
}

namespace {

// Reads an entropy-coded payload from its end towards its start. Each group of reads
// (one triple, or four literals) loads the 56 … 63 bits just below the cursor in one go;
// bits are never consumed below the payload start (checked once at the end, since bits
// fetched from before it are only ever zero or header bytes and every use is bounds-checked).
class BackwardBits {
public:
    // The cursor is a bit position counted from the payload start. Example: 10 payload bytes with
    // a final bit count of -3 give cursor 77, and the top 3 bits of byte 9 must be zero.
    BackwardBits(std::span<const std::uint8_t> input, std::size_t payloadOffset, std::uint32_t payloadBytes,
                 int finalBitCount)
        : input_(input), payloadOffset_(static_cast<std::int64_t>(payloadOffset)),
          cursor_(std::int64_t{payloadBytes} * 8 + finalBitCount) {
        if (cursor_ < 0) corrupt("an entropy-coded payload is shorter than its padding");
        if (finalBitCount < 0) {
            // cursor_ is non-negative here with a negative final count, so payloadBytes is at
            // least 1 and, after checkHeader, this byte lies inside the input.
            const std::uint8_t lastByte = input[payloadOffset + payloadBytes - 1];
            if ((lastByte >> (8 + finalBitCount)) != 0) corrupt("the padding bits of an entropy-coded payload are not zero");
        }
    }

    // Loads the window for the next group: returns the bits and how many are meaningful.
    std::uint64_t load(std::int64_t& byteOffset, unsigned& available) const {
        // Example: cursor 77 gives byteOffset 9 - 7 = 2 and 61 meaningful bits, the low 61 of the
        // 8 bytes at offsets 2 to 9; bits are then taken from the top of those 61 downwards.
        byteOffset = (cursor_ >> 3) - 7;
        available = static_cast<unsigned>(cursor_ & 7) + 56;
        const std::int64_t absolute = payloadOffset_ + byteOffset;
        std::uint64_t window = 0;
        if (absolute >= 0 && absolute + 8 <= static_cast<std::int64_t>(input_.size())) {
            std::memcpy(&window, input_.data() + absolute, 8); // little-endian host
        } else {
            for (std::int64_t index = 0; index < 8; ++index) {
                const std::int64_t at = absolute + index;
                if (at >= 0 && at < static_cast<std::int64_t>(input_.size())) {
                    window |= std::uint64_t{input_[static_cast<std::size_t>(at)]} << (8 * index);
                }
            }
        }
        return window;
    }

    // Turns the bits left unread in the window back into a cursor; it becomes negative once reads
    // have gone below the payload start.
    void store(std::int64_t byteOffset, unsigned available) { cursor_ = byteOffset * 8 + available; }

    void checkNotOverrun() const {
        if (cursor_ < 0) corrupt("an entropy-coded payload ends before its last symbol");
    }

private:
    std::span<const std::uint8_t> input_;
    std::int64_t payloadOffset_;
    std::int64_t cursor_;
};

// Takes the `count` bits just below the top of what remains; the reads of one group must total no
// more than the 56 bits every window has.
inline std::uint64_t takeBits(std::uint64_t window, unsigned& available, unsigned count) {
    available -= count;
    return (window >> available) & ((std::uint64_t{1} << count) - 1);
}

void checkTableSum(std::span<const std::uint16_t> frequencies, std::uint32_t stateCount, const char* name) {
    // The table builders fill exactly stateCount entries from these frequencies, so a table whose
    // sum differs is rejected before building.
    if (fse::frequencySum(frequencies) != stateCount) {
        corrupt(std::string("the ") + name + " frequencies do not add up to the number of states");
    }
}

void decodeLiterals(const BlockHeader& header, std::span<const std::uint8_t> input, std::size_t payloadOffset,
                    BlockDecoderScratch& scratch) {
    // Literals are coded in groups of four, so a count of 5 decodes 2 groups and 8 bytes; the
    // bytes past literalCount are never copied out.
    const std::uint32_t groups = (header.literalCount + 3) / 4;
    // With no literals the literal tables and payload are not examined at all.
    if (groups == 0) return;
    checkTableSum(header.literalFrequencies, fse::kLiteralStates, "literal");
    fse::buildSymbolTable(fse::kLiteralStates, header.literalFrequencies, scratch.literalTable.data());
    const fse::SymbolEntry* table = scratch.literalTable.data();

    BackwardBits bits(input, payloadOffset, header.literalPayloadBytes, header.literalBits);
    std::uint32_t state0 = header.literalStates[0];
    std::uint32_t state1 = header.literalStates[1];
    std::uint32_t state2 = header.literalStates[2];
    std::uint32_t state3 = header.literalStates[3];
    std::uint8_t* literal = scratch.literals.get();
    // Four interleaved states share one window per group; lanes are read in order 0 to 3, the
    // reverse of the order the writer coded them.
    for (std::uint32_t group = 0; group < groups; ++group, literal += 4) {
        std::int64_t byteOffset;
        unsigned available;
        const std::uint64_t window = bits.load(byteOffset, available);
        const fse::SymbolEntry entry0 = table[state0];
        literal[0] = entry0.symbol;
        state0 = entry0.nextStateBase + static_cast<std::uint32_t>(takeBits(window, available, entry0.stateBits));
        const fse::SymbolEntry entry1 = table[state1];
        literal[1] = entry1.symbol;
        state1 = entry1.nextStateBase + static_cast<std::uint32_t>(takeBits(window, available, entry1.stateBits));
        const fse::SymbolEntry entry2 = table[state2];
        literal[2] = entry2.symbol;
        state2 = entry2.nextStateBase + static_cast<std::uint32_t>(takeBits(window, available, entry2.stateBits));
        const fse::SymbolEntry entry3 = table[state3];
        literal[3] = entry3.symbol;
        state3 = entry3.nextStateBase + static_cast<std::uint32_t>(takeBits(window, available, entry3.stateBits));
        bits.store(byteOffset, available);
    }
    // Checked once after all groups rather than per read, since each read only sees zero bytes or
    // bytes of the input.
    bits.checkNotOverrun();
}

inline std::uint32_t decodeValue(const fse::ValueEntry* table, std::uint32_t& state, std::uint64_t window,
                                 unsigned& available) {
    const fse::ValueEntry entry = table[state];
    const std::uint64_t bits = takeBits(window, available, entry.totalBits);
    // The entry's bits hold the next-state offset above the value's extra bits. Example: totalBits
    // 5, extraBits 2 and bits 10110 give state nextStateBase + 5 and value valueBase + 2.
    state = entry.nextStateBase + static_cast<std::uint32_t>(bits >> entry.extraBits);
    return entry.valueBase + static_cast<std::uint32_t>(bits & ((std::uint64_t{1} << entry.extraBits) - 1));
}

} // namespace

void decodeBlock(const BlockHeader& header, std::span<const std::uint8_t> input, std::size_t blockOffset,
                 OutputCursor& output, BlockDecoderScratch& scratch) {
    const std::size_t literalPayloadOffset = blockOffset + header.headerBytes;
    const std::size_t lmdPayloadOffset = literalPayloadOffset + header.literalPayloadBytes;

    // checkHeader caps literalCount at kMaxLiteralsPerBlock, and rounding up to whole groups of
    // four adds at most 3 bytes, within the 4 reserved here.
    const std::size_t literalCapacity = std::size_t{kMaxLiteralsPerBlock} + 4 + kOutputSlack;
    // Allocated only on the first block decoded with this scratch and reused afterwards.
    if (!scratch.literals) scratch.literals = std::make_unique_for_overwrite<std::uint8_t[]>(literalCapacity);
    decodeLiterals(header, input, literalPayloadOffset, scratch);

    std::uint8_t* out = output.position;
    // Without triples no literal is ever copied, so such a block passes only when the cursor
    // already stands at blockEnd.
    if (header.matchCount > 0) {
        checkTableSum(header.lFrequencies, fse::kLStates, "literal-run");
        checkTableSum(header.mFrequencies, fse::kMStates, "match-length");
        checkTableSum(header.dFrequencies, fse::kDStates, "distance");
        fse::buildValueTable(fse::kLStates, header.lFrequencies, fse::lAlphabet(), scratch.lTable.data());
        fse::buildValueTable(fse::kMStates, header.mFrequencies, fse::mAlphabet(), scratch.mTable.data());
        fse::buildValueTable(fse::kDStates, header.dFrequencies, fse::dAlphabet(), scratch.dTable.data());

        BackwardBits bits(input, lmdPayloadOffset, header.lmdPayloadBytes, header.lmdBits);
        const fse::ValueEntry* lTable = scratch.lTable.data();
        const fse::ValueEntry* mTable = scratch.mTable.data();
        const fse::ValueEntry* dTable = scratch.dTable.data();
        std::uint32_t lState = header.lState;
        std::uint32_t mState = header.mState;
        std::uint32_t dState = header.dState;
        const std::uint8_t* literal = scratch.literals.get();
        const std::uint8_t* const literalsEnd = literal + header.literalCount;
        std::uint8_t* const outputBegin = output.outputBegin;
        std::uint8_t* const blockEnd = output.blockEnd;
        std::size_t previousDistance = 0;

        for (std::uint32_t triple = 0; triple < header.matchCount; ++triple) {
            std::int64_t byteOffset;
            unsigned available;
            const std::uint64_t window = bits.load(byteOffset, available);
            const std::size_t literalCount = decodeValue(lTable, lState, window, available);
            const std::size_t matchLength = decodeValue(mTable, mState, window, available);
            std::size_t distance = decodeValue(dTable, dState, window, available);
            bits.store(byteOffset, available);

            // Distance value 0 means the previous triple's distance again; the writer codes a
            // repeated distance this way.
            if (distance == 0) {
                if (previousDistance == 0) corrupt("the first match of a block reuses a distance it does not have");
                distance = previousDistance;
            }
            previousDistance = distance;
            // Both limits are checked before copying, in remaining-space form, so neither the
            // literal buffer nor the output can be overrun and no pointer sum can overflow.
            if (literalCount > static_cast<std::size_t>(literalsEnd - literal)) {
                corrupt("a block uses more literals than it holds");
            }
            if (literalCount + matchLength > static_cast<std::size_t>(blockEnd - out)) {
                corrupt("a block produces more bytes than its header says");
            }
            copyLiterals(out, literal, literalCount);
            out += literalCount;
            literal += literalCount;
            // Checked after the literals are written, so a match may reach back into the literals
            // of the same triple.
            if (distance > static_cast<std::size_t>(out - outputBegin)) corrupt("a match reaches back before the output");
            copyMatch(out, distance, matchLength);
            out += matchLength;
        }
        bits.checkNotOverrun();
    }
    // Literals left after the last triple, such as the writer's zero padding, are decoded but
    // never written out.
    if (out != output.blockEnd) corrupt("a block produces fewer bytes than its header says");
    output.position = out;
}

namespace {

void writeU32(Data& output, std::uint32_t value) {
    for (unsigned shift = 0; shift < 32; shift += 8) output.push_back(static_cast<std::uint8_t>(value >> shift));
}
void writeU64(Data& output, std::uint64_t value) {
    for (unsigned shift = 0; shift < 64; shift += 8) output.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The prefix code of one frequency (value and bit length), least significant bit first.
void writeFrequencyCode(fse::BitWriter& writer, std::uint32_t value) {
    if (value < 2) {
        writer.write(value << 1, 2);
    } else if (value < 4) {
        writer.write(((value - 2) << 2) | 1, 3);
    } else if (value < 8) {
        writer.write(((value - 4) << 3) | 3, 5);
    } else if (value < 24) {
        writer.write(((value - 8) << 4) | 7, 8);
    } else {
        writer.write(((value - 24) << 4) | 15, 14);
    }
    writer.flush();
}

// A triple's three symbols and extra bits, after the distance-reuse substitution.
struct CodedTriple {
    fse::SymbolAndExtra l;
    fse::SymbolAndExtra m;
    fse::SymbolAndExtra d;
};

} // namespace

void writeVersion2Block(std::span<const Triple> triples, std::span<const std::uint8_t> literals, Data& output) {
    // Literals are decoded in groups of four, so pad them; padding bytes are coded too.
    const std::size_t literalCount = (literals.size() + 3) & ~std::size_t{3};
    std::array<std::uint8_t, kMaxLiteralsPerBlock + 4> padded;
    std::copy(literals.begin(), literals.end(), padded.begin());
    std::memset(padded.data() + literals.size(), 0, literalCount - literals.size());

    std::array<std::uint32_t, fse::kLiteralSymbols> literalCounts{};
    for (std::size_t index = 0; index < literalCount; ++index) ++literalCounts[padded[index]];

    std::vector<CodedTriple> coded(triples.size());
    std::array<std::uint32_t, fse::kLSymbols> lCounts{};
    std::array<std::uint32_t, fse::kMSymbols> mCounts{};
    std::array<std::uint32_t, fse::kDSymbols> dCounts{};
    std::uint64_t rawBytes = 0;
    std::uint32_t previousDistance = 0;
    for (std::size_t index = 0; index < triples.size(); ++index) {
        const Triple& triple = triples[index];
        // Repeating the previous distance costs only the cheap symbol 0.
        const std::uint32_t distanceValue = triple.distance == previousDistance ? 0 : triple.distance;
        previousDistance = triple.distance;
        coded[index] = {fse::lSymbolOf(triple.literalCount), fse::mSymbolOf(triple.matchLength),
                        fse::dSymbolOf(distanceValue)};
        ++lCounts[coded[index].l.symbol];
        ++mCounts[coded[index].m.symbol];
        ++dCounts[coded[index].d.symbol];
        // rawBytes counts only output bytes, so it excludes the literal padding.
        rawBytes += triple.literalCount + triple.matchLength;
    }

    BlockHeader header;
    fse::normalize(literalCounts, fse::kLiteralStates, header.literalFrequencies);
    fse::normalize(lCounts, fse::kLStates, header.lFrequencies);
    fse::normalize(mCounts, fse::kMStates, header.mFrequencies);
    fse::normalize(dCounts, fse::kDStates, header.dFrequencies);

    // Literals: four interleaved states, coded from the last group to the first so that
    // the decoder, reading backwards, meets them in order.
    std::array<fse::EncoderEntry, fse::kLiteralSymbols> literalEncoder;
    fse::buildEncoderTable(fse::kLiteralStates, header.literalFrequencies, literalEncoder.data());
    // Capacity assumes at most 10 bits per literal plus 8 spare bytes; lmdWriter and tableWriter
    // below use the same kind of estimate.
    fse::BitWriter literalWriter(literalCount * 10 / 8 + 8);
    // The states left after coding all groups become the header's initial states, the ones the
    // decoder starts from.
    std::array<std::uint32_t, 4> literalStates{};
    for (std::size_t group = literalCount / 4; group-- > 0;) {
        const std::uint8_t* bytes = padded.data() + 4 * group;
        // Lanes are coded from 3 down to 0 so the backward reader decodes lane 0 first.
        for (std::size_t lane = 4; lane-- > 0;) {
            fse::encodeSymbol(literalStates[lane], literalEncoder[bytes[lane]], fse::kLiteralStates, literalWriter);
        }
        literalWriter.flush();
    }
    int literalBits = 0;
    const std::span<const std::uint8_t> literalPayload = literalWriter.finish(literalBits);

    std::array<fse::EncoderEntry, fse::kLSymbols> lEncoder;
    std::array<fse::EncoderEntry, fse::kMSymbols> mEncoder;
    std::array<fse::EncoderEntry, fse::kDSymbols> dEncoder;
    fse::buildEncoderTable(fse::kLStates, header.lFrequencies, lEncoder.data());
    fse::buildEncoderTable(fse::kMStates, header.mFrequencies, mEncoder.data());
    fse::buildEncoderTable(fse::kDStates, header.dFrequencies, dEncoder.data());
    fse::BitWriter lmdWriter(triples.size() * 7 + 8);
    std::uint32_t lState = 0;
    std::uint32_t mState = 0;
    std::uint32_t dState = 0;
    // Each triple is coded in the reverse of the decoder's read order (distance, then match
    // length, then literal run), with each field's extra bits written before its state bits so
    // that they sit below them, as decodeValue expects.
    for (std::size_t index = coded.size(); index-- > 0;) {
        const CodedTriple& triple = coded[index];
        lmdWriter.write(triple.d.extra, triple.d.extraBits);
        fse::encodeSymbol(dState, dEncoder[triple.d.symbol], fse::kDStates, lmdWriter);
        lmdWriter.write(triple.m.extra, triple.m.extraBits);
        fse::encodeSymbol(mState, mEncoder[triple.m.symbol], fse::kMStates, lmdWriter);
        lmdWriter.write(triple.l.extra, triple.l.extraBits);
        fse::encodeSymbol(lState, lEncoder[triple.l.symbol], fse::kLStates, lmdWriter);
        lmdWriter.flush();
    }
    int lmdBits = 0;
    const std::span<const std::uint8_t> lmdBitstream = lmdWriter.finish(lmdBits);
    // Eight zero bytes open the payload: the decoder never consumes them, and they keep the
    // payload long enough for readers that load 8 bytes at its end.
    const std::size_t lmdPayloadBytes = 8 + lmdBitstream.size();

    // Room for 360 frequencies at the longest code of 14 bits, plus 8 spare bytes.
    fse::BitWriter tableWriter(360 * 14 / 8 + 8);
    for (std::span<const std::uint16_t> table : {std::span<const std::uint16_t>(header.lFrequencies),
                                                 std::span<const std::uint16_t>(header.mFrequencies),
                                                 std::span<const std::uint16_t>(header.dFrequencies),
                                                 std::span<const std::uint16_t>(header.literalFrequencies)}) {
        // Frequencies use one prefix code each; writeFrequencyCode flushes after each so the
        // writer's buffer never holds more than one code.
        for (std::uint16_t frequency : table) writeFrequencyCode(tableWriter, frequency);
    }
    // The table codes need no final bit count: the reader only requires their bits to fill the
    // last byte partly.
    int unusedTableBits = 0;
    const std::span<const std::uint8_t> tableBytes = tableWriter.finish(unusedTableBits);
    const std::uint64_t headerBytes = kVersion2FixedHeaderBytes + tableBytes.size();

    // The bit layout of the three words matches the bitField calls in readVersion2Header; the
    // final bit counts are stored plus 7, and literalCount is the padded count.
    const std::uint64_t word0 = std::uint64_t{literalCount} | std::uint64_t{literalPayload.size()} << 20 |
                                std::uint64_t{triples.size()} << 40 | std::uint64_t(literalBits + 7) << 60;
    const std::uint64_t word1 = std::uint64_t{literalStates[0]} | std::uint64_t{literalStates[1]} << 10 |
                                std::uint64_t{literalStates[2]} << 20 | std::uint64_t{literalStates[3]} << 30 |
                                std::uint64_t{lmdPayloadBytes} << 40 | std::uint64_t(lmdBits + 7) << 60;
    const std::uint64_t word2 = headerBytes | std::uint64_t{lState} << 32 | std::uint64_t{mState} << 42 |
                                std::uint64_t{dState} << 52;

    // No exact reserve here: it would defeat the vector's doubling and copy the whole stream
    // once per block when the output outgrows its first estimate.
    writeU32(output, kMagicVersion2);
    writeU32(output, static_cast<std::uint32_t>(rawBytes));
    writeU64(output, word0);
    writeU64(output, word1);
    writeU64(output, word2);
    output.insert(output.end(), tableBytes.begin(), tableBytes.end());
    output.insert(output.end(), literalPayload.begin(), literalPayload.end());
    output.insert(output.end(), 8, 0);
    output.insert(output.end(), lmdBitstream.begin(), lmdBitstream.end());
}

} // namespace brinkvault::platform::compression::lzfse
