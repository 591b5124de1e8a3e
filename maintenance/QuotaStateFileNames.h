#pragma once
// The names of the core's state files in the app-group container, as the maintenance
// services find them there by name. Each service keeps its own lists and order; only the
// names are shared here.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DeviceHome.h"

namespace brinkvault::QuotaStateFileNames {

inline constexpr std::string_view historyDatabase = "quota-history.sqlite";
inline constexpr std::string_view tokenLedgerDatabase = "quota-token-ledger.sqlite";
inline constexpr std::string_view sessionCatalogDatabase = "quota-session-catalog.sqlite";
inline constexpr std::string_view notifyInboxDatabase = "quota-notify-inbox.sqlite";
inline constexpr std::string_view sessionFileRegistry = "quota-session-file-registry.sqlite";
inline constexpr std::string_view sourceSnapshotDatabase = "quota-source-snapshots.sqlite";

inline constexpr std::string_view preferencesFile = "quota-preferences.json";
inline constexpr std::string_view sessionCatalogFile = "quota-session-catalog.json";
inline constexpr std::string_view pairedSourcesFile = "quota-paired-sources.json";
inline constexpr std::string_view lanSyncStatusFile = "quota-lan-sync-status.json";
inline constexpr std::string_view lanSyncAcksFile = "quota-lan-sync-acks.json";
inline constexpr std::string_view lanSyncProgressFile = "quota-lan-sync-progress.json";
inline constexpr std::string_view metadataRefreshStateFile = "metadata-refresh-state.json";
inline constexpr std::string_view sessionImportCheckpointsFile = "quota-session-import-checkpoints.json";
inline constexpr std::string_view mirrorFile = "quota-same-account-sync-v2-mirror.json";
inline constexpr std::string_view engineShadowFile = "quota-same-account-sync-v2-engine-shadow.json";
inline constexpr std::string_view pushOutboxFile = "quota-same-account-sync-v2-push-outbox.json";
inline constexpr std::string_view notifyOutboxFile = "quota-same-account-sync-v2-notify-outbox.json";
inline constexpr std::string_view notifyBackfillFile = "quota-same-account-sync-v2-notify-backfill.json";
inline constexpr std::string_view notifyArchiveFile = "quota-notify-archive.json";
inline constexpr std::string_view legacySourceSnapshotFile = "quota-source-snapshots.json";

inline constexpr std::array<std::string_view, 4> legacyFiles = {"quota-history.json", "quota-notify-inbox.json",
                                                                 "quota-session-catalog.json",
                                                                 "quota-notify-archive.json"};

inline constexpr std::string_view sessionTranscriptsFolder = "quota-session-transcripts";
inline constexpr std::string_view sessionArchiveFolder = "quota-session-archive";

inline constexpr std::string_view notifyDeliveryStatePrefix = "quota-notify-delivery-state-";
inline constexpr std::string_view notifyCloudEventCursorPrefix = "quota-notify-cloud-event-cursor-";

inline constexpr std::string_view walSuffix = "-wal";
inline constexpr std::string_view sharedMemorySuffix = "-shm";
// What goes with a database that is deleted: a stale log would replay into the next
// database made under the same name.
inline constexpr std::array<std::string_view, 3> databaseCompanionSuffixes = {"-wal", "-shm", "-journal"};

// A file name from the configuration, when it is one path component in the container;
// anything else ("", "..", "a/b") names no file of ours and is skipped, never resolved to
// the container itself or beyond it.
inline std::optional<std::string> configuredName(const std::string& name) {
    if (!platform::DeviceHome::isSafePathComponent(name)) return std::nullopt;
    return name;
}

// A service's own list of files, in its own order.
struct StateFile {
    std::string name;
    // A database goes with its "-wal", "-shm" and "-journal".
    bool isDatabase = false;
};

struct StateFileList {
    std::vector<StateFile> files;

    StateFileList& add(std::string_view name, bool isDatabase = false) {
        files.push_back({std::string(name), isDatabase});
        return *this;
    }
    StateFileList& addDatabase(std::string_view name) { return add(name, true); }
    // Left out when it is no single path component.
    StateFileList& addConfigured(const std::string& name) {
        if (auto safe = configuredName(name)) files.push_back({std::move(*safe), false});
        return *this;
    }
};

} // namespace brinkvault::QuotaStateFileNames
