#pragma once
// Joining texts with a separator, as the platform's array joined(separator:) does.

#include <string>
#include <string_view>
#include <vector>

namespace brinkvault::platform {

// The texts in order with `separator` between each two; empty for no texts.
inline std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
    std::string result;
    for (std::size_t index = 0; index < texts.size(); ++index) {
        if (index > 0) result += separator;
        result += texts[index];
    }
    return result;
}

} // namespace brinkvault::platform
