#pragma once
// What a LAN source keeps of a client's latest acknowledgement, one record per pairing
// token and client identifier, and the document of the acknowledgement file. Plain
// values; reading has no defaults.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.h"
#include "platform/JSON.h"
#include "sync/lan/QuotaLANSyncChangeMode.h"

namespace brinkvault {

// Whether a client has confirmed the source's latest cursor.
enum class QuotaLANSyncClientSyncState { noAck, pending, confirmed };

std::string_view toString(QuotaLANSyncClientSyncState state);
bool fromString(std::string_view text, QuotaLANSyncClientSyncState& state);

struct QuotaLANSyncAckRecord {
    std::string pairingToken;
    std::string clientID;
    std::string clientName;
    std::optional<std::string> clientBuildSummary;
    std::optional<std::string> sourceID;
    std::string cursor;
    QuotaLANSyncChangeMode mode = QuotaLANSyncChangeMode::upToDate;
    bool payloadApplied = false;
    platform::Date appliedAt;
    platform::Date acceptedAt;
    platform::Date updatedAt;
    std::int64_t ackCount = 0;

    // "<pairingToken>|<clientID>".
    std::string id() const { return pairingToken + "|" + clientID; }
    // The last 10 characters of the cursor.
    std::string cursorSuffix() const;
    // Seconds from acceptance to `now`, never below 0.
    double ackAgeSeconds(platform::Date now) const;
    // `confirmed` when the stored cursor equals the trimmed latest cursor; `pending`
    // otherwise, and whenever the latest cursor is blank or absent.
    QuotaLANSyncClientSyncState syncState(const std::optional<std::string>& latestCursor) const;

    bool operator==(const QuotaLANSyncAckRecord&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaLANSyncAckRecord decode(const platform::JSONDecodingContainer& container);
};

struct QuotaLANSyncAckList {
    std::int64_t version = 1;
    std::vector<QuotaLANSyncAckRecord> records;

    static QuotaLANSyncAckList empty() { return {}; }

    // The records stored under the trimmed token, in stored order.
    std::vector<QuotaLANSyncAckRecord> recordsFor(std::string_view pairingToken) const;

    bool operator==(const QuotaLANSyncAckList&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaLANSyncAckList decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
