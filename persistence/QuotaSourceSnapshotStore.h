#pragma once
// Keeps the snapshots this device received from other sources, one record per derived
// identity, in "quota-source-snapshots.sqlite" in the app-group container. A snapshot
// handed to upsert is merged with the row stored under its identity; readers get every
// row, newest receipt first. A legacy "quota-source-snapshots.json" beside the database
// is imported and deleted by the first store that can.
// Copies of a store share one connection; every operation takes its lock, so a store may
// be used from several threads. Other stores and processes on the same file are ordered
// by SQLite's locking.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/QuotaSnapshot.h"
#include "core/QuotaSourceSyncChannel.h"
#include "core/QuotaSyncConfiguration.h"
#include "persistence/QuotaSameAccountSyncV2SourceSnapshotDiagnosticsProviding.h"
#include "persistence/QuotaSameAccountSyncV2SourceSnapshotImporting.h"
#include "persistence/QuotaSourceSnapshotRecord.h"
#include "persistence/QuotaSourceSnapshotRegistry.h"
#include "persistence/QuotaSourceSnapshotStoreError.h"
#include "persistence/SQLiteConnectionHolder.h"
#include "platform/JSON.h"

namespace brinkvault {

class QuotaSourceSnapshotStore : public QuotaSameAccountSyncV2SourceSnapshotImporting,
                                 public QuotaSameAccountSyncV2SourceSnapshotDiagnosticsProviding {
public:
    static constexpr std::string_view defaultFilename = "quota-source-snapshots.sqlite";
    static constexpr std::string_view legacyFilename = "quota-source-snapshots.json";

    // Imports the legacy file when there is one (which may open the database); never fails.
    explicit QuotaSourceSnapshotStore(QuotaSyncConfiguration configuration,
                                      std::optional<std::filesystem::path> containerURLOverride = std::nullopt);

    // The override, else the app-group container, with the file name. Throw
    // missingAppGroupContainer when there is neither.
    std::filesystem::path databaseURL() const;
    std::filesystem::path legacyURL() const;

    // Every readable row, newest receipt first, as a version 1 registry; the empty
    // registry on any failure, including a read SQLite breaks off part-way.
    QuotaSourceSnapshotRegistry load() const override;

    // Stores a received snapshot under the identity derived from it (the source's id,
    // else the pairing token, else the channel's text), merged with the row already there:
    // the newer snapshot wins, gaps are filled from the other, receivedAt never moves
    // back. Lookup, merge and write are one transaction, so no other writer of the file
    // can come between them. A snapshot that arrives by pairing never merges into a row
    // received over iCloud or held under another pairing token (pairingSourceConflict;
    // the row stays). Throws QuotaSourceSnapshotStoreError.
    void upsert(const QuotaSnapshot& snapshot, const std::optional<std::string>& pairingToken,
                QuotaSourceSyncChannel channel) const override;

    // Replaces the whole table by the registry's entries as they are, all or nothing;
    // entries whose snapshot cannot be encoded are skipped.
    void save(const QuotaSourceSnapshotRegistry& registry) const;

    // Deletes matching rows; matching nothing is fine. Throw QuotaSourceSnapshotStoreError.
    void remove(const std::string& id) const;
    void removeRecord(const std::string& id) const;
    void removeRecordsForPairingToken(const std::string& pairingToken) const;
    void removeRecordsForSourceID(const std::string& sourceID) const;
    void clear() const;

    // Deletes rows received more than |olderThan| seconds ago, keeping the newest row of
    // each source (its source id, else its pairing token, else its own id). Never fails.
    void trimOldEntries(double olderThan) const;
    // Checkpoints and truncates the write-ahead log; creates the database when missing.
    // Never fails.
    void walCheckpoint() const;

    const QuotaSyncConfiguration& configuration() const { return configuration_; }
    const std::optional<std::filesystem::path>& containerURLOverride() const { return containerURLOverride_; }
    const std::shared_ptr<SQLiteConnectionHolder>& connectionHolder() const { return connectionHolder_; }

private:
    std::filesystem::path containerURL() const;
    template <typename Body>
    auto withDatabase(Body&& body) const;
    void removeWhere(std::string_view sql, std::string_view operationName, const std::string& value) const;
    void importLegacyJSONIfNeeded() const;

    QuotaSyncConfiguration configuration_;
    platform::JSONEncoder encoder_;
    platform::JSONDecoder decoder_;
    std::optional<std::filesystem::path> containerURLOverride_;
    std::shared_ptr<SQLiteConnectionHolder> connectionHolder_;
};

} // namespace brinkvault
