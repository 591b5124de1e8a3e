/*
 * Builds the decoding and encoding tables of the finite-state entropy coder from per-symbol
 * frequencies, and scales raw symbol counts into frequencies that sum to the state count. Both
 * sides hand states to symbols in contiguous runs, in symbol order. That shared layout is what
 * lets encodeSymbol, given these encoder entries, land on the states the decoder entries read
 * back. Value tables also fold in each symbol's extra bits and base from one of three alphabets.
 */
#include "platform/compression/FiniteStateEntropy.h"

#include <cmath>
#include <limits>

namespace brinkvault::platform::compression::fse {

namespace {

// Each base is the previous base plus 2^extraBits of the previous symbol, so the ranges tile with
// no gaps: 16 + 2^2 = 20, 20 + 2^3 = 28, 28 + 2^5 = 60, and the last range ends at 60 + 255 =
// kMaxL.
constexpr std::array<std::uint8_t, kLSymbols> kLExtraBits{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
constexpr std::array<std::uint32_t, kLSymbols> kLBases{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 20, 28, 60};
// Same layout for match lengths: the last range ends at 312 + 2^11 − 1 = 2359 = kMaxM.
constexpr std::array<std::uint8_t, kMSymbols> kMExtraBits{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 8, 11};
constexpr std::array<std::uint32_t, kMSymbols> kMBases{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 24, 56, 312};

// Four distance symbols share each extra-bit count: symbols 0–3 take 0 bits, 4–7 take 1, and so on
// up to 63, which takes 15.
constexpr std::array<std::uint8_t, kDSymbols> makeDExtraBits() {
    std::array<std::uint8_t, kDSymbols> bits{};
    for (std::size_t symbol = 0; symbol < kDSymbols; ++symbol) bits[symbol] = static_cast<std::uint8_t>(symbol / 4);
    return bits;
}

constexpr std::array<std::uint32_t, kDSymbols> makeDBases() {
    std::array<std::uint32_t, kDSymbols> bases{};
    for (std::size_t symbol = 1; symbol < kDSymbols; ++symbol) {
        // Chains the ranges: symbol 4 covers 4…5 with one extra bit, so symbol 5 starts at 6.
        bases[symbol] = bases[symbol - 1] + (1u << ((symbol - 1) / 4));
    }
    return bases;
}

constexpr std::array<std::uint8_t, kDSymbols> kDExtraBits = makeDExtraBits();
constexpr std::array<std::uint32_t, kDSymbols> kDBases = makeDBases();
static_assert(kDBases[63] + (1u << kDExtraBits[63]) - 1 == kMaxD);

// Position of the highest set bit: log2 rounded down, for 1 … 2^16.
unsigned floorLog2(std::uint32_t value) { return static_cast<unsigned>(std::bit_width(value)) - 1; }

// k of a symbol with frequency f among stateCount states: the smallest k with f·2^k ≥ stateCount.
unsigned shiftOf(std::uint32_t stateCount, std::uint32_t frequency) {
    return floorLog2(stateCount) - floorLog2(frequency);
}

// log2 of 0 … 1025, for normalisation costs.
const std::array<double, 1026>& log2Table() {
    // Built once, on first use; sized so that log2[frequency + 1] stays in range for frequencies
    // up to 1024, the largest state count.
    static const std::array<double, 1026> table = [] {
        std::array<double, 1026> values{};
        values[0] = 0;
        for (std::size_t index = 1; index < values.size(); ++index) values[index] = std::log2(static_cast<double>(index));
        return values;
    }();
    return table;
}

} // namespace

ValueAlphabet lAlphabet() { return {kLExtraBits, kLBases}; }
ValueAlphabet mAlphabet() { return {kMExtraBits, kMBases}; }
ValueAlphabet dAlphabet() { return {kDExtraBits, kDBases}; }

// Each term is below 2^16, so up to 2^16 terms fit in 32 bits.
std::uint32_t frequencySum(std::span<const std::uint16_t> frequencies) {
    std::uint32_t sum = 0;
    for (std::uint16_t frequency : frequencies) sum += frequency;
    return sum;
}

namespace {

// Walks the states each symbol owns, in symbol order, giving every state its symbol,
// the bits to read and the base of the next state.
template <typename Visit>
void forEachState(std::uint32_t stateCount, std::span<const std::uint16_t> frequencies, Visit visit) {
    std::uint32_t next = 0;
    for (std::size_t symbol = 0; symbol < frequencies.size(); ++symbol) {
        const std::uint32_t frequency = frequencies[symbol];
        if (frequency == 0) continue;
        const unsigned k = shiftOf(stateCount, frequency);
        // With stateCount 64 and frequency 5, k = 4 and wide = 8 − 5 = 3. States j = 0…2 read 4
        // bits onto bases 16, 32 and 48; states j = 3 and 4 read 3 bits onto bases 0 and 8.
        // Together the five states reach each next state 0…63 exactly once.
        const std::uint32_t wide = (2 * stateCount >> k) - frequency;
        for (std::uint32_t j = 0; j < frequency; ++j) {
            if (j < wide) {
                visit(next + j, symbol, k, ((frequency + j) << k) - stateCount);
            } else {
                visit(next + j, symbol, k - 1, (j - wide) << (k - 1));
            }
        }
        next += frequency;
    }
}

} // namespace

void buildSymbolTable(std::uint32_t stateCount, std::span<const std::uint16_t> frequencies, SymbolEntry* table) {
    forEachState(stateCount, frequencies, [table](std::uint32_t state, std::size_t symbol, unsigned bits, std::uint32_t base) {
        // These narrowing casts hold only when the frequencies sum to stateCount, as the header
        // requires.
        table[state] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(symbol), static_cast<std::uint16_t>(base)};
    });
}

void buildValueTable(std::uint32_t stateCount, std::span<const std::uint16_t> frequencies, const ValueAlphabet& alphabet,
                     ValueEntry* table) {
    forEachState(stateCount, frequencies,
                 [table, &alphabet](std::uint32_t state, std::size_t symbol, unsigned bits, std::uint32_t base) {
                     const std::uint8_t extra = alphabet.extraBits[symbol];
                     // totalBits lets the decoder fetch the next-state bits and the extra bits in
                     // one read.
                     table[state] = {static_cast<std::uint8_t>(bits + extra), extra, static_cast<std::uint16_t>(base),
                                     alphabet.bases[symbol]};
                 });
}

void buildEncoderTable(std::uint32_t stateCount, std::span<const std::uint16_t> frequencies, EncoderEntry* table) {
    std::uint32_t offset = 0;
    for (std::size_t symbol = 0; symbol < frequencies.size(); ++symbol) {
        const std::uint32_t frequency = frequencies[symbol];
        if (frequency == 0) {
            table[symbol] = {0, 0, 0};
            continue;
        }
        const unsigned k = shiftOf(stateCount, frequency);
        // For stateCount 64, frequency 5 and k = 4, the threshold is 16. State 20 writes its low 4
        // bits (4) and moves to offset + 0; state 5 writes 3 bits (5) and moves to offset + 3.
        // These exactly invert the decoder entries forEachState builds.
        table[symbol] = {static_cast<std::uint16_t>((frequency << k) - stateCount), static_cast<std::uint8_t>(k),
                         static_cast<std::int32_t>(offset) - static_cast<std::int32_t>(frequency)};
        offset += frequency;
    }
}

void normalize(std::span<const std::uint32_t> counts, std::uint32_t stateCount, std::span<std::uint16_t> frequencies) {
    std::uint64_t total = 0;
    for (std::uint32_t count : counts) total += count;
    std::fill(frequencies.begin(), frequencies.end(), 0);
    if (total == 0) {
        frequencies[0] = static_cast<std::uint16_t>(stateCount);
        return;
    }

    std::int64_t sum = 0;
    for (std::size_t symbol = 0; symbol < counts.size(); ++symbol) {
        if (counts[symbol] == 0) continue;
        // Rounds count · N / total to the nearest integer: counts {3, 1} with N = 64 give 48 and
        // 16.
        const std::uint64_t scaled = (2 * std::uint64_t{counts[symbol]} * stateCount + total) / (2 * total);
        // A counted symbol that rounds to 0 keeps one state; without it, the symbol could not be
        // coded.
        frequencies[symbol] = static_cast<std::uint16_t>(scaled == 0 ? 1 : scaled);
        sum += frequencies[symbol];
    }

    // Rounding and the minimum of 1 leave the sum a little off; each repair step moves one
    // state where it changes the coded size least (a symbol's cost is count · log2(N / f)).
    const auto& log2 = log2Table();
    while (sum > stateCount) {
        std::size_t cheapest = 0;
        double cheapestCost = std::numeric_limits<double>::infinity();
        for (std::size_t symbol = 0; symbol < counts.size(); ++symbol) {
            const std::uint16_t frequency = frequencies[symbol];
            // Frequencies of 1 are never lowered, so every counted symbol stays codable; strict
            // comparison leaves ties with the lowest symbol.
            if (frequency <= 1) continue;
            const double cost = counts[symbol] * (log2[frequency] - log2[frequency - 1]);
            if (cost < cheapestCost) {
                cheapestCost = cost;
                cheapest = symbol;
            }
        }
        --frequencies[cheapest];
        --sum;
    }
    // Counts {1, 1, 1} with N = 4 first scale to 1 each, a sum of 3. Every gain is then 1 · (log2
    // 2 − log2 1) = 1, the first symbol wins, and the result is {2, 1, 1}.
    while (sum < stateCount) {
        std::size_t best = 0;
        double bestGain = -1;
        for (std::size_t symbol = 0; symbol < counts.size(); ++symbol) {
            // Uncounted symbols stay at 0, so no state is spent on them.
            if (counts[symbol] == 0) continue;
            const std::uint16_t frequency = frequencies[symbol];
            const double gain = counts[symbol] * (log2[frequency + 1] - log2[frequency]);
            if (gain > bestGain) {
                bestGain = gain;
                best = symbol;
            }
        }
        ++frequencies[best];
        ++sum;
    }
}

} // namespace brinkvault::platform::compression::fse
