#pragma once
// SHA-256 digests (OpenSSL's libcrypto) and random bytes and UUIDs (the kernel's
// cryptographic random source). Thread-safe.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/Error.h"

namespace brinkvault::platform {

using SHA256Digest = std::array<std::uint8_t, 32>;

// A failure of the cryptographic library itself (no digest, no random bytes).
class CryptoError : public brinkvault::Error {
public:
    using Error::Error;
};

SHA256Digest sha256(std::span<const std::uint8_t> bytes);
SHA256Digest sha256(std::string_view text);

// The digest as 64 lowercase hexadecimal digits.
std::string sha256Hex(std::span<const std::uint8_t> bytes);
std::string sha256Hex(std::string_view text);

// Two lowercase hexadecimal digits per byte, in order.
std::string hexString(std::span<const std::uint8_t> bytes);

// Fills `bytes` from the kernel's cryptographic random source, waiting for it to be
// seeded. Throws CryptoError when the system has no random bytes to give.
void randomBytes(std::span<std::uint8_t> bytes);

// A random (version 4) UUID in the platform's text form: upper-case, 8-4-4-4-12,
// such as "E621E1F8-C36C-495A-93FC-0C247A3E6E5F". Throws CryptoError when the
// system has no random bytes to give.
std::string randomUUID();

} // namespace brinkvault::platform
