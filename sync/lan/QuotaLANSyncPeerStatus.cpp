/*
 * Creates, serializes and looks up LAN peer status records. `fresh` builds the starting record for
 * a new token. `encode` and `decode` map each field to a JSON key of the same name, writing
 * optional fields only when they are set. The list wraps the peers with a version number and finds
 * a peer by its token. `encode` and `decode` must change together: a key renamed or added on one
 * side only stops saved files from reading back the same.
 */
#include "sync/lan/QuotaLANSyncPeerStatus.h"

#include <algorithm>

#include "sync/lan/QuotaLANSyncPairingHint.h"

namespace brinkvault {

// Fields not set here keep their declared defaults: both counters 0, state `notConfigured`, every
// optional empty and an empty record-type list. The token is kept exactly as passed, with no
// trimming.
QuotaLANSyncPeerStatus QuotaLANSyncPeerStatus::fresh(std::string pairingToken, platform::Date now) {
    QuotaLANSyncPeerStatus peer;
    peer.pairingToken = std::move(pairingToken);
    // A fixed placeholder name, kept until other code sets a real one.
    peer.displayName = "Shared Mac";
    // Copies the hint's default into a string the record owns, so the record holds no reference
    // back to the hint.
    peer.serviceType = std::string(QuotaLANSyncPairingHint::defaultServiceType);
    peer.updatedAt = now;
    return peer;
}

// Fields that are not optional use plain `encode`: the token, display name, service type, both
// counters, the record-type list, the state and `updatedAt`. Every other field uses
// `encodeIfPresent`, so an unset optional leaves no key at all.
void QuotaLANSyncPeerStatus::encode(platform::JSONEncodingContainer& container) const {
    container.encode("pairingToken", pairingToken);
    container.encodeIfPresent("sourceID", sourceID);
    container.encode("displayName", displayName);
    container.encodeIfPresent("serviceName", serviceName);
    container.encode("serviceType", serviceType);
    container.encodeIfPresent("manualHost", manualHost);
    container.encodeIfPresent("manualPort", manualPort);
    container.encodeIfPresent("lastKnownHost", lastKnownHost);
    container.encodeIfPresent("lastKnownPort", lastKnownPort);
    container.encodeIfPresent("currentHost", currentHost);
    container.encodeIfPresent("currentPort", currentPort);
    container.encodeIfPresent("lastResolvedAt", lastResolvedAt);
    container.encodeIfPresent("lastConnectedAt", lastConnectedAt);
    container.encodeIfPresent("lastSyncAt", lastSyncAt);
    container.encodeIfPresent("lastCloudFallbackAt", lastCloudFallbackAt);
    // Written even at 0, because `decode` reads this key as required.
    container.encode("cloudFallbackCount", cloudFallbackCount);
    container.encodeIfPresent("lastPayloadByteCount", lastPayloadByteCount);
    container.encodeIfPresent("lastManifestAt", lastManifestAt);
    container.encodeIfPresent("lastManifestSchemaVersion", lastManifestSchemaVersion);
    container.encodeIfPresent("lastManifestCursor", lastManifestCursor);
    // An empty list is still written as an empty array, because `decode` reads this key with
    // `decode` and not `decodeIfPresent`.
    container.encode("lastManifestRecordTypes", lastManifestRecordTypes);
    container.encodeIfPresent("lastErrorAt", lastErrorAt);
    container.encodeIfPresent("lastErrorMessage", lastErrorMessage);
    container.encodeIfPresent("lastAckAttemptAt", lastAckAttemptAt);
    container.encodeIfPresent("lastAckSucceededAt", lastAckSucceededAt);
    container.encodeIfPresent("lastAckFailedAt", lastAckFailedAt);
    container.encodeIfPresent("lastAckCursor", lastAckCursor);
    container.encodeIfPresent("lastAckErrorMessage", lastAckErrorMessage);
    container.encode("ackFailureCount", ackFailureCount);
    container.encode("state", state);
    container.encode("updatedAt", updatedAt);
}

// Mirrors `encode` key for key. Keys that `encode` always writes are read with `decode`. Keys
// written with `encodeIfPresent` are read with `decodeIfPresent` and come back empty when absent.
QuotaLANSyncPeerStatus QuotaLANSyncPeerStatus::decode(const platform::JSONDecodingContainer& container) {
    // Starts from a default record, and every field is then overwritten from the container. None
    // of the defaults set by `fresh` apply to a decoded record.
    QuotaLANSyncPeerStatus peer;
    peer.pairingToken = container.decode<std::string>("pairingToken");
    peer.sourceID = container.decodeIfPresent<std::string>("sourceID");
    peer.displayName = container.decode<std::string>("displayName");
    peer.serviceName = container.decodeIfPresent<std::string>("serviceName");
    peer.serviceType = container.decode<std::string>("serviceType");
    peer.manualHost = container.decodeIfPresent<std::string>("manualHost");
    peer.manualPort = container.decodeIfPresent<std::int64_t>("manualPort");
    peer.lastKnownHost = container.decodeIfPresent<std::string>("lastKnownHost");
    peer.lastKnownPort = container.decodeIfPresent<std::int64_t>("lastKnownPort");
    peer.currentHost = container.decodeIfPresent<std::string>("currentHost");
    peer.currentPort = container.decodeIfPresent<std::int64_t>("currentPort");
    peer.lastResolvedAt = container.decodeIfPresent<platform::Date>("lastResolvedAt");
    peer.lastConnectedAt = container.decodeIfPresent<platform::Date>("lastConnectedAt");
    peer.lastSyncAt = container.decodeIfPresent<platform::Date>("lastSyncAt");
    peer.lastCloudFallbackAt = container.decodeIfPresent<platform::Date>("lastCloudFallbackAt");
    // Taken from the file, not from the member's default of 0.
    peer.cloudFallbackCount = container.decode<std::int64_t>("cloudFallbackCount");
    peer.lastPayloadByteCount = container.decodeIfPresent<std::int64_t>("lastPayloadByteCount");
    peer.lastManifestAt = container.decodeIfPresent<platform::Date>("lastManifestAt");
    peer.lastManifestSchemaVersion = container.decodeIfPresent<std::int64_t>("lastManifestSchemaVersion");
    peer.lastManifestCursor = container.decodeIfPresent<std::string>("lastManifestCursor");
    peer.lastManifestRecordTypes = container.decode<std::vector<std::string>>("lastManifestRecordTypes");
    peer.lastErrorAt = container.decodeIfPresent<platform::Date>("lastErrorAt");
    peer.lastErrorMessage = container.decodeIfPresent<std::string>("lastErrorMessage");
    peer.lastAckAttemptAt = container.decodeIfPresent<platform::Date>("lastAckAttemptAt");
    peer.lastAckSucceededAt = container.decodeIfPresent<platform::Date>("lastAckSucceededAt");
    peer.lastAckFailedAt = container.decodeIfPresent<platform::Date>("lastAckFailedAt");
    peer.lastAckCursor = container.decodeIfPresent<std::string>("lastAckCursor");
    peer.lastAckErrorMessage = container.decodeIfPresent<std::string>("lastAckErrorMessage");
    peer.ackFailureCount = container.decode<std::int64_t>("ackFailureCount");
    // Read through the container's support for `QuotaLANSyncPeerState`, so it depends on that
    // enum's text form.
    peer.state = container.decode<QuotaLANSyncPeerState>("state");
    peer.updatedAt = container.decode<platform::Date>("updatedAt");
    return peer;
}

// A linear scan in stored order. Any later entries with the same token are never returned, and an
// empty list gives no value.
std::optional<QuotaLANSyncPeerStatus> QuotaLANSyncStatusList::peer(std::string_view pairingToken) const {
    const auto found = std::find_if(peers.begin(), peers.end(), [&](const QuotaLANSyncPeerStatus& entry) {
        return entry.pairingToken == pairingToken;
    });
    if (found == peers.end()) return std::nullopt;
    // Returns a copy, so changing the result does not change the stored list.
    return *found;
}

// The document holds the version number plus the peers array, and each peer is written by its own
// `encode`.
void QuotaLANSyncStatusList::encode(platform::JSONEncodingContainer& container) const {
    container.encode("version", version);
    container.encode("peers", peers);
}

// The braces fill the members in order, version then peers. The version comes from the file, so
// the member's default of 1 applies only to lists built in code.
QuotaLANSyncStatusList QuotaLANSyncStatusList::decode(const platform::JSONDecodingContainer& container) {
    return {container.decode<std::int64_t>("version"),
            container.decode<std::vector<QuotaLANSyncPeerStatus>>("peers")};
}

} // namespace brinkvault
