/*
 * Each Database operation becomes an Execution that is submitted to the shared Dispatcher. On the
 * service thread, execute applies the FaultInjector plan (latency, timeout, scripted errors),
 * checks the container identifier and the account, then gets a ServerDatabase from the shared
 * Context. The body runs against that server: it hands per-item results out through Reply and
 * returns one overall Outcome, which the final callback receives. Context opens and caches one
 * public and one private SQLite file under the cloud home, in a folder named from a digest of the
 * container identifier. save, fetch and deleteRecord wrap the batch operations, while zone and
 * subscription calls go through executeSimple.
 */
#include "platform/cloudkit/Database.h"

#include <algorithm>
#include <exception>

#include "platform/Crypto.h"
#include "platform/DeviceHome.h"
#include "platform/cloudkit/DatabaseContext.h"
#include "platform/cloudkit/Dispatcher.h"
#include "platform/cloudkit/FaultInjector.h"

namespace brinkvault::platform::cloudkit {
namespace {

// An empty string counts as blank, and so does one made only of spaces, tabs or line breaks, since
// find_first_not_of then returns npos.
bool isBlank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// A container identifier reaches the file system only as a digest, whatever it holds.
std::string containerFolderName(const std::string& containerIdentifier) {
    // Takes the first 32 hex digits of the SHA-256 digest, so equal identifiers always map to the
    // same folder in every process.
    return sha256Hex(containerIdentifier).substr(0, 32);
}

// Callbacks belong to the caller; one that throws must not take the service thread,
// or the final callback, with it.
template <class Callback, class... Arguments>
void deliver(const Callback& callback, Arguments&&... arguments) {
    // An empty std::function is skipped.
    if (!callback) return;
    // Exceptions are swallowed so that the remaining per-item callbacks and the final callback
    // still run.
    try {
        callback(std::forward<Arguments>(arguments)...);
    } catch (...) {
    }
}

bool needsAccount(OperationKind kind, DatabaseScope scope) {
    // The private scope needs an account for every kind, reads included.
    if (scope == DatabaseScope::privateScope) return true;
    // The public database can be read while signed out; changes need an account.
    switch (kind) {
    case OperationKind::fetchRecords:
    case OperationKind::query:
    case OperationKind::fetchZone:
    case OperationKind::fetchAllRecordZones: return false;
    // Every other kind, including fetchRecordZoneChanges, needs an account even on the public
    // database.
    default: return true;
    }
}

// How a body hands over its per-item results: not at all when the response is lost.
struct Reply {
    // When set, the body still changes the server, but no per-item callback is delivered.
    bool lost = false;

    template <class Callback, class... Arguments>
    void item(const Callback& callback, Arguments&&... arguments) const {
        if (!lost) deliver(callback, std::forward<Arguments>(arguments)...);
    }
};

// Holds everything the queued task needs; the log entry is filled in before submission and
// completed on the service thread.
struct Execution {
    std::shared_ptr<const Database::Context> context;
    DatabaseScope scope;
    LoggedOperation entry;
};

// Runs one operation on a service thread: scripted latency and faults first, then
// the account checks, then the body against the server. The body delivers the
// per-item callbacks and returns the overall outcome; `finish` delivers it, once.
// A fault scripted after applying lets the body run, then takes its place.
template <class Body, class Finish>
void execute(Execution execution, const OperationConfiguration& configuration, Body body, Finish finish) {
    // The configuration is recorded before the task is queued.
    execution.entry.configuration = configuration;
    // The lambda is mutable so that the captured entry and body can be changed inside it.
    Dispatcher::shared().submit([execution = std::move(execution), configuration, body = std::move(body),
                                 finish = std::move(finish)]() mutable {
        FaultInjector& faults = FaultInjector::shared();
        LoggedOperation& entry = execution.entry;
        // The plan is drawn when the task runs, not when the operation is added.
        const auto plan = faults.planOperation(entry.kind, execution.scope, execution.context->containerIdentifier,
                                               execution.context->environment);
        Outcome outcome;
        if (plan.latencySeconds > 0) {
            entry.latencySeconds = plan.latencySeconds;
            // The smaller of the two timeouts applies. For example, latency 5 with timeouts 3 and
            // 60 sleeps 3 seconds and fails with networkFailure without running the body.
            const double timeout = std::min(configuration.timeoutIntervalForRequest, configuration.timeoutIntervalForResource);
            if (plan.latencySeconds > timeout) {
                // A negative timeout sleeps zero seconds and still times out, because any positive
                // latency exceeds it.
                faults.sleep(std::max(timeout, 0.0));
                outcome = CloudKitError(ErrorCode::networkFailure, "The request timed out.");
            } else {
                faults.sleep(plan.latencySeconds);
            }
        }
        // A timeout takes precedence over a scripted operation error.
        if (!outcome && plan.operationError) outcome = plan.operationError;
        const auto account = effectiveAccount(execution.context->environment);
        // The account is logged even when an earlier step has already decided the outcome.
        entry.account = account;
        // The checks run in a fixed order: timeout, scripted error, blank identifier, then
        // account; the first error found is the one reported.
        if (!outcome && isBlank(execution.context->containerIdentifier)) {
            outcome = CloudKitError(ErrorCode::badContainer, "The container identifier is blank");
        }
        // For example, a signed-out query on the public scope passes this check, but a signed-out
        // save there fails here.
        if (!outcome && needsAccount(entry.kind, execution.scope) && !account) {
            outcome = accountUnavailableError(execution.context->environment);
        }
        if (!outcome) {
            // The reply is marked lost whenever a fault after applying is scripted.
            const Reply reply{plan.errorAfterApplying.has_value()};
            try {
                // server() can itself throw accountUnavailable or notAuthenticated; those are
                // caught below like errors from the body.
                auto server = execution.context->server(execution.scope, account);
                outcome = body(*server, account, entry, reply);
            } catch (const CloudKitError& error) {
                outcome = error;
            } catch (const std::exception& error) {
                outcome = CloudKitError(ErrorCode::internalError, error.what());
            } catch (...) {
                outcome = CloudKitError(ErrorCode::internalError, "The server failed");
            }
            // The scripted error replaces whatever the body returned, success or failure, while
            // the changes it made stay on the server.
            if (reply.lost) outcome = plan.errorAfterApplying;
        }
        if (outcome) entry.errorCode = outcome->code();
        faults.log(entry);
        // finish runs exactly once per execution, after the log entry is written.
        finish(outcome);
    });
}

Execution makeExecution(const std::shared_ptr<const Database::Context>& context, DatabaseScope scope, OperationKind kind) {
    Execution execution{context, scope, LoggedOperation{}};
    execution.entry.kind = kind;
    execution.entry.containerIdentifier = context->containerIdentifier;
    execution.entry.scope = scope;
    return execution;
}

// An empty list means success (nullopt). Otherwise it builds one partialFailure error whose
// message reads, for example, "Failed to modify some records".
Outcome partialFailure(CloudKitError::PartialErrors errors, const char* what) {
    if (errors.empty()) return std::nullopt;
    CloudKitError error(ErrorCode::partialFailure, std::string("Failed to ") + what + " some records");
    error.setPartialErrors(std::move(errors));
    return error;
}

// Runs a body whose only result is the value it hands to `completion`.
template <class Value, class Body>
void executeSimple(const std::shared_ptr<const Database::Context>& context, DatabaseScope scope, OperationKind kind,
                   std::function<void(const Result<Value>&)> completion, Body body,
                   std::function<void(LoggedOperation&)> describe = nullptr) {
    Execution execution = makeExecution(context, scope, kind);
    // Lets a caller add details such as zone IDs to the log entry before it is queued.
    if (describe) describe(execution.entry);
    // The body and finish are separate lambdas; this slot carries the body's value over to finish.
    auto value = std::make_shared<std::optional<Value>>();
    execute(
        std::move(execution), OperationConfiguration{},
        [body = std::move(body), value](ServerDatabase& server, const ServerDatabase::Requester& requester,
                                        LoggedOperation&, const Reply&) -> Outcome {
            *value = body(server, requester);
            // The simple body never reports partial errors; a failure reaches execute only as a
            // thrown exception.
            return std::nullopt;
        },
        [completion = std::move(completion), value](const Outcome& outcome) {
            if (outcome) {
                deliver(completion, Result<Value>(*outcome));
            } else {
                // An empty outcome arises only when the body returned normally with no lost reply,
                // so the slot is always filled at this point.
                deliver(completion, Result<Value>(std::move(**value)));
            }
        });
}

} // namespace

// folderName reads the member containerIdentifier, because the parameter has already been moved
// from.
Database::Context::Context(std::string identifier, ServiceEnvironment serviceEnvironment)
    : containerIdentifier(std::move(identifier)),
      environment(std::move(serviceEnvironment)),
      folderName(containerFolderName(containerIdentifier)) {}

// Opens servers lazily and caches them for later operations on the same context.
std::shared_ptr<ServerDatabase> Database::Context::server(DatabaseScope scope,
                                                          const std::optional<std::string>& account) const {
    // The lock serializes opening and cache replacement across service threads.
    std::lock_guard lock(mutex_);
    const std::string& folder = folderName;
    if (scope == DatabaseScope::publicScope) {
        // The public server is opened at most once per context and then kept.
        if (!publicServer_) {
            publicServer_ = ServerDatabase::open(environment.cloudHome / "cloudkit" / folder / "public.sqlite", scope,
                                                 containerIdentifier);
        }
        return publicServer_;
    }
    // Without an account the private scope fails with the same error the account check in execute
    // produces.
    if (!account) throw accountUnavailableError(environment);
    // The developer identity acts on the public database only.
    if (DeviceHome::isReservedAccountName(*account)) {
        throw CloudKitError(ErrorCode::notAuthenticated, "The developer identity has no private database");
    }
    // An account name names a folder of the cloud home, so it must be one safe
    // path component.
    if (!DeviceHome::isSafePathComponent(*account)) {
        throw CloudKitError(ErrorCode::notAuthenticated, "The account name cannot be used");
    }
    // Only one private server is cached. Switching accounts reopens the file: using alice, then
    // bob, then alice opens alice's database twice.
    if (!privateServer_ || privateServerAccount_ != *account) {
        privateServer_ = ServerDatabase::open(
            environment.cloudHome / "accounts" / *account / "cloudkit" / folder / "private.sqlite", scope,
            containerIdentifier);
        privateServerAccount_ = *account;
    }
    // The returned shared pointer keeps a server alive for a running body even if a later call
    // replaces the cache.
    return privateServer_;
}

std::string toString(DatabaseScope scope) {
    // Any scope other than public is reported as "private".
    return scope == DatabaseScope::publicScope ? "public" : "private";
}

std::string toString(QualityOfService quality) {
    switch (quality) {
    case QualityOfService::userInteractive: return "userInteractive";
    case QualityOfService::userInitiated: return "userInitiated";
    case QualityOfService::utility: return "utility";
    case QualityOfService::background: return "background";
    case QualityOfService::defaultLevel: return "default";
    }
    // Reached only for values outside the listed enumerators.
    return "unknown";
}

std::string toString(SavePolicy policy) {
    switch (policy) {
    case SavePolicy::ifServerRecordUnchanged: return "ifServerRecordUnchanged";
    case SavePolicy::changedKeys: return "changedKeys";
    case SavePolicy::allKeys: return "allKeys";
    }
    return "unknown";
}

Database::Database(std::shared_ptr<const Context> context, DatabaseScope scope)
    : context_(std::move(context)), scope_(scope) {}

const std::string& Database::containerIdentifier() const { return context_->containerIdentifier; }

// The log entry is built from the caller's records before the operation is moved away.
void Database::add(ModifyRecordsOperation operation) const {
    Execution execution = makeExecution(context_, scope_, OperationKind::modifyRecords);
    for (const auto& record : operation.recordsToSave) execution.entry.recordIDs.push_back(record.recordID());
    execution.entry.deletedRecordIDs = operation.recordIDsToDelete;
    execution.entry.savePolicy = operation.savePolicy;
    execution.entry.atomic = operation.atomic;
    // The operation is moved into a shared pointer so that both the body and finish can reach its
    // data and blocks.
    auto shared = std::make_shared<ModifyRecordsOperation>(std::move(operation));
    execute(
        std::move(execution), shared->configuration,
        [shared](ServerDatabase& server, const ServerDatabase::Requester& requester, LoggedOperation&,
                 const Reply& reply) -> Outcome {
            // result.saved and result.deleted line up by index with recordsToSave and
            // recordIDsToDelete.
            const auto result = server.modifyRecords(requester, shared->recordsToSave, shared->recordIDsToDelete,
                                                     shared->savePolicy, shared->atomic);
            CloudKitError::PartialErrors failures;
            for (std::size_t index = 0; index < result.saved.size(); ++index) {
                const RecordID& recordID = shared->recordsToSave[index].recordID();
                // A failed save is reported twice: collected here for the overall partialFailure,
                // and delivered to its own per-record block.
                if (!result.saved[index].ok()) failures.emplace_back(recordID, result.saved[index].error());
                reply.item(shared->perRecordSaveBlock, recordID, result.saved[index]);
            }
            for (std::size_t index = 0; index < result.deleted.size(); ++index) {
                const RecordID& recordID = shared->recordIDsToDelete[index];
                // A set entry in deleted is that record's error; nullopt means it was deleted.
                if (result.deleted[index]) failures.emplace_back(recordID, *result.deleted[index]);
                reply.item(shared->perRecordDeleteBlock, recordID, result.deleted[index]);
            }
            return partialFailure(std::move(failures), "modify");
        },
        [shared](const Outcome& outcome) { deliver(shared->modifyRecordsResultBlock, outcome); });
}

void Database::add(FetchRecordsOperation operation) const {
    Execution execution = makeExecution(context_, scope_, OperationKind::fetchRecords);
    execution.entry.recordIDs = operation.recordIDs;
    auto shared = std::make_shared<FetchRecordsOperation>(std::move(operation));
    execute(
        std::move(execution), shared->configuration,
        [shared](ServerDatabase& server, const ServerDatabase::Requester&, LoggedOperation&, const Reply& reply) -> Outcome {
            // results lines up by index with recordIDs.
            const auto results = server.fetchRecords(shared->recordIDs, shared->desiredKeys);
            CloudKitError::PartialErrors failures;
            for (std::size_t index = 0; index < results.size(); ++index) {
                if (!results[index].ok()) failures.emplace_back(shared->recordIDs[index], results[index].error());
                reply.item(shared->perRecordResultBlock, shared->recordIDs[index], results[index]);
            }
            return partialFailure(std::move(failures), "fetch");
        },
        [shared](const Outcome& outcome) { deliver(shared->fetchRecordsResultBlock, outcome); });
}

void Database::add(QueryOperation operation) const {
    Execution execution = makeExecution(context_, scope_, OperationKind::query);
    // A cursor takes precedence over a query, both in the log and in the body below.
    if (operation.cursor) {
        execution.entry.recordType = operation.cursor->state().query.recordType;
        execution.entry.zoneIDs.push_back(operation.cursor->state().zoneID);
    } else if (operation.query) {
        execution.entry.recordType = operation.query->recordType;
        // Without a zone ID, the default zone is used.
        execution.entry.zoneIDs.push_back(operation.zoneID.value_or(ZoneID::defaultZone()));
    }
    execution.entry.resultsLimit = operation.resultsLimit;
    auto shared = std::make_shared<QueryOperation>(std::move(operation));
    // Carries the page's cursor from the body over to finish.
    auto cursor = std::make_shared<std::optional<QueryCursor>>();
    execute(
        std::move(execution), shared->configuration,
        [shared, cursor](ServerDatabase& server, const ServerDatabase::Requester&, LoggedOperation& entry,
                         const Reply& reply) -> Outcome {
            ServerDatabase::QueryPage page;
            if (shared->cursor) {
                const QueryCursor::State& state = shared->cursor->state();
                page = server.query(state.query, state.zoneID, &state, shared->resultsLimit, shared->desiredKeys);
            } else if (shared->query) {
                page = server.query(*shared->query, shared->zoneID.value_or(ZoneID::defaultZone()), nullptr,
                                    shared->resultsLimit, shared->desiredKeys);
            } else {
                // Reached only after the fault and account checks have passed.
                return CloudKitError(ErrorCode::invalidArguments, "A query operation needs a query or a cursor");
            }
            for (const auto& record : page.records) {
                entry.recordIDs.push_back(record.recordID());
                reply.item(shared->recordMatchedBlock, record.recordID(), Result<Record>(record));
            }
            *cursor = page.cursor;
            return std::nullopt;
        },
        [shared, cursor](const Outcome& outcome) {
            if (outcome) {
                deliver(shared->queryResultBlock, Result<std::optional<QueryCursor>>(*outcome));
            } else {
                deliver(shared->queryResultBlock, Result<std::optional<QueryCursor>>(*cursor));
            }
        });
}

void Database::add(FetchRecordZoneChangesOperation operation) const {
    Execution execution = makeExecution(context_, scope_, OperationKind::fetchRecordZoneChanges);
    execution.entry.zoneIDs = operation.recordZoneIDs;
    auto shared = std::make_shared<FetchRecordZoneChangesOperation>(std::move(operation));
    execute(
        std::move(execution), shared->configuration,
        [shared](ServerDatabase& server, const ServerDatabase::Requester&, LoggedOperation& entry,
                 const Reply& reply) -> Outcome {
            FaultInjector& faults = FaultInjector::shared();
            CloudKitError::ZonePartialErrors failedZones;
            // Records the zone for the overall error and reports it on that zone's own
            // fetch-result block.
            auto zoneFailed = [&](const ZoneID& zoneID, const CloudKitError& error) {
                failedZones.emplace_back(zoneID, error);
                reply.item(shared->recordZoneFetchResultBlock, zoneID, Result<ZoneFetchResult>(error));
            };
            for (const ZoneID& zoneID : shared->recordZoneIDs) {
                ZoneChangesConfiguration zoneConfiguration;
                // A zone without its own configuration uses default settings and no previous
                // token.
                if (auto found = shared->configurationsByRecordZoneID.find(zoneID);
                    found != shared->configurationsByRecordZoneID.end()) {
                    zoneConfiguration = found->second;
                }
                // An injected zone fault skips the server for that zone only.
                if (auto error = faults.takeZoneFault(zoneID.zoneName)) {
                    zoneFailed(zoneID, *error);
                    continue;
                }
                std::optional<ServerChangeToken> token = zoneConfiguration.previousServerChangeToken;
                // A failing zone is reported on its own result; the other zones go on.
                while (true) {
                    std::optional<ServerDatabase::ZoneChangesPage> fetched;
                    try {
                        // Only CloudKitError is caught here; any other exception escapes to
                        // execute and fails the whole operation as internalError.
                        fetched = server.zoneChanges(zoneID, token, zoneConfiguration.resultsLimit,
                                                     zoneConfiguration.desiredKeys);
                    } catch (const CloudKitError& error) {
                        zoneFailed(zoneID, error);
                        break;
                    }
                    const ServerDatabase::ZoneChangesPage& page = *fetched;
                    for (const auto& [recordID, record] : page.changedRecords) {
                        entry.recordIDs.push_back(recordID);
                        reply.item(shared->recordWasChangedBlock, recordID, record);
                    }
                    for (const auto& [recordID, recordType] : page.deletedRecords) {
                        entry.deletedRecordIDs.push_back(recordID);
                        reply.item(shared->recordWithIDWasDeletedBlock, recordID, recordType);
                    }
                    // With fetchAllChanges, paging continues with each new token, and every token
                    // is reported along the way. Three pages give two token updates and then one
                    // fetch result with moreComing false. Without fetchAllChanges, the first page
                    // ends the zone, and its result can report moreComing true.
                    if (page.moreComing && shared->fetchAllChanges) {
                        reply.item(shared->recordZoneChangeTokensUpdatedBlock, zoneID, page.serverChangeToken,
                                   std::optional<Data>());
                        token = page.serverChangeToken;
                        continue;
                    }
                    reply.item(shared->recordZoneFetchResultBlock, zoneID,
                               Result<ZoneFetchResult>(ZoneFetchResult{page.serverChangeToken, std::nullopt, page.moreComing}));
                    break;
                }
            }
            // In zoneResultOnly mode, failed zones appear only on their own results, and the
            // operation as a whole succeeds.
            if (failedZones.empty() || faults.zoneFailureReport() == ZoneFailureReport::zoneResultOnly) return std::nullopt;
            CloudKitError error(ErrorCode::partialFailure, "Failed to fetch the changes of some zones");
            error.setZonePartialErrors(std::move(failedZones));
            return error;
        },
        [shared](const Outcome& outcome) { deliver(shared->fetchRecordZoneChangesResultBlock, outcome); });
}

void Database::save(Record record, std::function<void(const Result<Record>&)> completion) const {
    // Filled by the per-record block; it stays empty when that block never runs, for example when
    // the reply is lost or the operation fails early.
    auto saved = std::make_shared<std::optional<Result<Record>>>();
    ModifyRecordsOperation operation;
    operation.recordsToSave.push_back(std::move(record));
    operation.perRecordSaveBlock = [saved](const RecordID&, const Result<Record>& result) { *saved = result; };
    operation.modifyRecordsResultBlock = [saved, completion = std::move(completion)](const Outcome& outcome) {
        // A single save reports the record's own error, not a partial failure.
        if (*saved && (!outcome || outcome->code() == ErrorCode::partialFailure)) {
            deliver(completion, **saved);
        } else {
            // If there is no per-record result and also no error, completion receives
            // internalError.
            deliver(completion, Result<Record>(outcome.value_or(CloudKitError(ErrorCode::internalError))));
        }
    };
    add(std::move(operation));
}

void Database::fetch(RecordID recordID, std::function<void(const Result<Record>&)> completion) const {
    // Follows the same pattern as save, with a single-record FetchRecordsOperation.
    auto fetched = std::make_shared<std::optional<Result<Record>>>();
    FetchRecordsOperation operation;
    operation.recordIDs.push_back(std::move(recordID));
    operation.perRecordResultBlock = [fetched](const RecordID&, const Result<Record>& result) { *fetched = result; };
    operation.fetchRecordsResultBlock = [fetched, completion = std::move(completion)](const Outcome& outcome) {
        if (*fetched && (!outcome || outcome->code() == ErrorCode::partialFailure)) {
            deliver(completion, **fetched);
        } else {
            deliver(completion, Result<Record>(outcome.value_or(CloudKitError(ErrorCode::internalError))));
        }
    };
    add(std::move(operation));
}

void Database::deleteRecord(RecordID recordID, std::function<void(const Result<RecordID>&)> completion) const {
    // The outer optional is set once the per-record block runs; the inner Outcome holds the
    // record's error, or nullopt for success.
    auto deleted = std::make_shared<std::optional<Outcome>>();
    ModifyRecordsOperation operation;
    operation.recordIDsToDelete.push_back(recordID);
    operation.perRecordDeleteBlock = [deleted](const RecordID&, const Outcome& outcome) { *deleted = outcome; };
    operation.modifyRecordsResultBlock = [deleted, recordID, completion = std::move(completion)](const Outcome& outcome) {
        if (*deleted && (!outcome || outcome->code() == ErrorCode::partialFailure)) {
            if (**deleted) {
                // The record's own delete error.
                deliver(completion, Result<RecordID>(***deleted));
            } else {
                // On success, completion receives the record ID that was asked for.
                deliver(completion, Result<RecordID>(recordID));
            }
        } else {
            deliver(completion, Result<RecordID>(outcome.value_or(CloudKitError(ErrorCode::internalError))));
        }
    };
    add(std::move(operation));
}

void Database::saveZone(ZoneID zoneID, std::function<void(const Result<ZoneID>&)> completion) const {
    // Zone calls ignore the requester; an error thrown by the server becomes the outcome, and
    // success returns the zone ID that was passed in.
    executeSimple<ZoneID>(
        context_, scope_, OperationKind::saveZone, std::move(completion),
        [zoneID](ServerDatabase& server, const ServerDatabase::Requester&) {
            server.saveZone(zoneID);
            return zoneID;
        },
        [zoneID](LoggedOperation& entry) { entry.zoneIDs.push_back(zoneID); });
}

void Database::fetchZone(ZoneID zoneID, std::function<void(const Result<ZoneID>&)> completion) const {
    executeSimple<ZoneID>(
        context_, scope_, OperationKind::fetchZone, std::move(completion),
        [zoneID](ServerDatabase& server, const ServerDatabase::Requester&) {
            server.fetchZone(zoneID);
            return zoneID;
        },
        [zoneID](LoggedOperation& entry) { entry.zoneIDs.push_back(zoneID); });
}

void Database::deleteZone(ZoneID zoneID, std::function<void(const Result<ZoneID>&)> completion) const {
    executeSimple<ZoneID>(
        context_, scope_, OperationKind::deleteZone, std::move(completion),
        [zoneID](ServerDatabase& server, const ServerDatabase::Requester&) {
            server.deleteZone(zoneID);
            return zoneID;
        },
        [zoneID](LoggedOperation& entry) { entry.zoneIDs.push_back(zoneID); });
}

void Database::fetchAllRecordZones(std::function<void(const Result<std::vector<ZoneID>>&)> completion) const {
    executeSimple<std::vector<ZoneID>>(context_, scope_, OperationKind::fetchAllRecordZones, std::move(completion),
                                       [](ServerDatabase& server, const ServerDatabase::Requester&) {
                                           // Hands the server's zone list straight to completion.
                                           return server.allZones();
                                       });
}

void Database::saveSubscription(Subscription subscription,
                                std::function<void(const Result<Subscription>&)> completion) const {
    executeSimple<Subscription>(context_, scope_, OperationKind::saveSubscription, std::move(completion),
                                [subscription](ServerDatabase& server, const ServerDatabase::Requester& requester) {
                                    return server.saveSubscription(requester, subscription);
                                });
}

void Database::fetchSubscription(std::string subscriptionID,
                                 std::function<void(const Result<Subscription>&)> completion) const {
    executeSimple<Subscription>(context_, scope_, OperationKind::fetchSubscription, std::move(completion),
                                [subscriptionID](ServerDatabase& server, const ServerDatabase::Requester& requester) {
                                    return server.fetchSubscription(requester, subscriptionID);
                                });
}

void Database::fetchAllSubscriptions(std::function<void(const Result<std::vector<Subscription>>&)> completion) const {
    executeSimple<std::vector<Subscription>>(context_, scope_, OperationKind::fetchAllSubscriptions, std::move(completion),
                                             [](ServerDatabase& server, const ServerDatabase::Requester& requester) {
                                                 return server.allSubscriptions(requester);
                                             });
}

void Database::deleteSubscription(std::string subscriptionID,
                                  std::function<void(const Result<std::string>&)> completion) const {
    executeSimple<std::string>(context_, scope_, OperationKind::deleteSubscription, std::move(completion),
                               [subscriptionID](ServerDatabase& server, const ServerDatabase::Requester& requester) {
                                   // On success, completion receives the subscription ID that was
                                   // passed in.
                                   server.deleteSubscription(requester, subscriptionID);
                                   return subscriptionID;
                               });
}

} // namespace brinkvault::platform::cloudkit
