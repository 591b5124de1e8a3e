#pragma once
// What one repair resolved and did; the pull flows choose between an incremental and a
// full pull from it. A plain value, equal when every field is.

#include <optional>
#include <string>

#include "sync/same_account/QuotaSameAccountSyncV2MirrorMetadata.h"

namespace brinkvault {

struct QuotaSameAccountSyncV2RepairReport {
    // The mirror's epoch as read before the repair; absent without a readable mirror or
    // an epoch in it.
    std::optional<std::string> localEpochBefore;
    // The resolved epoch, which the key-value store holds afterwards.
    std::optional<std::string> cloudEpoch;
    // Always present in a report a repair returns.
    std::optional<std::string> resolvedEpoch;
    // The mirror was reset for a new epoch.
    bool didResetMirror = false;
    bool didCreateZone = false;
    // The mirror's repairStatus afterwards: ready, or resetForEpoch after a reset.
    QuotaSameAccountSyncV2RepairStatus status = QuotaSameAccountSyncV2RepairStatus::ready;

    bool operator==(const QuotaSameAccountSyncV2RepairReport&) const = default;
};

} // namespace brinkvault
