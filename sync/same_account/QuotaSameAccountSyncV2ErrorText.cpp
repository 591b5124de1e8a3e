#include "sync/same_account/QuotaSameAccountSyncV2ErrorText.h"

#include <cstdio>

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

} // namespace brinkvault
