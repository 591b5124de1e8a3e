#pragma once
// The LAN source's file of client acknowledgements, "quota-lan-sync-acks.json": the latest
// acknowledgement of each pairing token and client. A plain value holding its settings;
// every call reads the file anew (see QuotaLANSyncStoreFile for reads, writes and locks).

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "core/QuotaSyncConfiguration.h"
#include "platform/Date.h"
#include "platform/FileManager.h"
#include "sync/lan/QuotaLANSyncAck.h"
#include "sync/lan/QuotaLANSyncAckRecord.h"
#include "sync/lan/QuotaLANSyncStoreFile.h"

namespace brinkvault {

class QuotaLANSyncAckStore {
public:
    static constexpr std::string_view defaultFilename = "quota-lan-sync-acks.json";

    // `baseURL` replaces the app-group container.
    explicit QuotaLANSyncAckStore(QuotaSyncConfiguration configuration,
                                  std::optional<std::filesystem::path> baseURL = std::nullopt,
                                  std::shared_ptr<platform::FileManager> fileManager =
                                      platform::FileManager::defaultManager());

    // Throws QuotaSnapshotStoreError::missingAppGroupContainer without a base or container.
    std::filesystem::path fileURL() const { return file_.fileURL(); }
    // The list in the file; the empty list on any failure.
    QuotaLANSyncAckList load() const;
    // Writes the list as given.
    void save(const QuotaLANSyncAckList& list) const;

    // Creates or replaces the record of the trimmed token and the client (defaulted to
    // "ios-" and the token's last 8 characters, named "iPhone"), counting it, then orders
    // the records by acceptance, latest first. Ignored for a blank token or cursor, and
    // for an application time outside 1970–9999 (a date the file could not hold).
    QuotaLANSyncChange recordAck(std::string_view pairingToken, const QuotaLANSyncAckRequest& request,
                                 platform::Date acceptedAt) const;
    // Drops every record of the trimmed token; writes even when none was there.
    QuotaLANSyncChange removeRecords(std::string_view pairingToken) const;
    // Deletes the file; no file is no failure.
    void clear() const;

private:
    QuotaLANSyncStoreFile file_;
};

} // namespace brinkvault
