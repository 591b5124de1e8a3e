#pragma once
// The result of a push or of a source removal. The push outbox takes its counts into
// its last-push summary. A plain value.

#include <cstdint>
#include <string>

namespace brinkvault {

struct QuotaSameAccountSyncV2PushReport {
    std::string syncEpoch;
    std::string sourceID;
    bool didCreateZone = false;
    // Records sent to CloudKit, then how many of them were of each kind.
    std::int64_t savedRecordCount = 0;
    std::int64_t savedSourceDeviceCount = 0;
    std::int64_t savedHotSnapshotCount = 0;
    std::int64_t savedSessionDescriptorCount = 0;   // live descriptors
    std::int64_t savedDescriptorTombstoneCount = 0; // descriptor tombstones
    std::int64_t savedTranscriptBundleCount = 0;
    // Entries still pending in the push outbox after the operation.
    std::int64_t pendingOutboxCount = 0;
    // Records not sent because their signature had not changed.
    std::int64_t skippedUnchangedRecordCount = 0;

    bool operator==(const QuotaSameAccountSyncV2PushReport&) const = default;
};

} // namespace brinkvault
