#pragma once
// Hash mixing shared by the notify values: fields fold into one seed in a fixed order.

#include <cstddef>
#include <functional>
#include <optional>

namespace brinkvault::notify_hashing {

inline void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <typename T>
void combineValue(std::size_t& seed, const T& value) {
    combine(seed, std::hash<T>{}(value));
}

// A presence marker first, so an absent value and a present default differ.
template <typename T>
void combineOptional(std::size_t& seed, const std::optional<T>& value) {
    combine(seed, value ? 1 : 0);
    if (value) combineValue(seed, *value);
}

} // namespace brinkvault::notify_hashing
