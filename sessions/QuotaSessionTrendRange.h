#pragma once
// The spans a session chart or report can show, and the values it can plot per day.
// Both are stored as their case names; construction from text is exact and
// case-sensitive.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brinkvault {

enum class QuotaSessionTrendRange { week, month, year, all };

inline constexpr std::array<QuotaSessionTrendRange, 4> allQuotaSessionTrendRanges{
    QuotaSessionTrendRange::week, QuotaSessionTrendRange::month, QuotaSessionTrendRange::year,
    QuotaSessionTrendRange::all};

std::string_view toString(QuotaSessionTrendRange range);
bool fromString(std::string_view text, QuotaSessionTrendRange& range);
// 7, 30 and 365 days; nothing for `all`.
std::optional<std::int64_t> dayCount(QuotaSessionTrendRange range);

enum class QuotaSessionTrendValueMetric { sessions, totalTokens, standardTokens, cacheTokens, costUSD };

inline constexpr std::array<QuotaSessionTrendValueMetric, 5> allQuotaSessionTrendValueMetrics{
    QuotaSessionTrendValueMetric::sessions, QuotaSessionTrendValueMetric::totalTokens,
    QuotaSessionTrendValueMetric::standardTokens, QuotaSessionTrendValueMetric::cacheTokens,
    QuotaSessionTrendValueMetric::costUSD};

std::string_view toString(QuotaSessionTrendValueMetric metric);
bool fromString(std::string_view text, QuotaSessionTrendValueMetric& metric);

} // namespace brinkvault
