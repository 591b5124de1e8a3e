#pragma once
// 64-bit sums and products that stop at the ends of the range instead of overflowing: running totals
// (counters, byte sums) are added from values other programs wrote.

#include <cstdint>
#include <limits>

namespace brinkvault {

inline std::int64_t saturatingAdd(std::int64_t lhs, std::int64_t rhs) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(lhs, rhs, &sum)) return sum;
    return rhs > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

inline std::int64_t saturatingMultiply(std::int64_t lhs, std::int64_t rhs) {
    std::int64_t product = 0;
    if (!__builtin_mul_overflow(lhs, rhs, &product)) return product;
    return (lhs < 0) != (rhs < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

} // namespace brinkvault
