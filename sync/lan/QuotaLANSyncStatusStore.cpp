/*
 * Keeps the LAN peer status file. Every public operation goes through update, which reads the list
 * via QuotaLANSyncStoreFile, edits one peer with a small change, restamps updatedAt and re-sorts
 * the list before writing. The anonymous helpers hold the edits that several operations share:
 * clearing the error pair, moving the current endpoint to the last known one, and taking trimmed
 * identity texts. Operations that reject their arguments before calling update return ignored and
 * leave the file untouched. All others write the file, because update's change always returns
 * true.
 */
#include "sync/lan/QuotaLANSyncStatusStore.h"

#include "core/SaturatingArithmetic.h"
#include "platform/Text.h"
#include "sync/lan/QuotaLANSyncText.h"

namespace brinkvault {
namespace lan_sync_status_store {
namespace {

// Both fields are reset together, so lastErrorAt and lastErrorMessage are set or absent as a pair;
// in this file only markFailed sets them.
void clearError(QuotaLANSyncPeerStatus& peer) {
    peer.lastErrorAt.reset();
    peer.lastErrorMessage.reset();
}

// The current endpoint becomes the last known one, field by field, when it is held.
void shiftEndpoint(QuotaLANSyncPeerStatus& peer) {
    // An absent current field leaves its last known value, so a fallback host from a pairing hint
    // survives the first resolve.
    if (peer.currentHost) peer.lastKnownHost = peer.currentHost;
    if (peer.currentPort) peer.lastKnownPort = peer.currentPort;
}

// Display name and source identifier take non-blank arguments, trimmed.
void takeIdentity(QuotaLANSyncPeerStatus& peer, const std::optional<std::string>& displayName,
                  const std::optional<std::string>& sourceID) {
    // A blank or absent argument keeps the stored name or identifier; nothing here clears
    // identity.
    if (auto name = lanSyncTrimmedNonBlank(displayName)) peer.displayName = std::move(*name);
    if (auto source = lanSyncTrimmedNonBlank(sourceID)) peer.sourceID = std::move(source);
}

} // namespace
} // namespace lan_sync_status_store
namespace peer_changes = lan_sync_status_store;

// "lan_peer_status" is the store label reported if a corrupt file is set aside.
QuotaLANSyncStatusStore::QuotaLANSyncStatusStore(QuotaSyncConfiguration configuration,
                                                 std::optional<std::filesystem::path> baseURL,
                                                 std::shared_ptr<platform::FileManager> fileManager)
    : file_(std::move(configuration), std::move(baseURL), std::move(fileManager), std::string(defaultFilename),
            "lan_peer_status") {}

QuotaLANSyncStatusList QuotaLANSyncStatusStore::load() const {
    return file_.load(QuotaLANSyncStatusList::empty());
}

void QuotaLANSyncStatusStore::save(const QuotaLANSyncStatusList& list) const {
    file_.save(list);
}

QuotaLANSyncChange QuotaLANSyncStatusStore::update(std::string_view pairingToken, platform::Date now,
                                                   const std::string& caller,
                                                   const std::function<void(QuotaLANSyncPeerStatus&)>& change) const {
    // The trimmed token is both the lookup key and the token of a new peer, so " abc " and "abc"
    // reach the same record.
    const auto token = platform::trimmed(pairingToken);
    if (token.empty()) return QuotaLANSyncChange::ignored;
    return file_.update(QuotaLANSyncStatusList::empty(), caller, [&](QuotaLANSyncStatusList& list) {
        // Stored tokens are compared as they stand. A peer written through save() with an
        // untrimmed token is not matched, and a new peer is appended beside it.
        const auto samePeer = [&](const QuotaLANSyncPeerStatus& peer) { return peer.pairingToken == token; };
        const auto existing = std::find_if(list.peers.begin(), list.peers.end(), samePeer);
        // The peer is copied out, changed and put back, so the change sees the stored values; a
        // new peer starts from fresh(token, now).
        auto peer = existing != list.peers.end() ? *existing : QuotaLANSyncPeerStatus::fresh(token, now);
        change(peer);
        // Stamped after the change, so every operation moves the peer to the front of the
        // newest-first order whatever the change did.
        peer.updatedAt = now;
        // The same predicate finds the slot again; if the list holds duplicates, only the first is
        // replaced.
        upsertNewestFirst(list.peers, std::move(peer), samePeer,
                          [](const QuotaLANSyncPeerStatus& entry) { return entry.updatedAt; });
        return true;
    });
}

QuotaLANSyncChange QuotaLANSyncStatusStore::registerPairingHint(std::string_view pairingToken,
                                                                const std::optional<QuotaLANSyncPairingHint>& hint,
                                                                const std::optional<std::string>& displayName,
                                                                const std::optional<std::string>& sourceID,
                                                                platform::Date now) const {
    // Returns before the token is looked at, so no peer is created for a call without a hint.
    if (!hint) return QuotaLANSyncChange::ignored;
    return update(pairingToken, now, "registerPairingHint", [&](QuotaLANSyncPeerStatus& peer) {
        peer_changes::takeIdentity(peer, displayName, sourceID);
        // The service name, host and port overwrite only when the hint holds them, but serviceType
        // is always copied.
        if (hint->serviceName) peer.serviceName = hint->serviceName;
        peer.serviceType = hint->serviceType;
        if (hint->fallbackHost) peer.lastKnownHost = hint->fallbackHost;
        if (hint->fallbackPort) peer.lastKnownPort = hint->fallbackPort;
        peer_changes::clearError(peer);
        // Moves the peer back to discovery from any state, synced included.
        peer.state = QuotaLANSyncPeerState::discoveryPending;
    });
}

QuotaLANSyncChange QuotaLANSyncStatusStore::markResolving(std::string_view pairingToken, platform::Date now) const {
    return update(pairingToken, now, "markResolving", [&](QuotaLANSyncPeerStatus& peer) {
        peer_changes::clearError(peer);
        peer.state = QuotaLANSyncPeerState::resolving;
    });
}

QuotaLANSyncChange QuotaLANSyncStatusStore::markResolvedEndpoint(std::string_view pairingToken,
                                                                 const std::string& host, std::int64_t port,
                                                                 platform::Date now) const {
    return update(pairingToken, now, "markResolvedEndpoint", [&](QuotaLANSyncPeerStatus& peer) {
        // Decided on the endpoint held before the shift; the port plays no part.
        const bool hostChanged = peer.currentHost && !peer.currentHost->empty() && *peer.currentHost != host;
        // The shift must come before the new values are written, or the last known endpoint would
        // just repeat the new one.
        peer_changes::shiftEndpoint(peer);
        // Unlike markSynced, the host is stored as given, without trimming, and the port is not
        // range checked.
        peer.currentHost = host;
        peer.currentPort = port;
        peer.lastResolvedAt = now;
        peer_changes::clearError(peer);
        // Example: with current host "a.local" and host "b.local" the state is ipChanged; with no
        // current host, an empty one, or "a.local" again with a new port, it is available.
        peer.state = hostChanged ? QuotaLANSyncPeerState::ipChanged : QuotaLANSyncPeerState::available;
    });
}

QuotaLANSyncChange QuotaLANSyncStatusStore::markSyncing(std::string_view pairingToken, platform::Date now) const {
    return update(pairingToken, now, "markSyncing", [&](QuotaLANSyncPeerStatus& peer) {
        peer_changes::clearError(peer);
        peer.state = QuotaLANSyncPeerState::syncing;
    });
}

QuotaLANSyncChange QuotaLANSyncStatusStore::markSynced(std::string_view pairingToken,
                                                       const std::optional<std::string>& host,
                                                       std::optional<std::int64_t> port,
                                                       std::optional<std::int64_t> payloadByteCount,
                                                       platform::Date now) const {
    return update(pairingToken, now, "markSynced", [&](QuotaLANSyncPeerStatus& peer) {
        const auto trimmedHost = lanSyncTrimmedNonBlank(host);
        // A host without a port, or a port without a host, leaves the endpoint and lastConnectedAt
        // alone, yet the peer still becomes synced.
        if (trimmedHost && port) {
            peer_changes::shiftEndpoint(peer);
            peer.currentHost = trimmedHost;
            peer.currentPort = port;
            peer.lastConnectedAt = now;
            // An existing resolve date is kept; it is filled only when a sync connects without a
            // prior resolve.
            if (!peer.lastResolvedAt) peer.lastResolvedAt = now;
        }
        // An absent byte count keeps the previous count instead of clearing it.
        if (payloadByteCount) peer.lastPayloadByteCount = payloadByteCount;
        peer.lastSyncAt = now;
        peer_changes::clearError(peer);
        peer.state = QuotaLANSyncPeerState::synced;
    });
}

QuotaLANSyncChange QuotaLANSyncStatusStore::markCloudFallback(std::string_view pairingToken,
                                                              const std::optional<std::string>& displayName,
                                                              const std::optional<std::string>& sourceID,
                                                              const std::optional<std::string>& hostName,
                                                              platform::Date now) const {
    return update(pairingToken, now, "markCloudFallback", [&](QuotaLANSyncPeerStatus& peer) {
        peer_changes::takeIdentity(peer, displayName, sourceID);
        // Only the last known host takes the hint; the current endpoint is left as it was.
        if (auto trimmedHost = lanSyncTrimmedNonBlank(hostName)) peer.lastKnownHost = std::move(trimmedHost);
        peer.lastCloudFallbackAt = now;
        // The count only grows here; no operation in this file resets it.
        peer.cloudFallbackCount = saturatingAdd(peer.cloudFallbackCount, 1);
        peer.state = QuotaLANSyncPeerState::cloudFallback;
    });
}

QuotaLANSyncChange QuotaLANSyncStatusStore::markFailed(std::string_view pairingToken, const std::string& message,
                                                       QuotaLANSyncPeerState state, platform::Date now) const {
    return update(pairingToken, now, "markFailed", [&](QuotaLANSyncPeerStatus& peer) {
        peer.lastErrorAt = now;
        // An all-space message is stored as an empty text, and lastErrorAt is still set.
        peer.lastErrorMessage = platform::trimmed(message);
        // Any state is accepted, including ones that are not failures; the endpoint and identity
        // are left as they were.
        peer.state = state;
    });
}

QuotaLANSyncChange QuotaLANSyncStatusStore::markManifest(std::string_view pairingToken,
                                                         const QuotaLANSyncManifest& manifest,
                                                         platform::Date now) const {
    return update(pairingToken, now, "markManifest", [&](QuotaLANSyncPeerStatus& peer) {
        peer.lastManifestAt = now;
        // The manifest's schema version, cursor and record types replace the stored ones outright,
        // with no merging.
        peer.lastManifestSchemaVersion = manifest.schemaVersion;
        peer.lastManifestCursor = manifest.latestCursor;
        peer.lastManifestRecordTypes = manifest.recordTypes;
    });
}

QuotaLANSyncChange QuotaLANSyncStatusStore::markManualEndpoint(std::string_view pairingToken, const std::string& host,
                                                               std::int64_t port, platform::Date now) const {
    auto trimmedHost = platform::trimmed(host);
    // Checked before update, so a rejected endpoint neither creates a peer nor rewrites the file.
    // A port of 0 or below is rejected, and there is no upper bound.
    if (trimmedHost.empty() || port < 1) return QuotaLANSyncChange::ignored;
    return update(pairingToken, now, "markManualEndpoint", [&](QuotaLANSyncPeerStatus& peer) {
        // The manual endpoint is kept apart from the current and last known ones; no other
        // operation here overwrites it.
        peer.manualHost = trimmedHost;
        peer.manualPort = port;
    });
}

QuotaLANSyncChange QuotaLANSyncStatusStore::clearManualEndpoint(std::string_view pairingToken,
                                                                platform::Date now) const {
    // Runs even when no manual endpoint was set, creating the peer if needed and writing the file.
    return update(pairingToken, now, "clearManualEndpoint", [&](QuotaLANSyncPeerStatus& peer) {
        peer.manualHost.reset();
        peer.manualPort.reset();
    });
}

QuotaLANSyncChange QuotaLANSyncStatusStore::markAckSucceeded(std::string_view pairingToken,
                                                             const std::string& cursor, platform::Date now) const {
    auto trimmedCursor = platform::trimmed(cursor);
    // Returns before update, so a blank cursor creates no peer.
    if (trimmedCursor.empty()) return QuotaLANSyncChange::ignored;
    return update(pairingToken, now, "markAckSucceeded", [&](QuotaLANSyncPeerStatus& peer) {
        peer.lastAckAttemptAt = now;
        peer.lastAckSucceededAt = now;
        peer.lastAckCursor = trimmedCursor;
        peer.lastAckFailedAt.reset();
        peer.lastAckErrorMessage.reset();
        // Success resets the whole acknowledgement failure run. The peer's lastErrorAt and
        // lastErrorMessage are separate and stay as they were.
        peer.ackFailureCount = 0;
    });
}

QuotaLANSyncChange QuotaLANSyncStatusStore::markAckFailed(std::string_view pairingToken, const std::string& cursor,
                                                          const std::string& message, platform::Date now) const {
    auto trimmedCursor = platform::trimmed(cursor);
    if (trimmedCursor.empty()) return QuotaLANSyncChange::ignored;
    return update(pairingToken, now, "markAckFailed", [&](QuotaLANSyncPeerStatus& peer) {
        peer.lastAckAttemptAt = now;
        peer.lastAckFailedAt = now;
        // The cursor is overwritten on failure too. After a failure, lastAckCursor names the
        // failed cursor while lastAckSucceededAt still dates the earlier success.
        peer.lastAckCursor = trimmedCursor;
        peer.lastAckErrorMessage = platform::trimmed(message);
        // Counts consecutive failures. Example: three failures then a success give 1, 2, 3, then
        // 0.
        peer.ackFailureCount = saturatingAdd(peer.ackFailureCount, 1);
    });
}

} // namespace brinkvault
