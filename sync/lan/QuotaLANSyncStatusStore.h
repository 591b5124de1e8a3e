#pragma once
// The LAN client's peer status file, "quota-lan-sync-status.json": one record per paired
// source, moved through the peer states by the operations below. Each operation trims the
// token, does nothing for a blank one, and otherwise is one read-change-write that finds
// the token's first peer (or creates a fresh one), applies its change, stamps `now`,
// orders the peers newest first and writes the file. A plain value holding its settings
// (see QuotaLANSyncStoreFile for reads, writes and locks).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/QuotaSyncConfiguration.h"
#include "platform/Date.h"
#include "platform/FileManager.h"
#include "sync/lan/QuotaLANSyncManifest.h"
#include "sync/lan/QuotaLANSyncPairingHint.h"
#include "sync/lan/QuotaLANSyncPeerStatus.h"
#include "sync/lan/QuotaLANSyncStoreFile.h"

namespace brinkvault {

class QuotaLANSyncStatusStore {
public:
    static constexpr std::string_view defaultFilename = "quota-lan-sync-status.json";

    // `baseURL` replaces the app-group container.
    explicit QuotaLANSyncStatusStore(QuotaSyncConfiguration configuration,
                                     std::optional<std::filesystem::path> baseURL = std::nullopt,
                                     std::shared_ptr<platform::FileManager> fileManager =
                                         platform::FileManager::defaultManager());

    // Throws QuotaSnapshotStoreError::missingAppGroupContainer without a base or container.
    std::filesystem::path fileURL() const { return file_.fileURL(); }
    // The document in the file; the empty document on any failure.
    QuotaLANSyncStatusList load() const;
    // Writes the document as given: nothing sorted, merged or trimmed.
    void save(const QuotaLANSyncStatusList& list) const;

    // → discoveryPending; ignored without a hint.
    QuotaLANSyncChange registerPairingHint(std::string_view pairingToken,
                                           const std::optional<QuotaLANSyncPairingHint>& hint,
                                           const std::optional<std::string>& displayName,
                                           const std::optional<std::string>& sourceID, platform::Date now) const;
    // → resolving.
    QuotaLANSyncChange markResolving(std::string_view pairingToken, platform::Date now) const;
    // → ipChanged when a non-empty current host differs from `host` (untrimmed), else
    // available; the current endpoint moves to the last known one.
    QuotaLANSyncChange markResolvedEndpoint(std::string_view pairingToken, const std::string& host,
                                            std::int64_t port, platform::Date now) const;
    // → syncing.
    QuotaLANSyncChange markSyncing(std::string_view pairingToken, platform::Date now) const;
    // → synced; the endpoint is taken only with a non-blank host and a port.
    QuotaLANSyncChange markSynced(std::string_view pairingToken, const std::optional<std::string>& host,
                                  std::optional<std::int64_t> port, std::optional<std::int64_t> payloadByteCount,
                                  platform::Date now) const;
    // → cloudFallback; the error pair stays.
    QuotaLANSyncChange markCloudFallback(std::string_view pairingToken, const std::optional<std::string>& displayName,
                                         const std::optional<std::string>& sourceID,
                                         const std::optional<std::string>& hostName, platform::Date now) const;
    // → `state`, whatever it is, with the error pair set.
    QuotaLANSyncChange markFailed(std::string_view pairingToken, const std::string& message,
                                  QuotaLANSyncPeerState state, platform::Date now) const;
    // State unchanged.
    QuotaLANSyncChange markManifest(std::string_view pairingToken, const QuotaLANSyncManifest& manifest,
                                    platform::Date now) const;
    // State unchanged; ignored for a blank host or a port below 1.
    QuotaLANSyncChange markManualEndpoint(std::string_view pairingToken, const std::string& host, std::int64_t port,
                                          platform::Date now) const;
    // State unchanged.
    QuotaLANSyncChange clearManualEndpoint(std::string_view pairingToken, platform::Date now) const;
    // State unchanged; ignored for a blank cursor.
    QuotaLANSyncChange markAckSucceeded(std::string_view pairingToken, const std::string& cursor,
                                        platform::Date now) const;
    // State unchanged; ignored for a blank cursor.
    QuotaLANSyncChange markAckFailed(std::string_view pairingToken, const std::string& cursor,
                                     const std::string& message, platform::Date now) const;

private:
    // The shared read-change-write of every operation.
    QuotaLANSyncChange update(std::string_view pairingToken, platform::Date now, const std::string& caller,
                              const std::function<void(QuotaLANSyncPeerStatus&)>& change) const;

    QuotaLANSyncStoreFile file_;
};

} // namespace brinkvault
