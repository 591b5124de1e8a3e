/*
 * Converts the engine-shadow enums to and from their case-name text, builds the identity string
 * and CloudKit record ID for each pending change, and maps the ledger types to JSON. The shadow
 * store uses identity() to find entries to refresh and to remove, and uses
 * pendingRecordZoneChange() to hand the ledger back to the sync engine. decode reads required keys
 * with decode and optional keys with decodeIfPresent, so an absent optional key becomes nullopt.
 * The key names match what encode writes, one for one.
 */
#include "sync/same_account/QuotaSameAccountSyncV2EngineShadowState.h"

#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2CloudZoneService.h"

namespace brinkvault {

// The text is the exact enum case name, and fromString matches against it, so renaming a case
// changes the stored JSON.
std::string_view toString(QuotaSameAccountSyncV2EngineMode mode) {
    switch (mode) {
    case QuotaSameAccountSyncV2EngineMode::manual: return "manual";
    case QuotaSameAccountSyncV2EngineMode::ckSyncEngineShadow: return "ckSyncEngineShadow";
    case QuotaSameAccountSyncV2EngineMode::ckSyncEnginePrimary: return "ckSyncEnginePrimary";
    }
    // Reached only for a value outside the three cases, which is then reported as "manual".
    return "manual";
}

// Tries each case in turn by comparing with toString, so the two directions cannot drift apart. On
// no match, `mode` is left untouched and false is returned.
bool fromString(std::string_view text, QuotaSameAccountSyncV2EngineMode& mode) {
    for (const auto candidate : {QuotaSameAccountSyncV2EngineMode::manual, QuotaSameAccountSyncV2EngineMode::ckSyncEngineShadow,
                                 QuotaSameAccountSyncV2EngineMode::ckSyncEnginePrimary}) {
        if (toString(candidate) == text) {
            mode = candidate;
            return true;
        }
    }
    return false;
}

// Any value other than deleteRecord is written as "saveRecord".
std::string_view toString(QuotaSameAccountSyncV2EnginePendingChangeOperation operation) {
    return operation == QuotaSameAccountSyncV2EnginePendingChangeOperation::deleteRecord ? "deleteRecord"
                                                                                       : "saveRecord";
}

// Accepts only the two exact case names, with case significant. On failure `operation` is not
// modified.
bool fromString(std::string_view text, QuotaSameAccountSyncV2EnginePendingChangeOperation& operation) {
    if (text == "saveRecord") {
        operation = QuotaSameAccountSyncV2EnginePendingChangeOperation::saveRecord;
        return true;
    }
    if (text == "deleteRecord") {
        operation = QuotaSameAccountSyncV2EnginePendingChangeOperation::deleteRecord;
        return true;
    }
    return false;
}

// Example: epoch "e1", saveRecord, type "T", name "n" gives "e1|saveRecord|T|n". The operation is
// part of the key, so a save and a delete of one record are separate ledger entries.
std::string QuotaSameAccountSyncV2EnginePendingChange::identity(
    std::string_view syncEpoch, QuotaSameAccountSyncV2EnginePendingChangeOperation operation,
    std::string_view recordType, std::string_view recordName) {
    const std::string_view operationName = toString(operation);
    std::string text;
    // The extra 3 is for the three "|" separators, so the appends below do not reallocate.
    text.reserve(syncEpoch.size() + operationName.size() + recordType.size() + recordName.size() + 3);
    text.append(syncEpoch).append("|").append(operationName).append("|").append(recordType).append("|").append(
        recordName);
    return text;
}

// Computed on every call rather than stored. The store's lookups rebuild it for each entry they
// compare.
std::string QuotaSameAccountSyncV2EnginePendingChange::id() const {
    return identity(syncEpoch, operation, recordType, recordName);
}

// Only the record name is taken from the change. The zone always comes from the cloud zone
// service, and recordType is not part of a CloudKit record ID.
platform::cloudkit::RecordID QuotaSameAccountSyncV2EnginePendingChange::recordID() const {
    return platform::cloudkit::RecordID(recordName, QuotaSameAccountSyncV2CloudZoneService::zoneID());
}

// Turns the ledger entry into the sync engine's pending-change value, choosing delete or save from
// `operation`.
platform::cloudkit::PendingRecordZoneChange QuotaSameAccountSyncV2EnginePendingChange::pendingRecordZoneChange() const {
    return operation == QuotaSameAccountSyncV2EnginePendingChangeOperation::deleteRecord
               ? platform::cloudkit::PendingRecordZoneChange::deleteRecord(recordID())
               : platform::cloudkit::PendingRecordZoneChange::save(recordID());
}

void QuotaSameAccountSyncV2EnginePendingChange::encode(platform::JSONEncodingContainer& container) const {
    container.encode("syncEpoch", syncEpoch);
    container.encode("operation", operation);
    container.encode("recordType", recordType);
    container.encode("recordName", recordName);
    // When sourceID is absent the key is left out, and decode turns a missing key back into
    // nullopt.
    container.encodeIfPresent("sourceID", sourceID);
    container.encode("reason", reason);
    container.encode("createdAt", createdAt);
    container.encode("updatedAt", updatedAt);
}

QuotaSameAccountSyncV2EnginePendingChange QuotaSameAccountSyncV2EnginePendingChange::decode(
    const platform::JSONDecodingContainer& container) {
    // Starts from a default change so every field is set before the reads below overwrite them.
    QuotaSameAccountSyncV2EnginePendingChange change;
    change.syncEpoch = container.decode<std::string>("syncEpoch");
    change.operation = container.decode<QuotaSameAccountSyncV2EnginePendingChangeOperation>("operation");
    change.recordType = container.decode<std::string>("recordType");
    change.recordName = container.decode<std::string>("recordName");
    change.sourceID = container.decodeIfPresent<std::string>("sourceID");
    change.reason = container.decode<std::string>("reason");
    change.createdAt = container.decode<platform::Date>("createdAt");
    change.updatedAt = container.decode<platform::Date>("updatedAt");
    return change;
}

// Takes the schema version and zone name from the shared constants rather than relying on the
// in-struct defaults, so a fresh state always matches the current constants. pendingChanges and
// every optional stamp stay empty.
QuotaSameAccountSyncV2EngineShadowState QuotaSameAccountSyncV2EngineShadowState::empty(platform::Date now) {
    QuotaSameAccountSyncV2EngineShadowState state;
    state.schemaVersion = QuotaSameAccountSyncV2::schemaVersion;
    state.zoneName = std::string(QuotaSameAccountSyncV2::privateZoneName);
    state.mode = QuotaSameAccountSyncV2EngineMode::manual;
    state.updatedAt = now;
    return state;
}

void QuotaSameAccountSyncV2EngineShadowState::encode(platform::JSONEncodingContainer& container) const {
    container.encode("schemaVersion", schemaVersion);
    container.encode("zoneName", zoneName);
    container.encode("mode", mode);
    // The pending list is always written, even when empty, and decode requires it.
    container.encode("pendingChanges", pendingChanges);
    container.encodeIfPresent("ckSyncEngineStateSerializationData", ckSyncEngineStateSerializationData);
    container.encodeIfPresent("stateSerializationFormatVersion", stateSerializationFormatVersion);
    container.encodeIfPresent("lastStateSerializationAt", lastStateSerializationAt);
    container.encodeIfPresent("lastEventAt", lastEventAt);
    container.encodeIfPresent("lastEventReason", lastEventReason);
    container.encodeIfPresent("lastErrorAt", lastErrorAt);
    container.encodeIfPresent("lastErrorMessage", lastErrorMessage);
    container.encodeIfPresent("lastHarnessPrimeAt", lastHarnessPrimeAt);
    container.encodeIfPresent("lastHarnessPrimeCaller", lastHarnessPrimeCaller);
    container.encodeIfPresent("lastHarnessPrimeDidCreateHarness", lastHarnessPrimeDidCreateHarness);
    container.encodeIfPresent("lastHarnessPrimePendingChangeCount", lastHarnessPrimePendingChangeCount);
    container.encodeIfPresent("lastHarnessPrimeSeededPendingRecordZoneChangeCount",
                              lastHarnessPrimeSeededPendingRecordZoneChangeCount);
    container.encodeIfPresent("lastHarnessPrimeStateSerializationPresent", lastHarnessPrimeStateSerializationPresent);
    container.encodeIfPresent("lastDryRunAt", lastDryRunAt);
    container.encodeIfPresent("lastDryRunCaller", lastDryRunCaller);
    container.encodeIfPresent("lastDryRunPendingSaveCount", lastDryRunPendingSaveCount);
    container.encodeIfPresent("lastDryRunResolvedRecordCount", lastDryRunResolvedRecordCount);
    container.encodeIfPresent("lastDryRunMissingRecordCount", lastDryRunMissingRecordCount);
    container.encodeIfPresent("lastDryRunMissingRecordNames", lastDryRunMissingRecordNames);
    container.encodeIfPresent("recordProviderMissCount", recordProviderMissCount);
    container.encodeIfPresent("lastRecordProviderMissAt", lastRecordProviderMissAt);
    container.encodeIfPresent("lastRecordProviderMissReason", lastRecordProviderMissReason);
    container.encodeIfPresent("lastRecordProviderMissRecordType", lastRecordProviderMissRecordType);
    container.encodeIfPresent("lastRecordProviderMissRecordName", lastRecordProviderMissRecordName);
    container.encode("updatedAt", updatedAt);
}

QuotaSameAccountSyncV2EngineShadowState QuotaSameAccountSyncV2EngineShadowState::decode(
    const platform::JSONDecodingContainer& container) {
    QuotaSameAccountSyncV2EngineShadowState state;
    state.schemaVersion = container.decode<std::int64_t>("schemaVersion");
    state.zoneName = container.decode<std::string>("zoneName");
    state.mode = container.decode<QuotaSameAccountSyncV2EngineMode>("mode");
    // Each element is decoded through QuotaSameAccountSyncV2EnginePendingChange::decode.
    state.pendingChanges = container.decode<std::vector<QuotaSameAccountSyncV2EnginePendingChange>>("pendingChanges");
    state.ckSyncEngineStateSerializationData = container.decodeIfPresent<platform::Data>("ckSyncEngineStateSerializationData");
    state.stateSerializationFormatVersion = container.decodeIfPresent<std::int64_t>("stateSerializationFormatVersion");
    state.lastStateSerializationAt = container.decodeIfPresent<platform::Date>("lastStateSerializationAt");
    state.lastEventAt = container.decodeIfPresent<platform::Date>("lastEventAt");
    state.lastEventReason = container.decodeIfPresent<std::string>("lastEventReason");
    state.lastErrorAt = container.decodeIfPresent<platform::Date>("lastErrorAt");
    state.lastErrorMessage = container.decodeIfPresent<std::string>("lastErrorMessage");
    state.lastHarnessPrimeAt = container.decodeIfPresent<platform::Date>("lastHarnessPrimeAt");
    state.lastHarnessPrimeCaller = container.decodeIfPresent<std::string>("lastHarnessPrimeCaller");
    state.lastHarnessPrimeDidCreateHarness = container.decodeIfPresent<bool>("lastHarnessPrimeDidCreateHarness");
    state.lastHarnessPrimePendingChangeCount =
        container.decodeIfPresent<std::int64_t>("lastHarnessPrimePendingChangeCount");
    state.lastHarnessPrimeSeededPendingRecordZoneChangeCount =
        container.decodeIfPresent<std::int64_t>("lastHarnessPrimeSeededPendingRecordZoneChangeCount");
    state.lastHarnessPrimeStateSerializationPresent =
        container.decodeIfPresent<bool>("lastHarnessPrimeStateSerializationPresent");
    state.lastDryRunAt = container.decodeIfPresent<platform::Date>("lastDryRunAt");
    state.lastDryRunCaller = container.decodeIfPresent<std::string>("lastDryRunCaller");
    state.lastDryRunPendingSaveCount = container.decodeIfPresent<std::int64_t>("lastDryRunPendingSaveCount");
    state.lastDryRunResolvedRecordCount = container.decodeIfPresent<std::int64_t>("lastDryRunResolvedRecordCount");
    state.lastDryRunMissingRecordCount = container.decodeIfPresent<std::int64_t>("lastDryRunMissingRecordCount");
    state.lastDryRunMissingRecordNames =
        container.decodeIfPresent<std::vector<std::string>>("lastDryRunMissingRecordNames");
    state.recordProviderMissCount = container.decodeIfPresent<std::int64_t>("recordProviderMissCount");
    state.lastRecordProviderMissAt = container.decodeIfPresent<platform::Date>("lastRecordProviderMissAt");
    state.lastRecordProviderMissReason = container.decodeIfPresent<std::string>("lastRecordProviderMissReason");
    state.lastRecordProviderMissRecordType = container.decodeIfPresent<std::string>("lastRecordProviderMissRecordType");
    state.lastRecordProviderMissRecordName = container.decodeIfPresent<std::string>("lastRecordProviderMissRecordName");
    // updatedAt is required, like schemaVersion, zoneName, mode and pendingChanges. The rest are
    // optional and may be missing from older files.
    state.updatedAt = container.decode<platform::Date>("updatedAt");
    return state;
}

} // namespace brinkvault
