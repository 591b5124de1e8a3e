/*
 * Wraps a token's data() in a frame and unwraps it. The header is the eight-byte archiveMagic,
 * archiveVersion as one byte and the payload length as four bytes big-endian. A 26-byte token
 * payload gives a 39-byte archive whose length bytes are 00 00 00 1A. Unarchiving checks the frame
 * in order: size, magic, version, then the length against the bytes left, and throws on the first
 * mismatch. Only then is the payload handed to ServerChangeToken::fromData, whose rejection
 * becomes no value rather than an error.
 */
#include "platform/cloudkit/ServerChangeTokenArchive.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace brinkvault::platform::cloudkit {
namespace server_change_token_archive {
namespace {

constexpr std::string_view archiveMagic = "BVCKTKAR";
constexpr std::uint8_t archiveVersion = 1;
// 8 magic bytes + 1 version byte + 4 length bytes = 13.
constexpr std::size_t headerSize = archiveMagic.size() + 1 + 4;

} // namespace
} // namespace server_change_token_archive

Data archivedServerChangeToken(const ServerChangeToken& token) {
    using namespace server_change_token_archive;
    const Data payload = token.data();
    Data archive(archiveMagic.begin(), archiveMagic.end());
    archive.push_back(archiveVersion);
    // The length is written as 32 bits, most significant byte first.
    const auto length = static_cast<std::uint32_t>(payload.size());
    for (int shift = 24; shift >= 0; shift -= 8) archive.push_back(static_cast<std::uint8_t>(length >> shift));
    archive.insert(archive.end(), payload.begin(), payload.end());
    return archive;
}

std::optional<ServerChangeToken> unarchivedServerChangeToken(const Data& archive) {
    using namespace server_change_token_archive;
    if (archive.size() < headerSize) throw ServerChangeTokenArchiveError("too short for the header");
    if (std::memcmp(archive.data(), archiveMagic.data(), archiveMagic.size()) != 0) {
        throw ServerChangeTokenArchiveError("not a change token archive");
    }
    if (archive[archiveMagic.size()] != archiveVersion) throw ServerChangeTokenArchiveError("unknown version");
    std::uint32_t length = 0;
    for (std::size_t index = 0; index < 4; ++index) length = (length << 8) | archive[archiveMagic.size() + 1 + index];
    // Exactly the stated length: a cut or padded archive is not one this service wrote.
    if (archive.size() - headerSize != length) throw ServerChangeTokenArchiveError("length disagrees with the data");
    const Data payload(archive.begin() + static_cast<std::ptrdiff_t>(headerSize), archive.end());
    // A frame that checks out but holds no token gives no value here, not an exception.
    return ServerChangeToken::fromData(payload);
}

} // namespace brinkvault::platform::cloudkit
