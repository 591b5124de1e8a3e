/*
 * Turns a change token into bytes and back. The bytes are the ten-byte tokenMagic, then the zone
 * generation and the change sequence, each as eight bytes big-endian, 26 bytes in all. fromData
 * accepts only exactly that length with that magic; any other bytes give no token.
 */
#include "platform/cloudkit/ServerChangeToken.h"

#include <cstring>
#include <string_view>

namespace brinkvault::platform::cloudkit {
namespace {

constexpr std::string_view tokenMagic = "BVCKTOKEN1";

void appendBigEndian(Data& data, std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) data.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint64_t readBigEndian(const Data& data, std::size_t offset) {
    std::uint64_t value = 0;
    // Reads eight bytes most significant first; fromData checks the size before either read, so
    // offset + 8 stays within data.
    for (std::size_t index = 0; index < 8; ++index) value = (value << 8) | data[offset + index];
    return value;
}

} // namespace

Data ServerChangeToken::data() const {
    Data data(tokenMagic.begin(), tokenMagic.end());
    appendBigEndian(data, zoneGeneration_);
    appendBigEndian(data, static_cast<std::uint64_t>(changeSequence_));
    return data;
}

std::optional<ServerChangeToken> ServerChangeToken::fromData(const Data& data) {
    if (data.size() != tokenMagic.size() + 16) return std::nullopt;
    if (std::memcmp(data.data(), tokenMagic.data(), tokenMagic.size()) != 0) return std::nullopt;
    const std::uint64_t generation = readBigEndian(data, tokenMagic.size());
    const std::uint64_t sequence = readBigEndian(data, tokenMagic.size() + 8);
    // The sequence is cast back to int64_t, so a value above INT64_MAX gives no token rather than
    // a negative sequence.
    if (sequence > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return ServerChangeToken(generation, static_cast<std::int64_t>(sequence));
}

} // namespace brinkvault::platform::cloudkit
