#pragma once
// The text form of a SHA-256 digest used by record names, payload hashes and publication
// signatures: each byte as two lowercase hexadecimal digits, joined without separator.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace brinkvault {

// One two-character "%02x" text per digest byte, in digest order.
std::vector<std::string> hexEncodeDigestBytes(std::span<const std::uint8_t, 32> digest);

} // namespace brinkvault
