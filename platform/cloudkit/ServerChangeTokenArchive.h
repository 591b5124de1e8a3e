#pragma once
// The archived form of a server change token that callers keep between fetches (in a
// mirror file, say): a fixed header ("BVCKTKAR", a version byte, a 32-bit big-endian
// length) and exactly that many bytes of the token's own data(). Reading is strict
// about the frame and lenient about the content, as a keyed unarchiver is: a broken
// frame is an error, a whole frame that holds no token is no object.
// Stateless; any thread.

#include <optional>

#include "platform/Data.h"
#include "platform/Error.h"
#include "platform/cloudkit/ServerChangeToken.h"

namespace brinkvault::platform::cloudkit {

// The unarchiver's error: the bytes are not an archive of this format.
class ServerChangeTokenArchiveError : public brinkvault::Error {
public:
    explicit ServerChangeTokenArchiveError(const std::string& reason)
        : Error("The change token archive could not be read: " + reason) {}
};

// Archives a token; never fails for a token of this service.
Data archivedServerChangeToken(const ServerChangeToken& token);

// The token of an archive; no value for a well-formed archive whose payload is not a
// token (empty, or bytes of something else). Throws ServerChangeTokenArchiveError for a
// wrong header, an unknown version or a length that disagrees with the bytes.
std::optional<ServerChangeToken> unarchivedServerChangeToken(const Data& archive);

} // namespace brinkvault::platform::cloudkit
