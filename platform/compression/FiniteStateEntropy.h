#pragma once
// The table-driven entropy coder of LZFSE blocks: decoding tables, encoding tables,
// frequency normalisation and the value alphabets of literal runs, match lengths and distances.
// Internal to the codec.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace brinkvault::platform::compression::fse {

inline constexpr std::uint32_t kLiteralStates = 1024;
inline constexpr std::uint32_t kLStates = 64;
inline constexpr std::uint32_t kMStates = 64;
inline constexpr std::uint32_t kDStates = 256;
inline constexpr std::size_t kLiteralSymbols = 256;
inline constexpr std::size_t kLSymbols = 20;
inline constexpr std::size_t kMSymbols = 20;
inline constexpr std::size_t kDSymbols = 64;

inline constexpr std::uint32_t kMaxL = 315;
inline constexpr std::uint32_t kMaxM = 2359;
inline constexpr std::uint32_t kMaxD = 262139;

// A value alphabet: each symbol stands for base … base + 2^extraBits − 1.
struct ValueAlphabet {
    std::span<const std::uint8_t> extraBits;
    std::span<const std::uint32_t> bases;
};

ValueAlphabet lAlphabet();
ValueAlphabet mAlphabet();
ValueAlphabet dAlphabet();

// Symbol and extra-bit payload of a value: the largest symbol whose base is not above it.
struct SymbolAndExtra {
    std::uint32_t symbol;
    std::uint32_t extraBits;
    std::uint32_t extra;
};
inline SymbolAndExtra lSymbolOf(std::uint32_t value) {
    if (value < 16) return {value, 0, 0};
    if (value < 20) return {16, 2, value - 16};
    if (value < 28) return {17, 3, value - 20};
    if (value < 60) return {18, 5, value - 28};
    return {19, 8, value - 60};
}
inline SymbolAndExtra mSymbolOf(std::uint32_t value) {
    if (value < 16) return {value, 0, 0};
    if (value < 24) return {16, 3, value - 16};
    if (value < 56) return {17, 5, value - 24};
    if (value < 312) return {18, 8, value - 56};
    return {19, 11, value - 312};
}
inline SymbolAndExtra dSymbolOf(std::uint32_t value) {
    // Distance bases grow in groups of four symbols whose step doubles per group, so the
    // group is the bit length of value + 4.
    const std::uint32_t shifted = value + 4;
    const std::uint32_t group = static_cast<std::uint32_t>(std::bit_width(shifted)) - 3;
    const std::uint32_t inGroup = (shifted >> group) - 4;
    return {group * 4 + inGroup, group, shifted & ((1u << group) - 1)};
}

// One decoding state of the literal coder.
struct SymbolEntry {
    std::uint8_t stateBits;
    std::uint8_t symbol;
    std::uint16_t nextStateBase;
};

// One decoding state of a value coder: reads stateBits + extraBits at once.
struct ValueEntry {
    std::uint8_t totalBits;
    std::uint8_t extraBits;
    std::uint16_t nextStateBase;
    std::uint32_t valueBase;
};

// Sum of the frequencies, computed wide so that hostile tables cannot overflow it.
std::uint32_t frequencySum(std::span<const std::uint16_t> frequencies);

// Both builders need frequencies that sum to exactly stateCount (checked by the caller).
void buildSymbolTable(std::uint32_t stateCount, std::span<const std::uint16_t> frequencies, SymbolEntry* table);
void buildValueTable(std::uint32_t stateCount, std::span<const std::uint16_t> frequencies, const ValueAlphabet& alphabet,
                     ValueEntry* table);

// Scales symbol counts to frequencies summing to stateCount, every counted symbol keeping
// at least 1, trading states between symbols where that costs the fewest coded bits.
// With no counts at all, symbol 0 gets every state.
void normalize(std::span<const std::uint32_t> counts, std::uint32_t stateCount, std::span<std::uint16_t> frequencies);

// Appends bit fields least significant bit first; the decoder reads them back last first.
class BitWriter {
public:
    explicit BitWriter(std::size_t maxBytes) : buffer_(maxBytes + 16) {}

    // value < 2^bitCount; at most 56 bits may be written between two flushes.
    void write(std::uint64_t value, unsigned bitCount) {
        accumulator_ |= value << used_;
        used_ += bitCount;
    }

    void flush() {
        std::memcpy(buffer_.data() + size_, &accumulator_, 8); // little-endian host
        const unsigned wholeBytes = used_ >> 3;
        size_ += wholeBytes;
        accumulator_ = wholeBytes == 0 ? accumulator_ : accumulator_ >> (wholeBytes * 8);
        used_ &= 7;
    }

    // Completes the last byte with zero bits; returns the payload bytes and sets the
    // "final bit count" (0 … −7) that tells the decoder how many of those bits are padding.
    std::span<const std::uint8_t> finish(int& finalBitCount) {
        flush();
        finalBitCount = used_ == 0 ? 0 : static_cast<int>(used_) - 8;
        const std::size_t length = size_ + (used_ != 0 ? 1 : 0);
        return {buffer_.data(), length};
    }

private:
    std::vector<std::uint8_t> buffer_;
    std::size_t size_ = 0;
    std::uint64_t accumulator_ = 0;
    unsigned used_ = 0;
};

// Encoding data of one symbol (f ≥ 1 owning states offset … offset + f − 1).
struct EncoderEntry {
    std::uint16_t threshold;  // states at or above it write k bits, the others k − 1
    std::uint8_t k;
    std::int32_t delta;       // offset − f
};

void buildEncoderTable(std::uint32_t stateCount, std::span<const std::uint16_t> frequencies, EncoderEntry* table);

// Writes the state bits that let the decoder return to `state`, then moves to the state
// from which decoding yields this symbol.
inline void encodeSymbol(std::uint32_t& state, const EncoderEntry& entry, std::uint32_t stateCount, BitWriter& writer) {
    const unsigned bitCount = entry.k - (state < entry.threshold ? 1u : 0u);
    writer.write(state & ((1u << bitCount) - 1), bitCount);
    state = static_cast<std::uint32_t>(entry.delta + static_cast<std::int32_t>((state + stateCount) >> bitCount));
}

} // namespace brinkvault::platform::compression::fse
