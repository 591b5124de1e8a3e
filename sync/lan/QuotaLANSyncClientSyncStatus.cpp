/*
 * Builds a client's status by joining a progress record with an acknowledgement, trims cursors for
 * display, and turns the status into JSON and back. joining takes the pairing token and latest
 * cursor from the progress record and the client fields from the acknowledgement. The encoded keys
 * are the member names, with the optional members written only when present.
 */
#include "sync/lan/QuotaLANSyncClientSyncStatus.h"

#include "platform/Text.h"

namespace brinkvault {

QuotaLANSyncClientSyncStatus QuotaLANSyncClientSyncStatus::joining(const QuotaLANSyncProgressRecord& progress,
                                                                   const QuotaLANSyncAckRecord& ack) {
    // The pairing token comes from the progress record, not from the acknowledgement.
    return {progress.pairingToken,
            ack.clientID,
            ack.clientName,
            ack.clientBuildSummary,
            ack.sourceID ? ack.sourceID : progress.sourceID,
            progress.latestCursor,
            ack.cursor,
            ack.mode,
            ack.payloadApplied,
            ack.acceptedAt,
            ack.ackCount,
            ack.syncState(progress.latestCursor),
            progress.updatedAt >= ack.updatedAt ? progress.updatedAt : ack.updatedAt};
}

std::string QuotaLANSyncClientSyncStatus::latestCursorSuffix() const {
    // The last 10 characters, counted as graphemes, so a multi-scalar character is never split.
    return platform::graphemeSuffix(latestCursor, 10);
}

std::optional<std::string> QuotaLANSyncClientSyncStatus::ackCursorSuffix() const {
    // An absent acknowledgement cursor stays absent rather than becoming an empty suffix.
    if (!ackCursor) return std::nullopt;
    return platform::graphemeSuffix(*ackCursor, 10);
}

void QuotaLANSyncClientSyncStatus::encode(platform::JSONEncodingContainer& container) const {
    container.encode("pairingToken", pairingToken);
    container.encode("clientID", clientID);
    container.encode("clientName", clientName);
    container.encodeIfPresent("clientBuildSummary", clientBuildSummary);
    container.encodeIfPresent("sourceID", sourceID);
    container.encode("latestCursor", latestCursor);
    container.encodeIfPresent("ackCursor", ackCursor);
    container.encodeIfPresent("mode", mode);
    container.encodeIfPresent("payloadApplied", payloadApplied);
    container.encodeIfPresent("acceptedAt", acceptedAt);
    container.encode("ackCount", ackCount);
    container.encode("state", state);
    container.encode("updatedAt", updatedAt);
}

QuotaLANSyncClientSyncStatus QuotaLANSyncClientSyncStatus::decode(const platform::JSONDecodingContainer& container) {
    // The values follow the struct's member order; state, ackCount and updatedAt are required
    // keys, so a status is never read with a default state.
    return {container.decode<std::string>("pairingToken"),
            container.decode<std::string>("clientID"),
            container.decode<std::string>("clientName"),
            container.decodeIfPresent<std::string>("clientBuildSummary"),
            container.decodeIfPresent<std::string>("sourceID"),
            container.decode<std::string>("latestCursor"),
            container.decodeIfPresent<std::string>("ackCursor"),
            container.decodeIfPresent<QuotaLANSyncChangeMode>("mode"),
            container.decodeIfPresent<bool>("payloadApplied"),
            container.decodeIfPresent<platform::Date>("acceptedAt"),
            container.decode<std::int64_t>("ackCount"),
            container.decode<QuotaLANSyncClientSyncState>("state"),
            container.decode<platform::Date>("updatedAt")};
}

} // namespace brinkvault
