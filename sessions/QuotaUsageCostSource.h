#pragma once
// How a cost was obtained: reported by the assistant, estimated from catalog prices,
// a mix of both, or not available. Stored as the case name.

#include <string_view>

namespace brinkvault {

enum class QuotaUsageCostSource { exact, estimated, mixed, unavailable };

std::string_view toString(QuotaUsageCostSource source);
// Exact, case-sensitive; false for any other text.
bool fromString(std::string_view text, QuotaUsageCostSource& source);

} // namespace brinkvault
