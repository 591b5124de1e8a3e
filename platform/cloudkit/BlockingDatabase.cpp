/*
 * Wraps the asynchronous Database and Container calls so that a caller blocks until the result
 * arrives. Each call either passes a completion or replaces an operation's callbacks. The
 * callbacks fill a collector, and the final one resumes a OneShot that the calling thread waits
 * on. valueOrThrow then turns a failed Result into a thrown CloudKitError. Collectors and waiters
 * are held by shared_ptr inside the callbacks, so they live as long as the operation keeps its
 * callbacks, whatever thread runs them.
 */
#include "platform/cloudkit/BlockingDatabase.h"

#include <memory>

#include "platform/OneShot.h"

namespace brinkvault::platform::cloudkit {
namespace {

// Runs `start` with a completion and waits for the value it is given.
template <class Value, class Start>
Value waitFor(Start start) {
    // The waiter is shared with the completion, so it stays alive even if the database keeps the
    // completion after resume.
    auto waiter = std::make_shared<OneShot<Value>>();
    // The callers' start lambdas capture their arguments by reference and move them into the
    // database call while start runs, before this function returns.
    start([waiter](const Value& value) { waiter->resume(value); });
    return waiter->wait();
}

template <class Value>
Value valueOrThrow(Result<Value>&& result) {
    // A failed Result throws its CloudKitError. On success the value is moved out, since the
    // Result is an rvalue.
    if (!result.ok()) throw result.error();
    return std::move(result.value());
}

} // namespace

// The single-record wrappers share one pattern: the argument is moved into the database call, the
// completion's Result is waited for, and a failure is rethrown.
Record BlockingDatabase::save(Record record) const {
    return valueOrThrow(waitFor<Result<Record>>([&](auto completion) { database_.save(std::move(record), completion); }));
}

Record BlockingDatabase::fetch(RecordID recordID) const {
    return valueOrThrow(waitFor<Result<Record>>([&](auto completion) { database_.fetch(std::move(recordID), completion); }));
}

void BlockingDatabase::deleteRecord(RecordID recordID) const {
    // The RecordID echoed on success is discarded; only a failure has an effect.
    valueOrThrow(waitFor<Result<RecordID>>([&](auto completion) { database_.deleteRecord(std::move(recordID), completion); }));
}

BlockingDatabase::ModifyResult BlockingDatabase::modify(ModifyRecordsOperation operation) const {
    // The per-record callbacks all run before the final one, on one thread at a
    // time; the final callback hands the collected result over.
    auto collected = std::make_shared<ModifyResult>();
    auto waiter = std::make_shared<OneShot<ModifyResult>>();
    // Replacing the caller's callbacks means any per-record blocks set on the operation never run;
    // the collector takes their place.
    operation.perRecordSaveBlock = [collected](const RecordID& recordID, const Result<Record>& result) {
        collected->saved.emplace_back(recordID, result);
    };
    operation.perRecordDeleteBlock = [collected](const RecordID& recordID, const Outcome& outcome) {
        collected->deleted.emplace_back(recordID, outcome);
    };
    operation.modifyRecordsResultBlock = [collected, waiter](const Outcome& outcome) {
        collected->outcome = outcome;
        // The outcome stays inside the result and modify never calls valueOrThrow, so a
        // partialFailure comes back as a value rather than an exception.
        waiter->resume(std::move(*collected));
    };
    database_.add(std::move(operation));
    return waiter->wait();
}

std::vector<std::pair<RecordID, Result<Record>>> BlockingDatabase::fetchRecords(
    std::vector<RecordID> recordIDs, std::optional<std::vector<std::string>> desiredKeys) const {
    using Results = std::vector<std::pair<RecordID, Result<Record>>>;
    auto collected = std::make_shared<Results>();
    auto waiter = std::make_shared<OneShot<Result<Results>>>();
    FetchRecordsOperation operation;
    operation.recordIDs = std::move(recordIDs);
    operation.desiredKeys = std::move(desiredKeys);
    operation.perRecordResultBlock = [collected](const RecordID& recordID, const Result<Record>& result) {
        collected->emplace_back(recordID, result);
    };
    operation.fetchRecordsResultBlock = [collected, waiter](const Outcome& outcome) {
        // Per-record failures are in the list; only a failure of the whole fetch throws.
        if (outcome && outcome->code() != ErrorCode::partialFailure) {
            waiter->resume(Result<Results>(*outcome));
        } else {
            waiter->resume(Result<Results>(std::move(*collected)));
        }
    };
    database_.add(std::move(operation));
    return valueOrThrow(waiter->wait());
}

BlockingDatabase::QueryPage BlockingDatabase::query(QueryOperation operation) const {
    auto collected = std::make_shared<QueryPage>();
    auto waiter = std::make_shared<OneShot<Result<QueryPage>>>();
    // Matches that arrive as errors are dropped silently; only successful records reach the page.
    operation.recordMatchedBlock = [collected](const RecordID&, const Result<Record>& result) {
        if (result.ok()) collected->records.push_back(result.value());
    };
    operation.queryResultBlock = [collected, waiter](const Result<std::optional<QueryCursor>>& result) {
        if (!result.ok()) {
            // On failure, the records matched so far are not returned.
            waiter->resume(Result<QueryPage>(result.error()));
            return;
        }
        collected->cursor = result.value();
        waiter->resume(Result<QueryPage>(std::move(*collected)));
    };
    database_.add(std::move(operation));
    return valueOrThrow(waiter->wait());
}

BlockingDatabase::ZoneChanges BlockingDatabase::fetchZoneChanges(const ZoneID& zoneID,
                                                                 std::optional<ServerChangeToken> since,
                                                                 std::size_t resultsLimit, bool fetchAllChanges) const {
    // Holds what the record and zone callbacks report until the final callback chooses between an
    // error and the changes.
    struct Collected {
        std::vector<Record> changedRecords;
        std::vector<std::pair<RecordID, std::string>> deletedRecords;
        std::optional<CloudKitError> firstError;
        std::optional<ZoneFetchResult> zoneResult;
    };
    auto collected = std::make_shared<Collected>();
    auto waiter = std::make_shared<OneShot<Result<ZoneChanges>>>();
    FetchRecordZoneChangesOperation operation;
    operation.recordZoneIDs = {zoneID};
    // Exactly one zone is asked for, with the caller's token and limit passed through unchanged, a
    // limit of 0 included.
    operation.configurationsByRecordZoneID[zoneID] = ZoneChangesConfiguration{since, resultsLimit, std::nullopt};
    operation.fetchAllChanges = fetchAllChanges;
    operation.recordWasChangedBlock = [collected](const RecordID&, const Result<Record>& result) {
        if (result.ok()) {
            collected->changedRecords.push_back(result.value());
        } else if (!collected->firstError) {
            collected->firstError = result.error();
        }
    };
    operation.recordWithIDWasDeletedBlock = [collected](const RecordID& recordID, const std::string& recordType) {
        collected->deletedRecords.emplace_back(recordID, recordType);
    };
    operation.recordZoneFetchResultBlock = [collected](const ZoneID&, const Result<ZoneFetchResult>& result) {
        if (result.ok()) {
            // With one zone requested, a second zone result would overwrite the first.
            collected->zoneResult = result.value();
        } else if (!collected->firstError) {
            collected->firstError = result.error();
        }
    };
    operation.fetchRecordZoneChangesResultBlock = [collected, waiter](const Outcome& outcome) {
        // A partial failure stands for the zone's own error, which is the one thrown.
        if (outcome && !(outcome->code() == ErrorCode::partialFailure && collected->firstError)) {
            waiter->resume(Result<ZoneChanges>(*outcome));
        } else if (collected->firstError) {
            waiter->resume(Result<ZoneChanges>(*collected->firstError));
        } else if (!collected->zoneResult) {
            // A success without any zone result has no token to return, so it becomes
            // internalError.
            waiter->resume(Result<ZoneChanges>(CloudKitError(ErrorCode::internalError, "The zone reported no result")));
        } else {
            // The token and moreComing come from the zone result; moreComing tells the caller
            // whether to fetch again from the returned token.
            waiter->resume(Result<ZoneChanges>(ZoneChanges{std::move(collected->changedRecords),
                                                           std::move(collected->deletedRecords),
                                                           collected->zoneResult->serverChangeToken,
                                                           collected->zoneResult->moreComing}));
        }
    };
    database_.add(std::move(operation));
    return valueOrThrow(waiter->wait());
}

// The zone and subscription wrappers follow the single-record pattern. The deletes discard the
// echoed identifier and only rethrow a failure.
ZoneID BlockingDatabase::saveZone(ZoneID zoneID) const {
    return valueOrThrow(waitFor<Result<ZoneID>>([&](auto completion) { database_.saveZone(std::move(zoneID), completion); }));
}

ZoneID BlockingDatabase::fetchZone(ZoneID zoneID) const {
    return valueOrThrow(waitFor<Result<ZoneID>>([&](auto completion) { database_.fetchZone(std::move(zoneID), completion); }));
}

void BlockingDatabase::deleteZone(ZoneID zoneID) const {
    valueOrThrow(waitFor<Result<ZoneID>>([&](auto completion) { database_.deleteZone(std::move(zoneID), completion); }));
}

std::vector<ZoneID> BlockingDatabase::fetchAllRecordZones() const {
    return valueOrThrow(
        waitFor<Result<std::vector<ZoneID>>>([&](auto completion) { database_.fetchAllRecordZones(completion); }));
}

Subscription BlockingDatabase::saveSubscription(Subscription subscription) const {
    return valueOrThrow(waitFor<Result<Subscription>>(
        [&](auto completion) { database_.saveSubscription(std::move(subscription), completion); }));
}

Subscription BlockingDatabase::fetchSubscription(std::string subscriptionID) const {
    return valueOrThrow(waitFor<Result<Subscription>>(
        [&](auto completion) { database_.fetchSubscription(std::move(subscriptionID), completion); }));
}

std::vector<Subscription> BlockingDatabase::fetchAllSubscriptions() const {
    return valueOrThrow(
        waitFor<Result<std::vector<Subscription>>>([&](auto completion) { database_.fetchAllSubscriptions(completion); }));
}

void BlockingDatabase::deleteSubscription(std::string subscriptionID) const {
    valueOrThrow(waitFor<Result<std::string>>(
        [&](auto completion) { database_.deleteSubscription(std::move(subscriptionID), completion); }));
}

// A failed Result throws its error. Any status value, couldNotDetermine included, is returned as
// it is.
AccountStatus waitForAccountStatus(const Container& container) {
    return valueOrThrow(waitFor<Result<AccountStatus>>([&](auto completion) { container.accountStatus(completion); }));
}

} // namespace brinkvault::platform::cloudkit
