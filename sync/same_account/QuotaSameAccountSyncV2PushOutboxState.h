#pragma once
// The whole push outbox file: the pending entries, a summary of the last successful
// push or source removal, the last failure, and the signature of every record pushed so
// far (by record name), which the push compares to skip unchanged records.
// A plain value. JSON keys are the field names; absent optionals are left out.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "platform/JSON.h"
#include "sync/same_account/QuotaSameAccountSyncV2PushOutboxEntry.h"

namespace brinkvault {

struct QuotaSameAccountSyncV2PushOutboxState {
    std::int64_t schemaVersion = 2;
    std::string zoneName = "BrinkvaultSameAccountV2";
    std::vector<QuotaSameAccountSyncV2PushOutboxEntry> pendingEntries;
    std::optional<platform::Date> lastPushAt;
    std::optional<std::string> lastPushSourceID;
    std::optional<std::int64_t> lastSavedRecordCount;
    std::optional<std::int64_t> lastSavedSourceDeviceCount;
    std::optional<std::int64_t> lastSavedHotSnapshotCount;
    std::optional<std::int64_t> lastSavedSessionDescriptorCount;
    std::optional<std::int64_t> lastSavedDescriptorTombstoneCount;
    std::optional<std::int64_t> lastSavedTranscriptBundleCount;
    std::optional<platform::Date> lastPushErrorAt;
    std::optional<std::string> lastPushErrorMessage;
    std::optional<std::map<std::string, std::string>> lastPushedRecordSignatures;
    platform::Date updatedAt;

    // Schema 2, the private zone, nothing else, updated at `now`.
    static QuotaSameAccountSyncV2PushOutboxState empty(platform::Date now);

    bool operator==(const QuotaSameAccountSyncV2PushOutboxState&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSameAccountSyncV2PushOutboxState decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
