// Reads arbitrary bytes as an archived server change token. The reader either gives a
// token, gives none, or throws its own error; a token it gives archives back to the very
// same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/cloudkit/ServerChangeTokenArchive.h"

namespace ck = brinkvault::platform::cloudkit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const brinkvault::platform::Data archive(data, data + size);
    try {
        const auto token = ck::unarchivedServerChangeToken(archive);
        if (token && ck::archivedServerChangeToken(*token) != archive) std::abort();
    } catch (const ck::ServerChangeTokenArchiveError&) {
        // The one error the reader may raise; anything else escapes and aborts.
    }
    return 0;
}
