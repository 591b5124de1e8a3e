#pragma once
// A database for callers that wait: each call runs the asynchronous operation and
// blocks the calling thread until its final callback has run, then returns the
// result or throws the CloudKitError. Safe to call from any thread, a service
// thread included (the service starts more threads rather than wait on itself).

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/cloudkit/Container.h"
#include "platform/cloudkit/Database.h"
#include "platform/cloudkit/Operations.h"

namespace brinkvault::platform::cloudkit {

class BlockingDatabase {
public:
    explicit BlockingDatabase(Database database) : database_(std::move(database)) {}

    const Database& database() const { return database_; }

    // The single-record calls: the record's own error is thrown.
    Record save(Record record) const;
    Record fetch(RecordID recordID) const;
    void deleteRecord(RecordID recordID) const;

    // Every per-record result, and the overall outcome (partialFailure when some
    // record failed). Throws nothing; the callbacks of `operation` are replaced.
    struct ModifyResult {
        std::vector<std::pair<RecordID, Result<Record>>> saved;
        std::vector<std::pair<RecordID, Outcome>> deleted;
        Outcome outcome;
    };
    ModifyResult modify(ModifyRecordsOperation operation) const;

    std::vector<std::pair<RecordID, Result<Record>>> fetchRecords(
        std::vector<RecordID> recordIDs, std::optional<std::vector<std::string>> desiredKeys = std::nullopt) const;

    // One page; throws the operation's error. The callbacks of `operation` are replaced.
    struct QueryPage {
        std::vector<Record> records;
        std::optional<QueryCursor> cursor;
    };
    QueryPage query(QueryOperation operation) const;

    // The changes of one zone since a token. Throws the zone's error
    // (changeTokenExpired, zoneNotFound) or the operation's.
    struct ZoneChanges {
        std::vector<Record> changedRecords;
        std::vector<std::pair<RecordID, std::string>> deletedRecords;
        ServerChangeToken serverChangeToken;
        bool moreComing = false;
    };
    ZoneChanges fetchZoneChanges(const ZoneID& zoneID, std::optional<ServerChangeToken> since,
                                 std::size_t resultsLimit = 0, bool fetchAllChanges = true) const;

    ZoneID saveZone(ZoneID zoneID) const;
    ZoneID fetchZone(ZoneID zoneID) const;
    void deleteZone(ZoneID zoneID) const;
    std::vector<ZoneID> fetchAllRecordZones() const;

    Subscription saveSubscription(Subscription subscription) const;
    Subscription fetchSubscription(std::string subscriptionID) const;
    std::vector<Subscription> fetchAllSubscriptions() const;
    void deleteSubscription(std::string subscriptionID) const;

private:
    Database database_;
};

// The container's account status, waited for.
AccountStatus waitForAccountStatus(const Container& container);

} // namespace brinkvault::platform::cloudkit
