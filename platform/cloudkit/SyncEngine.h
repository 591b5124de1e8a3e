#pragma once
// A small sync engine over one database: it keeps a list of record and zone changes to
// send, sends them in batches its delegate assembles, fetches the changes of the custom
// zones since the tokens it keeps, and tells its delegate every step as an event. Its
// whole state (pending changes, zone tokens) travels in a serialization the owner keeps
// and hands back at the next launch.
// Threading: sends, fetches and every delegate call run on the engine's own thread, one
// at a time; sendChanges() and fetchChanges() block their caller until the run is over
// (called from a delegate callback they run at once, inline). state() may be used from
// any thread. With automatic sync on, adding changes schedules a send and building the
// engine schedules a fetch; with it off nothing runs unless asked.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/SerialQueue.h"
#include "platform/cloudkit/CloudKitError.h"
#include "platform/cloudkit/Database.h"
#include "platform/cloudkit/Record.h"
#include "platform/cloudkit/RecordID.h"
#include "platform/cloudkit/ServerChangeToken.h"
#include "platform/cloudkit/SyncEngineTypes.h"

namespace brinkvault::platform::cloudkit {

class SyncEngine;

// One zone change the engine still has to send.
struct PendingDatabaseChange {
    enum class Kind { saveZone, deleteZone };

    Kind kind = Kind::saveZone;
    ZoneID zoneID;

    bool operator==(const PendingDatabaseChange&) const = default;
};

// What the engine keeps: pending changes in first-seen order and the change token of
// every zone it has fetched. Every member locks; safe from any thread.
class SyncEngineState {
public:
    std::vector<PendingRecordZoneChange> pendingRecordZoneChanges() const;
    std::vector<PendingDatabaseChange> pendingDatabaseChanges() const;

    // Appends the changes not listed yet (same kind and record ID), keeping the order in
    // which they were first seen.
    void add(const std::vector<PendingRecordZoneChange>& pendingRecordZoneChanges);
    void remove(const std::vector<PendingRecordZoneChange>& pendingRecordZoneChanges);
    void add(const std::vector<PendingDatabaseChange>& pendingDatabaseChanges);
    void remove(const std::vector<PendingDatabaseChange>& pendingDatabaseChanges);

private:
    friend class SyncEngine;

    struct ZoneToken {
        ZoneID zoneID;
        std::optional<ServerChangeToken> token;
    };

    template <class Change>
    void addChanges(std::vector<Change>& list, const std::vector<Change>& changes);
    template <class Change>
    void removeChanges(std::vector<Change>& list, const std::vector<Change>& changes);
    SyncEngineStateSerialization serialization() const;
    // Replaces the whole state with the serialized one; false (state unchanged) when the
    // bytes are not a state this engine wrote.
    bool restore(const SyncEngineStateSerialization& serialization);
    std::vector<ZoneToken> zones() const;
    void setZones(std::vector<ZoneToken> zones);
    void setChangeToken(const ZoneID& zoneID, std::optional<ServerChangeToken> token);
    void setAddObserver(std::function<void()> observer);

    mutable std::mutex mutex_;
    std::vector<PendingRecordZoneChange> recordZoneChanges_;
    std::vector<PendingDatabaseChange> databaseChanges_;
    std::vector<ZoneToken> zones_;
    std::function<void()> addObserver_;
};

// Which changes one send covers.
struct SendChangesOptions {
    class Scope {
    public:
        enum class Kind { all, zoneIDs, allExcluding, recordIDs };

        static Scope all() { return Scope(Kind::all, {}, {}); }
        static Scope zoneIDs(std::set<ZoneID> zones) { return Scope(Kind::zoneIDs, std::move(zones), {}); }
        static Scope allExcluding(std::set<ZoneID> zones) { return Scope(Kind::allExcluding, std::move(zones), {}); }
        static Scope recordIDs(std::set<RecordID> records) { return Scope(Kind::recordIDs, {}, std::move(records)); }

        Kind kind() const { return kind_; }
        bool contains(const PendingRecordZoneChange& change) const;
        bool contains(const ZoneID& zoneID) const;

        bool operator==(const Scope&) const = default;

    private:
        Scope(Kind kind, std::set<ZoneID> zones, std::set<RecordID> records)
            : kind_(kind), zoneIDs_(std::move(zones)), recordIDs_(std::move(records)) {}

        Kind kind_;
        std::set<ZoneID> zoneIDs_;
        std::set<RecordID> recordIDs_;
    };

    Scope scope = Scope::all();

    bool operator==(const SendChangesOptions&) const = default;
};

struct SendChangesContext {
    enum class Reason { scheduled, manual };

    Reason reason = Reason::manual;
    SendChangesOptions options;

    bool operator==(const SendChangesContext&) const = default;
};

// Which zones one fetch covers; record-ID scopes do not apply to fetches.
struct FetchChangesOptions {
    SendChangesOptions::Scope scope = SendChangesOptions::Scope::all();

    bool operator==(const FetchChangesOptions&) const = default;
};

struct FetchChangesContext {
    SendChangesContext::Reason reason = SendChangesContext::Reason::manual;
    FetchChangesOptions options;
};

// The records and deletions one send carries. At most `maximumItemCount` items, as one
// modify operation takes.
class RecordZoneChangeBatch {
public:
    static constexpr std::size_t maximumItemCount = 400;

    using RecordProvider = std::function<std::optional<Record>(const RecordID&)>;

    // Walks the changes in order, asking `recordProvider` for the record of each save (on
    // the caller's thread); a save whose record it withholds is skipped. None when no
    // change is left.
    static std::optional<RecordZoneChangeBatch> make(const std::vector<PendingRecordZoneChange>& pendingChanges,
                                                     const RecordProvider& recordProvider);
    RecordZoneChangeBatch(std::vector<Record> recordsToSave, std::vector<RecordID> recordIDsToDelete)
        : recordsToSave(std::move(recordsToSave)), recordIDsToDelete(std::move(recordIDsToDelete)) {}

    std::vector<Record> recordsToSave;
    std::vector<RecordID> recordIDsToDelete;
    bool atomicByZone = false;
};

// What the engine tells its delegate. The payload's index is the kind.
struct SyncEngineEvent {
    enum class Kind {
        stateUpdate,
        accountChange,
        fetchedDatabaseChanges,
        fetchedRecordZoneChanges,
        sentDatabaseChanges,
        sentRecordZoneChanges,
        willFetchChanges,
        willFetchRecordZoneChanges,
        didFetchRecordZoneChanges,
        didFetchChanges,
        willSendChanges,
        didSendChanges,
        // A kind a newer engine may send.
        unknown,
    };

    struct StateUpdate {
        SyncEngineStateSerialization stateSerialization;
    };
    struct AccountChange {
        enum class ChangeType { signIn, signOut, switchAccounts };
        ChangeType changeType = ChangeType::signIn;
    };
    struct FetchedDatabaseChanges {
        std::vector<ZoneID> modifications;
        std::vector<ZoneID> deletions;
    };
    struct FetchedRecordZoneChanges {
        struct Deletion {
            RecordID recordID;
            std::string recordType;
        };
        std::vector<Record> modifications;
        std::vector<Deletion> deletions;
    };
    struct SentDatabaseChanges {
        std::vector<ZoneID> savedZones;
        std::vector<std::pair<ZoneID, CloudKitError>> failedZoneSaves;
        std::vector<ZoneID> deletedZoneIDs;
        std::vector<std::pair<ZoneID, CloudKitError>> failedZoneDeletes;
    };
    struct SentRecordZoneChanges {
        std::vector<Record> savedRecords;
        std::vector<std::pair<Record, CloudKitError>> failedRecordSaves;
        std::vector<RecordID> deletedRecordIDs;
        std::vector<std::pair<RecordID, CloudKitError>> failedRecordDeletes;
    };
    struct WillFetchChanges {};
    struct WillFetchRecordZoneChanges {
        ZoneID zoneID;
    };
    struct DidFetchRecordZoneChanges {
        ZoneID zoneID;
        std::optional<CloudKitError> error;
    };
    struct DidFetchChanges {};
    struct WillSendChanges {
        SendChangesContext context;
    };
    struct DidSendChanges {
        SendChangesContext context;
    };
    struct Unknown {};

    using Payload = std::variant<StateUpdate, AccountChange, FetchedDatabaseChanges, FetchedRecordZoneChanges,
                                 SentDatabaseChanges, SentRecordZoneChanges, WillFetchChanges,
                                 WillFetchRecordZoneChanges, DidFetchRecordZoneChanges, DidFetchChanges,
                                 WillSendChanges, DidSendChanges, Unknown>;

    Payload payload;

    Kind kind() const { return static_cast<Kind>(payload.index()); }
    template <class Value>
    const Value* as() const {
        return std::get_if<Value>(&payload);
    }
};

std::string toString(SyncEngineEvent::Kind kind);

// The engine's owner side. Called on the engine's thread, one call at a time.
class SyncEngineDelegate {
public:
    virtual ~SyncEngineDelegate() = default;

    virtual void handleEvent(const SyncEngineEvent& event, SyncEngine& syncEngine) = 0;
    // The next batch to send, or none when nothing is left for this send.
    virtual std::optional<RecordZoneChangeBatch> nextRecordZoneChangeBatch(const SendChangesContext& context,
                                                                           SyncEngine& syncEngine) = 0;
    // By default the options the fetch was asked with.
    virtual FetchChangesOptions nextFetchChangesOptions(const FetchChangesContext& context, SyncEngine& syncEngine);

protected:
    SyncEngineDelegate() = default;
};

struct SyncEngineConfiguration {
    SyncEngineConfiguration(Database database, std::optional<SyncEngineStateSerialization> stateSerialization,
                            std::shared_ptr<SyncEngineDelegate> delegate)
        : database(std::move(database)), stateSerialization(std::move(stateSerialization)),
          delegate(std::move(delegate)) {}

    Database database;
    // The state to start from; none (or one that does not decode) starts fresh.
    std::optional<SyncEngineStateSerialization> stateSerialization;
    std::shared_ptr<SyncEngineDelegate> delegate;
    bool automaticallySync = true;
};

class SyncEngine {
public:
    // Precondition: the configuration has a delegate.
    explicit SyncEngine(SyncEngineConfiguration configuration);
    // Waits for a run in progress; scheduled runs that have not started are dropped.
    ~SyncEngine();
    SyncEngine(const SyncEngine&) = delete;
    SyncEngine& operator=(const SyncEngine&) = delete;

    const Database& database() const { return database_; }
    bool automaticallySync() const { return automaticallySync_; }
    SyncEngineState& state() { return state_; }
    const SyncEngineState& state() const { return state_; }

    // Sends the pending zone changes, then asks the delegate for record batches until it
    // has none; changes that were sent leave the state, failed ones stay for the next
    // send. A batch with a failure ends the run, so a change that keeps failing is not
    // sent over and over. Errors reach the delegate as events; nothing is thrown.
    void sendChanges(SendChangesOptions options = {});
    // Fetches the zone list and the changes of every custom zone in scope since its
    // token; a token the server no longer honours is dropped and the zone fetched whole.
    void fetchChanges(FetchChangesOptions options = {});

private:
    void runSend(SendChangesContext context);
    void runFetch(FetchChangesContext context);
    void sendDatabaseChanges(const SendChangesOptions::Scope& scope);
    // False when the batch changed nothing or something failed.
    bool sendBatch(const RecordZoneChangeBatch& batch);
    void fetchZone(const ZoneID& zoneID);
    void deliver(SyncEngineEvent::Payload payload);
    // A state update at the end of a run whose state differs from the last one reported
    // (changes the owner added count too).
    void deliverStateUpdateIfChanged();
    void scheduleSend();

    Database database_;
    std::shared_ptr<SyncEngineDelegate> delegate_;
    bool automaticallySync_;
    SyncEngineState state_;
    // Touched only on the engine's thread (and while it is built).
    SyncEngineStateSerialization lastReportedState_;
    std::mutex scheduleMutex_;
    bool sendScheduled_ = false;
    std::atomic<bool> stopping_ = false;
    // Last: its thread is joined before the rest goes.
    SerialQueue queue_;
};

} // namespace brinkvault::platform::cloudkit
