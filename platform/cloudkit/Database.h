#pragma once
// One database of a container: the signed-in account's private database, or the
// public database that every account shares, where only a record's creator may
// change or delete it (others get permissionFailure).
// Every call returns at once; the work and its callbacks run on service threads,
// never on the calling thread, and each final callback runs exactly once.
// A Database is a cheap handle; copies share the container's server files.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cloudkit/Operations.h"
#include "platform/cloudkit/Subscription.h"

namespace brinkvault::platform::cloudkit {

enum class DatabaseScope { publicScope = 1, privateScope = 2 };

std::string toString(DatabaseScope scope);

class Database {
public:
    struct Context;
    Database(std::shared_ptr<const Context> context, DatabaseScope scope);

    DatabaseScope databaseScope() const { return scope_; }
    const std::string& containerIdentifier() const;

    // Runs an operation; its callbacks report the outcome.
    void add(ModifyRecordsOperation operation) const;
    void add(FetchRecordsOperation operation) const;
    void add(QueryOperation operation) const;
    void add(FetchRecordZoneChangesOperation operation) const;

    // Single-record conveniences. save uses the "if server record unchanged" policy.
    void save(Record record, std::function<void(const Result<Record>&)> completion) const;
    void fetch(RecordID recordID, std::function<void(const Result<Record>&)> completion) const;
    // unknownItem when the record does not exist.
    void deleteRecord(RecordID recordID, std::function<void(const Result<RecordID>&)> completion) const;

    // Zones (private database only; the public one has just the default zone).
    // Saving an existing zone succeeds and keeps its records.
    void saveZone(ZoneID zoneID, std::function<void(const Result<ZoneID>&)> completion) const;
    // zoneNotFound when it does not exist.
    void fetchZone(ZoneID zoneID, std::function<void(const Result<ZoneID>&)> completion) const;
    // Deletes the zone with its records; the default zone cannot be deleted.
    void deleteZone(ZoneID zoneID, std::function<void(const Result<ZoneID>&)> completion) const;
    void fetchAllRecordZones(std::function<void(const Result<std::vector<ZoneID>>&)> completion) const;

    // Subscriptions, stored and listed by ID (no pushes are delivered).
    void saveSubscription(Subscription subscription, std::function<void(const Result<Subscription>&)> completion) const;
    // unknownItem when no subscription has that ID.
    void fetchSubscription(std::string subscriptionID, std::function<void(const Result<Subscription>&)> completion) const;
    void fetchAllSubscriptions(std::function<void(const Result<std::vector<Subscription>>&)> completion) const;
    void deleteSubscription(std::string subscriptionID, std::function<void(const Result<std::string>&)> completion) const;

private:
    std::shared_ptr<const Context> context_;
    DatabaseScope scope_;
};

} // namespace brinkvault::platform::cloudkit
