#pragma once
// Where an alert is delivered; keys the per-surface thresholds. Stored as the case name.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/CaseIterable.h"

namespace brinkvault {

enum class QuotaAlertSurface { macOS, iOS, watchOS, webhook };

template <>
struct CaseTable<QuotaAlertSurface> {
    static constexpr std::array<std::pair<QuotaAlertSurface, std::string_view>, 4> cases{{
        {QuotaAlertSurface::macOS, "macOS"},
        {QuotaAlertSurface::iOS, "iOS"},
        {QuotaAlertSurface::watchOS, "watchOS"},
        {QuotaAlertSurface::webhook, "webhook"},
    }};
};

inline std::string_view toString(QuotaAlertSurface value) { return caseName(value); }
inline bool fromString(std::string_view text, QuotaAlertSurface& value) { return caseFromName(text, value); }

// [90] for every surface.
inline std::vector<std::int64_t> defaultThresholds(QuotaAlertSurface) { return {90}; }

} // namespace brinkvault
