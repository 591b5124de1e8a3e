#pragma once
// The one quota followed in focus (document field "focusedQuota"), with its
// live-activity and dynamic-island switches. A plain value.

#include <optional>
#include <string>
#include <string_view>

#include "core/CaseIterable.h"
#include "platform/JSON.h"

namespace brinkvault {

enum class QuotaMetricMode { usedPercent, remainingPercent };

template <>
struct CaseTable<QuotaMetricMode> {
    static constexpr std::array<std::pair<QuotaMetricMode, std::string_view>, 2> cases{{
        {QuotaMetricMode::usedPercent, "usedPercent"},
        {QuotaMetricMode::remainingPercent, "remainingPercent"},
    }};
};

inline std::string_view toString(QuotaMetricMode value) { return caseName(value); }
inline bool fromString(std::string_view text, QuotaMetricMode& value) { return caseFromName(text, value); }

// "已用" / "剩余" in every interface language.
std::string_view title(QuotaMetricMode mode);

enum class QuotaFocusedQuotaScope { shortCycle, longCycle, both };

template <>
struct CaseTable<QuotaFocusedQuotaScope> {
    static constexpr std::array<std::pair<QuotaFocusedQuotaScope, std::string_view>, 3> cases{{
        {QuotaFocusedQuotaScope::shortCycle, "shortCycle"},
        {QuotaFocusedQuotaScope::longCycle, "longCycle"},
        {QuotaFocusedQuotaScope::both, "both"},
    }};
};

inline std::string_view toString(QuotaFocusedQuotaScope value) { return caseName(value); }
inline bool fromString(std::string_view text, QuotaFocusedQuotaScope& value) { return caseFromName(text, value); }

struct QuotaFocusedQuotaSettings {
    std::optional<std::string> providerID; // absent: none chosen
    QuotaFocusedQuotaScope scope;
    QuotaMetricMode metricMode;
    bool showLiveActivity;
    bool showDynamicIsland;

    // Stores the fields as given.
    QuotaFocusedQuotaSettings(std::optional<std::string> providerID, QuotaFocusedQuotaScope scope,
                              QuotaMetricMode metricMode, bool showLiveActivity, bool showDynamicIsland);

    // "providerID" is optional; the other four keys are required.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaFocusedQuotaSettings decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
