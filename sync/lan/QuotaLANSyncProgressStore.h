#pragma once
// The LAN source's file of recorded manifests, "quota-lan-sync-progress.json": one progress
// record per pairing token, newest first. A plain value holding its settings; every call
// reads the file anew (see QuotaLANSyncStoreFile for reads, writes and locks).

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "core/QuotaSyncConfiguration.h"
#include "platform/Date.h"
#include "platform/FileManager.h"
#include "sync/lan/QuotaLANSyncManifest.h"
#include "sync/lan/QuotaLANSyncProgressRecord.h"
#include "sync/lan/QuotaLANSyncStoreFile.h"

namespace brinkvault {

class QuotaLANSyncProgressStore {
public:
    static constexpr std::string_view defaultFilename = "quota-lan-sync-progress.json";

    // `baseURL` replaces the app-group container.
    explicit QuotaLANSyncProgressStore(QuotaSyncConfiguration configuration,
                                       std::optional<std::filesystem::path> baseURL = std::nullopt,
                                       std::shared_ptr<platform::FileManager> fileManager =
                                           platform::FileManager::defaultManager());

    // Throws QuotaSnapshotStoreError::missingAppGroupContainer without a base or container.
    std::filesystem::path fileURL() const { return file_.fileURL(); }
    // The document in the file; the empty document on any failure.
    QuotaLANSyncProgressList load() const;
    // Writes the document as given.
    void save(const QuotaLANSyncProgressList& list) const;

    // Records the manifest under the trimmed token, replacing the token's first record or
    // appending, then orders newest first. Ignored for a blank token or a blank cursor.
    QuotaLANSyncChange recordManifest(std::string_view pairingToken, const QuotaLANSyncManifest& manifest,
                                      platform::Date updatedAt) const;
    // Drops every record of the trimmed token; writes even when none was there.
    QuotaLANSyncChange removeRecords(std::string_view pairingToken) const;
    // Deletes the file; no file is no failure.
    void clear() const;

private:
    QuotaLANSyncStoreFile file_;
};

} // namespace brinkvault
