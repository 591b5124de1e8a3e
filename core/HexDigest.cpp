/*
 * Converts each of a digest's 32 bytes into two lowercase hex characters by table lookup, high
 * nibble first.
 */
#include "core/HexDigest.h"

namespace brinkvault {

std::vector<std::string> hexEncodeDigestBytes(std::span<const std::uint8_t, 32> digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::vector<std::string> texts;
    texts.reserve(digest.size());
    // 0xA7 gives "a7": `byte >> 4` selects 'a' and `byte & 0x0F` selects '7'.
    for (const std::uint8_t byte : digest) texts.push_back({digits[byte >> 4], digits[byte & 0x0F]});
    return texts;
}

} // namespace brinkvault
