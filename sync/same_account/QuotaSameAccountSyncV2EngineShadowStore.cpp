/*
 * Keeps the engine-shadow ledger as a single JSON file and changes it through one
 * read-modify-write pattern. Every record* call goes through record(), which takes the
 * process-wide lock, reads the current file or an empty state, stamps shadow mode and the event,
 * applies the caller's change, and writes the result back. Plain loads read leniently: a missing
 * or undecodable file yields an empty state stamped with the current time. The sync engine's saved
 * state and the pending changes are read back for a caller through loadStateSerialization and
 * loadPendingRecordZoneChanges.
 */
#include "sync/same_account/QuotaSameAccountSyncV2EngineShadowStore.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "platform/Clock.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2Observation.h"

namespace brinkvault {
namespace engine_shadow_store {
namespace {

// Error stamps are cleared only once the ledger has no pending changes left, so a recorded error
// stays visible while anything it may concern is still outstanding.
void removeErrorStampsWhenEmpty(QuotaSameAccountSyncV2EngineShadowState& state) {
    if (!state.pendingChanges.empty()) return;
    state.lastErrorAt.reset();
    state.lastErrorMessage.reset();
}

} // namespace
} // namespace engine_shadow_store

// A function-local static, so every store instance in the process shares this one mutex whatever
// file it points at. It is recursive, so a thread already holding it can take it again.
std::recursive_mutex& QuotaSameAccountSyncV2EngineShadowStore::lock() {
    static std::recursive_mutex mutex;
    return mutex;
}

QuotaSameAccountSyncV2EngineShadowStore::QuotaSameAccountSyncV2EngineShadowStore(
    QuotaSyncConfiguration configuration, std::shared_ptr<platform::FileManager> fileManager,
    std::optional<std::filesystem::path> baseURL)
    : file_(std::move(configuration), std::move(fileManager), std::move(baseURL), defaultFilename, storeLabel),
      encoder_(makeSameAccountLedgerEncoder()), decoder_(makeSameAccountLedgerDecoder()) {}

// Delegated to the file helper, which resolves the file from the configuration, the optional base
// URL and defaultFilename.
std::filesystem::path QuotaSameAccountSyncV2EngineShadowStore::stateURL() const { return file_.stateURL(); }

// The caller must already hold lock(). Decode failures of type Error are swallowed, so a corrupt
// file reads as a fresh empty state and is not reported.
auto QuotaSameAccountSyncV2EngineShadowStore::loadUnlocked() const -> State {
    if (const auto bytes = file_.readLenient()) {
        try {
            return decoder_.decode<State>(*bytes);
        } catch (const Error&) {
        }
    }
    // A new empty state each time, with updatedAt set to the current time, so two loads of a
    // missing file may differ in updatedAt.
    return State::empty(platform::Clock::now());
}

auto QuotaSameAccountSyncV2EngineShadowStore::load() const -> State {
    const std::lock_guard guard(lock());
    return loadUnlocked();
}

void QuotaSameAccountSyncV2EngineShadowStore::save(const State& state) {
    const std::lock_guard guard(lock());
    const auto url = stateURL();
    file_.createParentDirectory(url);
    // Read first so a file that cannot be read is never replaced unseen.
    const auto current = file_.readForWrite<State>(url, decoder_, State::empty(platform::Clock::now()));
    // Only current.found is used here, so the helper knows whether a file already existed. The
    // state that was read is discarded and `state` replaces it whole.
    file_.write(url, encoder_.encode(state), current.found, "QuotaSameAccountSyncV2EngineShadowStore.save");
}

// Deletes the file. The next load then returns a fresh empty state.
void QuotaSameAccountSyncV2EngineShadowStore::clearUnlocked() { file_.remove(stateURL()); }

void QuotaSameAccountSyncV2EngineShadowStore::clear() {
    const std::lock_guard guard(lock());
    clearUnlocked();
}

// Every mutation passes through here, so each one also sets mode to ckSyncEngineShadow and
// refreshes updatedAt, lastEventAt and lastEventReason. The returned state is exactly what was
// encoded and written.
template <typename Change>
auto QuotaSameAccountSyncV2EngineShadowStore::record(const char* caller, const std::string& reason,
                                                      platform::Date now, Change&& change) -> State {
    // 1. Held across the whole read-modify-write.
    const std::lock_guard guard(lock());
    const auto url = stateURL();
    file_.createParentDirectory(url);
    // 2. Read.
    auto current = file_.readForWrite<State>(url, decoder_, State::empty(platform::Clock::now()));
    State& state = current.state;
    // 3. Stamp.
    state.schemaVersion = QuotaSameAccountSyncV2::schemaVersion;
    state.zoneName = std::string(QuotaSameAccountSyncV2::privateZoneName);
    state.mode = QuotaSameAccountSyncV2EngineMode::ckSyncEngineShadow;
    state.updatedAt = now;
    state.lastEventAt = now;
    state.lastEventReason = reason;
    // 4. The operation's own change.
    change(state);
    // 5. Write.
    file_.write(url, encoder_.encode(state), current.found, caller);
    return std::move(state);
}

auto QuotaSameAccountSyncV2EngineShadowStore::recordPendingSaves(const std::vector<platform::cloudkit::Record>& records,
                                                                  const std::string& syncEpoch,
                                                                  const std::optional<std::string>& sourceID,
                                                                  const std::string& reason, platform::Date now) -> State {
    // Adds one saveRecord entry per record under `syncEpoch`, or refreshes the matching entry. An
    // entry that is refreshed keeps its createdAt.
    return record("QuotaSameAccountSyncV2EngineShadowStore.recordPendingSaves", reason, now, [&](State& state) {
        auto& changes = state.pendingChanges;
        // Identity → position of the first entry with it, so refreshing stays linear.
        std::unordered_map<std::string, std::size_t> firstByIdentity;
        firstByIdentity.reserve(changes.size() + records.size());
        // emplace does not overwrite, so if the file already holds duplicate identities, the first
        // one is the one refreshed.
        for (std::size_t index = 0; index < changes.size(); ++index) firstByIdentity.emplace(changes[index].id(), index);
        changes.reserve(changes.size() + records.size());
        for (const auto& pending : records) {
            const std::string& recordName = pending.recordID().recordName;
            auto identity = PendingChange::identity(syncEpoch, Operation::saveRecord, pending.recordType(), recordName);
            const auto found = firstByIdentity.find(identity);
            if (found != firstByIdentity.end()) {
                PendingChange& existing = changes[found->second];
                existing.reason = reason;
                existing.updatedAt = now;
                // A nullopt sourceID keeps the entry's previous sourceID instead of clearing it.
                if (sourceID) existing.sourceID = sourceID;
                continue;
            }
            // The new identity goes into the map too, so a record repeated within `records`
            // collapses into one entry whose reason and updatedAt are refreshed.
            firstByIdentity.emplace(std::move(identity), changes.size());
            changes.push_back(
                PendingChange{syncEpoch, Operation::saveRecord, pending.recordType(), recordName, sourceID, reason, now, now});
        }
        // By epoch, type and name, bytewise (code-point order); a save and a delete of one
        // record keep their order.
        std::stable_sort(changes.begin(), changes.end(), [](const PendingChange& left, const PendingChange& right) {
            // Example: ("e1","T","b") sorts before ("e1","T","c"), and any "e1" entry sorts before
            // any "e2" entry. The operation is not a sort key.
            return std::tie(left.syncEpoch, left.recordType, left.recordName) <
                   std::tie(right.syncEpoch, right.recordType, right.recordName);
        });
    });
}

auto QuotaSameAccountSyncV2EngineShadowStore::recordSaveSuccess(const std::vector<platform::cloudkit::Record>& records,
                                                                 const std::string& syncEpoch,
                                                                 const std::string& reason, platform::Date now) -> State {
    // Removes only saveRecord entries whose epoch is `syncEpoch` and whose type and name match a
    // saved record. Deletes and entries from other epochs stay.
    return record("QuotaSameAccountSyncV2EngineShadowStore.recordSaveSuccess", reason, now, [&](State& state) {
        std::unordered_set<std::string> saved;
        saved.reserve(records.size());
        for (const auto& savedRecord : records) {
            saved.insert(PendingChange::identity(syncEpoch, Operation::saveRecord, savedRecord.recordType(),
                                                 savedRecord.recordID().recordName));
        }
        std::erase_if(state.pendingChanges, [&](const PendingChange& change) { return saved.contains(change.id()); });
        engine_shadow_store::removeErrorStampsWhenEmpty(state);
    });
}

auto QuotaSameAccountSyncV2EngineShadowStore::recordError(const std::exception& error, const std::string& reason,
                                                           platform::Date now) -> State {
    const std::string message = QuotaSameAccountSyncV2::errorText(error);
    // Leaves pending changes alone and only overwrites the error stamp. The stamp is cleared later
    // by a success call that empties the ledger.
    return record("QuotaSameAccountSyncV2EngineShadowStore.recordError", reason, now, [&](State& state) {
        state.lastErrorAt = now;
        state.lastErrorMessage = message;
    });
}

auto QuotaSameAccountSyncV2EngineShadowStore::recordSentRecordZoneChangesSuccess(
    const std::vector<platform::cloudkit::Record>& savedRecords,
    const std::vector<platform::cloudkit::RecordID>& deletedRecordIDs, const std::string& reason, platform::Date now) -> State {
    return record("QuotaSameAccountSyncV2EngineShadowStore.recordSentRecordZoneChangesSuccess", reason, now,
                  [&](State& state) {
                      std::unordered_set<std::string> saved;
                      for (const auto& savedRecord : savedRecords) {
                          // The epoch comes from each saved record's own "syncEpoch" text field,
                          // not from the caller. A record without that field, or with a non-text
                          // value, is skipped and its pending save stays.
                          const auto* epochField = savedRecord.get("syncEpoch");
                          const std::string* epoch = epochField != nullptr ? epochField->asText() : nullptr;
                          if (epoch == nullptr) continue;
                          saved.insert(PendingChange::identity(*epoch, Operation::saveRecord, savedRecord.recordType(),
                                                               savedRecord.recordID().recordName));
                      }
                      std::unordered_set<std::string> deletedNames;
                      for (const auto& deleted : deletedRecordIDs) deletedNames.insert(deleted.recordName);
                      std::erase_if(state.pendingChanges, [&](const PendingChange& change) {
                          // Deletes match by record name alone, across any epoch and type.
                          // Example: deleting record "n" removes "e1|deleteRecord|T|n" and
                          // "e2|deleteRecord|U|n" but leaves "e1|saveRecord|T|n".
                          if (change.operation == Operation::deleteRecord) return deletedNames.contains(change.recordName);
                          return saved.contains(change.id());
                      });
                      engine_shadow_store::removeErrorStampsWhenEmpty(state);
                  });
}

auto QuotaSameAccountSyncV2EngineShadowStore::recordEvent(const std::string& reason, platform::Date now) -> State {
    // Changes only the common stamps from step 3.
    return record("QuotaSameAccountSyncV2EngineShadowStore.recordEvent", reason, now, [](State&) {});
}

auto QuotaSameAccountSyncV2EngineShadowStore::recordRecordProviderMiss(const std::string& reason,
                                                                        const std::string& recordType,
                                                                        const std::string& recordName,
                                                                        platform::Date now) -> State {
    return record("QuotaSameAccountSyncV2EngineShadowStore.recordRecordProviderMiss", reason, now, [&](State& state) {
        const std::int64_t misses = state.recordProviderMissCount.value_or(0);
        // Saturating increment: an absent count becomes 1, and INT64_MAX stays at INT64_MAX
        // instead of overflowing.
        state.recordProviderMissCount = misses < INT64_MAX ? misses + 1 : INT64_MAX;
        state.lastRecordProviderMissAt = now;
        state.lastRecordProviderMissReason = reason;
        state.lastRecordProviderMissRecordType = recordType;
        state.lastRecordProviderMissRecordName = recordName;
    });
}

auto QuotaSameAccountSyncV2EngineShadowStore::recordStateSerialization(
    const platform::cloudkit::SyncEngineStateSerialization& serialization, const std::string& reason,
    platform::Date now) -> State {
    // Encoded before the lock: a failure leaves the file unread and untouched.
    const platform::Data bytes = encoder_.encode(serialization);
    return recordStateSerializationData(bytes, reason, now);
}

auto QuotaSameAccountSyncV2EngineShadowStore::recordStateSerializationData(const platform::Data& data,
                                                                            const std::string& reason,
                                                                            platform::Date now) -> State {
    return record("QuotaSameAccountSyncV2EngineShadowStore.recordStateSerializationData", reason, now,
                  [&](State& state) {
                      // Replaces any earlier data, always with format version 1. Empty data is
                      // stored as given, but hasCKSyncEngineStateSerialization then reports false
                      // and loads return nullopt.
                      state.ckSyncEngineStateSerializationData = data;
                      state.stateSerializationFormatVersion = 1;
                      state.lastStateSerializationAt = now;
                  });
}

auto QuotaSameAccountSyncV2EngineShadowStore::recordHarnessPrime(bool didCreateHarness,
                                                                  std::int64_t pendingChangeCount,
                                                                  std::int64_t seededPendingRecordZoneChangeCount,
                                                                  bool hasStateSerialization,
                                                                  const std::string& caller,
                                                                  const std::string& reason, platform::Date now) -> State {
    return record("QuotaSameAccountSyncV2EngineShadowStore.recordHarnessPrime", reason, now, [&](State& state) {
        // All six harness fields are overwritten together, so they always describe the same prime
        // call.
        state.lastHarnessPrimeAt = now;
        state.lastHarnessPrimeCaller = caller;
        state.lastHarnessPrimeDidCreateHarness = didCreateHarness;
        state.lastHarnessPrimePendingChangeCount = pendingChangeCount;
        state.lastHarnessPrimeSeededPendingRecordZoneChangeCount = seededPendingRecordZoneChangeCount;
        state.lastHarnessPrimeStateSerializationPresent = hasStateSerialization;
    });
}

auto QuotaSameAccountSyncV2EngineShadowStore::recordDryRun(std::int64_t pendingSaveCount,
                                                            std::int64_t resolvedRecordCount,
                                                            const std::vector<std::string>& missingRecordNames,
                                                            const std::string& caller, const std::string& reason,
                                                            platform::Date now) -> State {
    return record("QuotaSameAccountSyncV2EngineShadowStore.recordDryRun", reason, now, [&](State& state) {
        state.lastDryRunAt = now;
        state.lastDryRunCaller = caller;
        state.lastDryRunPendingSaveCount = pendingSaveCount;
        state.lastDryRunResolvedRecordCount = resolvedRecordCount;
        // Derived from the names that were passed in rather than given separately, so the count
        // and the list cannot disagree.
        state.lastDryRunMissingRecordCount = static_cast<std::int64_t>(missingRecordNames.size());
        // Written even when empty: "no missing names" differs from "no dry run".
        state.lastDryRunMissingRecordNames = missingRecordNames;
    });
}

// Returns nullopt both when no data was recorded and when the recorded data is empty.
std::optional<platform::Data> QuotaSameAccountSyncV2EngineShadowStore::loadStateSerializationData() const {
    const std::lock_guard guard(lock());
    auto state = loadUnlocked();
    if (!state.hasCKSyncEngineStateSerialization()) return std::nullopt;
    return std::move(state.ckSyncEngineStateSerializationData);
}

std::optional<platform::cloudkit::SyncEngineStateSerialization>
QuotaSameAccountSyncV2EngineShadowStore::loadStateSerialization() const {
    // The lock is taken and released inside loadStateSerializationData. The decode below runs
    // outside it.
    const auto bytes = loadStateSerializationData();
    if (!bytes) return std::nullopt;
    try {
        return decoder_.decode<platform::cloudkit::SyncEngineStateSerialization>(*bytes);
    } catch (const Error&) {
        // Bytes that do not decode give nullopt, the same answer as having no saved state.
        return std::nullopt;
    }
}

std::vector<platform::cloudkit::PendingRecordZoneChange>
QuotaSameAccountSyncV2EngineShadowStore::loadPendingRecordZoneChanges(const std::optional<std::string>& syncEpoch) const {
    const std::lock_guard guard(lock());
    const auto state = loadUnlocked();
    std::vector<platform::cloudkit::PendingRecordZoneChange> changes;
    for (const auto& change : state.pendingChanges) {
        if (!syncEpoch || change.syncEpoch == *syncEpoch) changes.push_back(change.pendingRecordZoneChange());
    }
    return changes;
}

} // namespace brinkvault
