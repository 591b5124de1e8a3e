#pragma once
// The whole notify outbox file: the pending notify events, the last successful push,
// the last push error and the last expiry run. A plain value; JSON keys are the field
// names, absent optionals are left out. Decoding is all or nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "platform/JSON.h"
#include "sync/same_account/QuotaSameAccountSyncV2NotifyOutboxEntry.h"

namespace brinkvault {

struct QuotaSameAccountSyncV2NotifyOutboxState {
    std::int64_t schemaVersion = 2;
    std::string zoneName = "BrinkvaultSameAccountV2";
    std::vector<QuotaSameAccountSyncV2NotifyOutboxEntry> pendingEntries;
    std::optional<platform::Date> lastPushAt;
    std::optional<std::string> lastPushedEnvelopeID;
    std::optional<std::int64_t> lastSavedRecordCount;
    std::optional<platform::Date> lastPushErrorAt;
    std::optional<std::string> lastPushErrorMessage;
    std::optional<platform::Date> lastPrunedAt;
    std::optional<std::int64_t> lastPrunedCount;
    platform::Date updatedAt;

    // Entries of every epoch and both operations.
    std::int64_t pendingEntryCount() const { return static_cast<std::int64_t>(pendingEntries.size()); }

    // Schema 2, the private zone, nothing pending, updated at `now`.
    static QuotaSameAccountSyncV2NotifyOutboxState empty(platform::Date now);

    bool operator==(const QuotaSameAccountSyncV2NotifyOutboxState&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSameAccountSyncV2NotifyOutboxState decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
