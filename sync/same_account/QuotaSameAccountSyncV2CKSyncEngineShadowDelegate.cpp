/*
 * Records each sync-engine event as a stamp in the engine-shadow store and answers the engine's
 * requests for the next batch of records to send. handleEvent passes every event to persist, which
 * picks one store call by the event's kind. State updates save the engine's serialization. Fetched
 * zone changes first go through the importer. Sends with failures become error stamps, and only a
 * clean record-zone send reaches the store's success path. Batch requests keep the engine's
 * pending changes that fall inside the send scope and ask the record provider for each record. The
 * store is the only state that both paths use, and std::exception failures to stamp are swallowed
 * on both.
 */
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineShadowDelegate.h"

#include <exception>
#include <utility>

#include "platform/Clock.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineShadowError.h"

namespace brinkvault {
namespace shadow_delegate_file {
namespace {

namespace ck = platform::cloudkit;
using Event = ck::SyncEngineEvent;

// The reason stamped beside the error whenever persist throws, whatever the event's kind,
// including a failure thrown by the importer.
constexpr const char* persistFailedReason = "cksyncengine.event_persist_failed";
// The caller name handed to the importer; the pull importer, for example, files its missing-epoch
// skip observation under it.
constexpr const char* fetchedRecordZoneChangesCaller = "cksyncengine.fetched_record_zone_changes";

// The reason of an event that only needs its event stamp (or an error stamp beside it).
const char* reasonOf(Event::Kind kind) {
    // Each known kind maps to its own reason; unknown breaks out to the fallback below, which also
    // catches any value not listed here.
    switch (kind) {
    case Event::Kind::stateUpdate: return "cksyncengine.state_update";
    case Event::Kind::accountChange: return "cksyncengine.account_change";
    case Event::Kind::fetchedDatabaseChanges: return "cksyncengine.fetched_database_changes";
    case Event::Kind::fetchedRecordZoneChanges: return "cksyncengine.fetched_record_zone_changes";
    case Event::Kind::sentDatabaseChanges: return "cksyncengine.sent_database_changes";
    case Event::Kind::sentRecordZoneChanges: return "cksyncengine.sent_record_zone_changes";
    case Event::Kind::willFetchChanges: return "cksyncengine.will_fetch_changes";
    case Event::Kind::willFetchRecordZoneChanges: return "cksyncengine.will_fetch_record_zone_changes";
    case Event::Kind::didFetchRecordZoneChanges: return "cksyncengine.did_fetch_record_zone_changes";
    case Event::Kind::didFetchChanges: return "cksyncengine.did_fetch_changes";
    case Event::Kind::willSendChanges: return "cksyncengine.will_send_changes";
    case Event::Kind::didSendChanges: return "cksyncengine.did_send_changes";
    case Event::Kind::unknown: break;
    }
    return "cksyncengine.unknown_event";
}

// Turns container sizes into the signed 64-bit counts that the shadow error factories take.
std::int64_t countOf(std::size_t size) { return static_cast<std::int64_t>(size); }

} // namespace
} // namespace shadow_delegate_file

QuotaSameAccountSyncV2CKSyncEngineShadowDelegate::QuotaSameAccountSyncV2CKSyncEngineShadowDelegate(
    QuotaSameAccountSyncV2EngineShadowStore engineShadowStore,
    std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineRecordProviding> recordProvider,
    std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineFetchedChangesImporting> fetchedChangesImporter)
    : engineShadowStore_(std::move(engineShadowStore)), recordProvider_(std::move(recordProvider)),
      fetchedChangesImporter_(std::move(fetchedChangesImporter)) {}

// The engine argument is not used here; every event, of any kind, goes through persist and nothing
// else.
void QuotaSameAccountSyncV2CKSyncEngineShadowDelegate::handleEvent(const platform::cloudkit::SyncEngineEvent& event, platform::cloudkit::SyncEngine&) {
    try {
        persist(event);
    } catch (const std::exception& error) {
        // recordError can fail too, so it is guarded separately; handleEvent itself never rethrows
        // a std::exception.
        try {
            (void)engineShadowStore_.recordError(error, shadow_delegate_file::persistFailedReason, platform::Clock::now());
        } catch (const std::exception&) {
            // Nowhere left to record it: the event leaves no trace.
        }
    }
}

void QuotaSameAccountSyncV2CKSyncEngineShadowDelegate::persist(const platform::cloudkit::SyncEngineEvent& event) {
    // The reason is worked out once before the dispatch, so every branch stamps the same name for
    // the event; only a fetch that imported something swaps in its own reason.
    const char* reason = shadow_delegate_file::reasonOf(event.kind());
    // as<T>() gives a pointer only for an event of that kind, so at most one branch runs; a
    // DidFetchRecordZoneChanges without an error falls through to the plain event stamp.
    if (const auto* update = event.as<platform::cloudkit::SyncEngineEvent::StateUpdate>()) {
        (void)engineShadowStore_.recordStateSerialization(update->stateSerialization, reason, platform::Clock::now());
    } else if (const auto* fetched = event.as<platform::cloudkit::SyncEngineEvent::FetchedRecordZoneChanges>()) {
        // The importer runs without the shadow lock; "now" is read after it, before the stamp.
        const auto report = fetchedChangesImporter_->importFetchedZoneChanges(fetchedZoneChanges(*fetched),
                                                                              shadow_delegate_file::fetchedRecordZoneChangesCaller);
        (void)engineShadowStore_.recordEvent(report ? "cksyncengine.fetched_record_zone_changes_imported" : reason,
                                             platform::Clock::now());
    } else if (const auto* sentZones = event.as<platform::cloudkit::SyncEngineEvent::SentDatabaseChanges>()) {
        // Example: 2 failed zone saves and 0 failed deletes give databaseSendFailed(2, 0), stamped
        // as an error under "cksyncengine.sent_database_changes".
        if (!sentZones->failedZoneSaves.empty() || !sentZones->failedZoneDeletes.empty()) {
            const auto error = QuotaSameAccountSyncV2CKSyncEngineShadowError::databaseSendFailed(
                shadow_delegate_file::countOf(sentZones->failedZoneSaves.size()), shadow_delegate_file::countOf(sentZones->failedZoneDeletes.size()));
            (void)engineShadowStore_.recordError(error, reason, platform::Clock::now());
        } else {
            (void)engineShadowStore_.recordEvent(reason, platform::Clock::now());
        }
    } else if (const auto* sent = event.as<platform::cloudkit::SyncEngineEvent::SentRecordZoneChanges>()) {
        // Only when both failure lists are empty are the saved records and deleted IDs handed to
        // the store.
        if (!sent->failedRecordSaves.empty() || !sent->failedRecordDeletes.empty()) {
            // A send with any failure keeps the whole ledger, the saved entries included.
            const auto error = QuotaSameAccountSyncV2CKSyncEngineShadowError::recordZoneSendFailed(
                shadow_delegate_file::countOf(sent->failedRecordSaves.size()), shadow_delegate_file::countOf(sent->failedRecordDeletes.size()));
            (void)engineShadowStore_.recordError(error, reason, platform::Clock::now());
        } else {
            (void)engineShadowStore_.recordSentRecordZoneChangesSuccess(sent->savedRecords, sent->deletedRecordIDs,
                                                                        reason, platform::Clock::now());
        }
    } else if (const auto* didFetch = event.as<platform::cloudkit::SyncEngineEvent::DidFetchRecordZoneChanges>(); didFetch && didFetch->error) {
        (void)engineShadowStore_.recordError(*didFetch->error, reason, platform::Clock::now());
    } else {
        (void)engineShadowStore_.recordEvent(reason, platform::Clock::now());
    }
}

std::optional<platform::cloudkit::RecordZoneChangeBatch> QuotaSameAccountSyncV2CKSyncEngineShadowDelegate::nextRecordZoneChangeBatch(
    const platform::cloudkit::SendChangesContext& context, platform::cloudkit::SyncEngine& syncEngine) {
    // Reads the engine's own pending changes on each call, so the batch follows what the engine
    // holds now rather than the shadow ledger.
    return makeRecordZoneChangeBatch(syncEngine.state().pendingRecordZoneChanges(), context.options.scope);
}

// Three outcomes, each with its own stamp: no change in scope gives none, a batch that cannot be
// made gives none, and otherwise the batch is returned.
std::optional<platform::cloudkit::RecordZoneChangeBatch> QuotaSameAccountSyncV2CKSyncEngineShadowDelegate::makeRecordZoneChangeBatch(
    const std::vector<platform::cloudkit::PendingRecordZoneChange>& pendingChanges, const platform::cloudkit::SendChangesOptions::Scope& scope) {
    std::vector<platform::cloudkit::PendingRecordZoneChange> inScope;
    for (const auto& change : pendingChanges) {
        // The scope decides for each change on its own, and inScope keeps the order of
        // pendingChanges.
        if (scope.contains(change)) inScope.push_back(change);
    }
    if (inScope.empty()) {
        stampIgnoringFailure("cksyncengine.next_record_zone_change_batch_empty");
        return std::nullopt;
    }
    // The provider's answer goes to the batch unchanged, an absent record included.
    auto batch = platform::cloudkit::RecordZoneChangeBatch::make(
        inScope, [this](const platform::cloudkit::RecordID& recordID) { return recordProvider_->record(recordID); });
    // make gives none when it cannot build a batch from the provider's answers; that case has its
    // own stamp and returns no batch.
    if (!batch) {
        stampIgnoringFailure("cksyncengine.next_record_zone_change_batch_missing_records");
        return std::nullopt;
    }
    stampIgnoringFailure("cksyncengine.next_record_zone_change_batch_ready");
    return batch;
}

// Copies the fetched modifications whole and reduces each deletion to its record ID and record
// type; the epoch is left for the importer to supply.
QuotaSameAccountSyncV2FetchedZoneChanges QuotaSameAccountSyncV2CKSyncEngineShadowDelegate::fetchedZoneChanges(
    const platform::cloudkit::SyncEngineEvent::FetchedRecordZoneChanges& event) {
    QuotaSameAccountSyncV2FetchedZoneChanges changes;
    changes.records = event.modifications;
    for (const auto& deletion : event.deletions) {
        changes.deletedRecords.push_back(QuotaSameAccountSyncV2DeletedRecord{deletion.recordID, deletion.recordType});
    }
    return changes;
}

// persist turns its failures into error stamps, but here a failing store is simply ignored,
// because this stamp is the only thing recorded for a batch request.
void QuotaSameAccountSyncV2CKSyncEngineShadowDelegate::stampIgnoringFailure(const char* reason) {
    try {
        (void)engineShadowStore_.recordEvent(reason, platform::Clock::now());
    } catch (const std::exception&) {
        // A batch request never fails over its stamp.
    }
}

} // namespace brinkvault
