#pragma once
// The operations a database runs, with the platform's knobs and callbacks.
// Every callback runs on a service thread, never on the thread that added the
// operation and never before add() has returned; per-item callbacks come first,
// the final callback last and exactly once. Callbacks of one operation never
// overlap.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/Data.h"
#include "platform/cloudkit/CloudKitError.h"
#include "platform/cloudkit/Query.h"
#include "platform/cloudkit/Record.h"
#include "platform/cloudkit/RecordID.h"
#include "platform/cloudkit/ServerChangeToken.h"

namespace brinkvault::platform::cloudkit {

// A value or the error that took its place.
template <class Value>
class Result {
public:
    Result(Value value) : storage_(std::move(value)) {}
    Result(CloudKitError error) : storage_(std::move(error)) {}

    bool ok() const { return storage_.index() == 0; }
    const Value& value() const { return std::get<0>(storage_); }
    Value& value() { return std::get<0>(storage_); }
    const CloudKitError& error() const { return std::get<1>(storage_); }

private:
    std::variant<Value, CloudKitError> storage_;
};

// The result of an operation that yields nothing: no value means success.
using Outcome = std::optional<CloudKitError>;

enum class QualityOfService { userInteractive, userInitiated, utility, background, defaultLevel };

std::string toString(QualityOfService quality);

// Timeouts in seconds, as the platform's operation configuration holds them.
struct OperationConfiguration {
    double timeoutIntervalForRequest = 60;
    double timeoutIntervalForResource = 7 * 24 * 3600;
    std::optional<QualityOfService> qualityOfService;

    bool operator==(const OperationConfiguration&) const = default;
};

// Every policy writes keys, never a whole record: keys the save does not send keep
// the server's values. A key the record cleared (Record::remove) is sent without a
// value and clears it on the server.
enum class SavePolicy {
    // Sends the keys changed since the record was fetched or made; fails with
    // serverRecordChanged unless the record's change tag is the server's.
    ifServerRecordUnchanged = 0,
    // Sends the keys changed since the record was fetched or made, whatever the tag.
    changedKeys = 1,
    // Sends every key the record carries and the keys it cleared, whatever the tag.
    allKeys = 2,
};

std::string toString(SavePolicy policy);

// Saves and deletes records. Atomic batches in a custom zone are all-or-nothing:
// when one record fails, the others fail with batchRequestFailed and nothing is
// written. In the default zone each record stands alone, as on the platform.
// At most 400 items and 2 MB per operation (beyond, the operation fails with
// limitExceeded and writes nothing); at most 1 MB per record.
struct ModifyRecordsOperation {
    std::vector<Record> recordsToSave;
    std::vector<RecordID> recordIDsToDelete;
    SavePolicy savePolicy = SavePolicy::ifServerRecordUnchanged;
    bool atomic = true;
    OperationConfiguration configuration;

    std::function<void(const RecordID&, const Result<Record>&)> perRecordSaveBlock;
    std::function<void(const RecordID&, const Outcome&)> perRecordDeleteBlock;
    // partialFailure (with each failed record's error) when any record failed.
    std::function<void(const Outcome&)> modifyRecordsResultBlock;
};

struct FetchRecordsOperation {
    std::vector<RecordID> recordIDs;
    std::optional<std::vector<std::string>> desiredKeys;
    OperationConfiguration configuration;

    // unknownItem for an ID the server does not hold.
    std::function<void(const RecordID&, const Result<Record>&)> perRecordResultBlock;
    std::function<void(const Outcome&)> fetchRecordsResultBlock;
};

// Pages of one query; the cursor continues where the last page stopped.
struct QueryOperation {
    std::optional<Query> query;
    std::optional<QueryCursor> cursor;
    // The zone to search; the default zone when absent.
    std::optional<ZoneID> zoneID;
    // Records per page; 0 lets the server choose (100).
    std::size_t resultsLimit = 0;
    std::optional<std::vector<std::string>> desiredKeys;
    OperationConfiguration configuration;

    std::function<void(const RecordID&, const Result<Record>&)> recordMatchedBlock;
    // A cursor when more records match than this page held.
    std::function<void(const Result<std::optional<QueryCursor>>&)> queryResultBlock;
};

struct ZoneChangesConfiguration {
    std::optional<ServerChangeToken> previousServerChangeToken;
    // Changes per page; 0 lets the server choose (400).
    std::size_t resultsLimit = 0;
    std::optional<std::vector<std::string>> desiredKeys;
};

struct ZoneFetchResult {
    ServerChangeToken serverChangeToken;
    std::optional<Data> clientChangeTokenData;
    bool moreComing = false;
};

// The records changed and deleted in custom zones since a token. Each change is
// reported once, in the order the server made them: a record saved twice shows
// once, a record deleted shows only as a deletion.
struct FetchRecordZoneChangesOperation {
    std::vector<ZoneID> recordZoneIDs;
    std::map<ZoneID, ZoneChangesConfiguration> configurationsByRecordZoneID;
    // Keeps fetching pages until the zone has no more changes; otherwise one page
    // per zone, with moreComing telling whether another follows.
    bool fetchAllChanges = true;
    OperationConfiguration configuration;

    std::function<void(const RecordID&, const Result<Record>&)> recordWasChangedBlock;
    std::function<void(const RecordID&, const std::string& recordType)> recordWithIDWasDeletedBlock;
    // After each page but the last of a zone.
    std::function<void(const ZoneID&, const ServerChangeToken&, const std::optional<Data>&)>
        recordZoneChangeTokensUpdatedBlock;
    // changeTokenExpired when the server no longer honours the token; zoneNotFound
    // for a zone that does not exist.
    std::function<void(const ZoneID&, const Result<ZoneFetchResult>&)> recordZoneFetchResultBlock;
    // Success even when zones failed, unless the fault injector asks for
    // partialFailure (with each failed zone's error) as the service may answer.
    std::function<void(const Outcome&)> fetchRecordZoneChangesResultBlock;
};

} // namespace brinkvault::platform::cloudkit
