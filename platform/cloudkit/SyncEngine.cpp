/*
 * Implements the sync engine's state store, its send scopes and batch building, and the engine's
 * send and fetch runs. The state is a set of mutex-guarded lists of pending changes and zone
 * tokens; it is written as sorted-key JSON through file-local mirror types that carry a format
 * version, and read back the same way. A send run first sends the zone changes in scope, then asks
 * the delegate for record batches until it has none or a batch fails or removes nothing. A fetch
 * run first reconciles the server's zone list with the known tokens, then fetches each zone in
 * scope since its token and stores the new token. Both runs end with a state update, but only when
 * the serialization differs from the one last reported, and then a closing event.
 */
#include "platform/cloudkit/SyncEngine.h"

#include <algorithm>
#include <exception>
#include <map>

#include "platform/JSON.h"
#include "platform/cloudkit/BlockingDatabase.h"

namespace brinkvault::platform::cloudkit {
namespace sync_engine_file {
namespace {

// The engine's own form of its state inside the serialization's payload. Only this
// engine reads it; anything else in the payload starts the engine afresh.
constexpr std::int64_t stateFormatVersion = 1;

// A plain mirror of a zone ID's two names for JSON; `of` and `zoneID()` convert between the two
// forms.
struct StoredZone {
    std::string zoneName;
    std::string ownerName;

    ZoneID zoneID() const { return ZoneID(zoneName, ownerName); }
    static StoredZone of(const ZoneID& zone) { return {zone.zoneName, zone.ownerName}; }

    void encode(JSONEncodingContainer& container) const {
        container.encode("zoneName", zoneName);
        container.encode("ownerName", ownerName);
    }
    static StoredZone decode(const JSONDecodingContainer& container) {
        return {container.decode<std::string>("zoneName"), container.decode<std::string>("ownerName")};
    }
};

// The kind strings are the ones `serialization()` writes; `restore` rejects the whole state if it
// meets any other string.
struct StoredRecordChange {
    std::string kind; // "save" or "delete"
    std::string recordName;
    StoredZone zone;

    void encode(JSONEncodingContainer& container) const {
        container.encode("kind", kind);
        container.encode("recordName", recordName);
        container.encode("zone", zone);
    }
    static StoredRecordChange decode(const JSONDecodingContainer& container) {
        return {container.decode<std::string>("kind"), container.decode<std::string>("recordName"),
                container.decode<StoredZone>("zone")};
    }
};

struct StoredZoneChange {
    std::string kind; // "saveZone" or "deleteZone"
    StoredZone zone;

    void encode(JSONEncodingContainer& container) const {
        container.encode("kind", kind);
        container.encode("zone", zone);
    }
    static StoredZoneChange decode(const JSONDecodingContainer& container) {
        return {container.decode<std::string>("kind"), container.decode<StoredZone>("zone")};
    }
};

// A zone with no token yet has no key at all, because `encodeIfPresent` omits it;
// `decodeIfPresent` then reads it back as none.
struct StoredZoneToken {
    StoredZone zone;
    std::optional<Data> changeToken;

    void encode(JSONEncodingContainer& container) const {
        container.encode("zone", zone);
        container.encodeIfPresent("changeToken", changeToken);
    }
    static StoredZoneToken decode(const JSONDecodingContainer& container) {
        return {container.decode<StoredZone>("zone"), container.decodeIfPresent<Data>("changeToken")};
    }
};

// `version` defaults to the current format, so every state written here carries it and `restore`
// can compare.
struct StoredState {
    std::int64_t version = stateFormatVersion;
    std::vector<StoredRecordChange> pendingRecordZoneChanges;
    std::vector<StoredZoneChange> pendingDatabaseChanges;
    std::vector<StoredZoneToken> zones;

    void encode(JSONEncodingContainer& container) const {
        container.encode("version", version);
        container.encode("pendingRecordZoneChanges", pendingRecordZoneChanges);
        container.encode("pendingDatabaseChanges", pendingDatabaseChanges);
        container.encode("zones", zones);
    }
    static StoredState decode(const JSONDecodingContainer& container) {
        return {container.decode<std::int64_t>("version"),
                container.decode<std::vector<StoredRecordChange>>("pendingRecordZoneChanges"),
                container.decode<std::vector<StoredZoneChange>>("pendingDatabaseChanges"),
                container.decode<std::vector<StoredZoneToken>>("zones")};
    }
};

// Each change is searched for in the list as it grows, so duplicates inside `changes` also
// collapse, and the first occurrence keeps its place. Example: list [a] with changes [b, a, b]
// becomes [a, b].
template <class Change>
void appendUnlisted(std::vector<Change>& list, const std::vector<Change>& changes) {
    for (const auto& change : changes) {
        if (std::find(list.begin(), list.end(), change) == list.end()) list.push_back(change);
    }
}

// Drops every listed entry equal to any of `changes`; changes that are not listed are ignored.
// Equality includes the kind, so removing save(r) leaves delete(r) pending.
template <class Change>
void removeListed(std::vector<Change>& list, const std::vector<Change>& changes) {
    std::erase_if(list, [&](const Change& listed) {
        return std::find(changes.begin(), changes.end(), listed) != changes.end();
    });
}

// Everything a failed operation left unreported fails with its error.
CloudKitError operationErrorOr(const Outcome& outcome) {
    // An outcome that holds an error gives that error; an empty one means the operation reported
    // no failure of its own, yet the item was missing.
    if (outcome) return *outcome;
    return CloudKitError(ErrorCode::internalError, "The server reported no result for the item");
}

} // namespace
} // namespace sync_engine_file

// MARK: - State

std::vector<PendingRecordZoneChange> SyncEngineState::pendingRecordZoneChanges() const {
    // Returns a copy made under the lock, so callers can iterate it without holding the lock.
    std::lock_guard lock(mutex_);
    return recordZoneChanges_;
}

std::vector<PendingDatabaseChange> SyncEngineState::pendingDatabaseChanges() const {
    std::lock_guard lock(mutex_);
    return databaseChanges_;
}

template <class Change>
void SyncEngineState::addChanges(std::vector<Change>& list, const std::vector<Change>& changes) {
    // The observer is copied under the lock and called after the lock is released. It fires
    // whenever `changes` is non-empty, even if every change was already listed.
    std::function<void()> observer;
    {
        std::lock_guard lock(mutex_);
        sync_engine_file::appendUnlisted(list, changes);
        observer = addObserver_;
    }
    // Outside the lock: the observer schedules work that reads the state.
    if (observer && !changes.empty()) observer();
}

template <class Change>
void SyncEngineState::removeChanges(std::vector<Change>& list, const std::vector<Change>& changes) {
    // Removing changes never notifies the observer.
    std::lock_guard lock(mutex_);
    sync_engine_file::removeListed(list, changes);
}

void SyncEngineState::add(const std::vector<PendingRecordZoneChange>& pendingRecordZoneChanges) {
    addChanges(recordZoneChanges_, pendingRecordZoneChanges);
}

void SyncEngineState::remove(const std::vector<PendingRecordZoneChange>& pendingRecordZoneChanges) {
    removeChanges(recordZoneChanges_, pendingRecordZoneChanges);
}

void SyncEngineState::add(const std::vector<PendingDatabaseChange>& pendingDatabaseChanges) {
    addChanges(databaseChanges_, pendingDatabaseChanges);
}

void SyncEngineState::remove(const std::vector<PendingDatabaseChange>& pendingDatabaseChanges) {
    removeChanges(databaseChanges_, pendingDatabaseChanges);
}

SyncEngineStateSerialization SyncEngineState::serialization() const {
    // The lists are copied into the stored form under the lock, and the JSON encoding happens
    // after it is released.
    sync_engine_file::StoredState stored;
    {
        std::lock_guard lock(mutex_);
        for (const auto& change : recordZoneChanges_) {
            stored.pendingRecordZoneChanges.push_back(
                {change.kind == PendingRecordZoneChange::Kind::saveRecord ? "save" : "delete",
                 change.recordID.recordName, sync_engine_file::StoredZone::of(change.recordID.zoneID)});
        }
        for (const auto& change : databaseChanges_) {
            stored.pendingDatabaseChanges.push_back(
                {change.kind == PendingDatabaseChange::Kind::saveZone ? "saveZone" : "deleteZone",
                 sync_engine_file::StoredZone::of(change.zoneID)});
        }
        for (const auto& zone : zones_) {
            stored.zones.push_back(
                {sync_engine_file::StoredZone::of(zone.zoneID), zone.token ? std::optional<Data>(zone.token->data()) : std::nullopt});
        }
    }
    JSONEncoder encoder;
    // Sorted keys make equal states encode to equal bytes, which `deliverStateUpdateIfChanged`
    // relies on when it compares serializations.
    encoder.sortedKeys = true;
    return SyncEngineStateSerialization{encoder.encode(stored)};
}

// Everything is parsed into locals first and the state is replaced only at the end, so every early
// `false` leaves the current state untouched.
bool SyncEngineState::restore(const SyncEngineStateSerialization& serialization) {
    sync_engine_file::StoredState stored;
    try {
        stored = JSONDecoder().decode<sync_engine_file::StoredState>(std::span<const std::uint8_t>(serialization.payload));
    } catch (const DecodingError&) {
        return false;
    }
    if (stored.version != sync_engine_file::stateFormatVersion) return false;
    std::vector<PendingRecordZoneChange> recordChanges;
    for (const auto& change : stored.pendingRecordZoneChanges) {
        RecordID recordID(change.recordName, change.zone.zoneID());
        // An unknown kind rejects the whole serialization rather than skipping that one entry.
        if (change.kind == "save") {
            // Duplicates in the stored list collapse here, exactly as they would through `add`.
            sync_engine_file::appendUnlisted(recordChanges, {PendingRecordZoneChange::save(std::move(recordID))});
        } else if (change.kind == "delete") {
            sync_engine_file::appendUnlisted(recordChanges, {PendingRecordZoneChange::deleteRecord(std::move(recordID))});
        } else {
            return false;
        }
    }
    std::vector<PendingDatabaseChange> databaseChanges;
    for (const auto& change : stored.pendingDatabaseChanges) {
        if (change.kind != "saveZone" && change.kind != "deleteZone") return false;
        const auto kind = change.kind == "saveZone" ? PendingDatabaseChange::Kind::saveZone
                                                    : PendingDatabaseChange::Kind::deleteZone;
        sync_engine_file::appendUnlisted(databaseChanges, {PendingDatabaseChange{kind, change.zone.zoneID()}});
    }
    std::vector<ZoneToken> zones;
    for (const auto& zone : stored.zones) {
        std::optional<ServerChangeToken> token;
        if (zone.changeToken) {
            // A token this service cannot read is as good as none: the zone is fetched whole.
            token = ServerChangeToken::fromData(*zone.changeToken);
        }
        const auto zoneID = zone.zone.zoneID();
        // Only the first entry for each zone is kept; later duplicates are dropped together with
        // their tokens.
        if (std::none_of(zones.begin(), zones.end(), [&](const ZoneToken& known) { return known.zoneID == zoneID; })) {
            zones.push_back({zoneID, token});
        }
    }
    // All three lists are swapped in under one lock, so a reader never sees a half-restored state.
    std::lock_guard lock(mutex_);
    recordZoneChanges_ = std::move(recordChanges);
    databaseChanges_ = std::move(databaseChanges);
    zones_ = std::move(zones);
    return true;
}

std::vector<SyncEngineState::ZoneToken> SyncEngineState::zones() const {
    std::lock_guard lock(mutex_);
    return zones_;
}

void SyncEngineState::setZones(std::vector<ZoneToken> zones) {
    std::lock_guard lock(mutex_);
    zones_ = std::move(zones);
}

// Updates the zone's entry if it is present and appends one otherwise. A `nullopt` token keeps the
// zone listed, so its next fetch starts from the beginning.
void SyncEngineState::setChangeToken(const ZoneID& zoneID, std::optional<ServerChangeToken> token) {
    std::lock_guard lock(mutex_);
    for (auto& zone : zones_) {
        if (zone.zoneID == zoneID) {
            zone.token = std::move(token);
            return;
        }
    }
    zones_.push_back({zoneID, std::move(token)});
}

void SyncEngineState::setAddObserver(std::function<void()> observer) {
    std::lock_guard lock(mutex_);
    addObserver_ = std::move(observer);
}

// MARK: - Options and batches

bool SendChangesOptions::Scope::contains(const PendingRecordZoneChange& change) const {
    // The `recordIDs` scope matches exact record IDs; the zone scopes compare only the record's
    // zone.
    switch (kind_) {
    case Kind::all:
        return true;
    case Kind::zoneIDs:
        return zoneIDs_.contains(change.recordID.zoneID);
    case Kind::allExcluding:
        return !zoneIDs_.contains(change.recordID.zoneID);
    case Kind::recordIDs:
        return recordIDs_.contains(change.recordID);
    }
    // Reached only for a kind outside the enum.
    return false;
}

bool SendChangesOptions::Scope::contains(const ZoneID& zoneID) const {
    switch (kind_) {
    case Kind::all:
        return true;
    case Kind::zoneIDs:
        return zoneIDs_.contains(zoneID);
    case Kind::allExcluding:
        return !zoneIDs_.contains(zoneID);
    case Kind::recordIDs:
        // Under a record-ID scope, a zone is in scope when any listed record lives in it.
        return std::any_of(recordIDs_.begin(), recordIDs_.end(),
                           [&](const RecordID& recordID) { return recordID.zoneID == zoneID; });
    }
    return false;
}

std::optional<RecordZoneChangeBatch> RecordZoneChangeBatch::make(
    const std::vector<PendingRecordZoneChange>& pendingChanges, const RecordProvider& recordProvider) {
    std::vector<Record> recordsToSave;
    std::vector<RecordID> recordIDsToDelete;
    for (const auto& change : pendingChanges) {
        // The cap is checked before each change, so a batch never exceeds `maximumItemCount`.
        // Example: 500 pending deletes give a batch of 400, and the remaining 100 wait for the
        // next batch.
        if (recordsToSave.size() + recordIDsToDelete.size() >= maximumItemCount) break;
        if (change.kind == PendingRecordZoneChange::Kind::deleteRecord) {
            recordIDsToDelete.push_back(change.recordID);
        } else if (auto record = recordProvider(change.recordID)) {
            recordsToSave.push_back(std::move(*record));
        }
    }
    // No batch when nothing was gathered; returned from the delegate, this ends the send loop.
    if (recordsToSave.empty() && recordIDsToDelete.empty()) return std::nullopt;
    return RecordZoneChangeBatch(std::move(recordsToSave), std::move(recordIDsToDelete));
}

std::string toString(SyncEngineEvent::Kind kind) {
    switch (kind) {
    case SyncEngineEvent::Kind::stateUpdate: return "stateUpdate";
    case SyncEngineEvent::Kind::accountChange: return "accountChange";
    case SyncEngineEvent::Kind::fetchedDatabaseChanges: return "fetchedDatabaseChanges";
    case SyncEngineEvent::Kind::fetchedRecordZoneChanges: return "fetchedRecordZoneChanges";
    case SyncEngineEvent::Kind::sentDatabaseChanges: return "sentDatabaseChanges";
    case SyncEngineEvent::Kind::sentRecordZoneChanges: return "sentRecordZoneChanges";
    case SyncEngineEvent::Kind::willFetchChanges: return "willFetchChanges";
    case SyncEngineEvent::Kind::willFetchRecordZoneChanges: return "willFetchRecordZoneChanges";
    case SyncEngineEvent::Kind::didFetchRecordZoneChanges: return "didFetchRecordZoneChanges";
    case SyncEngineEvent::Kind::didFetchChanges: return "didFetchChanges";
    case SyncEngineEvent::Kind::willSendChanges: return "willSendChanges";
    case SyncEngineEvent::Kind::didSendChanges: return "didSendChanges";
    case SyncEngineEvent::Kind::unknown: return "unknown";
    }
    return "unknown";
}

// The default keeps the options the fetch was asked with.
FetchChangesOptions SyncEngineDelegate::nextFetchChangesOptions(const FetchChangesContext& context, SyncEngine&) {
    return context.options;
}

// MARK: - Engine

SyncEngine::SyncEngine(SyncEngineConfiguration configuration)
    : database_(std::move(configuration.database)), delegate_(std::move(configuration.delegate)),
      automaticallySync_(configuration.automaticallySync), queue_("cloudkit.sync-engine") {
    // A serialization that does not decode leaves the fresh state.
    if (configuration.stateSerialization) (void)state_.restore(*configuration.stateSerialization);
    // The baseline is the restored state, so the first run reports a state update only if
    // something changed since launch.
    lastReportedState_ = state_.serialization();
    if (!automaticallySync_) return;
    // The observer captures `this`; the destructor clears it before the engine goes away.
    state_.setAddObserver([this] { scheduleSend(); });
    // The initial fetch is queued and checks `stopping_` only when it starts to run.
    queue_.async([this] {
        if (!stopping_) runFetch(FetchChangesContext{SendChangesContext::Reason::scheduled, {}});
    });
    // Changes carried over from the restored state get a send, queued behind the initial fetch.
    if (!state_.pendingRecordZoneChanges().empty() || !state_.pendingDatabaseChanges().empty()) scheduleSend();
}

SyncEngine::~SyncEngine() {
    // Runs that start after this flag is set do nothing, and running loops stop at their next
    // check. Clearing the observer stops further adds from scheduling sends.
    stopping_ = true;
    state_.setAddObserver(nullptr);
}

void SyncEngine::sendChanges(SendChangesOptions options) {
    // Captures by reference because `sync` returns only when the run is over.
    queue_.sync([&] { runSend(SendChangesContext{SendChangesContext::Reason::manual, std::move(options)}); });
}

void SyncEngine::fetchChanges(FetchChangesOptions options) {
    queue_.sync([&] { runFetch(FetchChangesContext{SendChangesContext::Reason::manual, std::move(options)}); });
}

// Coalesces requests: while one send is queued, further calls return at once. Example: three adds
// made before the queued send starts lead to one send.
void SyncEngine::scheduleSend() {
    {
        std::lock_guard lock(scheduleMutex_);
        if (sendScheduled_) return;
        sendScheduled_ = true;
    }
    queue_.async([this] {
        {
            std::lock_guard lock(scheduleMutex_);
            // The flag is cleared before the run starts, so changes added during the run queue
            // another send.
            sendScheduled_ = false;
        }
        if (!stopping_) runSend(SendChangesContext{SendChangesContext::Reason::scheduled, {}});
    });
}

// A delegate's exception is swallowed, so one failing handler cannot stop a run.
void SyncEngine::deliver(SyncEngineEvent::Payload payload) {
    try {
        delegate_->handleEvent(SyncEngineEvent{std::move(payload)}, *this);
    } catch (const std::exception&) {
        // The delegate's failure is its own; the engine goes on with the run.
    }
}

void SyncEngine::deliverStateUpdateIfChanged() {
    auto serialization = state_.serialization();
    // Compares the encoded bytes; an identical state sends no event.
    if (serialization == lastReportedState_) return;
    lastReportedState_ = serialization;
    deliver(SyncEngineEvent::StateUpdate{std::move(serialization)});
}

// Order of a run: will-event, zone changes, record batches, state update, did-event.
void SyncEngine::runSend(SendChangesContext context) {
    deliver(SyncEngineEvent::WillSendChanges{context});
    sendDatabaseChanges(context.options.scope);
    while (!stopping_) {
        std::optional<RecordZoneChangeBatch> batch;
        try {
            // A delegate that throws is treated as having no batch, which ends the loop.
            batch = delegate_->nextRecordZoneChangeBatch(context, *this);
        } catch (const std::exception&) {
            batch.reset();
        }
        // The loop also ends when a batch fails or removes nothing, so the same batch cannot be
        // sent over and over.
        if (!batch || !sendBatch(*batch)) break;
    }
    deliverStateUpdateIfChanged();
    deliver(SyncEngineEvent::DidSendChanges{context});
}

// Only zone changes in the send's scope are sent, one call each. No event is delivered when none
// is in scope.
void SyncEngine::sendDatabaseChanges(const SendChangesOptions::Scope& scope) {
    std::vector<PendingDatabaseChange> inScope;
    for (const auto& change : state_.pendingDatabaseChanges()) {
        if (scope.contains(change.zoneID)) inScope.push_back(change);
    }
    if (inScope.empty()) return;
    const BlockingDatabase database(database_);
    SyncEngineEvent::SentDatabaseChanges sent;
    std::vector<PendingDatabaseChange> done;
    for (const auto& change : inScope) {
        try {
            if (change.kind == PendingDatabaseChange::Kind::saveZone) {
                sent.savedZones.push_back(database.saveZone(change.zoneID));
            } else {
                database.deleteZone(change.zoneID);
                sent.deletedZoneIDs.push_back(change.zoneID);
            }
            done.push_back(change);
        } catch (const CloudKitError& error) {
            // A failure is filed under saves or deletes to match the change's kind; the change
            // itself stays pending.
            auto& failures = change.kind == PendingDatabaseChange::Kind::saveZone ? sent.failedZoneSaves
                                                                                  : sent.failedZoneDeletes;
            failures.emplace_back(change.zoneID, error);
        }
    }
    // Only the changes that succeeded leave the state.
    state_.remove(done);
    deliver(std::move(sent));
}

bool SyncEngine::sendBatch(const RecordZoneChangeBatch& batch) {
    ModifyRecordsOperation operation;
    operation.recordsToSave = batch.recordsToSave;
    operation.recordIDsToDelete = batch.recordIDsToDelete;
    // The owner hands fresh records without the server's change tags: every key is sent.
    operation.savePolicy = SavePolicy::allKeys;
    // The batch's flag decides whether the operation is atomic.
    operation.atomic = batch.atomicByZone;
    const auto result = BlockingDatabase(database_).modify(std::move(operation));

    // Results are indexed by record ID; if an ID appears twice, `emplace` keeps the first result.
    std::map<RecordID, Result<Record>> savedByID;
    for (const auto& [recordID, saved] : result.saved) savedByID.emplace(recordID, saved);
    std::map<RecordID, Outcome> deletedByID;
    for (const auto& [recordID, outcome] : result.deleted) deletedByID.emplace(recordID, outcome);

    SyncEngineEvent::SentRecordZoneChanges sent;
    std::vector<PendingRecordZoneChange> done;
    for (const auto& record : batch.recordsToSave) {
        const auto found = savedByID.find(record.recordID());
        // An item the result never mentions takes the operation's own error, or the internal error
        // when there was none.
        if (found == savedByID.end()) {
            sent.failedRecordSaves.emplace_back(record, sync_engine_file::operationErrorOr(result.outcome));
        } else if (found->second.ok()) {
            sent.savedRecords.push_back(found->second.value());
            // The pending change removed is rebuilt from the record's ID, so it matches a listed
            // save of that record.
            done.push_back(PendingRecordZoneChange::save(record.recordID()));
        } else {
            sent.failedRecordSaves.emplace_back(record, found->second.error());
        }
    }
    for (const auto& recordID : batch.recordIDsToDelete) {
        const auto found = deletedByID.find(recordID);
        if (found == deletedByID.end()) {
            sent.failedRecordDeletes.emplace_back(recordID, sync_engine_file::operationErrorOr(result.outcome));
        } else if (!found->second) {
            sent.deletedRecordIDs.push_back(recordID);
            done.push_back(PendingRecordZoneChange::deleteRecord(recordID));
        } else {
            sent.failedRecordDeletes.emplace_back(recordID, *found->second);
        }
    }
    // Progress is measured as shrinkage of the pending list. Example: 5 pending with 3 done leaves
    // 2, so progress. A batch whose items were not pending removes nothing and ends the run.
    const auto pendingBefore = state_.pendingRecordZoneChanges();
    state_.remove(done);
    const bool progressed = state_.pendingRecordZoneChanges().size() < pendingBefore.size();
    const bool failed = !sent.failedRecordSaves.empty() || !sent.failedRecordDeletes.empty();
    deliver(std::move(sent));
    // A batch with any failure ends the run even if it made progress.
    return progressed && !failed;
}

void SyncEngine::runFetch(FetchChangesContext context) {
    FetchChangesOptions options = context.options;
    try {
        // The delegate may narrow or widen the options; if it throws, the requested options are
        // used.
        options = delegate_->nextFetchChangesOptions(context, *this);
    } catch (const std::exception&) {
        options = context.options;
    }
    deliver(SyncEngineEvent::WillFetchChanges{});
    auto known = state_.zones();
    try {
        // Reconciles the zones: the default zone is skipped, new zones are added without a token
        // and reported as modifications, and known zones the server no longer lists are reported
        // as deletions.
        const auto serverZones = BlockingDatabase(database_).fetchAllRecordZones();
        SyncEngineEvent::FetchedDatabaseChanges changes;
        std::vector<SyncEngineState::ZoneToken> zones;
        for (const auto& zoneID : serverZones) {
            if (zoneID.isDefaultZone()) continue;
            const auto match = std::find_if(known.begin(), known.end(),
                                            [&](const auto& zone) { return zone.zoneID == zoneID; });
            if (match == known.end()) {
                changes.modifications.push_back(zoneID);
                zones.push_back({zoneID, std::nullopt});
            } else {
                // A zone already known keeps its token.
                zones.push_back(*match);
            }
        }
        for (const auto& zone : known) {
            if (std::find(serverZones.begin(), serverZones.end(), zone.zoneID) == serverZones.end()) {
                changes.deletions.push_back(zone.zoneID);
            }
        }
        // Replaces the whole list, so zones that were deleted lose their tokens.
        state_.setZones(zones);
        known = std::move(zones);
        // The event goes out only when the zone list actually changed.
        if (!changes.modifications.empty() || !changes.deletions.empty()) deliver(std::move(changes));
    } catch (const CloudKitError&) {
        // The zone list could not be read: the zones already known are fetched, and each
        // reports its own error.
    }
    // Walks the reconciled list, or the old one if the zone list could not be read, and checks
    // `stopping_` before each zone.
    for (const auto& zone : known) {
        if (stopping_) break;
        if (options.scope.contains(zone.zoneID)) fetchZone(zone.zoneID);
    }
    deliverStateUpdateIfChanged();
    deliver(SyncEngineEvent::DidFetchChanges{});
}

void SyncEngine::fetchZone(const ZoneID& zoneID) {
    deliver(SyncEngineEvent::WillFetchRecordZoneChanges{zoneID});
    std::optional<ServerChangeToken> token;
    for (const auto& zone : state_.zones()) {
        // Without a known token the zone is fetched from the beginning.
        if (zone.zoneID == zoneID) token = zone.token;
    }
    const BlockingDatabase database(database_);
    std::optional<BlockingDatabase::ZoneChanges> changes;
    try {
        try {
            changes = database.fetchZoneChanges(zoneID, token);
        } catch (const CloudKitError& error) {
            // Only an expired token that was actually sent gets a retry; every other error, and a
            // failed retry, reaches the outer handler.
            if (error.code() != ErrorCode::changeTokenExpired || !token) throw;
            // The server forgot the token: start the zone over.
            state_.setChangeToken(zoneID, std::nullopt);
            changes = database.fetchZoneChanges(zoneID, std::nullopt);
        }
    } catch (const CloudKitError& error) {
        // A failed fetch is reported and leaves the zone's token as it was.
        deliver(SyncEngineEvent::DidFetchRecordZoneChanges{zoneID, error});
        return;
    }
    // The event is skipped when the zone has no changed or deleted records.
    if (!changes->changedRecords.empty() || !changes->deletedRecords.empty()) {
        SyncEngineEvent::FetchedRecordZoneChanges fetched;
        fetched.modifications = std::move(changes->changedRecords);
        for (auto& [recordID, recordType] : changes->deletedRecords) {
            fetched.deletions.push_back({std::move(recordID), std::move(recordType)});
        }
        deliver(std::move(fetched));
    }
    // The token advances only after the delegate has been handed the changes, and the run's
    // closing state update includes it.
    state_.setChangeToken(zoneID, changes->serverChangeToken);
    deliver(SyncEngineEvent::DidFetchRecordZoneChanges{zoneID, std::nullopt});
}

} // namespace brinkvault::platform::cloudkit
