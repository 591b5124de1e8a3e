#pragma once
// The author of a message, stored as its case name.

#include <array>
#include <string_view>

namespace brinkvault {

enum class QuotaSessionRole { system, user, assistant, tool, toolResult, meta };

inline constexpr std::array<QuotaSessionRole, 6> allQuotaSessionRoles{
    QuotaSessionRole::system, QuotaSessionRole::user,       QuotaSessionRole::assistant,
    QuotaSessionRole::tool,   QuotaSessionRole::toolResult, QuotaSessionRole::meta};

std::string_view toString(QuotaSessionRole role);
// Exact, case-sensitive case name ("tool_result" is not one); else false, `role` untouched.
bool fromString(std::string_view text, QuotaSessionRole& role);

} // namespace brinkvault
