/*
 * Declares the billing product sort enum and the case-name table that toString and fromString use
 * to store and read it.
 */
#pragma once
// The order of the billing product list; stored as the case name.

#include <string_view>

#include "core/CaseIterable.h"

namespace brinkvault {

enum class QuotaBillingProductSort { pinnedThenAlphabetical, monthlyFeeDescending, currentYearCostDescending, lifetimeCostDescending, alphabetical };

template <>
struct CaseTable<QuotaBillingProductSort> {
    // The count 5 must match the listed entries; a larger count would pad the table with
    // zero-initialized pairs, which are pinnedThenAlphabetical under an empty name.
    static constexpr std::array<std::pair<QuotaBillingProductSort, std::string_view>, 5> cases{{
        {QuotaBillingProductSort::pinnedThenAlphabetical, "pinnedThenAlphabetical"},
        {QuotaBillingProductSort::monthlyFeeDescending, "monthlyFeeDescending"},
        {QuotaBillingProductSort::currentYearCostDescending, "currentYearCostDescending"},
        {QuotaBillingProductSort::lifetimeCostDescending, "lifetimeCostDescending"},
        {QuotaBillingProductSort::alphabetical, "alphabetical"},
    }};
};

// The stored text is the table's string, so renaming a string changes what stored settings must
// hold to be read back.
inline std::string_view toString(QuotaBillingProductSort value) { return caseName(value); }
inline bool fromString(std::string_view text, QuotaBillingProductSort& value) { return caseFromName(text, value); }

} // namespace brinkvault
