/*
 * Converts checklist statuses to and from their case names and builds one checklist item by
 * comparing a kind's cloud count with its local count.
 */
#include "sync/same_account/QuotaSameAccountSyncV2RepairChecklist.h"

#include <array>

namespace brinkvault {

std::string_view toString(QuotaSameAccountSyncV2RepairChecklistStatus status) {
    switch (status) {
    case QuotaSameAccountSyncV2RepairChecklistStatus::ready: return "ready";
    case QuotaSameAccountSyncV2RepairChecklistStatus::missing: return "missing";
    case QuotaSameAccountSyncV2RepairChecklistStatus::behind: return "behind";
    case QuotaSameAccountSyncV2RepairChecklistStatus::extraLocal: return "extraLocal";
    }
    // Reached only for a value outside the four cases; it falls back to the same status a
    // default-built item holds.
    return "missing";
}

std::optional<QuotaSameAccountSyncV2RepairChecklistStatus> repairChecklistStatusFromString(std::string_view text) {
    using Status = QuotaSameAccountSyncV2RepairChecklistStatus;
    // Parsing goes through toString, not a second table, so both directions always use the same
    // names.
    for (const auto status : std::array{Status::ready, Status::missing, Status::behind, Status::extraLocal}) {
        if (toString(status) == text) return status;
    }
    return std::nullopt;
}

QuotaSameAccountSyncV2RepairChecklistItem QuotaSameAccountSyncV2RepairChecklistItem::make(std::string kind,
                                                                                        std::int64_t cloudCount,
                                                                                        std::int64_t localCount) {
    using Status = QuotaSameAccountSyncV2RepairChecklistStatus;
    Status status = Status::ready;
    // This check comes first because two zero counts are equal and would otherwise read as ready.
    // For example, cloud 5 and local 3 give behind, while 5 and 5 give ready.
    if (cloudCount == 0 && localCount == 0) {
        status = Status::missing;
    } else if (localCount < cloudCount) {
        status = Status::behind;
    } else if (localCount > cloudCount) {
        status = Status::extraLocal;
    }
    return {std::move(kind), status, cloudCount, localCount};
}

} // namespace brinkvault
