#pragma once
// What kind of message a notify envelope is, coded as its case name.

#include <array>
#include <string_view>

namespace brinkvault {

enum class QuotaNotifyMessageCategory { approval, quotaRefresh, taskComplete, taskFail, compacting, timeSensitive, general };

inline constexpr std::array<QuotaNotifyMessageCategory, 7> allQuotaNotifyMessageCategories{
    QuotaNotifyMessageCategory::approval,   QuotaNotifyMessageCategory::quotaRefresh,
    QuotaNotifyMessageCategory::taskComplete, QuotaNotifyMessageCategory::taskFail,
    QuotaNotifyMessageCategory::compacting, QuotaNotifyMessageCategory::timeSensitive,
    QuotaNotifyMessageCategory::general};

std::string_view toString(QuotaNotifyMessageCategory category);
// Exact, case-sensitive case name; else false, `category` untouched.
bool fromString(std::string_view text, QuotaNotifyMessageCategory& category);

} // namespace brinkvault
