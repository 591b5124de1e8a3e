#pragma once
// One pending push of one source under one sync epoch: which kinds of that source's data
// still have to reach the zone, how often it failed and the last failure. No record
// content, only flags, counts, descriptor tombstone identifiers, times and text.
// A plain value. Its JSON keys are the field names; absent optionals are left out.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "platform/JSON.h"

namespace brinkvault {

struct QuotaSameAccountSyncV2PushOutboxEntry {
    std::string syncEpoch;
    std::string sourceID; // trimmed (normalizedSourceID)
    std::optional<std::string> sourceName;
    bool pendingSourceRemoval = false;
    bool pendingSnapshot = false;
    bool pendingSessionDescriptors = false;
    // The record operations keep it trimmed, free of empties and duplicates, ascending;
    // a list read from the file is taken as stored.
    std::vector<std::string> pendingDescriptorTombstoneIDs;
    bool pendingTranscriptBundles = false;
    std::int64_t descriptorCount = 0;
    std::int64_t transcriptBundleCount = 0;
    std::int64_t attemptCount = 0;
    platform::Date createdAt;
    platform::Date updatedAt;
    std::optional<platform::Date> lastAttemptAt;
    std::optional<platform::Date> lastFailureAt;
    std::optional<std::string> lastFailureMessage;

    // syncEpoch + "|" + sourceID.
    std::string id() const { return syncEpoch + "|" + sourceID; }
    // Whether anything is still owed to the zone.
    bool hasPendingWork() const {
        return pendingSnapshot || pendingSessionDescriptors || pendingTranscriptBundles || pendingSourceRemoval ||
               !pendingDescriptorTombstoneIDs.empty();
    }

    bool operator==(const QuotaSameAccountSyncV2PushOutboxEntry&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSameAccountSyncV2PushOutboxEntry decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
