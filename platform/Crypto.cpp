#include "platform/Crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace brinkvault::platform {
namespace {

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
    static const std::uint8_t nothing = 0;
    SHA256Digest digest{};
    unsigned int length = 0;
    const void* input = bytes.empty() ? &nothing : bytes.data();
    if (EVP_Digest(input, bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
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

std::string randomUUID() {
    std::array<std::uint8_t, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw CryptoError("no random bytes for a UUID");
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    const std::string hex = hexDigits(bytes, "0123456789ABCDEF");
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20, 12);
}

} // namespace brinkvault::platform
