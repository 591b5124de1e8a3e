#pragma once
// The result of a saved notify event publish, tombstone or retry batch. A plain value.

#include <cstdint>
#include <string>

namespace brinkvault {

struct QuotaSameAccountSyncV2NotifyEventPushReport {
    std::string syncEpoch;
    // The envelope's identifier as passed (a retry: the batch's last entry, as stored).
    std::string envelopeID;
    bool didCreateZone = false;
    std::int64_t savedRecordCount = 0;
    // Entries of the notify outbox afterwards, every epoch and operation counted.
    std::int64_t pendingOutboxCount = 0;

    bool operator==(const QuotaSameAccountSyncV2NotifyEventPushReport&) const = default;
};

} // namespace brinkvault
