#pragma once
// How often a subscription's amount is charged; stored as the case name.

#include <string_view>

#include "core/CaseIterable.h"

namespace brinkvault {

enum class QuotaBillingCycle { monthly, yearly, lifetime };

template <>
struct CaseTable<QuotaBillingCycle> {
    static constexpr std::array<std::pair<QuotaBillingCycle, std::string_view>, 3> cases{{
        {QuotaBillingCycle::monthly, "monthly"},
        {QuotaBillingCycle::yearly, "yearly"},
        {QuotaBillingCycle::lifetime, "lifetime"},
    }};
};

inline std::string_view toString(QuotaBillingCycle value) { return caseName(value); }
inline bool fromString(std::string_view text, QuotaBillingCycle& value) { return caseFromName(text, value); }

// The cycles a provider subscription may have: a one-time purchase is for manual products.
inline constexpr std::array<QuotaBillingCycle, 2> providerCycles{QuotaBillingCycle::monthly,
                                                                 QuotaBillingCycle::yearly};

} // namespace brinkvault
