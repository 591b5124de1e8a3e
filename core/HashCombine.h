#pragma once
// Feeds values into one running hash, in order, for records that hash over all their
// fields. An absent optional feeds a 0 marker; a present one a 1 marker and then its
// value, so absent and present-but-empty differ.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Date.h"

namespace brinkvault::hashing {

inline void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

// Dates hash by their time value, as they compare.
inline void feed(std::size_t& seed, platform::Date date) {
    combine(seed, std::hash<double>{}(date.timeIntervalSinceReferenceDate()));
}

template <typename T>
void feed(std::size_t& seed, const T& value) {
    combine(seed, std::hash<T>{}(value));
}

template <typename T>
void feed(std::size_t& seed, const std::optional<T>& value) {
    combine(seed, value ? 1 : 0);
    if (value) feed(seed, *value);
}

template <typename T>
void feed(std::size_t& seed, const std::vector<T>& values) {
    combine(seed, values.size());
    for (const auto& value : values) feed(seed, value);
}

} // namespace brinkvault::hashing
