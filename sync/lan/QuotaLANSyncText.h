#pragma once
// Text rules the LAN values share.

#include <optional>
#include <string>

#include "platform/Text.h"

namespace brinkvault {

// The trimmed text, or none when the text is absent or blank.
inline std::optional<std::string> lanSyncTrimmedNonBlank(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto result = platform::trimmed(*text);
    if (result.empty()) return std::nullopt;
    return result;
}

} // namespace brinkvault
