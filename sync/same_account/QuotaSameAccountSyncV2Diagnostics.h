#pragma once
// The state of same-account sync on this device, as one diagnostics snapshot reads it:
// the mirror's pull metadata, the engine-shadow ledger's stamps and the local stores'
// counts. The cloud counts, effective counts (less tombstones), coverage gaps and the
// repair checklist are derived from the fields each time they are read, so a caller that
// edits a field sees them follow. A plain value, equal when every field is; no stored
// form.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "sync/same_account/QuotaSameAccountSyncV2EngineShadowState.h"
#include "sync/same_account/QuotaSameAccountSyncV2MirrorMetadata.h"
#include "sync/same_account/QuotaSameAccountSyncV2RepairChecklist.h"

namespace brinkvault {

struct QuotaSameAccountSyncV2Diagnostics {
    // From the mirror; the defaults are what a device without a readable mirror shows.
    std::int64_t schemaVersion = 2;
    std::string zoneName = "BrinkvaultSameAccountV2";
    std::optional<std::string> syncEpoch;
    QuotaSameAccountSyncV2RepairStatus repairStatus = QuotaSameAccountSyncV2RepairStatus::idle;
    // A stored token of zero bytes counts as none.
    bool zoneChangeTokenPresent = false;
    std::optional<platform::Date> lastFullPullAt;
    std::optional<platform::Date> lastIncrementalPullAt;
    std::optional<platform::Date> lastRepairAt;
    std::optional<platform::Date> lastPullErrorAt;
    std::optional<std::string> lastPullErrorMessage;
    QuotaSameAccountSyncV2SchemaHealthStatus schemaHealthStatus = QuotaSameAccountSyncV2SchemaHealthStatus::unknown;
    std::optional<platform::Date> lastSchemaCheckAt;
    std::int64_t lastSchemaIssueCount = 0;
    std::optional<std::string> lastSchemaIssueSummary;

    // From the engine-shadow ledger.
    QuotaSameAccountSyncV2EngineMode engineMode = QuotaSameAccountSyncV2EngineMode::manual;
    // Saves and deletes of every epoch.
    std::int64_t enginePendingChangeCount = 0;
    bool engineStateSerializationPresent = false;
    std::optional<platform::Date> lastEngineStateSerializationAt;
    std::optional<platform::Date> lastEngineEventAt;
    std::optional<platform::Date> lastEngineErrorAt;
    std::optional<std::string> lastEngineErrorMessage;
    std::optional<platform::Date> lastEngineHarnessPrimeAt;
    std::optional<std::string> lastEngineHarnessPrimeCaller;
    std::optional<bool> lastEngineHarnessPrimeDidCreateHarness;
    std::optional<std::int64_t> lastEngineHarnessPrimePendingChangeCount;
    std::optional<std::int64_t> lastEngineHarnessPrimeSeededPendingRecordZoneChangeCount;
    std::optional<bool> lastEngineHarnessPrimeStateSerializationPresent;
    std::optional<platform::Date> lastEngineDryRunAt;
    std::optional<std::string> lastEngineDryRunCaller;
    std::optional<std::int64_t> lastEngineDryRunPendingSaveCount;
    std::optional<std::int64_t> lastEngineDryRunResolvedRecordCount;
    std::optional<std::int64_t> lastEngineDryRunMissingRecordCount;
    std::vector<std::string> lastEngineDryRunMissingRecordNames;
    std::int64_t engineRecordProviderMissCount = 0;
    std::optional<platform::Date> lastEngineRecordProviderMissAt;
    std::optional<std::string> lastEngineRecordProviderMissReason;
    std::optional<std::string> lastEngineRecordProviderMissRecordType;
    std::optional<std::string> lastEngineRecordProviderMissRecordName;

    // From the mirror again: what the pulls fetched (absent counts read 0).
    std::map<std::string, std::int64_t> lastFullCloudRecordCounts;
    std::map<std::string, std::int64_t> lastIncrementalFetchedRecordCounts;
    std::int64_t lastRemoteDeletedRecordCount = 0;
    std::int64_t lastRemoteTombstoneCount = 0;
    std::int64_t lastRemoteSourceDeviceTombstoneCount = 0;
    std::int64_t lastRemoteDescriptorTombstoneCount = 0;
    std::int64_t lastRemoteTranscriptBundleTombstoneCount = 0;
    std::int64_t lastRemoteNotifyEventTombstoneCount = 0;

    // What this device holds.
    std::int64_t localSourceCount = 0;
    std::int64_t localDescriptorCount = 0;
    std::int64_t localTranscriptBundleCount = 0;
    std::int64_t localNotifyEventCount = 0;
    std::map<std::string, std::int64_t> localDescriptorCountsBySourceID;
    std::map<std::string, std::int64_t> localTranscriptBundleCountsBySourceID;
    std::optional<platform::Date> latestLocalSnapshotGeneratedAt;
    std::optional<platform::Date> latestLocalDescriptorUpdatedAt;

    // The mirror's; absent exactly when no mirror could be read.
    std::optional<platform::Date> updatedAt;

    // Derived from the last full pull's counts only. Gaps are cloud minus local and may
    // be negative; effective counts never go below 0. Sums and differences saturate.
    std::int64_t cloudSourceCount() const;
    std::int64_t cloudSnapshotHotCount() const;
    std::int64_t sourceCoverageGap() const;
    std::int64_t cloudDescriptorCount() const;
    std::int64_t effectiveCloudDescriptorCount() const;
    std::int64_t descriptorCoverageGap() const;
    std::int64_t cloudTranscriptBundleCount() const;
    std::int64_t effectiveCloudTranscriptBundleCount() const;
    std::int64_t transcriptBundleCoverageGap() const;
    std::int64_t cloudNotifyEventCount() const;
    std::int64_t effectiveCloudNotifyEventCount() const;
    std::int64_t notifyEventCoverageGap() const;

    // "source", "descriptor", "transcript", "notify", always in this order.
    std::vector<QuotaSameAccountSyncV2RepairChecklistItem> repairChecklistItems() const;
    std::int64_t readyChecklistItemCount() const;

    bool operator==(const QuotaSameAccountSyncV2Diagnostics&) const = default;
};

} // namespace brinkvault
