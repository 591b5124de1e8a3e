/*
 * Measures the shared core's stores by adding up the byte sizes of their files in the app-group
 * container, and empties or removes them either through the store classes or by deleting files by
 * name. Sizing and deleting both go through fileManager relative to the device home, so both
 * follow the same rule of never passing through a link. Every total is built with saturating
 * addition. The name lists below fix the order in which files are measured or deleted. The clear
 * operations empty stores through their own store values first and delete files afterwards.
 */
#include "maintenance/QuotaDataManagementService.h"

#include <exception>
#include <limits>
#include <utility>

#include "core/QuotaSnapshotStoreError.h"
#include "core/SaturatingArithmetic.h"
#include "maintenance/QuotaStateFileNames.h"
#include "notify/QuotaNotifyInboxStore.h"
#include "persistence/QuotaHistoryStore.h"
#include "persistence/QuotaSessionTokenLedger.h"
#include "persistence/QuotaSourceSnapshotStore.h"
#include "platform/DeviceHome.h"
#include "platform/FileQuarantine.h"
#include "platform/sqlite/SQLite.h"
#include "preferences/QuotaPreferencesStore.h"
#include "sessions/QuotaSessionCatalogStore.h"
#include "sessions/QuotaSessionFileRegistry.h"

namespace brinkvault {

namespace data_management_service {
namespace {

namespace fs = std::filesystem;
namespace Names = QuotaStateFileNames;

// A size above INT64_MAX is clamped rather than cast, so it can never turn negative: 2^63 becomes
// 2^63−1, while 4096 passes through unchanged.
std::int64_t clampedToSigned(std::uint64_t size) {
    constexpr auto maximum = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(size > maximum ? maximum : size);
}

// The databases the checkpoint visits, in its order.
constexpr std::string_view checkpointedDatabases[] = {
    Names::tokenLedgerDatabase,         Names::historyDatabase,       Names::sessionCatalogDatabase,
    Names::notifyInboxDatabase,         Names::sessionFileRegistry,   Names::sourceSnapshotDatabase,
};

// The files sessionFilesSize measures one by one, in its order.
std::vector<Names::StateFile> measuredSessionFiles(const QuotaSyncConfiguration& configuration) {
    // This list leaves out the two databases, which sessionFilesSize measures together with their
    // log files. It also leaves out the notify backfill and archive files, which no report field
    // counts.
    return Names::StateFileList()
        .addConfigured(configuration.localSnapshotFilename)
        .add(Names::sessionCatalogFile)
        .add(Names::pairedSourcesFile)
        .add(Names::lanSyncStatusFile)
        .add(Names::lanSyncAcksFile)
        .add(Names::lanSyncProgressFile)
        .add(Names::metadataRefreshStateFile)
        .addConfigured(configuration.metadataProviderCacheFilename)
        .addConfigured(configuration.metadataModelCacheFilename)
        .add(Names::sessionImportCheckpointsFile)
        .add(Names::mirrorFile)
        .add(Names::engineShadowFile)
        .add(Names::pushOutboxFile)
        .add(Names::notifyOutboxFile)
        .files;
}

// The files removeStoreFiles removes by name, in its order.
std::vector<Names::StateFile> removedStoreFiles(const QuotaSyncConfiguration& configuration) {
    // Entries added with addDatabase are removed together with their companion files. Every other
    // entry is removed together with its quarantined copies (see removeStoreFiles).
    return Names::StateFileList()
        .addConfigured(configuration.localSnapshotFilename)
        .add(Names::sessionCatalogFile)
        .add(Names::pairedSourcesFile)
        .add(Names::lanSyncStatusFile)
        .add(Names::lanSyncAcksFile)
        .add(Names::lanSyncProgressFile)
        .addDatabase(Names::sourceSnapshotDatabase)
        .add(Names::metadataRefreshStateFile)
        .addConfigured(configuration.metadataProviderCacheFilename)
        .addConfigured(configuration.metadataModelCacheFilename)
        .add(Names::sessionImportCheckpointsFile)
        .addDatabase(Names::sessionFileRegistry)
        .add(Names::mirrorFile)
        .add(Names::engineShadowFile)
        .add(Names::pushOutboxFile)
        .add(Names::notifyOutboxFile)
        .add(Names::notifyBackfillFile)
        .add(Names::notifyArchiveFile)
        .files;
}

// A container entry whose name starts with either prefix is counted by sessionFilesSize and
// removed by removeStoreFiles and by clearNotifications.
const std::vector<std::string_view> notifyFilePrefixes = {Names::notifyDeliveryStatePrefix,
                                                          Names::notifyCloudEventCursorPrefix};

} // namespace
} // namespace data_management_service

using namespace data_management_service;

QuotaDataManagementService::StorageReport::StorageReport(std::int64_t tokenLedger, std::int64_t historyStore,
                                                         std::int64_t catalogStore, std::int64_t inboxStore,
                                                         std::int64_t preferences, std::int64_t sessionFiles,
                                                         std::int64_t bridgeStore)
    : tokenLedgerBytes(tokenLedger), historyStoreBytes(historyStore), catalogStoreBytes(catalogStore),
      inboxStoreBytes(inboxStore), preferencesBytes(preferences), sessionFilesBytes(sessionFiles),
      bridgeStoreBytes(bridgeStore) {
    // Example: if historyStore is INT64_MAX and inboxStore is 10, the sum stays at INT64_MAX from
    // the history field on, and totalBytes is INT64_MAX.
    std::int64_t sum = 0;
    for (const std::int64_t count : {tokenLedger, historyStore, catalogStore, inboxStore, preferences, sessionFiles,
                                     bridgeStore}) {
        sum = saturatingAdd(sum, count);
    }
    totalBytes = sum;
}

// All eight fields are zero. storageReport returns this value whenever there is no container.
const QuotaDataManagementService::StorageReport QuotaDataManagementService::zeroReport{};

QuotaDataManagementService::QuotaDataManagementService(QuotaSyncConfiguration configurationValue,
                                                       std::shared_ptr<platform::FileManager> manager)
    : configuration(std::move(configurationValue)), fileManager(std::move(manager)) {}

fs::path QuotaDataManagementService::deviceHome() const { return platform::DeviceHome::home(); }

// A nullopt here makes storageReport, walCheckpointAll and the removal helpers do nothing.
// removeStoreFiles and clearSessions throw instead.
std::optional<fs::path> QuotaDataManagementService::container() const {
    return fileManager->containerURL(configuration.appGroupID);
}

// Only a missing Application Support URL gives nullopt. The joined path is returned whether or not
// the file exists.
std::optional<fs::path> QuotaDataManagementService::bridgeDatabaseURL() const {
    const auto applicationSupport = fileManager->applicationSupportURL();
    if (!applicationSupport) return std::nullopt;
    return *applicationSupport / bridgeDatabaseRelativePath;
}

// Building the preferences store can throw. Turning that into nullopt lets storageReport count
// preferences as 0 and lets removeStoreFiles skip its step 5 instead of failing.
std::optional<fs::path> QuotaDataManagementService::preferencesURL() const {
    try {
        return QuotaPreferencesStore(configuration).preferencesURL();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// --- Measuring ---

std::int64_t QuotaDataManagementService::fileSize(const fs::path& path) const {
    try {
        // The item itself, reached without passing through a link: a link or a folder
        // holds no bytes of a store.
        const auto attributes = fileManager->attributesOfItemBelow(deviceHome(), path);
        // A nullopt lookup, an item that is not a regular file, or any exception (below) counts 0,
        // so measuring a single file never fails the report.
        return attributes && attributes->isRegularFile ? clampedToSigned(attributes->size) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// A database counts its main file plus its WAL and shared-memory files: 4096 + 32768 + 32768 gives
// 69632. Only these two suffixes are measured.
std::int64_t QuotaDataManagementService::databaseFileSize(const fs::path& path) const {
    std::int64_t size = fileSize(path);
    for (const std::string_view suffix : {Names::walSuffix, Names::sharedMemorySuffix}) {
        size = saturatingAdd(size, fileSize(fs::path(path.string() + std::string(suffix))));
    }
    return size;
}

std::int64_t QuotaDataManagementService::directorySize(const fs::path& path) const {
    // A folder that is a link, or lies behind one, is never walked: it counts 0, as do
    // the links inside a folder.
    std::vector<platform::FileSystem::ItemBelow> items;
    try {
        items = fileManager->itemsBelow(deviceHome(), path);
    } catch (const std::exception&) {
        // If the walk itself throws, the whole folder counts 0, not a partial sum.
        return 0;
    }
    std::int64_t size = 0;
    for (const auto& item : items) {
        // Only regular files add bytes, so the entries for subfolders contribute nothing
        // themselves.
        if (item.attributes.isRegularFile) size = saturatingAdd(size, clampedToSigned(item.attributes.size));
    }
    return size;
}

std::vector<fs::path> QuotaDataManagementService::files(const fs::path& folder,
                                                        const std::vector<std::string_view>& prefixes) const {
    std::vector<std::string> names;
    try {
        names = fileManager->contentsOfDirectory(folder);
    } catch (const std::exception&) {
        // An unlistable folder yields an empty list, so callers then measure or remove nothing
        // instead of failing.
        return {};
    }
    std::vector<fs::path> matching;
    for (const auto& name : names) {
        for (const std::string_view prefix : prefixes) {
            if (name.starts_with(prefix)) {
                matching.push_back(folder / name);
                // The break keeps a name that starts with both prefixes from being listed twice.
                break;
            }
        }
    }
    return matching;
}

// Adds up four groups in turn: the named state files, the two databases with their logs, the two
// session folders, and the prefixed notify files.
std::int64_t QuotaDataManagementService::sessionFilesSize(const fs::path& containerURL) const {
    std::int64_t size = 0;
    for (const auto& file : measuredSessionFiles(configuration)) {
        size = saturatingAdd(size, fileSize(containerURL / file.name));
    }
    for (const std::string_view database : {Names::sourceSnapshotDatabase, Names::sessionFileRegistry}) {
        size = saturatingAdd(size, databaseFileSize(containerURL / database));
    }
    for (const std::string_view folder : {Names::sessionTranscriptsFolder, Names::sessionArchiveFolder}) {
        size = saturatingAdd(size, directorySize(containerURL / folder));
    }
    for (const auto& file : files(containerURL, notifyFilePrefixes)) {
        size = saturatingAdd(size, fileSize(file));
    }
    return size;
}

QuotaDataManagementService::StorageReport QuotaDataManagementService::storageReport() const {
    const auto containerURL = container();
    // Without a container nothing is measured, not even the preferences or the bridge database,
    // which do not lie in it.
    if (!containerURL) return zeroReport;
    const std::int64_t tokenLedger = databaseFileSize(*containerURL / Names::tokenLedgerDatabase);
    const std::int64_t history = databaseFileSize(*containerURL / Names::historyDatabase);
    const std::int64_t catalog = databaseFileSize(*containerURL / Names::sessionCatalogDatabase);
    const std::int64_t inbox = databaseFileSize(*containerURL / Names::notifyInboxDatabase);
    const auto preferencesFile = preferencesURL();
    const std::int64_t preferences = preferencesFile ? fileSize(*preferencesFile) : 0;
    const auto bridge = bridgeDatabaseURL();
    const std::int64_t bridgeStore = bridge ? databaseFileSize(*bridge) : 0;
    // sessionFiles covers every container file that is not one of the four per-store databases
    // above.
    const std::int64_t sessionFiles = sessionFilesSize(*containerURL);
    return StorageReport(tokenLedger, history, catalog, inbox, preferences, sessionFiles, bridgeStore);
}

// --- Removing ---

void QuotaDataManagementService::removeItemIfExists(const std::optional<fs::path>& path) const {
    // A nullopt path does nothing. The boolean from removeItemBelow is dropped, so an item left
    // behind a link is no error here, but an exception reaches the caller.
    if (!path) return;
    // Never through a link: an item behind one is out of reach and stays.
    (void)fileManager->removeItemBelow(deviceHome(), *path);
}

void QuotaDataManagementService::removeCopiesOf(const fs::path& path) const {
    // A copy may hold a token: one that could not be looked at or removed fails the removal
    // as its file's would, once the others are gone.
    std::exception_ptr firstFailure;
    for (const auto& copy : platform::FileQuarantine::copiesOf(path)) {
        try {
            // A folder of such a name is no copy the quarantine made: it stays.
            const auto attributes = fileManager->attributesOfItemBelow(deviceHome(), copy);
            if (attributes && !attributes->isDirectory) (void)fileManager->removeItemBelow(deviceHome(), copy);
        } catch (const std::exception&) {
            // Only the first failure is kept. Later failures are dropped, but their copies are
            // still tried.
            if (!firstFailure) firstFailure = std::current_exception();
        }
    }
    if (firstFailure) std::rethrow_exception(firstFailure);
}

// The main file goes first. If removing it throws, its companion files are not tried.
void QuotaDataManagementService::removeDatabaseIfExists(const std::optional<fs::path>& path) const {
    removeItemIfExists(path);
    if (!path) return;
    for (const std::string_view suffix : Names::databaseCompanionSuffixes) {
        removeItemIfExists(fs::path(path->string() + std::string(suffix)));
    }
}

// Every error is swallowed, so clearAll, clearNotifications and trimOlderThan continue past this
// step.
void QuotaDataManagementService::removeNotifyArchiveFile() const {
    const auto containerURL = container();
    if (!containerURL) return;
    try {
        (void)fileManager->removeItemBelow(deviceHome(), *containerURL / Names::notifyArchiveFile);
    } catch (const std::exception&) {
        // Usually simply not there.
    }
}

// Errors are swallowed per file. In removeStoreFiles, step 4 uses removeItemIfExists instead, so a
// failure there stops the whole removal.
void QuotaDataManagementService::removeFiles(const std::vector<std::string_view>& prefixes) const {
    const auto containerURL = container();
    if (!containerURL) return;
    for (const auto& file : files(*containerURL, prefixes)) {
        try {
            (void)fileManager->removeItemBelow(deviceHome(), file);
        } catch (const std::exception&) {
            // The next file is still worth removing.
        }
    }
}

void QuotaDataManagementService::removeStoreFiles() const {
    // 1.
    const auto containerURL = container();
    // Thrown before any file is touched, so a missing container leaves everything in place.
    if (!containerURL) throw QuotaSnapshotStoreError::missingAppGroupContainer(configuration.appGroupID);
    // 2. Set-aside copies of a file go with it: they may hold tokens.
    for (const auto& entry : removedStoreFiles(configuration)) {
        const fs::path path = *containerURL / entry.name;
        if (entry.isDatabase) {
            // Database entries get their companion files removed but no quarantine copies are
            // looked for.
            removeDatabaseIfExists(path);
        } else {
            removeItemIfExists(path);
            // The copies go after the file itself. A failed copy throws only once every copy has
            // been tried.
            removeCopiesOf(path);
        }
    }
    // 3.
    removeItemIfExists(*containerURL / Names::sessionTranscriptsFolder);
    // Each folder is removed as a single item, without listing it first.
    removeItemIfExists(*containerURL / Names::sessionArchiveFolder);
    // 4.
    for (const auto& file : files(*containerURL, notifyFilePrefixes)) removeItemIfExists(file);
    // 5.
    if (const auto preferences = preferencesURL()) {
        // Preferences go last, and only when their URL could be built.
        removeItemIfExists(*preferences);
        removeCopiesOf(*preferences);
    }
}

// Removal errors are caught per name, so one leftover that cannot be removed does not stop the
// others.
void QuotaDataManagementService::cleanupLegacyFiles() const {
    const auto containerURL = container();
    if (!containerURL) return;
    for (const std::string_view name : Names::legacyFiles) {
        try {
            removeItemIfExists(*containerURL / name);
        } catch (const std::exception&) {
            // Legacy leftovers are no reason to fail.
        }
    }
}

// --- Clearing ---

void QuotaDataManagementService::clearAll() const {
    // 1.–5. Each store value lives only for its step, so no connection of this call is
    // still open when its files go in step 8.
    (void)QuotaHistoryStore(configuration).clear();
    // If any of steps 1–5 throws, clearAll stops before steps 6–10, and the stores already emptied
    // stay empty.
    QuotaSessionCatalogStore(configuration).clearAll();
    QuotaSessionTokenLedger(configuration).clear();
    (void)QuotaNotifyInboxStore(configuration).clear();
    // The registry is opened under the same name that removeStoreFiles later deletes as a
    // database.
    QuotaSessionFileRegistry(configuration, std::string(Names::sessionFileRegistry)).removeAll();
    // 6.
    removeNotifyArchiveFile();
    // 7.
    removeDatabaseIfExists(bridgeDatabaseURL());
    // 8.–9.
    removeStoreFiles();
    // This step never throws, so it cannot keep step 10 from running.
    cleanupLegacyFiles();
    // 10.
    const auto defaultManager = platform::FileManager::defaultManager();
    // Step 10 uses the process's default manager rather than fileManager, so it reaches the
    // default container even when another manager was injected.
    if (const auto defaultContainer = defaultManager->containerURL(configuration.appGroupID)) {
        try {
            (void)defaultManager->removeItemBelow(deviceHome(), *defaultContainer / Names::preferencesFile);
        } catch (const std::exception&) {
            // Normally gone with step 8 already.
        }
    }
}

void QuotaDataManagementService::clearTrends() const {
    // If clearing the ledger throws, the history is left untouched.
    QuotaSessionTokenLedger(configuration).clear();
    (void)QuotaHistoryStore(configuration).clear();
}

void QuotaDataManagementService::clearSessions() const {
    QuotaSessionCatalogStore(configuration).clearAll();
    QuotaSessionFileRegistry(configuration, std::string(Names::sessionFileRegistry)).removeAll();
    // The catalog and registry rows are already cleared before this check, so a missing container
    // throws only after they are emptied.
    const auto containerURL = container();
    if (!containerURL) throw QuotaSnapshotStoreError::missingAppGroupContainer(configuration.appGroupID);
    removeItemIfExists(*containerURL / Names::sessionCatalogFile);
    removeItemIfExists(*containerURL / Names::sessionImportCheckpointsFile);
    removeItemIfExists(*containerURL / Names::sessionTranscriptsFolder);
    removeItemIfExists(*containerURL / Names::sessionArchiveFolder);
}

void QuotaDataManagementService::clearNotifications() const {
    (void)QuotaNotifyInboxStore(configuration).clear();
    // The archive file and the prefixed files are best effort. Only the inbox clear above can make
    // this throw.
    removeNotifyArchiveFile();
    removeFiles(notifyFilePrefixes);
}

void QuotaDataManagementService::clearBridge() const { removeDatabaseIfExists(bridgeDatabaseURL()); }

void QuotaDataManagementService::clearPreferences() const {
    const auto containerURL = container();
    if (!containerURL) return;
    // The container is resolved through fileManager, but the removals go through the default
    // manager. Each name is tried on its own.
    const auto defaultManager = platform::FileManager::defaultManager();
    for (const std::string_view name : {Names::preferencesFile, Names::legacySourceSnapshotFile}) {
        try {
            (void)defaultManager->removeItemBelow(deviceHome(), *containerURL / name);
        } catch (const std::exception&) {
            // A missing file is what this operation wants.
        }
    }
}

// --- Trimming and checkpoints ---

void QuotaDataManagementService::trimOlderThan(std::int64_t days) const {
    // 1.
    const std::int64_t dayCount = days < 0 ? 0 : days;
    // Example: 30 days gives 2,592,000 seconds, and -5 becomes 0. The day-based stores take
    // dayCount; the ledger, inbox and source snapshots take seconds.
    const auto seconds = static_cast<double>(saturatingMultiply(dayCount, 86'400));
    // 2.–4.
    QuotaHistoryStore(configuration).trimOlderThan(dayCount);
    {
        // Holding the catalog in its own block ends that value before the later steps, and before
        // step 9 checkpoints its database.
        const QuotaSessionCatalogStore catalog(configuration);
        catalog.trimDescriptorsOlderThan(dayCount);
        catalog.trimMessagesOlderThan(dayCount);
    }
    // 5.–6.
    QuotaSessionTokenLedger(configuration).trimOldEntries(seconds);
    (void)QuotaNotifyInboxStore(configuration).trimOldEntries(seconds);
    // 7.
    removeNotifyArchiveFile();
    // 8. Never throws: its failures are its own.
    QuotaSourceSnapshotStore(configuration).trimOldEntries(seconds);
    // 9.
    walCheckpointAll();
}

void QuotaDataManagementService::walCheckpointAll() const {
    const auto containerURL = container();
    if (!containerURL) return;
    // Each database is tried separately in this order. One that is missing or fails is skipped
    // without affecting the rest.
    for (const std::string_view name : checkpointedDatabases) {
        const fs::path path = *containerURL / name;
        try {
            // Regular files only: SQLite would block reading a FIFO planted under the name.
            if (!fileManager->fileExists(path) || !fileManager->attributesOfItem(path).isRegularFile) continue;
            // No CREATE: a database that vanished meanwhile is not made anew. No busy
            // timeout: a busy database is skipped at once. The connection closes on return,
            // a failed open's included.
            auto connection = platform::sqlite::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX);
            // TRUNCATE copies the WAL contents into the database and then truncates the WAL file
            // to zero bytes.
            connection.execute("PRAGMA wal_checkpoint(TRUNCATE)");
        } catch (const std::exception&) {
            // Skipped, like a missing file.
        }
    }
}

} // namespace brinkvault
