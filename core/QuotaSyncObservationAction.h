/*
 * Declares the closed set of observation action cases, their fixed count and the conversions
 * between a case and its text. The enum's order and the count are tied to the table in
 * QuotaSyncObservationAction.cpp. toString indexes that table by the case's value, and
 * allQuotaSyncObservationActions returns the cases in that same order.
 */
#pragma once
// The action names that sync paths pass to recordSyncObservation. The recorder itself takes
// any text; this list only names the known ones. Each case is stored as its raw text.

#include <array>
#include <cstddef>
#include <string_view>

namespace brinkvault {

// The values run from 0 (push) to 95 (storeQuarantined) with no gaps, and each one is a row index
// into the text table. Adding a case means adding its row at the same position and raising
// quotaSyncObservationActionCount. Appending at the end leaves every existing value unchanged.
enum class QuotaSyncObservationAction {
    push,
    pushFailed,
    pushCallerSkip,
    pushCurrentResolved,
    pushError,
    pushTaskFailed,
    pushOutboxRetryCatalogLoaded,
    pushSkipMissingEpoch,
    pushSkipMissingSnapshot,
    pushSkipMissingSource,
    fullPullFailed,
    fullPullSkipMissingEpoch,
    incrementalPullFailed,
    incrementalPullBadTokenFallbackFull,
    incrementalPullFallbackFull,
    incrementalPullSkipMissingEpoch,
    pullDecodeFailed,
    schemaCheckFailed,
    notifyEventPush,
    notifyEventPushFailed,
    notifyEventPushSkipMissingEpoch,
    notifyEventRetry,
    notifyEventRetryFailed,
    notifyEventRetrySkipMissingEpoch,
    notifyEventOutboxPrune,
    notifyEventTombstone,
    notifyEventTombstoneFailed,
    notifyEventTombstoneSkipMissingEpoch,
    notifyBackfillBegin,
    notifyBackfillComplete,
    notifyBackfillEntryFailed,
    notifyBackfillNoop,
    notifyBackfillRetry,
    notifyBackfillSkipAlreadyRunning,
    sourceTombstone,
    sourceTombstoneFailed,
    sourceTombstoneSkipMissingEpoch,
    sourceTombstoneRetrySkipMissingEpoch,
    zoneCreate,
    zoneEnsureExists,
    zoneEnsureFailed,
    zoneDelete,
    zoneDeleteSkipMissing,
    zoneDeleteFailed,
    zoneRecreate,
    cksyncEngineImportSkipMissingEpoch,
    cksyncEngineRecordProviderMissingPendingChange,
    cksyncEngineRecordProviderMissingAuthorityRecord,
    cksyncEngineRecordProviderFailed,
    cksyncEngineShadowHarnessPrime,
    cksyncEngineShadowProviderDryRun,
    macStartupEpochBootstrap,
    iosStartupEpochBootstrap,
    iosPullNoSnapshot,
    iosPullApplied,
    iosPullFailed,
    iosFetchSuccess,
    iosFetchFailed,
    iosReachabilitySuppressed,
    iosAckBlockedIncompleteRepair,
    iosAckFailed,
    iosChangesEmpty,
    iosChangesUpToDate,
    iosPairingTimeout,
    iosRecordsDeltaImport,
    iosRecordsRepair,
    iosRecordsRepairFailed,
    iosRepairBackoffSkip,
    iosSourceTombstoneOutboxDrained,
    iosSourceTombstoneOutboxDrainFailed,
    checkpointHit,
    checkpointMiss,
    contentDiff,
    incrementalMerge,
    incrementalFallbackFullParse,
    parseEmptyPreserve,
    parseFull,
    providerPreserved,
    sessionPersistenceWriteFailed,
    sessionPersistenceDegraded,
    sessionPersistenceTombstoneFailed,
    bestEffortStoreWriteFailed,
    repairResetForEpoch,
    repairReady,
    catalogIntegrityReport,
    catalogIntegrityAnomaly,
    epochMigrationBegin,
    epochMigrationComplete,
    epochMigrationStoreFailed,
    historyAppendError,
    replaceSourceError,
    saveLocalError,
    snapshotFallbackUsed,
    refreshSuccess,
    publishRequest,
    storeQuarantined,
};

// Must equal the number of cases, here storeQuarantined + 1 = 96. A smaller value makes the text
// table's initializer too long to compile. A larger one leaves empty rows that the table's
// static_assert rejects.
inline constexpr std::size_t quotaSyncObservationActionCount = 96;

// The raw text: the case name in snake_case; the cksyncEngine cases begin "cksyncengine_".
std::string_view toString(QuotaSyncObservationAction action);
// Exact, case-sensitive; false (and `action` untouched) for any other text.
bool fromString(std::string_view text, QuotaSyncObservationAction& action);

// Every case in declaration order.
const std::array<QuotaSyncObservationAction, quotaSyncObservationActionCount>& allQuotaSyncObservationActions();

} // namespace brinkvault
