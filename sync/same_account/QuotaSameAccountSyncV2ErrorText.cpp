/*
 * Renders sync errors as text: an argument quoted and escaped for the developer-facing case form,
 * and the trimmed message a ledger keeps for a failed push, with each source of text tried in
 * turn.
 */
#include "sync/same_account/QuotaSameAccountSyncV2ErrorText.h"

#include <cstdio>

#include "platform/Error.h"
#include "platform/Text.h"

namespace brinkvault {

std::string quotedErrorArgument(std::string_view text) {
    std::string quoted = "\"";
    quoted.reserve(text.size() + 2);
    for (const char character : text) {
        switch (character) {
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        case '\0': quoted += "\\0"; break;
        default:
            if (static_cast<unsigned char>(character) < 0x20 || character == 0x7f) {
                char escaped[12];
                std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(static_cast<unsigned char>(character)));
                quoted += escaped;
            } else {
                quoted += character;
            }
        }
    }
    quoted += '"';
    return quoted;
}

std::string pushFailureText(const std::exception& error, std::string_view fallback) {
    const auto* systemError = dynamic_cast<const Error*>(&error);
    // The text meant for users; only the system's own errors carry one.
    if (systemError != nullptr) {
        std::string described = platform::trimmed(systemError->description());
        if (!described.empty()) return described;
    }
    // A system error whose description trims to empty falls through to its textual description;
    // any other exception uses what().
    std::string textual = platform::trimmed(systemError != nullptr ? systemError->textualDescription() : error.what());
    if (!textual.empty()) return textual;
    return std::string(fallback);
}

} // namespace brinkvault
