/*
 * Declares the billing summary scope enum and its case-name table, through which toString and
 * fromString map each value to the text that is stored.
 */
#pragma once
// Which products the billing summary covers; stored as the case name.

#include <string_view>

#include "core/CaseIterable.h"

namespace brinkvault {

enum class QuotaBillingDisplayScope { selectedSource, allProducts };

template <>
struct CaseTable<QuotaBillingDisplayScope> {
    // The count 2 must match the entries; a larger count would add a zero-initialized pair with an
    // empty name.
    static constexpr std::array<std::pair<QuotaBillingDisplayScope, std::string_view>, 2> cases{{
        {QuotaBillingDisplayScope::selectedSource, "selectedSource"},
        {QuotaBillingDisplayScope::allProducts, "allProducts"},
    }};
};

inline std::string_view toString(QuotaBillingDisplayScope value) { return caseName(value); }
inline bool fromString(std::string_view text, QuotaBillingDisplayScope& value) { return caseFromName(text, value); }

} // namespace brinkvault
