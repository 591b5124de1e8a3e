#pragma once
// Measures and cleans the local state of the shared core: bytes per store, clearing one
// group of stores or all of them, removing legacy files, trimming the dated stores and
// checkpointing every SQLite database. Keeps no state between calls: every operation builds
// the store values it needs and releases them (and their connections) before it returns.
// Threading: runs on the caller's thread and takes no lock of its own; the stores it calls
// take theirs.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/QuotaSyncConfiguration.h"
#include "platform/FileManager.h"

namespace brinkvault {

class QuotaDataManagementService {
public:
    // Bytes on disk per store group; only in memory.
    struct StorageReport {
        std::int64_t tokenLedgerBytes = 0;
        std::int64_t historyStoreBytes = 0;
        std::int64_t catalogStoreBytes = 0;
        std::int64_t inboxStoreBytes = 0;
        std::int64_t preferencesBytes = 0;
        std::int64_t sessionFilesBytes = 0;
        std::int64_t bridgeStoreBytes = 0;
        // The sum of the seven, added in field order; it stops at the 64-bit maximum
        // rather than wrap.
        std::int64_t totalBytes = 0;

        StorageReport() = default;
        StorageReport(std::int64_t tokenLedgerBytes, std::int64_t historyStoreBytes, std::int64_t catalogStoreBytes,
                      std::int64_t inboxStoreBytes, std::int64_t preferencesBytes, std::int64_t sessionFilesBytes,
                      std::int64_t bridgeStoreBytes);

        bool operator==(const StorageReport&) const = default;
    };

    static const StorageReport zeroReport;

    // The agent bridge database, below Application Support; no part of this system writes it.
    static constexpr std::string_view bridgeDatabaseRelativePath = "Brinkvault/AgentBridge/bridge-state.sqlite";

    QuotaSyncConfiguration configuration;
    // Resolves the container and Application Support, tests, sizes, lists and removes files.
    // Two removals go through the process's default manager: clearPreferences() and the last
    // step of clearAll().
    std::shared_ptr<platform::FileManager> fileManager;

    explicit QuotaDataManagementService(
        QuotaSyncConfiguration configuration,
        std::shared_ptr<platform::FileManager> fileManager = platform::FileManager::defaultManager());

    // Eight zeros without a container. Never fails: an unreadable size counts 0; links and
    // folders count 0 and are never followed, nor is anything behind a link (a linked
    // session folder is not walked).
    StorageReport storageReport() const;

    // Each of these stops at the first error and throws it unchanged; what was already done
    // stays done. No file is deleted through a link: every delete goes from the device home
    // without following one at any component (FileManager::removeItemBelow), so an item
    // behind a link stays where it is, and a link itself goes as a link.
    //
    // Empties history, catalog, ledger, inbox and registry, then removes every state file
    // (quarantined copies included: they may hold tokens).
    void clearAll() const;
    // Ledger first; the history is emptied only when the ledger was.
    void clearTrends() const;
    // Session state only: catalog rows, registry rows, the catalog and import-checkpoint
    // files and both session folders. Preferences, pairings, LAN and sync files stay.
    void clearSessions() const;
    // Fails only when emptying the inbox fails.
    void clearNotifications() const;
    // The bridge database with its "-wal", "-shm" and "-journal".
    void clearBridge() const;
    // Removes the preferences and the legacy source-snapshot files; reports no error.
    void clearPreferences() const;
    // Never fails.
    void cleanupLegacyFiles() const;
    // Trims every dated store to `days` days (a negative count is 0), then checkpoints.
    void trimOlderThan(std::int64_t days) const;
    // A TRUNCATE checkpoint of every database present; creates nothing, never waits on a
    // busy database, never fails.
    void walCheckpointAll() const;

    // Removes the state files of the container; throws missingAppGroupContainer (with
    // appGroupID) before touching anything when there is no container.
    void removeStoreFiles() const;

    // Application Support + bridgeDatabaseRelativePath; none when there is no such folder.
    std::optional<std::filesystem::path> bridgeDatabaseURL() const;

private:
    // The root below which sizes are counted and items removed without following a link.
    std::filesystem::path deviceHome() const;
    std::optional<std::filesystem::path> container() const;
    std::int64_t fileSize(const std::filesystem::path& path) const;
    std::int64_t databaseFileSize(const std::filesystem::path& path) const;
    std::int64_t directorySize(const std::filesystem::path& path) const;
    std::int64_t sessionFilesSize(const std::filesystem::path& container) const;
    std::vector<std::filesystem::path> files(const std::filesystem::path& folder,
                                             const std::vector<std::string_view>& prefixes) const;
    void removeItemIfExists(const std::optional<std::filesystem::path>& path) const;
    // The quarantined copies of a file (files only), each removed as removeItemIfExists
    // does; every copy is tried, then the first failure (a look included) is thrown.
    void removeCopiesOf(const std::filesystem::path& path) const;
    // The database, then its "-wal", "-shm" and "-journal" (a stale log would replay into
    // the next database made under that name).
    void removeDatabaseIfExists(const std::optional<std::filesystem::path>& path) const;
    void removeNotifyArchiveFile() const;
    void removeFiles(const std::vector<std::string_view>& prefixes) const;
    std::optional<std::filesystem::path> preferencesURL() const;
};

} // namespace brinkvault
