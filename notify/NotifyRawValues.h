#pragma once
// The raw values of the notify enumerations: a table of case names in declaration order,
// read back exactly (case-sensitive).

#include <array>
#include <cstddef>
#include <string_view>

namespace brinkvault::notify_raw_values {

template <typename Enum, std::size_t Count>
std::string_view name(const std::array<std::string_view, Count>& names, Enum value) {
    return names[static_cast<std::size_t>(value)];
}

// Leaves `value` untouched and answers false for any other text.
template <typename Enum, std::size_t Count>
bool parse(const std::array<std::string_view, Count>& names, std::string_view text, Enum& value) {
    for (std::size_t index = 0; index < Count; ++index) {
        if (names[index] == text) {
            value = static_cast<Enum>(index);
            return true;
        }
    }
    return false;
}

} // namespace brinkvault::notify_raw_values
