#pragma once
// What tests use to make the stand-in service misbehave, and to see what was asked
// of it: scripted operation errors (before the server acts, or after it applied the
// change and the response was lost), per-record and per-zone errors, latency, an
// account status (a missing or restricted account), and a log of every operation run.
// Operation errors can also be staged in the cloud home, for the operations of other
// processes that share it.
// One per process (shared()); thread-safe. Tests reset it with ScopedFaultInjection.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/cloudkit/Account.h"
#include "platform/cloudkit/CloudKitError.h"
#include "platform/cloudkit/Database.h"
#include "platform/cloudkit/Operations.h"

namespace brinkvault::platform::cloudkit {

enum class OperationKind {
    modifyRecords,
    fetchRecords,
    query,
    fetchRecordZoneChanges,
    saveZone,
    fetchZone,
    deleteZone,
    fetchAllRecordZones,
    saveSubscription,
    fetchSubscription,
    fetchAllSubscriptions,
    deleteSubscription,
    accountStatus,
};

std::string toString(OperationKind kind);

// Which operations a script applies to; an empty field matches everything.
struct OperationMatch {
    std::optional<OperationKind> kind = std::nullopt;
    std::optional<DatabaseScope> scope = std::nullopt;
    std::optional<std::string> containerIdentifier = std::nullopt;
    // The account the requesting device is signed into (a signed-out device never
    // matches), and the device home it runs in.
    std::optional<std::string> account = std::nullopt;
    std::optional<std::filesystem::path> deviceHome = std::nullopt;
};

// When a scripted operation error strikes.
enum class FaultTiming {
    // Before the operation reaches the server: nothing is written.
    beforeApplying,
    // After the server applied the operation: its changes stand, but the caller gets
    // only the error and no per-item results, as when the response is lost
    // (serverResponseLost).
    afterApplying,
};

// How a zone-change fetch ends when one of its zones fails.
enum class ZoneFailureReport {
    // The zone's error on its own result; the operation as a whole succeeds.
    zoneResultOnly,
    // Also partialFailure for the operation, with each failed zone's error.
    partialFailure,
};

// One operation as the service saw it.
struct LoggedOperation {
    OperationKind kind = OperationKind::modifyRecords;
    std::string containerIdentifier;
    DatabaseScope scope = DatabaseScope::privateScope;
    // The account the operation acted for; none when signed out.
    std::optional<std::string> account;
    // Records saved, fetched or matched; records deleted.
    std::vector<RecordID> recordIDs;
    std::vector<RecordID> deletedRecordIDs;
    std::vector<ZoneID> zoneIDs;
    std::optional<SavePolicy> savePolicy;
    std::optional<bool> atomic;
    std::optional<std::string> recordType;
    std::size_t resultsLimit = 0;
    OperationConfiguration configuration;
    double latencySeconds = 0;
    // The operation's overall error; none when it succeeded.
    std::optional<ErrorCode> errorCode;
};

class FaultInjector {
public:
    static constexpr std::size_t always = std::numeric_limits<std::size_t>::max();

    static FaultInjector& shared();

    // Forgets every script, override and log entry, and restores real sleeping.
    // Rules staged in a cloud home stay until used up or cleared.
    void reset();

    // The next `times` matching operations fail as a whole with `error`: before they
    // reach the server (nothing is written), or after it applied them.
    void failOperations(CloudKitError error, OperationMatch match = {}, std::size_t times = 1,
                        FaultTiming timing = FaultTiming::beforeApplying);

    // As failOperations, for the operations of every process using `cloudHome`: the
    // rule goes to a file there, which the service of each process reads. The error
    // keeps its code, description and a numeric retry-after hint. In-process scripts
    // are used first. Throws CloudKitError when the file cannot be written.
    static void stageOperationFault(const std::filesystem::path& cloudHome, const CloudKitError& error,
                                    const OperationMatch& match = {}, std::size_t times = 1,
                                    FaultTiming timing = FaultTiming::beforeApplying);
    // Removes every staged rule of `cloudHome`.
    static void clearStagedFaults(const std::filesystem::path& cloudHome);

    // The next `times` saves, deletes or fetches of a record of this name fail with
    // `error` for that record alone (in a zone-change fetch, on its changed-record
    // callback); the rest of the operation goes on.
    void failRecord(std::string recordName, CloudKitError error, std::size_t times = 1);

    // The next `times` zone-change fetches of a zone of this name report `error` as
    // that zone's result while the operation as a whole succeeds.
    void failZone(std::string zoneName, CloudKitError error, std::size_t times = 1);

    // How zone-change fetches end when a zone fails, scripted or not (by default the
    // operation succeeds and only the zone's result carries the error).
    void setZoneFailureReport(ZoneFailureReport report);
    ZoneFailureReport zoneFailureReport() const;

    // The next `times` matching operations take `seconds` longer. An operation whose
    // latency passes its request or resource timeout fails with networkFailure once
    // the timeout has passed.
    void addLatency(double seconds, OperationMatch match = {}, std::size_t times = 1);

    // How latency passes; by default the service thread sleeps. Tests install a
    // function that advances a ManualClock or records the wait.
    void setSleeper(std::function<void(double seconds)> sleeper);

    // Overrides the account status of every container; noAccount, restricted and the
    // others make operations act as signed out. No value restores the environment's.
    void setAccountStatus(std::optional<AccountStatus> status);
    std::optional<AccountStatus> accountStatusOverride() const;

    std::vector<LoggedOperation> operationLog() const;
    void clearOperationLog();

    // Used by the service.
    struct Plan {
        std::optional<CloudKitError> operationError;
        std::optional<CloudKitError> errorAfterApplying;
        double latencySeconds = 0;
    };
    Plan planOperation(OperationKind kind, DatabaseScope scope, const std::string& containerIdentifier,
                       const ServiceEnvironment& environment);
    std::optional<CloudKitError> takeRecordFault(const std::string& recordName);
    std::optional<CloudKitError> takeZoneFault(const std::string& zoneName);
    void sleep(double seconds) const;
    void log(LoggedOperation entry);

private:
    FaultInjector() = default;

    struct OperationScript {
        OperationMatch match;
        std::optional<CloudKitError> error;
        double latencySeconds = 0;
        std::size_t remaining = 0;
        FaultTiming timing = FaultTiming::beforeApplying;
    };
    struct NamedScript {
        std::string name;
        CloudKitError error;
        std::size_t remaining = 0;
    };

    static std::optional<CloudKitError> takeNamed(std::vector<NamedScript>& scripts, const std::string& name);

    mutable std::mutex mutex_;
    std::vector<OperationScript> operationErrors_;
    std::vector<OperationScript> latencies_;
    std::vector<NamedScript> recordFaults_;
    std::vector<NamedScript> zoneFaults_;
    std::function<void(double)> sleeper_;
    std::optional<AccountStatus> accountStatus_;
    ZoneFailureReport zoneFailureReport_ = ZoneFailureReport::zoneResultOnly;
    std::vector<LoggedOperation> log_;
};

// Resets the shared injector when made and when it goes out of scope.
class ScopedFaultInjection {
public:
    ScopedFaultInjection() { FaultInjector::shared().reset(); }
    ~ScopedFaultInjection() { FaultInjector::shared().reset(); }
    ScopedFaultInjection(const ScopedFaultInjection&) = delete;
    ScopedFaultInjection& operator=(const ScopedFaultInjection&) = delete;

    FaultInjector& operator*() const { return FaultInjector::shared(); }
    FaultInjector* operator->() const { return &FaultInjector::shared(); }
};

} // namespace brinkvault::platform::cloudkit
