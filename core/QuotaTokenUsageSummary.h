#pragma once
// Token and cost totals of a provider: the session and 30-day summary, and per-day entries.
// Plain values.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/JSON.h"

namespace brinkvault {

// Every field is optional; an empty JSON object is a valid summary.
struct QuotaTokenUsageSummary {
    std::optional<double> sessionCostUSD;
    std::optional<std::int64_t> sessionTokens;
    std::optional<double> last30DaysCostUSD;
    std::optional<std::int64_t> last30DaysTokens;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaTokenUsageSummary decode(const platform::JSONDecodingContainer& container);
};

// Totals of one day; identified in lists by dayKey, whose form the producer chooses.
struct QuotaDailyTokenEntry {
    std::string dayKey;
    double costUSD = 0;
    std::int64_t totalTokens = 0;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaDailyTokenEntry decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
