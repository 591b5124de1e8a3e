#pragma once
// Fast byte copies for the decoders: literal runs and overlapping back-references.
// Internal to the codec. Both may write up to kCopyOverrun bytes past the end of what they
// copy, so the output buffer keeps that much spare room after its last byte.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace brinkvault::platform::compression {

inline constexpr std::size_t kCopyOverrun = 16;
// Room the decoders keep after the output and the literal buffer for the copies below.
inline constexpr std::size_t kOutputSlack = 2 * kCopyOverrun;

// Copies `length` bytes in 16-byte steps; `source` must have kCopyOverrun readable spare bytes too.
inline void copyLiterals(std::uint8_t* destination, const std::uint8_t* source, std::size_t length) {
    for (std::size_t done = 0; done < length; done += 16) std::memcpy(destination + done, source + done, 16);
}

// Appends `length` bytes copied from `distance` bytes back, as if byte by byte: when the
// distance is shorter than the length, bytes written by this copy are read again.
// Precondition: 1 ≤ distance ≤ bytes already written before `destination`.
inline void copyMatch(std::uint8_t* destination, std::size_t distance, std::size_t length) {
    const std::uint8_t* source = destination - distance;
    if (distance >= 16) {
        for (std::size_t done = 0; done < length; done += 16) std::memcpy(destination + done, source + done, 16);
        return;
    }
    // A short distance repeats a pattern of `distance` bytes. Writing one whole period
    // leaves the same pattern twice as long behind us, so the source may stay put while the
    // distance doubles, until it is wide enough for 8-byte steps.
    std::uint8_t* end = destination + length;
    while (distance < 8 && destination < end) {
        for (std::size_t index = 0; index < distance; ++index) destination[index] = source[index];
        destination += distance;
        distance *= 2;
    }
    for (; destination < end; destination += 8, source += 8) std::memcpy(destination, source, 8);
}

} // namespace brinkvault::platform::compression
