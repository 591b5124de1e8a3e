#pragma once
// Where a message's token counts came from, stored as its case name.

#include <string_view>

namespace brinkvault {

enum class QuotaSessionTokenUsageSource { native, cumulativeDelta, sessionSummary, heuristicEstimate };

std::string_view toString(QuotaSessionTokenUsageSource source);
bool fromString(std::string_view text, QuotaSessionTokenUsageSource& source);

} // namespace brinkvault
