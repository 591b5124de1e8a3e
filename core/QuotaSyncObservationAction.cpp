/*
 * Maps each QuotaSyncObservationAction case to its stored text through one constexpr table of
 * (case, text) rows kept in declaration order. toString reads the table by the case's numeric
 * value, fromString scans it for a text, and allQuotaSyncObservationActions copies its cases once
 * into a static array. A compile-time check at the end confirms that each row sits at the index
 * equal to its case's value. That check is what lets toString index the table directly and lets
 * the case list come out in declaration order. The only state besides the table is that one array,
 * built on first use.
 */
#include "core/QuotaSyncObservationAction.h"

#include <algorithm>
#include <utility>

namespace brinkvault {

namespace {

using Entry = std::pair<QuotaSyncObservationAction, std::string_view>;

// Row order is the contract: row i must hold the case whose value is i. The array size is
// quotaSyncObservationActionCount, so a table with more rows than that fails to compile, while one
// with fewer leaves trailing rows value-initialized to {push, empty text}, which the static_assert
// below rejects. The texts are what the log keeps: changing one makes fromString refuse lines
// written under the old text.
constexpr std::array<Entry, quotaSyncObservationActionCount> entries{{
    {QuotaSyncObservationAction::push, "push"},
    {QuotaSyncObservationAction::pushFailed, "push_failed"},
    {QuotaSyncObservationAction::pushCallerSkip, "push_caller_skip"},
    {QuotaSyncObservationAction::pushCurrentResolved, "push_current_resolved"},
    {QuotaSyncObservationAction::pushError, "push_error"},
    {QuotaSyncObservationAction::pushTaskFailed, "push_task_failed"},
    {QuotaSyncObservationAction::pushOutboxRetryCatalogLoaded, "push_outbox_retry_catalog_loaded"},
    {QuotaSyncObservationAction::pushSkipMissingEpoch, "push_skip_missing_epoch"},
    {QuotaSyncObservationAction::pushSkipMissingSnapshot, "push_skip_missing_snapshot"},
    {QuotaSyncObservationAction::pushSkipMissingSource, "push_skip_missing_source"},
    {QuotaSyncObservationAction::fullPullFailed, "full_pull_failed"},
    {QuotaSyncObservationAction::fullPullSkipMissingEpoch, "full_pull_skip_missing_epoch"},
    {QuotaSyncObservationAction::incrementalPullFailed, "incremental_pull_failed"},
    {QuotaSyncObservationAction::incrementalPullBadTokenFallbackFull, "incremental_pull_bad_token_fallback_full"},
    {QuotaSyncObservationAction::incrementalPullFallbackFull, "incremental_pull_fallback_full"},
    {QuotaSyncObservationAction::incrementalPullSkipMissingEpoch, "incremental_pull_skip_missing_epoch"},
    {QuotaSyncObservationAction::pullDecodeFailed, "pull_decode_failed"},
    {QuotaSyncObservationAction::schemaCheckFailed, "schema_check_failed"},
    {QuotaSyncObservationAction::notifyEventPush, "notify_event_push"},
    {QuotaSyncObservationAction::notifyEventPushFailed, "notify_event_push_failed"},
    {QuotaSyncObservationAction::notifyEventPushSkipMissingEpoch, "notify_event_push_skip_missing_epoch"},
    {QuotaSyncObservationAction::notifyEventRetry, "notify_event_retry"},
    {QuotaSyncObservationAction::notifyEventRetryFailed, "notify_event_retry_failed"},
    {QuotaSyncObservationAction::notifyEventRetrySkipMissingEpoch, "notify_event_retry_skip_missing_epoch"},
    {QuotaSyncObservationAction::notifyEventOutboxPrune, "notify_event_outbox_prune"},
    {QuotaSyncObservationAction::notifyEventTombstone, "notify_event_tombstone"},
    {QuotaSyncObservationAction::notifyEventTombstoneFailed, "notify_event_tombstone_failed"},
    {QuotaSyncObservationAction::notifyEventTombstoneSkipMissingEpoch, "notify_event_tombstone_skip_missing_epoch"},
    {QuotaSyncObservationAction::notifyBackfillBegin, "notify_backfill_begin"},
    {QuotaSyncObservationAction::notifyBackfillComplete, "notify_backfill_complete"},
    {QuotaSyncObservationAction::notifyBackfillEntryFailed, "notify_backfill_entry_failed"},
    {QuotaSyncObservationAction::notifyBackfillNoop, "notify_backfill_noop"},
    {QuotaSyncObservationAction::notifyBackfillRetry, "notify_backfill_retry"},
    {QuotaSyncObservationAction::notifyBackfillSkipAlreadyRunning, "notify_backfill_skip_already_running"},
    {QuotaSyncObservationAction::sourceTombstone, "source_tombstone"},
    {QuotaSyncObservationAction::sourceTombstoneFailed, "source_tombstone_failed"},
    {QuotaSyncObservationAction::sourceTombstoneSkipMissingEpoch, "source_tombstone_skip_missing_epoch"},
    {QuotaSyncObservationAction::sourceTombstoneRetrySkipMissingEpoch, "source_tombstone_retry_skip_missing_epoch"},
    {QuotaSyncObservationAction::zoneCreate, "zone_create"},
    {QuotaSyncObservationAction::zoneEnsureExists, "zone_ensure_exists"},
    {QuotaSyncObservationAction::zoneEnsureFailed, "zone_ensure_failed"},
    {QuotaSyncObservationAction::zoneDelete, "zone_delete"},
    {QuotaSyncObservationAction::zoneDeleteSkipMissing, "zone_delete_skip_missing"},
    {QuotaSyncObservationAction::zoneDeleteFailed, "zone_delete_failed"},
    {QuotaSyncObservationAction::zoneRecreate, "zone_recreate"},
    {QuotaSyncObservationAction::cksyncEngineImportSkipMissingEpoch, "cksyncengine_import_skip_missing_epoch"},
    {QuotaSyncObservationAction::cksyncEngineRecordProviderMissingPendingChange, "cksyncengine_record_provider_missing_pending_change"},
    {QuotaSyncObservationAction::cksyncEngineRecordProviderMissingAuthorityRecord, "cksyncengine_record_provider_missing_authority_record"},
    {QuotaSyncObservationAction::cksyncEngineRecordProviderFailed, "cksyncengine_record_provider_failed"},
    {QuotaSyncObservationAction::cksyncEngineShadowHarnessPrime, "cksyncengine_shadow_harness_prime"},
    {QuotaSyncObservationAction::cksyncEngineShadowProviderDryRun, "cksyncengine_shadow_provider_dry_run"},
    {QuotaSyncObservationAction::macStartupEpochBootstrap, "mac_startup_epoch_bootstrap"},
    {QuotaSyncObservationAction::iosStartupEpochBootstrap, "ios_startup_epoch_bootstrap"},
    {QuotaSyncObservationAction::iosPullNoSnapshot, "ios_pull_no_snapshot"},
    {QuotaSyncObservationAction::iosPullApplied, "ios_pull_applied"},
    {QuotaSyncObservationAction::iosPullFailed, "ios_pull_failed"},
    {QuotaSyncObservationAction::iosFetchSuccess, "ios_fetch_success"},
    {QuotaSyncObservationAction::iosFetchFailed, "ios_fetch_failed"},
    {QuotaSyncObservationAction::iosReachabilitySuppressed, "ios_reachability_suppressed"},
    {QuotaSyncObservationAction::iosAckBlockedIncompleteRepair, "ios_ack_blocked_incomplete_repair"},
    {QuotaSyncObservationAction::iosAckFailed, "ios_ack_failed"},
    {QuotaSyncObservationAction::iosChangesEmpty, "ios_changes_empty"},
    {QuotaSyncObservationAction::iosChangesUpToDate, "ios_changes_up_to_date"},
    {QuotaSyncObservationAction::iosPairingTimeout, "ios_pairing_timeout"},
    {QuotaSyncObservationAction::iosRecordsDeltaImport, "ios_records_delta_import"},
    {QuotaSyncObservationAction::iosRecordsRepair, "ios_records_repair"},
    {QuotaSyncObservationAction::iosRecordsRepairFailed, "ios_records_repair_failed"},
    {QuotaSyncObservationAction::iosRepairBackoffSkip, "ios_repair_backoff_skip"},
    {QuotaSyncObservationAction::iosSourceTombstoneOutboxDrained, "ios_source_tombstone_outbox_drained"},
    {QuotaSyncObservationAction::iosSourceTombstoneOutboxDrainFailed, "ios_source_tombstone_outbox_drain_failed"},
    {QuotaSyncObservationAction::checkpointHit, "checkpoint_hit"},
    {QuotaSyncObservationAction::checkpointMiss, "checkpoint_miss"},
    {QuotaSyncObservationAction::contentDiff, "content_diff"},
    {QuotaSyncObservationAction::incrementalMerge, "incremental_merge"},
    {QuotaSyncObservationAction::incrementalFallbackFullParse, "incremental_fallback_full_parse"},
    {QuotaSyncObservationAction::parseEmptyPreserve, "parse_empty_preserve"},
    {QuotaSyncObservationAction::parseFull, "parse_full"},
    {QuotaSyncObservationAction::providerPreserved, "provider_preserved"},
    {QuotaSyncObservationAction::sessionPersistenceWriteFailed, "session_persistence_write_failed"},
    {QuotaSyncObservationAction::sessionPersistenceDegraded, "session_persistence_degraded"},
    {QuotaSyncObservationAction::sessionPersistenceTombstoneFailed, "session_persistence_tombstone_failed"},
    {QuotaSyncObservationAction::bestEffortStoreWriteFailed, "best_effort_store_write_failed"},
    {QuotaSyncObservationAction::repairResetForEpoch, "repair_reset_for_epoch"},
    {QuotaSyncObservationAction::repairReady, "repair_ready"},
    {QuotaSyncObservationAction::catalogIntegrityReport, "catalog_integrity_report"},
    {QuotaSyncObservationAction::catalogIntegrityAnomaly, "catalog_integrity_anomaly"},
    {QuotaSyncObservationAction::epochMigrationBegin, "epoch_migration_begin"},
    {QuotaSyncObservationAction::epochMigrationComplete, "epoch_migration_complete"},
    {QuotaSyncObservationAction::epochMigrationStoreFailed, "epoch_migration_store_failed"},
    {QuotaSyncObservationAction::historyAppendError, "history_append_error"},
    {QuotaSyncObservationAction::replaceSourceError, "replace_source_error"},
    {QuotaSyncObservationAction::saveLocalError, "save_local_error"},
    {QuotaSyncObservationAction::snapshotFallbackUsed, "snapshot_fallback_used"},
    {QuotaSyncObservationAction::refreshSuccess, "refresh_success"},
    {QuotaSyncObservationAction::publishRequest, "publish_request"},
    {QuotaSyncObservationAction::storeQuarantined, "store_quarantined"},
}};

} // namespace

// Constant time: the case's underlying value is its row index, as the static_assert below checks
// for every declared case. For example pushFailed has value 1, and row 1 holds "push_failed". The
// returned view points at a string literal in the static table, so it stays valid for the whole
// program.
std::string_view toString(QuotaSyncObservationAction action) {
    return entries[static_cast<std::size_t>(action)].second;
}

// Linear scan of all 96 rows comparing whole texts, so "Push" or "push " matches nothing. The
// first matching row wins. `action` is written only on success, so a caller can preset a default
// and keep it when the answer is false.
bool fromString(std::string_view text, QuotaSyncObservationAction& action) {
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) { return entry.second == text; });
    if (found == entries.end()) return false;
    action = found->first;
    return true;
}

// Built on the first call and then shared: a function-local static is initialized once even when
// several threads make that first call together, and every later call returns a reference to the
// same array.
const std::array<QuotaSyncObservationAction, quotaSyncObservationActionCount>& allQuotaSyncObservationActions() {
    static const auto all = [] {
        std::array<QuotaSyncObservationAction, quotaSyncObservationActionCount> cases{};
        // Copies the cases row by row; since row i holds the case of value i, the result is in
        // declaration order, push first and storeQuarantined last.
        for (std::size_t index = 0; index < entries.size(); ++index) cases[index] = entries[index].first;
        return cases;
    }();
    return all;
}

// Evaluated at compile time: fails the build if any row's case value differs from its position.
// For example, a case inserted into the enum without a row at the same place shifts every later
// value by one and trips this at the first shifted row.
static_assert([] {
    for (std::size_t index = 0; index < entries.size(); ++index) {
        // Stops at the first row out of place; the lambda's false is what fails the assertion and
        // reports its message.
        if (static_cast<std::size_t>(entries[index].first) != index) return false;
    }
    return true;
}(), "the table follows the declaration order");

} // namespace brinkvault
