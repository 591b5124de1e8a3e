#pragma once
// Wipes what the shared core keeps on this device and begins another same-account sync
// epoch: purges the core's key-value and app-group user-defaults keys, forgets this
// device's pairing token, deletes the state files, notify cursor and delivery-state files
// and both session folders, writes the new epoch everywhere, rebinds the mirror file to it
// and records one observation. On request it first deletes the pairing records of every
// known token and resets the private sync zone.
// Threading: the run belongs to the main thread (platform::MainQueue). Called elsewhere it
// waits while a pump of the main queue runs it; its CloudKit calls complete on service
// threads, so the main thread blocked in them cannot deadlock. No lock of its own.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/QuotaKeyValueStore.h"
#include "core/QuotaSyncConfiguration.h"
#include "platform/FileManager.h"

namespace brinkvault {

// Only in memory.
struct QuotaDeepResetResult {
    // In the order met: bare pairing tokens whose records could not be deleted (ascending),
    // then "same-account-v2-zone: " + the zone error's text. Tokens are secrets: never log
    // this list.
    std::vector<std::string> cloudFailures;
    std::optional<std::string> sameAccountSyncV2Epoch;
    std::optional<bool> sameAccountSyncV2CloudMirrored;
    bool sameAccountSyncV2ZoneReset = false;
    // What the run could not read, in the order met; not empty means the reset is
    // incomplete: "standard-defaults: " + that suite's file (this device's pairing token was
    // neither gathered nor its records deleted), "key-value-store: " + the read's error (the
    // prefixed keys stay), "app-group-defaults: " + the suite's file (its prefixed keys may
    // stay), "container: " + the container's path (its listing failed: the prefixed notify
    // files stay), "container: " + an item's name (its look failed; its removal was still
    // tried, and a removal that failed is named below too).
    std::vector<std::string> readFailures;
    // What the run could not remove, in the order met; not empty means the reset left that
    // behind: "key-value-store: " + key + ": " + the error, "app-group-defaults: " + the
    // suite's file (its prefixed keys stay), "standard-defaults: " + that suite's file (this
    // device's pairing token stays stored), "container: " + the name of a state file, notify
    // file, set-aside copy or session folder that stays.
    std::vector<std::string> removalFailures;

    bool operator==(const QuotaDeepResetResult&) const = default;
};

class QuotaDeepResetService {
public:
    // The caller of the run's CloudKit calls and of its observation.
    static constexpr const char* caller = "run(clearCloudRecords:)";
    static constexpr const char* zoneFailurePrefix = "same-account-v2-zone: ";
    static constexpr const char* standardDefaultsFailurePrefix = "standard-defaults: ";
    static constexpr const char* keyValueStoreFailurePrefix = "key-value-store: ";
    static constexpr const char* appGroupDefaultsFailurePrefix = "app-group-defaults: ";
    static constexpr const char* containerFailurePrefix = "container: ";

    QuotaSyncConfiguration configuration;
    // Resolves the container and tests, lists and removes its files.
    std::shared_ptr<platform::FileManager> fileManager;
    // Must not be null.
    std::shared_ptr<QuotaKeyValueStore> cloudStore;

    QuotaDeepResetService(QuotaSyncConfiguration configuration, std::shared_ptr<platform::FileManager> fileManager,
                          std::shared_ptr<QuotaKeyValueStore> cloudStore);

    // Throws QuotaSnapshotStoreError::missingAppGroupContainer (with appGroupID) before
    // reading or changing anything when there is no container; otherwise runs every step
    // and returns. Without clearCloudRecords no CloudKit call is made.
    QuotaDeepResetResult run(bool clearCloudRecords) const;

private:
    QuotaDeepResetResult runOnMainThread(bool clearCloudRecords) const;
    // Each adds what it could not read or remove to the result's lists.
    std::vector<std::string> gatherPairingTokens(QuotaDeepResetResult& result) const;
    void purgeKeyValueStore(QuotaDeepResetResult& result) const;
    void purgeAppGroupDefaults(QuotaDeepResetResult& result) const;
    void clearPairingToken(QuotaDeepResetResult& result) const;
    void deleteStateFiles(const std::filesystem::path& container, QuotaDeepResetResult& result) const;
    // Removes what is at `path` when something is there (a folder stays with `keepFolder`).
    void removeItem(const std::filesystem::path& path, QuotaDeepResetResult& result, bool keepFolder = false) const;
};

} // namespace brinkvault
