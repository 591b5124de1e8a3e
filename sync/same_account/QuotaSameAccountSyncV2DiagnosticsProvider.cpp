/*
 * Assembles one diagnostics value by reading, at each call, the mirror, the engine-shadow ledger
 * and four local stores. Each store the caller does not supply is replaced by one built from the
 * configuration. Notify events are the exception: they fall back to a no-op provider. snapshot
 * first selects the same-account sources and their trimmed IDs. It then narrows the per-source
 * descriptor and transcript counts to those IDs and copies the mirror's and ledger's fields over
 * the defaults. Totals, the source count and the latest timestamps are filled in last. Nothing is
 * cached between calls, and nothing is written.
 */
#include "sync/same_account/QuotaSameAccountSyncV2DiagnosticsProvider.h"

#include <set>

#include "core/SaturatingArithmetic.h"
#include "persistence/QuotaSourceSnapshotStore.h"
#include "platform/Text.h"
#include "sessions/QuotaSessionCatalogStore.h"
#include "sessions/QuotaSessionStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2NoopNotifyEventDiagnosticsProvider.h"

namespace brinkvault {
namespace same_account_diagnostics_provider {
namespace {

using Counts = std::map<std::string, std::int64_t>;

// An empty set keeps the whole map: without known sources there is nothing to restrict to.
Counts restrictedTo(Counts counts, const std::set<std::string>& sourceIDs) {
    // With no IDs at all, every source's counts are kept, so a device without same-account sources
    // reports totals over all of them. Map keys are compared exactly as stored, so only keys equal
    // to a trimmed ID survive the filter.
    if (sourceIDs.empty()) return counts;
    std::erase_if(counts, [&](const auto& entry) { return !sourceIDs.contains(entry.first); });
    return counts;
}

std::int64_t sumOf(const Counts& counts) {
    std::int64_t sum = 0;
    // Totals use saturatingAdd rather than plain addition. Counts of sources outside the filter
    // never reach the sum.
    for (const auto& [sourceID, count] : counts) sum = saturatingAdd(sum, count);
    return sum;
}

void keepLatest(std::optional<platform::Date>& latest, const std::optional<platform::Date>& candidate) {
    // An absent candidate is ignored, and a candidate equal to the current latest does not replace
    // it. Example: latest 10:00, candidate 10:05 gives 10:05; candidate 09:00 leaves 10:00.
    if (candidate && (!latest || *latest < *candidate)) latest = candidate;
}

} // namespace
} // namespace same_account_diagnostics_provider

// The parameters shadow the members of the same name except for the trailing underscore. Each is
// moved in when given, so the defaults are built only for what a test leaves out.
QuotaSameAccountSyncV2DiagnosticsProvider::QuotaSameAccountSyncV2DiagnosticsProvider(
    const QuotaSyncConfiguration& configuration, std::optional<QuotaSameAccountSyncV2MirrorStore> mirrorStore_,
    std::optional<QuotaSameAccountSyncV2EngineShadowStore> engineShadowStore_,
    std::shared_ptr<const QuotaSameAccountSyncV2SourceSnapshotDiagnosticsProviding> sourceSnapshotStore_,
    std::shared_ptr<const QuotaSameAccountSyncV2SessionCatalogDiagnosticsProviding> sessionCatalogStore_,
    std::shared_ptr<const QuotaSameAccountSyncV2SessionTranscriptDiagnosticsProviding> sessionTranscriptStore_,
    std::shared_ptr<const QuotaSameAccountSyncV2NotifyEventDiagnosticsProviding> notifyEventStore_)
    : mirrorStore(mirrorStore_ ? std::move(*mirrorStore_) : QuotaSameAccountSyncV2MirrorStore(configuration)),
      engineShadowStore(engineShadowStore_ ? std::move(*engineShadowStore_)
                                           : QuotaSameAccountSyncV2EngineShadowStore(configuration)),
      sourceSnapshotStore(sourceSnapshotStore_ ? std::move(sourceSnapshotStore_)
                                               : std::make_shared<QuotaSourceSnapshotStore>(configuration)),
      sessionCatalogStore(sessionCatalogStore_ ? std::move(sessionCatalogStore_)
                                               : std::make_shared<QuotaSessionCatalogStore>(configuration)),
      sessionTranscriptStore(sessionTranscriptStore_ ? std::move(sessionTranscriptStore_)
                                                     : std::make_shared<QuotaSessionStore>(configuration)),
      notifyEventStore(notifyEventStore_ ? std::move(notifyEventStore_)
                                         : std::make_shared<QuotaSameAccountSyncV2NoopNotifyEventDiagnosticsProvider>()) {}

QuotaSameAccountSyncV2Diagnostics QuotaSameAccountSyncV2DiagnosticsProvider::snapshot() const {
    using namespace same_account_diagnostics_provider;
    QuotaSameAccountSyncV2Diagnostics diagnostics;

    // 1.–2.
    const auto mirror = mirrorStore.load();
    // The mirror load is optional and tested before use, while the ledger's result is used
    // directly as a value.
    const auto shadow = engineShadowStore.load();

    // 3. Same-account sources: received through the key-value channel with no pairing
    // token at all (an empty one still marks a paired device).
    std::vector<QuotaSourceSnapshotRecord> sources;
    // Entries are moved out of the loaded result, which is a temporary that lives for the loop.
    // The filtered list is reused for the source count and the latest snapshot time.
    for (auto& entry : sourceSnapshotStore->load().entries) {
        if (entry.channel == QuotaSourceSyncChannel::kvs && !entry.pairingToken) sources.push_back(std::move(entry));
    }

    // 4.
    std::set<std::string> sourceIDs;
    for (const auto& source : sources) {
        // Sources without an ID, or whose ID is blank once trimmed, still count as local sources
        // but add no ID. The set also merges duplicates: " a " and "a" give one ID.
        if (!source.sourceID) continue;
        auto trimmed = platform::trimmed(*source.sourceID);
        if (!trimmed.empty()) sourceIDs.insert(std::move(trimmed));
    }

    // 5.–7.
    diagnostics.localDescriptorCountsBySourceID = restrictedTo(sessionCatalogStore->descriptorCountsBySourceID(), sourceIDs);
    diagnostics.localTranscriptBundleCountsBySourceID =
        restrictedTo(sessionTranscriptStore->transcriptCountsBySourceID(), sourceIDs);
    // With no IDs the store is asked once with no source filter. Otherwise it is asked once per
    // ID, and the newest answer is kept.
    if (sourceIDs.empty()) {
        diagnostics.latestLocalDescriptorUpdatedAt = sessionCatalogStore->latestDescriptorUpdatedAt(std::nullopt);
    } else {
        for (const auto& sourceID : sourceIDs) {
            keepLatest(diagnostics.latestLocalDescriptorUpdatedAt,
                       sessionCatalogStore->latestDescriptorUpdatedAt(sourceID));
        }
    }

    // 8. Without a readable mirror the defaults stand.
    if (mirror) {
        diagnostics.schemaVersion = mirror->schemaVersion;
        diagnostics.zoneName = mirror->zoneName;
        diagnostics.syncEpoch = mirror->syncEpoch;
        diagnostics.repairStatus = mirror->repairStatus;
        // A token counts as present only when it exists and holds at least one byte.
        diagnostics.zoneChangeTokenPresent = mirror->zoneChangeTokenData && !mirror->zoneChangeTokenData->empty();
        diagnostics.lastFullPullAt = mirror->lastFullPullAt;
        diagnostics.lastIncrementalPullAt = mirror->lastIncrementalPullAt;
        diagnostics.lastRepairAt = mirror->lastRepairAt;
        diagnostics.lastPullErrorAt = mirror->lastPullErrorAt;
        diagnostics.lastPullErrorMessage = mirror->lastPullErrorMessage;
        diagnostics.schemaHealthStatus = mirror->schemaHealthStatus;
        diagnostics.lastSchemaCheckAt = mirror->lastSchemaCheckAt;
        diagnostics.lastSchemaIssueCount = mirror->lastSchemaIssueCount;
        diagnostics.lastSchemaIssueSummary = mirror->lastSchemaIssueSummary;
        diagnostics.lastFullCloudRecordCounts = mirror->lastFullCloudRecordCounts;
        diagnostics.lastIncrementalFetchedRecordCounts = mirror->lastIncrementalFetchedRecordCounts;
        // Missing mirror counts read as 0, so a mirror that lacks them cannot be told apart from
        // one that recorded zero.
        diagnostics.lastRemoteDeletedRecordCount = mirror->lastRemoteDeletedRecordCount.value_or(0);
        diagnostics.lastRemoteTombstoneCount = mirror->lastRemoteTombstoneCount.value_or(0);
        diagnostics.lastRemoteSourceDeviceTombstoneCount = mirror->lastRemoteSourceDeviceTombstoneCount.value_or(0);
        diagnostics.lastRemoteDescriptorTombstoneCount = mirror->lastRemoteDescriptorTombstoneCount.value_or(0);
        diagnostics.lastRemoteTranscriptBundleTombstoneCount =
            mirror->lastRemoteTranscriptBundleTombstoneCount.value_or(0);
        diagnostics.lastRemoteNotifyEventTombstoneCount = mirror->lastRemoteNotifyEventTombstoneCount.value_or(0);
        diagnostics.updatedAt = mirror->updatedAt;
    }

    // 9.
    diagnostics.engineMode = shadow.mode;
    // The ledger's pending list size is narrowed from size_t to int64.
    diagnostics.enginePendingChangeCount = static_cast<std::int64_t>(shadow.pendingChanges.size());
    diagnostics.engineStateSerializationPresent = shadow.hasCKSyncEngineStateSerialization();
    diagnostics.lastEngineStateSerializationAt = shadow.lastStateSerializationAt;
    diagnostics.lastEngineEventAt = shadow.lastEventAt;
    diagnostics.lastEngineErrorAt = shadow.lastErrorAt;
    diagnostics.lastEngineErrorMessage = shadow.lastErrorMessage;
    diagnostics.lastEngineHarnessPrimeAt = shadow.lastHarnessPrimeAt;
    diagnostics.lastEngineHarnessPrimeCaller = shadow.lastHarnessPrimeCaller;
    diagnostics.lastEngineHarnessPrimeDidCreateHarness = shadow.lastHarnessPrimeDidCreateHarness;
    diagnostics.lastEngineHarnessPrimePendingChangeCount = shadow.lastHarnessPrimePendingChangeCount;
    diagnostics.lastEngineHarnessPrimeSeededPendingRecordZoneChangeCount =
        shadow.lastHarnessPrimeSeededPendingRecordZoneChangeCount;
    diagnostics.lastEngineHarnessPrimeStateSerializationPresent = shadow.lastHarnessPrimeStateSerializationPresent;
    diagnostics.lastEngineDryRunAt = shadow.lastDryRunAt;
    diagnostics.lastEngineDryRunCaller = shadow.lastDryRunCaller;
    diagnostics.lastEngineDryRunPendingSaveCount = shadow.lastDryRunPendingSaveCount;
    diagnostics.lastEngineDryRunResolvedRecordCount = shadow.lastDryRunResolvedRecordCount;
    diagnostics.lastEngineDryRunMissingRecordCount = shadow.lastDryRunMissingRecordCount;
    // An absent list and an empty one both become empty here.
    diagnostics.lastEngineDryRunMissingRecordNames = shadow.lastDryRunMissingRecordNames.value_or(std::vector<std::string>{});
    diagnostics.engineRecordProviderMissCount = shadow.recordProviderMissCount.value_or(0);
    diagnostics.lastEngineRecordProviderMissAt = shadow.lastRecordProviderMissAt;
    diagnostics.lastEngineRecordProviderMissReason = shadow.lastRecordProviderMissReason;
    diagnostics.lastEngineRecordProviderMissRecordType = shadow.lastRecordProviderMissRecordType;
    diagnostics.lastEngineRecordProviderMissRecordName = shadow.lastRecordProviderMissRecordName;

    // 10.–12.
    diagnostics.localSourceCount = static_cast<std::int64_t>(sources.size());
    // These totals cover only the filtered counts above, so they match the per-source maps shown
    // beside them.
    diagnostics.localDescriptorCount = sumOf(diagnostics.localDescriptorCountsBySourceID);
    diagnostics.localTranscriptBundleCount = sumOf(diagnostics.localTranscriptBundleCountsBySourceID);
    // Unlike descriptors and transcripts, this count is not narrowed to the same-account sources.
    diagnostics.localNotifyEventCount = notifyEventStore->notifyEventCount();
    // Taken over every filtered source, including those without a usable ID.
    for (const auto& source : sources) keepLatest(diagnostics.latestLocalSnapshotGeneratedAt, source.snapshot.generatedAt);
    return diagnostics;
}

} // namespace brinkvault
