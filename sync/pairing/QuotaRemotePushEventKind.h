#pragma once
// The kinds of event a remote push can carry. Stored as the case's own name; built from
// text by exact, case-sensitive match ("ThresholdCrossed" builds nothing).

#include <string_view>

#include "core/CaseIterable.h"

namespace brinkvault {

enum class QuotaRemotePushEventKind { thresholdCrossed, resetImminent, resetCompleted, billingRenewal };

template <>
struct CaseTable<QuotaRemotePushEventKind> {
    static constexpr std::array<std::pair<QuotaRemotePushEventKind, std::string_view>, 4> cases{{
        {QuotaRemotePushEventKind::thresholdCrossed, "thresholdCrossed"},
        {QuotaRemotePushEventKind::resetImminent, "resetImminent"},
        {QuotaRemotePushEventKind::resetCompleted, "resetCompleted"},
        {QuotaRemotePushEventKind::billingRenewal, "billingRenewal"},
    }};
};

inline std::string_view toString(QuotaRemotePushEventKind value) { return caseName(value); }
inline bool fromString(std::string_view text, QuotaRemotePushEventKind& value) { return caseFromName(text, value); }

} // namespace brinkvault
