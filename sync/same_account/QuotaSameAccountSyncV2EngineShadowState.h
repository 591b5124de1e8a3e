#pragma once
// The engine-shadow ledger's values: every record this device asked CloudKit to save and
// has not yet seen confirmed (one pending change per epoch, operation, type and name),
// the sync engine's saved state, and stamps a diagnostics view shows.
// Plain values. JSON keys are the field names; absent optionals are left out; a mode or
// operation text that is not a case name fails the decode.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Data.h"
#include "platform/Date.h"
#include "platform/JSON.h"
#include "platform/cloudkit/RecordID.h"
#include "platform/cloudkit/SyncEngineTypes.h"

namespace brinkvault {

enum class QuotaSameAccountSyncV2EngineMode { manual, ckSyncEngineShadow, ckSyncEnginePrimary };
std::string_view toString(QuotaSameAccountSyncV2EngineMode mode);
bool fromString(std::string_view text, QuotaSameAccountSyncV2EngineMode& mode);

enum class QuotaSameAccountSyncV2EnginePendingChangeOperation { saveRecord, deleteRecord };
std::string_view toString(QuotaSameAccountSyncV2EnginePendingChangeOperation operation);
bool fromString(std::string_view text, QuotaSameAccountSyncV2EnginePendingChangeOperation& operation);

struct QuotaSameAccountSyncV2EnginePendingChange {
    std::string syncEpoch;
    QuotaSameAccountSyncV2EnginePendingChangeOperation operation =
        QuotaSameAccountSyncV2EnginePendingChangeOperation::saveRecord;
    std::string recordType;
    std::string recordName;
    std::optional<std::string> sourceID;
    std::string reason; // of the last call that created or refreshed the entry
    platform::Date createdAt;
    platform::Date updatedAt;

    // syncEpoch|operation|recordType|recordName: a save and a delete of one record differ.
    std::string id() const;
    static std::string identity(std::string_view syncEpoch, QuotaSameAccountSyncV2EnginePendingChangeOperation operation,
                                std::string_view recordType, std::string_view recordName);
    // The record in the private zone of the current user.
    platform::cloudkit::RecordID recordID() const;
    platform::cloudkit::PendingRecordZoneChange pendingRecordZoneChange() const;

    bool operator==(const QuotaSameAccountSyncV2EnginePendingChange&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSameAccountSyncV2EnginePendingChange decode(const platform::JSONDecodingContainer& container);
};

struct QuotaSameAccountSyncV2EngineShadowState {
    std::int64_t schemaVersion = 2;
    std::string zoneName = "BrinkvaultSameAccountV2";
    QuotaSameAccountSyncV2EngineMode mode = QuotaSameAccountSyncV2EngineMode::manual;
    std::vector<QuotaSameAccountSyncV2EnginePendingChange> pendingChanges;
    std::optional<platform::Data> ckSyncEngineStateSerializationData;
    std::optional<std::int64_t> stateSerializationFormatVersion;
    std::optional<platform::Date> lastStateSerializationAt;
    std::optional<platform::Date> lastEventAt;
    std::optional<std::string> lastEventReason;
    std::optional<platform::Date> lastErrorAt;
    std::optional<std::string> lastErrorMessage;
    std::optional<platform::Date> lastHarnessPrimeAt;
    std::optional<std::string> lastHarnessPrimeCaller;
    std::optional<bool> lastHarnessPrimeDidCreateHarness;
    std::optional<std::int64_t> lastHarnessPrimePendingChangeCount;
    std::optional<std::int64_t> lastHarnessPrimeSeededPendingRecordZoneChangeCount;
    std::optional<bool> lastHarnessPrimeStateSerializationPresent;
    std::optional<platform::Date> lastDryRunAt;
    std::optional<std::string> lastDryRunCaller;
    std::optional<std::int64_t> lastDryRunPendingSaveCount;
    std::optional<std::int64_t> lastDryRunResolvedRecordCount;
    std::optional<std::int64_t> lastDryRunMissingRecordCount;
    std::optional<std::vector<std::string>> lastDryRunMissingRecordNames;
    std::optional<std::int64_t> recordProviderMissCount;
    std::optional<platform::Date> lastRecordProviderMissAt;
    std::optional<std::string> lastRecordProviderMissReason;
    std::optional<std::string> lastRecordProviderMissRecordType;
    std::optional<std::string> lastRecordProviderMissRecordName;
    platform::Date updatedAt;

    // Schema 2, the private zone, mode manual, nothing else, updated at `now`.
    static QuotaSameAccountSyncV2EngineShadowState empty(platform::Date now);

    std::size_t pendingChangeCount() const { return pendingChanges.size(); }
    bool hasCKSyncEngineStateSerialization() const {
        return ckSyncEngineStateSerializationData && !ckSyncEngineStateSerializationData->empty();
    }

    bool operator==(const QuotaSameAccountSyncV2EngineShadowState&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSameAccountSyncV2EngineShadowState decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
