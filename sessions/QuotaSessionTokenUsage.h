#pragma once
// Token counts and the reported cost of some assistant usage.
// Holds only what the usage and pricing code uses so far; the session model fills in
// the rest of the record.

#include <cstdint>

namespace brinkvault {

struct QuotaSessionTokenUsage {
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    std::int64_t cacheReadTokens = 0;
    std::int64_t cacheWriteTokens = 0;
    // US dollars as the assistant reported them; above 0 when known, else 0.
    double exactCostUSD = 0;

    bool operator==(const QuotaSessionTokenUsage&) const = default;
};

} // namespace brinkvault
