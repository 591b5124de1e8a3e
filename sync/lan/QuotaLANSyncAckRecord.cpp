/*
 * Text names for a client's sync state, helpers that judge an acknowledgement record against the
 * latest cursor and the clock, and the JSON forms of a record and of the list that holds records.
 * The record's JSON includes the pairing token that recordsFor matches against.
 */
#include "sync/lan/QuotaLANSyncAckRecord.h"

#include <algorithm>

#include "platform/Text.h"

namespace brinkvault {

std::string_view toString(QuotaLANSyncClientSyncState state) {
    switch (state) {
    case QuotaLANSyncClientSyncState::noAck: return "noAck";
    case QuotaLANSyncClientSyncState::pending: return "pending";
    case QuotaLANSyncClientSyncState::confirmed: return "confirmed";
    }
    // Reached only for a value outside the three enumerators.
    return "noAck";
}

bool fromString(std::string_view text, QuotaLANSyncClientSyncState& state) {
    for (const auto candidate : {QuotaLANSyncClientSyncState::noAck, QuotaLANSyncClientSyncState::pending,
                                 QuotaLANSyncClientSyncState::confirmed}) {
        if (toString(candidate) == text) {
            state = candidate;
            return true;
        }
    }
    return false;
}

std::string QuotaLANSyncAckRecord::cursorSuffix() const {
    return platform::graphemeSuffix(cursor, 10);
}

double QuotaLANSyncAckRecord::ackAgeSeconds(platform::Date now) const {
    // Clamped, so an acceptedAt that lies after `now`, for example 5 seconds ahead, gives 0 rather
    // than -5.
    return std::max(0.0, now.timeIntervalSince(acceptedAt));
}

QuotaLANSyncClientSyncState QuotaLANSyncAckRecord::syncState(const std::optional<std::string>& latestCursor) const {
    const auto latest = platform::trimmed(latestCursor.value_or(std::string()));
    // Never returns noAck. Only the latest cursor is trimmed, so with a stored "abc" a latest "
    // abc " confirms, but a stored " abc" against a latest "abc" stays pending.
    if (latest.empty()) return QuotaLANSyncClientSyncState::pending;
    // The stored cursor is compared as it stands.
    return cursor == latest ? QuotaLANSyncClientSyncState::confirmed : QuotaLANSyncClientSyncState::pending;
}

// Optional fields are left out when absent; the pairing token is written like any other field.
void QuotaLANSyncAckRecord::encode(platform::JSONEncodingContainer& container) const {
    container.encode("pairingToken", pairingToken);
    container.encode("clientID", clientID);
    container.encode("clientName", clientName);
    container.encodeIfPresent("clientBuildSummary", clientBuildSummary);
    container.encodeIfPresent("sourceID", sourceID);
    container.encode("cursor", cursor);
    container.encode("mode", mode);
    container.encode("payloadApplied", payloadApplied);
    container.encode("appliedAt", appliedAt);
    container.encode("acceptedAt", acceptedAt);
    container.encode("updatedAt", updatedAt);
    container.encode("ackCount", ackCount);
}

// Only clientBuildSummary and sourceID may be missing, and the other ten keys are required; the
// values follow member declaration order.
QuotaLANSyncAckRecord QuotaLANSyncAckRecord::decode(const platform::JSONDecodingContainer& container) {
    return {container.decode<std::string>("pairingToken"),
            container.decode<std::string>("clientID"),
            container.decode<std::string>("clientName"),
            container.decodeIfPresent<std::string>("clientBuildSummary"),
            container.decodeIfPresent<std::string>("sourceID"),
            container.decode<std::string>("cursor"),
            container.decode<QuotaLANSyncChangeMode>("mode"),
            container.decode<bool>("payloadApplied"),
            container.decode<platform::Date>("appliedAt"),
            container.decode<platform::Date>("acceptedAt"),
            container.decode<platform::Date>("updatedAt"),
            container.decode<std::int64_t>("ackCount")};
}

std::vector<QuotaLANSyncAckRecord> QuotaLANSyncAckList::recordsFor(std::string_view pairingToken) const {
    // Only the argument is trimmed; stored tokens are compared as they stand, and each matching
    // record is copied into the result.
    const auto token = platform::trimmed(pairingToken);
    std::vector<QuotaLANSyncAckRecord> matching;
    std::copy_if(records.begin(), records.end(), std::back_inserter(matching),
                 [&](const QuotaLANSyncAckRecord& record) { return record.pairingToken == token; });
    return matching;
}

void QuotaLANSyncAckList::encode(platform::JSONEncodingContainer& container) const {
    container.encode("version", version);
    container.encode("records", records);
}

QuotaLANSyncAckList QuotaLANSyncAckList::decode(const platform::JSONDecodingContainer& container) {
    // Both keys are required, so the default version of 1 never fills in a missing one.
    return {container.decode<std::int64_t>("version"),
            container.decode<std::vector<QuotaLANSyncAckRecord>>("records")};
}

} // namespace brinkvault
