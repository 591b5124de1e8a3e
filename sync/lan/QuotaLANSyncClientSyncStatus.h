#pragma once
// One client's sync status as its source sees it: the source's recorded manifest for the
// pairing token joined with the client's latest acknowledgement. Computed when needed,
// stored nowhere. A plain value.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Date.h"
#include "platform/JSON.h"
#include "sync/lan/QuotaLANSyncAckRecord.h"
#include "sync/lan/QuotaLANSyncChangeMode.h"
#include "sync/lan/QuotaLANSyncProgressRecord.h"

namespace brinkvault {

struct QuotaLANSyncClientSyncStatus {
    std::string pairingToken;
    std::string clientID;
    std::string clientName;
    std::optional<std::string> clientBuildSummary;
    std::optional<std::string> sourceID;
    std::string latestCursor;
    std::optional<std::string> ackCursor;
    std::optional<QuotaLANSyncChangeMode> mode;
    std::optional<bool> payloadApplied;
    std::optional<platform::Date> acceptedAt;
    std::int64_t ackCount = 0;
    QuotaLANSyncClientSyncState state = QuotaLANSyncClientSyncState::noAck;
    platform::Date updatedAt;

    // The state follows the acknowledgement's syncState rule against the progress
    // record's latest cursor (never noAck); the acknowledgement's source identifier wins
    // when it has one; updatedAt is the later of the two, the progress record's on a tie.
    static QuotaLANSyncClientSyncStatus joining(const QuotaLANSyncProgressRecord& progress,
                                                const QuotaLANSyncAckRecord& ack);

    // "<pairingToken>|<clientID>".
    std::string id() const { return pairingToken + "|" + clientID; }
    bool isPending() const { return state != QuotaLANSyncClientSyncState::confirmed; }
    std::string latestCursorSuffix() const;
    std::optional<std::string> ackCursorSuffix() const;

    bool operator==(const QuotaLANSyncClientSyncStatus&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaLANSyncClientSyncStatus decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
