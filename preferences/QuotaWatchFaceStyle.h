/*
 * Declares the watch-face style, its case-name table for the shared case helpers, the text
 * conversions built on that table and the two label functions.
 */
#pragma once
// The style of the watch face; stored as the case name.

#include <string_view>

#include "core/CaseIterable.h"

namespace brinkvault {

// A new style needs a row in the table below, a larger array size there, and a label in both
// switches.
enum class QuotaWatchFaceStyle { classic, activityRings, sparklineCard, paceMeter, costPerDay, providerStack };

template <>
struct CaseTable<QuotaWatchFaceStyle> {
    // These strings are the stored names, so renaming one stops older documents from matching it;
    // the lenient preferences decoding then falls back to classic.
    static constexpr std::array<std::pair<QuotaWatchFaceStyle, std::string_view>, 6> cases{{
        {QuotaWatchFaceStyle::classic, "classic"},
        {QuotaWatchFaceStyle::activityRings, "activityRings"},
        {QuotaWatchFaceStyle::sparklineCard, "sparklineCard"},
        {QuotaWatchFaceStyle::paceMeter, "paceMeter"},
        {QuotaWatchFaceStyle::costPerDay, "costPerDay"},
        {QuotaWatchFaceStyle::providerStack, "providerStack"},
    }};
};

inline std::string_view toString(QuotaWatchFaceStyle value) { return caseName(value); }
// Returns false for text that is no case name, as caseFromName reports it.
inline bool fromString(std::string_view text, QuotaWatchFaceStyle& value) { return caseFromName(text, value); }

std::string_view displayNameEnglish(QuotaWatchFaceStyle style);
std::string_view displayNameChinese(QuotaWatchFaceStyle style);

} // namespace brinkvault
