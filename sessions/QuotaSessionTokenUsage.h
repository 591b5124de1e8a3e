#pragma once
// Token counts and the exact cost of a session, a message or a bucket.
// A plain value; copies are independent and may cross threads freely.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/JSON.h"

namespace brinkvault {

struct QuotaSessionTokenUsage {
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    std::int64_t cacheReadTokens = 0;
    std::int64_t cacheWriteTokens = 0;
    // US dollars as the assistant reported them.
    double exactCostUSD = 0;

    static const QuotaSessionTokenUsage zero;

    // The four counts, summed with saturation; the cost takes no part.
    std::int64_t totalTokens() const;

    bool operator==(const QuotaSessionTokenUsage&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSessionTokenUsage decode(const platform::JSONDecodingContainer& container);
};

inline constexpr QuotaSessionTokenUsage QuotaSessionTokenUsage::zero{};

// Field by field, the cost included; counts saturate instead of overflowing.
QuotaSessionTokenUsage operator+(const QuotaSessionTokenUsage& lhs, const QuotaSessionTokenUsage& rhs);
QuotaSessionTokenUsage& operator+=(QuotaSessionTokenUsage& lhs, const QuotaSessionTokenUsage& rhs);

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaSessionTokenUsage> {
    std::size_t operator()(const brinkvault::QuotaSessionTokenUsage& usage) const noexcept;
};
