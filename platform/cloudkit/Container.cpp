/*
 * Container builds one shared, read-only Database::Context from a container identifier and a
 * ServiceEnvironment, and hands out Database handles for the private and public scopes that all
 * point at that same context. accountStatus runs on the Dispatcher's service thread. It asks the
 * FaultInjector for a plan, sleeps any scripted latency and logs the call. It then hands the
 * completion either the scripted error or the status that cloudkit::accountStatus reports for the
 * kept environment. Copies of a Container copy only the context pointer.
 */
#include "platform/cloudkit/Container.h"

#include "platform/cloudkit/DatabaseContext.h"
#include "platform/cloudkit/Dispatcher.h"
#include "platform/cloudkit/FaultInjector.h"

namespace brinkvault::platform::cloudkit {

// The environment is read once, here, through ServiceEnvironment::current(), and then kept in the
// context.
Container::Container(std::string containerIdentifier)
    : Container(std::move(containerIdentifier), ServiceEnvironment::current()) {}

Container::Container(std::string containerIdentifier, ServiceEnvironment environment)
    : context_(std::make_shared<const Database::Context>(std::move(containerIdentifier), std::move(environment))) {}

const std::string& Container::containerIdentifier() const { return context_->containerIdentifier; }

const ServiceEnvironment& Container::environment() const { return context_->environment; }

Database Container::privateCloudDatabase() const { return Database(context_, DatabaseScope::privateScope); }

Database Container::publicCloudDatabase() const { return Database(context_, DatabaseScope::publicScope); }

void Container::accountStatus(std::function<void(const Result<AccountStatus>&)> completion) const {
    // The task captures its own copy of the shared pointer, so the context outlives a Container
    // that is destroyed while the task is still queued.
    Dispatcher::shared().submit([context = context_, completion = std::move(completion)] {
        FaultInjector& faults = FaultInjector::shared();
        // The plan is matched as a private-scope operation for this container and environment.
        auto plan = faults.planOperation(OperationKind::accountStatus, DatabaseScope::privateScope,
                                         context->containerIdentifier, context->environment);
        // Asking for the status changes nothing, so a lost response is just an error.
        if (!plan.operationError) plan.operationError = plan.errorAfterApplying;
        // The scripted delay comes before the log entry and before the completion.
        if (plan.latencySeconds > 0) faults.sleep(plan.latencySeconds);
        LoggedOperation entry;
        entry.kind = OperationKind::accountStatus;
        entry.containerIdentifier = context->containerIdentifier;
        entry.account = effectiveAccount(context->environment);
        entry.latencySeconds = plan.latencySeconds;
        // An error code is logged only when the call fails.
        if (plan.operationError) entry.errorCode = plan.operationError->code();
        faults.log(entry);
        // The call is logged even when no completion was given.
        if (!completion) return;
        try {
            if (plan.operationError) {
                completion(Result<AccountStatus>(*plan.operationError));
            } else {
                // The status is read only after the delay, so it reflects the environment at that
                // moment.
                completion(Result<AccountStatus>(cloudkit::accountStatus(context->environment)));
            }
        } catch (...) {
            // A throwing callback must not take the service thread with it.
        }
    });
}

} // namespace brinkvault::platform::cloudkit
