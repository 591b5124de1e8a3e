#pragma once
// Owns "quota-same-account-sync-v2-engine-shadow.json" in the app-group container (or a
// given base directory): the ledger of records asked to be saved and not yet confirmed,
// the sync engine's saved state and diagnostic stamps. Every operation reads the whole
// file, changes it in memory and writes it back whole.
// Threading: one process-wide recursive lock (lock()) guards every access; a record
// operation holds it across its whole read-modify-write, never across a CloudKit call.
// Callers may call any operation while holding the lock themselves. loadUnlocked() and
// clearUnlocked() expect the caller to hold it (the epoch migration does). Processes
// sharing the container are not coordinated: the last whole write wins.
// Reads never fail (an unusable file reads as the empty ledger); writes throw, leaving
// the file as it was. A present but undecodable file is set aside before the next write.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/QuotaSyncConfiguration.h"
#include "platform/Data.h"
#include "platform/Date.h"
#include "platform/FileManager.h"
#include "platform/JSON.h"
#include "platform/cloudkit/Record.h"
#include "platform/cloudkit/RecordID.h"
#include "platform/cloudkit/SyncEngineTypes.h"
#include "sync/same_account/QuotaSameAccountSyncV2EngineShadowState.h"
#include "sync/same_account/QuotaSameAccountSyncV2LedgerFile.h"

namespace brinkvault {

class QuotaSameAccountSyncV2EngineShadowStore {
public:
    using State = QuotaSameAccountSyncV2EngineShadowState;
    using PendingChange = QuotaSameAccountSyncV2EnginePendingChange;
    using Operation = QuotaSameAccountSyncV2EnginePendingChangeOperation;

    static constexpr const char* defaultFilename = "quota-same-account-sync-v2-engine-shadow.json";
    // The "store" detail of this store's observations.
    static constexpr const char* storeLabel = "engine_shadow";

    // The one lock of the file for the whole process, whatever the store's location.
    static std::recursive_mutex& lock();

    explicit QuotaSameAccountSyncV2EngineShadowStore(
        QuotaSyncConfiguration configuration,
        std::shared_ptr<platform::FileManager> fileManager = platform::FileManager::defaultManager(),
        std::optional<std::filesystem::path> baseURL = std::nullopt);

    // Throws QuotaSnapshotStoreError::missingAppGroupContainer without a base directory
    // or container.
    std::filesystem::path stateURL() const;

    // The ledger as stored (schema, zone and mode unchecked, file order kept), or the
    // empty ledger updated now. Never throws, never writes.
    State loadUnlocked() const;
    State load() const;
    // Writes `state` as it is.
    void save(const State& state);
    // Removes the file and its set-aside copies; a missing file is success.
    void clearUnlocked();
    void clear();

    // Every record operation stamps schema 2, the private zone, mode ckSyncEngineShadow,
    // updatedAt, lastEventAt and lastEventReason, applies its change, writes and returns
    // the state as written. Times are the caller's `now`.

    // Adds a saveRecord entry per record, or refreshes the first entry of the same
    // identity (createdAt kept; sourceID kept when none is given); then sorts the list
    // by epoch, type and name (stable).
    State recordPendingSaves(const std::vector<platform::cloudkit::Record>& records, const std::string& syncEpoch,
                             const std::optional<std::string>& sourceID, const std::string& reason,
                             platform::Date now);
    // Removes the saveRecord entries of these records in this epoch; the error stamps go
    // when nothing is left.
    State recordSaveSuccess(const std::vector<platform::cloudkit::Record>& records, const std::string& syncEpoch,
                            const std::string& reason, platform::Date now);
    // lastErrorAt and lastErrorMessage (the error's textual description).
    State recordError(const std::exception& error, const std::string& reason, platform::Date now);
    // Removes the saves of records whose "syncEpoch" field holds text (in that epoch),
    // and every deleteRecord entry named by a deleted ID, in any epoch and zone.
    State recordSentRecordZoneChangesSuccess(const std::vector<platform::cloudkit::Record>& savedRecords,
                                             const std::vector<platform::cloudkit::RecordID>& deletedRecordIDs,
                                             const std::string& reason, platform::Date now);
    State recordEvent(const std::string& reason, platform::Date now);
    State recordRecordProviderMiss(const std::string& reason, const std::string& recordType,
                                   const std::string& recordName, platform::Date now);
    // Encodes the serialization with the store's encoder before taking the lock.
    State recordStateSerialization(const platform::cloudkit::SyncEngineStateSerialization& serialization,
                                   const std::string& reason, platform::Date now);
    State recordStateSerializationData(const platform::Data& data, const std::string& reason, platform::Date now);
    State recordHarnessPrime(bool didCreateHarness, std::int64_t pendingChangeCount,
                             std::int64_t seededPendingRecordZoneChangeCount, bool hasStateSerialization,
                             const std::string& caller, const std::string& reason, platform::Date now);
    State recordDryRun(std::int64_t pendingSaveCount, std::int64_t resolvedRecordCount,
                       const std::vector<std::string>& missingRecordNames, const std::string& caller,
                       const std::string& reason, platform::Date now);

    // The stored engine state; none when absent or empty.
    std::optional<platform::Data> loadStateSerializationData() const;
    // The same, decoded; none when it does not decode.
    std::optional<platform::cloudkit::SyncEngineStateSerialization> loadStateSerialization() const;
    // The entries of `syncEpoch` (all without one) as engine changes, in ledger order.
    std::vector<platform::cloudkit::PendingRecordZoneChange> loadPendingRecordZoneChanges(
        const std::optional<std::string>& syncEpoch) const;

private:
    template <typename Change>
    State record(const char* caller, const std::string& reason, platform::Date now, Change&& change);

    QuotaSameAccountSyncV2LedgerFile file_;
    platform::JSONEncoder encoder_;
    platform::JSONDecoder decoder_;
};

} // namespace brinkvault
