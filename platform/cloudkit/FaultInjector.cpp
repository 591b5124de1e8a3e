/*
 * Holds the process-wide scripts that make the service fail or slow down, and the log of what it
 * ran. Tests add scripts through the fail, addLatency and set methods. planOperation,
 * takeRecordFault and takeZoneFault use scripts up, sleep applies a latency, and log appends an
 * entry. Each script carries a remaining count that every use lowers, and it is erased when the
 * count reaches zero unless it is always. One mutex guards all of this state.
 */
#include "platform/cloudkit/FaultInjector.h"

#include <chrono>
#include <thread>

#include "platform/cloudkit/StagedFaults.h"

namespace brinkvault::platform::cloudkit {
namespace {

// True when every field the match sets equals the operation's, and unset fields match anything.
// Account compares optionals, so a match naming an account never fits a signed-out environment,
// whose account is empty.
bool matches(const OperationMatch& match, OperationKind kind, DatabaseScope scope, const std::string& container,
             const ServiceEnvironment& environment) {
    if (match.kind && *match.kind != kind) return false;
    if (match.scope && *match.scope != scope) return false;
    if (match.containerIdentifier && *match.containerIdentifier != container) return false;
    if (match.account && match.account != environment.account) return false;
    // Device homes are compared by stagedfaults::deviceHomeKey rather than as raw paths. An
    // environment with no device home never matches a script that names one.
    if (match.deviceHome && (environment.deviceHome.empty() ||
                             stagedfaults::deviceHomeKey(*match.deviceHome) != stagedfaults::deviceHomeKey(environment.deviceHome))) {
        return false;
    }
    return true;
}

void sleepForReal(double seconds) {
    // Written as !(seconds > 0) so that zero, negative values and NaN all return without sleeping.
    if (!(seconds > 0)) return;
    // Bounded so a huge scripted latency cannot overflow the duration type.
    const double bounded = seconds < 86400.0 ? seconds : 86400.0;
    std::this_thread::sleep_for(std::chrono::duration<double>(bounded));
}

} // namespace

FaultInjector& FaultInjector::shared() {
    // Never destroyed: service threads may still consult it while the process exits.
    static FaultInjector* const injector = new FaultInjector();
    return *injector;
}

void FaultInjector::reset() {
    std::lock_guard lock(mutex_);
    operationErrors_.clear();
    latencies_.clear();
    recordFaults_.clear();
    zoneFaults_.clear();
    sleeper_ = nullptr;
    accountStatus_.reset();
    zoneFailureReport_ = ZoneFailureReport::zoneResultOnly;
    log_.clear();
}

void FaultInjector::failOperations(CloudKitError error, OperationMatch match, std::size_t times, FaultTiming timing) {
    std::lock_guard lock(mutex_);
    operationErrors_.push_back(OperationScript{std::move(match), std::move(error), 0, times, timing});
}

void FaultInjector::stageOperationFault(const std::filesystem::path& cloudHome, const CloudKitError& error,
                                        const OperationMatch& match, std::size_t times, FaultTiming timing) {
    stagedfaults::stage(cloudHome, error, match, times, timing);
}

void FaultInjector::clearStagedFaults(const std::filesystem::path& cloudHome) { stagedfaults::clear(cloudHome); }

void FaultInjector::failRecord(std::string recordName, CloudKitError error, std::size_t times) {
    std::lock_guard lock(mutex_);
    recordFaults_.push_back(NamedScript{std::move(recordName), std::move(error), times});
}

void FaultInjector::failZone(std::string zoneName, CloudKitError error, std::size_t times) {
    std::lock_guard lock(mutex_);
    zoneFaults_.push_back(NamedScript{std::move(zoneName), std::move(error), times});
}

void FaultInjector::addLatency(double seconds, OperationMatch match, std::size_t times) {
    std::lock_guard lock(mutex_);
    latencies_.push_back(OperationScript{std::move(match), std::nullopt, seconds, times});
}

void FaultInjector::setZoneFailureReport(ZoneFailureReport report) {
    std::lock_guard lock(mutex_);
    zoneFailureReport_ = report;
}

ZoneFailureReport FaultInjector::zoneFailureReport() const {
    std::lock_guard lock(mutex_);
    return zoneFailureReport_;
}

void FaultInjector::setSleeper(std::function<void(double)> sleeper) {
    std::lock_guard lock(mutex_);
    sleeper_ = std::move(sleeper);
}

void FaultInjector::setAccountStatus(std::optional<AccountStatus> status) {
    std::lock_guard lock(mutex_);
    accountStatus_ = status;
}

std::optional<AccountStatus> FaultInjector::accountStatusOverride() const {
    std::lock_guard lock(mutex_);
    return accountStatus_;
}

std::vector<LoggedOperation> FaultInjector::operationLog() const {
    std::lock_guard lock(mutex_);
    return log_;
}

void FaultInjector::clearOperationLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

// Builds the plan from at most one latency script and one error script, taking the first match of
// each and lowering its count. Example: a script added with times 2 has remaining 2; the first
// match leaves 1, and the second reaches 0 and erases it. An in-process error returns at once, so
// a rule staged in the cloud home is taken only when no in-process error script matched.
FaultInjector::Plan FaultInjector::planOperation(OperationKind kind, DatabaseScope scope, const std::string& container,
                                                 const ServiceEnvironment& environment) {
    Plan plan;
    // Puts the error on the plan field its timing names: afterApplying fills errorAfterApplying,
    // and any other timing fills operationError.
    auto place = [&plan](CloudKitError error, FaultTiming timing) {
        (timing == FaultTiming::afterApplying ? plan.errorAfterApplying : plan.operationError) = std::move(error);
    };
    {
        std::lock_guard lock(mutex_);
        // Scripts are used up in the order they were made.
        for (auto script = latencies_.begin(); script != latencies_.end(); ++script) {
            if (!matches(script->match, kind, scope, container, environment)) continue;
            plan.latencySeconds = script->latencySeconds;
            // Erasing invalidates the iterator, but the break right after means it is never
            // advanced. Scripts set to always are never counted down.
            if (script->remaining != always && --script->remaining == 0) latencies_.erase(script);
            break;
        }
        for (auto script = operationErrors_.begin(); script != operationErrors_.end(); ++script) {
            if (!matches(script->match, kind, scope, container, environment)) continue;
            place(*script->error, script->timing);
            if (script->remaining != always && --script->remaining == 0) operationErrors_.erase(script);
            return plan;
        }
    }
    // Read after the lock scope has ended, so the staged file is consulted without holding the
    // injector's mutex.
    if (auto staged = stagedfaults::take(environment.cloudHome, kind, scope, container, environment.account,
                                         environment.deviceHome)) {
        place(std::move(staged->error), staged->timing);
    }
    return plan;
}

// Called with the mutex already held by takeRecordFault or takeZoneFault. Finds the first script
// with exactly this name and copies its error before a possible erase destroys it. Returns none
// when no name matches.
std::optional<CloudKitError> FaultInjector::takeNamed(std::vector<NamedScript>& scripts, const std::string& name) {
    for (auto script = scripts.begin(); script != scripts.end(); ++script) {
        if (script->name != name) continue;
        CloudKitError error = script->error;
        if (script->remaining != always && --script->remaining == 0) scripts.erase(script);
        return error;
    }
    return std::nullopt;
}

std::optional<CloudKitError> FaultInjector::takeRecordFault(const std::string& recordName) {
    std::lock_guard lock(mutex_);
    return takeNamed(recordFaults_, recordName);
}

std::optional<CloudKitError> FaultInjector::takeZoneFault(const std::string& zoneName) {
    std::lock_guard lock(mutex_);
    return takeNamed(zoneFaults_, zoneName);
}

// Copies the sleeper under the lock and calls it after the lock is released, so a sleeper that
// calls back into the injector does not wait on its own mutex. Without a sleeper, the thread
// really sleeps.
void FaultInjector::sleep(double seconds) const {
    std::function<void(double)> sleeper;
    {
        std::lock_guard lock(mutex_);
        sleeper = sleeper_;
    }
    if (sleeper) {
        sleeper(seconds);
    } else {
        sleepForReal(seconds);
    }
}

void FaultInjector::log(LoggedOperation entry) {
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(entry));
}

std::string toString(OperationKind kind) {
    switch (kind) {
    case OperationKind::modifyRecords: return "modifyRecords";
    case OperationKind::fetchRecords: return "fetchRecords";
    case OperationKind::query: return "query";
    case OperationKind::fetchRecordZoneChanges: return "fetchRecordZoneChanges";
    case OperationKind::saveZone: return "saveZone";
    case OperationKind::fetchZone: return "fetchZone";
    case OperationKind::deleteZone: return "deleteZone";
    case OperationKind::fetchAllRecordZones: return "fetchAllRecordZones";
    case OperationKind::saveSubscription: return "saveSubscription";
    case OperationKind::fetchSubscription: return "fetchSubscription";
    case OperationKind::fetchAllSubscriptions: return "fetchAllSubscriptions";
    case OperationKind::deleteSubscription: return "deleteSubscription";
    case OperationKind::accountStatus: return "accountStatus";
    }
    // Reached only for a value outside the listed kinds, such as one cast from an integer.
    return "unknown";
}

} // namespace brinkvault::platform::cloudkit
