#pragma once
// Where same-account sync hands every source snapshot it pulls from the sync zone.
// The source snapshot database implements it.

#include <optional>
#include <string>

#include "core/QuotaSnapshot.h"
#include "core/QuotaSourceSyncChannel.h"

namespace brinkvault {

class QuotaSameAccountSyncV2SourceSnapshotImporting {
public:
    virtual ~QuotaSameAccountSyncV2SourceSnapshotImporting() = default;

    // Stores one received snapshot; throws the implementation's error.
    virtual void upsert(const QuotaSnapshot& snapshot, const std::optional<std::string>& pairingToken,
                        QuotaSourceSyncChannel channel) const = 0;

protected:
    QuotaSameAccountSyncV2SourceSnapshotImporting() = default;
    QuotaSameAccountSyncV2SourceSnapshotImporting(const QuotaSameAccountSyncV2SourceSnapshotImporting&) = default;
    QuotaSameAccountSyncV2SourceSnapshotImporting& operator=(const QuotaSameAccountSyncV2SourceSnapshotImporting&) =
        default;
};

} // namespace brinkvault
