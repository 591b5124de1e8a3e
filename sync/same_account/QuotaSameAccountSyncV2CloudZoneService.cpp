/*
 * Checks the configured container identifier, then makes sure the private sync zone exists
 * (ensure) or drops and recreates it (reset), and records each outcome in the observation log.
 * Both operations run the prefix check first, then open a BlockingDatabase over the container's
 * private database and make at most two requests in turn. isMissingZoneError is the one test that
 * decides whether a failed fetch or delete counts as "already missing" and the operation
 * continues, or is recorded and rethrown. The container is built once, in the constructor, from
 * the configuration's identifier.
 */
#include "sync/same_account/QuotaSameAccountSyncV2CloudZoneService.h"

#include "core/QuotaSyncObservationAction.h"
#include "platform/cloudkit/BlockingDatabase.h"
#include "platform/cloudkit/CloudKitError.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2CloudZoneError.h"
#include "sync/same_account/QuotaSameAccountSyncV2Observation.h"

namespace brinkvault {

namespace ck = platform::cloudkit;

// container_ reads configuration_.cloudKitContainerID, not the moved-from parameter. This works
// only because configuration_ is declared before container_, so it is initialised first;
// reordering the fields would hand the container an empty identifier.
QuotaSameAccountSyncV2CloudZoneService::QuotaSameAccountSyncV2CloudZoneService(QuotaSyncConfiguration configuration)
    : configuration_(std::move(configuration)), container_(configuration_.cloudKitContainerID) {}

QuotaSameAccountSyncV2CloudZoneService::QuotaSameAccountSyncV2CloudZoneService(QuotaSyncConfiguration configuration,
                                                                               ck::ServiceEnvironment environment)
    : configuration_(std::move(configuration)),
      container_(configuration_.cloudKitContainerID, std::move(environment)) {}

// A new value on each call; fetch, delete and save all address the same zone of the current user
// through it.
ck::ZoneID QuotaSameAccountSyncV2CloudZoneService::zoneID() {
    return ck::ZoneID(std::string(QuotaSameAccountSyncV2::privateZoneName), ck::currentUserDefaultName);
}

bool isMissingZoneError(const std::exception& error) {
    // dynamic_cast yields null for any exception that is not a CloudKitError, such as a plain
    // std::runtime_error, so only CloudKit's own codes can mark a zone as missing.
    const auto* cloudError = dynamic_cast<const ck::CloudKitError*>(&error);
    if (cloudError == nullptr) return false;
    const auto code = cloudError->code();
    return code == ck::ErrorCode::unknownItem || code == ck::ErrorCode::zoneNotFound ||
           code == ck::ErrorCode::userDeletedZone;
}

void QuotaSameAccountSyncV2CloudZoneService::checkContainerIdentifier() const {
    // The test is case-sensitive and only checks the prefix: "icloud.x" is refused, while
    // "iCloud." with nothing after it passes.
    if (!configuration_.cloudKitContainerID.starts_with("iCloud.")) {
        throw QuotaSameAccountSyncV2CloudZoneError::invalidContainerIdentifier(configuration_.cloudKitContainerID);
    }
}

QuotaSameAccountSyncV2ZoneEnsureResult QuotaSameAccountSyncV2CloudZoneService::ensureZone(const std::string& caller) {
    using Action = QuotaSyncObservationAction;
    // 1. Refused before CloudKit hears of it.
    checkContainerIdentifier();
    // 2.–3. One fetch of the zone.
    const ck::BlockingDatabase database(container_.privateCloudDatabase());
    const std::string zoneName(QuotaSameAccountSyncV2::privateZoneName);
    const SyncObservationDetails zoneDetails{{"private_zone", zoneName}};
    // The fetched zone is discarded; only whether the fetch throws matters.
    try {
        (void)database.fetchZone(zoneID());
    } catch (const std::exception& fetchError) {
        // A bare throw rethrows the original object with its dynamic type, so callers can still
        // catch CloudKitError after the failure has been recorded.
        if (!isMissingZoneError(fetchError)) {
            // 6. Recorded, then the caller gets the very same error.
            QuotaSameAccountSyncV2::recordObservation(
                configuration_, toString(Action::zoneEnsureFailed), caller,
                {{"private_zone", zoneName}, {"error", QuotaSameAccountSyncV2::errorText(fetchError)}});
            throw;
        }
        // 5. Missing: create it; a failed save reaches the caller unrecorded.
        (void)database.saveZone(zoneID());
        // The save runs inside the catch handler, so an exception from it replaces the fetch error
        // and skips this record.
        QuotaSameAccountSyncV2::recordObservation(configuration_, toString(Action::zoneCreate), caller, zoneDetails);
        return {zoneName, true};
    }
    // 4. Present.
    QuotaSameAccountSyncV2::recordObservation(configuration_, toString(Action::zoneEnsureExists), caller, zoneDetails);
    // didCreateZone false: the zone was found and nothing was written.
    return {zoneName, false};
}

QuotaSameAccountSyncV2ZoneResetResult QuotaSameAccountSyncV2CloudZoneService::resetZone(const std::string& caller) {
    using Action = QuotaSyncObservationAction;
    // 1.–2.
    checkContainerIdentifier();
    const ck::BlockingDatabase database(container_.privateCloudDatabase());
    const std::string zoneName(QuotaSameAccountSyncV2::privateZoneName);
    const SyncObservationDetails zoneDetails{{"private_zone", zoneName}};
    // 3. Delete; a zone that is already gone is no reason to stop.
    bool didDeleteExistingZone = false;
    // A missing zone and a deleted one both lead on to the save; only the flag and the recorded
    // action differ.
    try {
        database.deleteZone(zoneID());
        // The flag is set only after deleteZone returns, so a missing zone leaves it false.
        didDeleteExistingZone = true;
        QuotaSameAccountSyncV2::recordObservation(configuration_, toString(Action::zoneDelete), caller, zoneDetails);
    } catch (const std::exception& deleteError) {
        // Any other delete failure is recorded and rethrown before the save, so the zone is left
        // deleted or untouched, never recreated.
        if (!isMissingZoneError(deleteError)) {
            QuotaSameAccountSyncV2::recordObservation(
                configuration_, toString(Action::zoneDeleteFailed), caller,
                {{"private_zone", zoneName}, {"error", QuotaSameAccountSyncV2::errorText(deleteError)}});
            throw;
        }
        QuotaSameAccountSyncV2::recordObservation(configuration_, toString(Action::zoneDeleteSkipMissing), caller,
                                                  zoneDetails);
    }
    // 4. Recreate; a failed save reaches the caller unrecorded.
    (void)database.saveZone(zoneID());
    // The flag is written as the text "true" or "false" because observation details hold strings.
    QuotaSameAccountSyncV2::recordObservation(
        configuration_, toString(Action::zoneRecreate), caller,
        {{"private_zone", zoneName}, {"deleted_existing_zone", didDeleteExistingZone ? "true" : "false"}});
    // didCreateZone is always true here: the only way to reach this return is a save that did not
    // throw.
    return {zoneName, didDeleteExistingZone, true};
}

} // namespace brinkvault
