#include "maintenance/QuotaDeepResetService.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/QuotaSnapshotStoreError.h"
#include "core/SyncObservationRecorder.h"
#include "maintenance/QuotaStateFileNames.h"
#include "persistence/QuotaPairedSourceStore.h"
#include "persistence/QuotaPairingTokenStore.h"
#include "persistence/QuotaSourceSnapshotStore.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/DeviceHome.h"
#include "platform/FileQuarantine.h"
#include "platform/FileSystem.h"
#include "platform/KeyValueStore.h"
#include "platform/MainQueue.h"
#include "platform/PropertyListValue.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"
#include "sync/pairing/QuotaCloudPairingService.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2CloudZoneService.h"
#include "sync/same_account/QuotaSameAccountSyncV2MirrorStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2Observation.h"

namespace brinkvault {

namespace deep_reset_service {
namespace {

namespace fs = std::filesystem;
namespace Names = QuotaStateFileNames;

// The state files the reset deletes by name, in its order.
std::vector<Names::StateFile> deletedStateFiles(const QuotaSyncConfiguration& configuration) {
    const std::string catalog(Names::sessionCatalogDatabase);
    return Names::StateFileList()
        .addConfigured(configuration.localSnapshotFilename)
        .addDatabase(Names::historyDatabase)
        .add(Names::preferencesFile)
        .add(Names::sessionCatalogFile)
        .add(Names::notifyArchiveFile)
        .addDatabase(Names::notifyInboxDatabase)
        .addDatabase(Names::tokenLedgerDatabase)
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
        .addDatabase(catalog)
        .add(catalog + std::string(Names::walSuffix))
        .add(catalog + std::string(Names::sharedMemorySuffix))
        .files;
}

// The app group's user-defaults keys removed by name, before the prefix sweep.
constexpr std::string_view namedDefaultsKeys[] = {
    "quota_snapshot_generated_at",
    "quota_snapshot_provider_count",
    "quota.preferences.backup.data",
    "quota.preferences.local_app_language_override",
    "quota.preferences.prefer_mapped_image_icons",
    "quota.sync.observation.index",
};

bool isCoreKey(std::string_view key) { return key.starts_with("quota.") || key.starts_with("quota_"); }

const char* flagText(bool value) { return value ? "true" : "false"; }

} // namespace
} // namespace deep_reset_service

using namespace deep_reset_service;

QuotaDeepResetService::QuotaDeepResetService(QuotaSyncConfiguration configurationValue,
                                             std::shared_ptr<platform::FileManager> manager,
                                             std::shared_ptr<QuotaKeyValueStore> store)
    : configuration(std::move(configurationValue)), fileManager(std::move(manager)), cloudStore(std::move(store)) {}

QuotaDeepResetResult QuotaDeepResetService::run(bool clearCloudRecords) const {
    if (platform::MainQueue::isMainThread()) return runOnMainThread(clearCloudRecords);
    return platform::MainQueue::sync([&] { return runOnMainThread(clearCloudRecords); });
}

std::vector<std::string> QuotaDeepResetService::gatherPairingTokens(QuotaDeepResetResult& result) const {
    std::set<std::string> tokens;
    // 2.1 Disabled sources included: their records are this device's to delete too.
    for (const auto& source : QuotaPairedSourceStore(configuration).load().entries) tokens.insert(source.pairingToken);
    // 2.2 The store value, and its connection, end here: its files go in step 7.
    {
        const QuotaSourceSnapshotStore sourceSnapshots(configuration);
        for (const auto& record : sourceSnapshots.load().entries) {
            if (record.pairingToken) tokens.insert(*record.pairingToken);
        }
    }
    // 2.3 Read strictly: defaults that cannot be read hide the token, whose records would
    // then stay in the cloud unnoticed.
    const auto standard = platform::UserDefaults::standard();
    if (const auto contents = standard->dictionaryRepresentationIfReadable()) {
        if (const auto own = QuotaPairingTokenStore::tokenIn(*contents)) tokens.insert(*own);
    } else {
        result.readFailures.push_back(standardDefaultsFailurePrefix + standard->filePath().string());
    }
    return {tokens.begin(), tokens.end()};
}

void QuotaDeepResetService::purgeKeyValueStore(QuotaDeepResetResult& result) const {
    // Removed strictly: a removal the store could not make leaves the key, which the
    // result must name.
    const auto remove = [&](const std::string& key) {
        try {
            cloudStore->removeObjectStrictly(key);
        } catch (const platform::KeyValueStoreWriteError& error) {
            result.removalFailures.push_back(keyValueStoreFailurePrefix + key + ": " + error.description());
        }
    };
    for (const std::string* key : {&configuration.ubiquitousStoreKey, &configuration.ubiquitousPreferencesKey,
                                   &configuration.ubiquitousSessionCatalogKey,
                                   &configuration.ubiquitousSessionTranscriptKey}) {
        remove(*key);
    }
    // Read strictly: a store that cannot be read lists no keys, which is not "none left".
    std::vector<std::string> keys;
    try {
        keys = cloudStore->allKeysForWrite();
    } catch (const platform::KeyValueStoreReadError& error) {
        result.readFailures.push_back(keyValueStoreFailurePrefix + error.description());
    }
    std::vector<std::string> kept;
    for (auto& key : keys) {
        if (isCoreKey(key)) kept.push_back(std::move(key));
    }
    for (const auto& key : kept) remove(key);
    (void)cloudStore->synchronize();
}

void QuotaDeepResetService::purgeAppGroupDefaults(QuotaDeepResetResult& result) const {
    const auto defaults = platform::UserDefaults::suite(configuration.appGroupID);
    if (!defaults) return;
    const std::string failure = appGroupDefaultsFailurePrefix + defaults->filePath().string();
    // Read strictly: a suite that cannot be read shows no keys, which is not "none left".
    if (!defaults->dictionaryRepresentationIfReadable()) result.readFailures.push_back(failure);
    // The named keys, then every prefixed one, in one read-modify-write under the suite's
    // lock: it sweeps what the file holds at that moment, and when it fails nothing is
    // left pending to be written by a process that may exit first, so the result says so.
    const bool removed = defaults->update([](platform::PropertyListDictionary& contents) {
        for (const std::string_view key : namedDefaultsKeys) contents.erase(std::string(key));
        std::erase_if(contents, [](const auto& entry) { return isCoreKey(entry.first); });
    });
    if (!removed) result.removalFailures.push_back(failure);
    (void)defaults->synchronize();
}

void QuotaDeepResetService::clearPairingToken(QuotaDeepResetResult& result) const {
    const auto standard = platform::UserDefaults::standard();
    if (!QuotaPairingTokenStore{standard}.clearToken()) {
        result.removalFailures.push_back(standardDefaultsFailurePrefix + standard->filePath().string());
    }
}

void QuotaDeepResetService::removeItem(const fs::path& path, QuotaDeepResetResult& result, bool keepFolder) const {
    using platform::FileSystem::ItemType;
    const std::string failure = containerFailurePrefix + path.filename().string();
    // A look that failed is not "nothing there": the removal is still tried, except where a
    // folder must stay, since this may be one.
    bool looked = true;
    try {
        const ItemType type = fileManager->itemType(path);
        if (type == ItemType::none || (keepFolder && type == ItemType::directory)) return;
    } catch (const std::exception&) {
        result.readFailures.push_back(failure);
        if (keepFolder) return;
        looked = false;
    }
    // From the device home without passing through a link: an item behind one stays (a
    // link itself goes as a link) and is named, as is one whose removal failed.
    try {
        if (!fileManager->removeItemBelow(platform::DeviceHome::home(), path) && looked) {
            result.removalFailures.push_back(failure);
        }
    } catch (const std::exception&) {
        result.removalFailures.push_back(failure);
    }
}

void QuotaDeepResetService::deleteStateFiles(const fs::path& container, QuotaDeepResetResult& result) const {
    // 7. Companions and set-aside copies go with their file: a stale log would replay into
    // the next database, and a copy may hold tokens.
    for (const auto& file : deletedStateFiles(configuration)) {
        const fs::path path = container / file.name;
        removeItem(path, result);
        if (file.isDatabase) {
            for (const std::string_view suffix : Names::databaseCompanionSuffixes) {
                removeItem(fs::path(path.string() + std::string(suffix)), result);
            }
        }
        // A folder of a copy's name is no copy the quarantine made and stays.
        std::vector<fs::path> copies;
        try {
            copies = platform::FileQuarantine::copiesOf(path);
        } catch (const std::exception&) {
            // The container could not be listed: named once, however many files it hides.
            const std::string failure = containerFailurePrefix + container.string();
            if (std::find(result.readFailures.begin(), result.readFailures.end(), failure) ==
                result.readFailures.end()) {
                result.readFailures.push_back(failure);
            }
        }
        for (const auto& copy : copies) removeItem(copy, result, true);
    }
    // 8. One listing, two passes; a listing that failed hides the files to remove.
    std::vector<std::string> names;
    try {
        names = fileManager->contentsOfDirectory(container);
    } catch (const std::exception&) {
        result.readFailures.push_back(containerFailurePrefix + container.string());
    }
    for (const std::string_view prefix : {Names::notifyDeliveryStatePrefix, Names::notifyCloudEventCursorPrefix}) {
        for (const auto& name : names) {
            if (name.starts_with(prefix)) removeItem(container / name, result);
        }
    }
    // 9.
    removeItem(container / Names::sessionTranscriptsFolder, result);
    removeItem(container / Names::sessionArchiveFolder, result);
}

QuotaDeepResetResult QuotaDeepResetService::runOnMainThread(bool clearCloudRecords) const {
    // 1. Nothing is read before the container is known.
    const auto container = fileManager->containerURL(configuration.appGroupID);
    if (!container) throw QuotaSnapshotStoreError::missingAppGroupContainer(configuration.appGroupID);

    // 2. Gathered whatever the mode: the reading itself is part of the run.
    QuotaDeepResetResult result;
    const auto tokens = gatherPairingTokens(result);

    // 3. One CloudKit call at a time; each carries the stand-in's operation timeouts, so a
    // call that outlives them fails like any other.
    if (clearCloudRecords) {
        if (!tokens.empty()) {
            const QuotaCloudPairingService pairing(configuration);
            for (const auto& token : tokens) {
                try {
                    pairing.deletePairingRecord(token, caller);
                } catch (...) {
                    // The bare token, never its error: the caller retries by token.
                    result.cloudFailures.push_back(token);
                }
            }
        }
        try {
            result.sameAccountSyncV2ZoneReset =
                QuotaSameAccountSyncV2CloudZoneService(configuration).resetZone(caller).didCreateZone;
        } catch (...) {
            result.cloudFailures.push_back(std::string(zoneFailurePrefix) +
                                           QuotaSameAccountSyncV2::currentErrorText());
        }
    }

    // The process's observation write probe, if it has not run yet, runs before the purge:
    // a probe that fails leaves its key in the suite, which the purge then removes. Run at
    // the observation of step 12, it would leave that key after the purge.
    if (platform::FileSystem::appGroupContainer(configuration.appGroupID)) {
        (void)observationDefaults(configuration.appGroupID);
    }

    // 4.–6. Purges before the epoch write, so the new epoch keys survive.
    purgeKeyValueStore(result);
    purgeAppGroupDefaults(result);
    clearPairingToken(result);

    // 7.–9.
    deleteStateFiles(*container, result);

    // 10. One epoch text for the result, the observation, both stores and the mirror.
    const auto defaults = platform::UserDefaults::suite(configuration.appGroupID);
    const platform::Date resetAt = platform::Clock::now();
    const auto epochState = QuotaSameAccountSyncV2::markDestructiveReset(defaults.get(), cloudStore.get(), resetAt,
                                                                         platform::randomUUID());

    // 11. The mirror file deleted in step 7 comes back bound to the new epoch.
    try {
        (void)QuotaSameAccountSyncV2MirrorStore(configuration, platform::FileManager::defaultManager())
            .resetForEpoch(epochState.epoch, resetAt);
    } catch (const std::exception&) {
    }

    // 12. Last, so its counters start afresh after the purge.
    const auto optionalFlagText = [](const std::optional<bool>& flag) {
        return flag ? std::string(flagText(*flag)) : std::string("unavailable");
    };
    const SyncObservationDetails details{
        {"schema_version", std::to_string(QuotaSameAccountSyncV2::schemaVersion)},
        {"sync_epoch", epochState.epoch},
        {"private_zone", std::string(QuotaSameAccountSyncV2::privateZoneName)},
        {"local_defaults_synchronized", optionalFlagText(epochState.localDefaultsSynchronized)},
        {"cloud_mirror_synchronized", optionalFlagText(epochState.cloudMirrorSynchronized)},
        {"private_zone_reset", flagText(result.sameAccountSyncV2ZoneReset)},
        {"clear_cloud_records", flagText(clearCloudRecords)},
    };
    recordSyncObservation(configuration, std::string(QuotaSameAccountSyncV2::observationComponent),
                          "destructive_reset", caller, std::nullopt, std::nullopt, platform::Clock::now(),
                          std::nullopt, std::nullopt, details);

    // 13.
    result.sameAccountSyncV2Epoch = epochState.epoch;
    result.sameAccountSyncV2CloudMirrored = epochState.cloudMirrorSynchronized;
    return result;
}

} // namespace brinkvault
