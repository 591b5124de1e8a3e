/*
 * Computes SHA-256 digests through OpenSSL's low-level context routines, writes bytes as
 * hexadecimal, and fills buffers from getrandom. Digests and UUIDs share hexDigits and differ only
 * in its alphabet: lowercase for digests, uppercase for UUIDs. randomUUID draws its bytes through
 * randomBytes, so both fail with the same CryptoError.
 */
#include "platform/Crypto.h"

#include <sys/random.h>

#include <cerrno>

// The one-call digest functions go through OpenSSL's provider machinery, whose set-up
// alone costs about 2 MB and a millisecond per process; the direct SHA-256 routines do
// the same computation without it, which matters to a widget extension's budget.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

namespace brinkvault::platform {
namespace {

// Each byte gives its high nibble first, then its low one; 0x3A gives digits[3] then digits[10],
// which is "3a" or "3A".
std::string hexDigits(std::span<const std::uint8_t> bytes, const char* digits) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

} // namespace

SHA256Digest sha256(std::span<const std::uint8_t> bytes) {
    SHA256Digest digest{};
    SHA256_CTX context;
    // Any of the three steps failing throws, so a returned digest has always been fully written.
    if (SHA256_Init(&context) != 1 || SHA256_Update(&context, bytes.data(), bytes.size()) != 1 ||
        SHA256_Final(digest.data(), &context) != 1) {
        throw CryptoError("SHA-256 digest failed");
    }
    return digest;
}

SHA256Digest sha256(std::string_view text) {
    return sha256(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string sha256Hex(std::span<const std::uint8_t> bytes) { return hexString(sha256(bytes)); }

std::string sha256Hex(std::string_view text) { return hexString(sha256(text)); }

std::string hexString(std::span<const std::uint8_t> bytes) { return hexDigits(bytes, "0123456789abcdef"); }

void randomBytes(std::span<std::uint8_t> bytes) {
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked, so the loop resumes where it stopped; an
    // interrupted call is retried, and zero or any other error throws instead of looping forever.
    while (filled < bytes.size()) {
        const ssize_t count = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) throw CryptoError("the system has no random bytes to give");
        filled += static_cast<std::size_t>(count);
    }
}

std::string randomUUID() {
    std::array<std::uint8_t, 16> bytes{};
    randomBytes(bytes);
    // Only the high four bits change; a byte of 0xFF here becomes 0x4F, so the third group always
    // starts with '4'.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    const std::string hex = hexDigits(bytes, "0123456789ABCDEF");
    // The 32 hex digits, cut at 8, 12, 16 and 20, give groups of 8, 4, 4, 4 and 12, which is 36
    // characters with the hyphens.
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20, 12);
}

} // namespace brinkvault::platform
