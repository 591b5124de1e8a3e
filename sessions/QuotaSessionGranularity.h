#pragma once
// The bucket size of an activity aggregate, stored as its case name.

#include <array>
#include <string_view>

namespace brinkvault {

enum class QuotaSessionGranularity { day, week, month };

inline constexpr std::array<QuotaSessionGranularity, 3> allQuotaSessionGranularities{
    QuotaSessionGranularity::day, QuotaSessionGranularity::week, QuotaSessionGranularity::month};

std::string_view toString(QuotaSessionGranularity granularity);
bool fromString(std::string_view text, QuotaSessionGranularity& granularity);

} // namespace brinkvault
