/*
 * Publishes notify events and their tombstones to the same-account CloudKit zone, resends what the
 * notify outbox still holds, and prunes old outbox entries. Each path resolves the current sync
 * epoch and builds records with the record codec. It then calls sendRecords, which notes pending
 * saves in the engine shadow store, ensures the zone, saves, and records the outcome there.
 * sendSingle adds the outbox update and one observation per outcome. Errors from the outbox and
 * shadow stores are swallowed; a failed CloudKit save is recorded and then rethrown to the public
 * caller.
 */
#include "sync/same_account/QuotaSameAccountSyncV2NotifyEventService.h"

#include <cmath>
#include <cstdio>

#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/UserDefaults.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2Observation.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodecError.h"

namespace brinkvault {

namespace same_account_notify_event_service {
namespace {

using platform::cloudkit::Record;

// The bookkeeping files never decide the outcome of a send: their write errors are
// dropped here, unlogged.
template <typename Write>
void ignoringStoreFailure(Write&& write) {
    // Only std::exception and its subclasses are caught; anything else thrown by the write still
    // propagates.
    try {
        write();
    } catch (const std::exception&) {
    }
}

std::string countText(const QuotaSameAccountSyncV2NotifyOutboxState& state) {
    // The count covers every pending entry in the outbox, of any epoch, turned into text for an
    // observation field.
    return std::to_string(state.pendingEntries.size());
}

// Whole days, rounded; with no decimal point the numeric locale cannot show.
std::string wholeDaysText(double seconds) {
    char buffer[64];
    // Divides by 86400 seconds per day and rounds. For example, 1,209,600 s gives "14" and 100,000
    // s (about 1.16 days) gives "1".
    std::snprintf(buffer, sizeof buffer, "%.0f", seconds / 86400.0);
    return buffer;
}

Record makeRetryRecord(const QuotaSameAccountSyncV2NotifyOutboxEntry& entry, const std::string& syncEpoch,
                       platform::Date now) {
    // A tombstone is rebuilt from the entry's envelope identifier, using its stored tombstone time
    // or else createdAt, with `now` as the update time.
    if (entry.operation == QuotaSameAccountSyncV2NotifyOutboxOperation::tombstone) {
        return QuotaSameAccountSyncV2RecordCodec::makeNotifyEventTombstoneRecord(
            entry.envelopeID, syncEpoch, entry.tombstoneCreatedAt.value_or(entry.createdAt), now);
    }
    // A publish entry without its envelope cannot become a record. The codec's missing-field error
    // is thrown, so retryPendingIfReady drops the entry from the batch.
    if (!entry.envelope) throw QuotaSameAccountSyncV2RecordCodecError::missingField("notifyOutbox.envelope");
    return QuotaSameAccountSyncV2RecordCodec::makeNotifyEventRecord(*entry.envelope, syncEpoch, false);
}

} // namespace
} // namespace same_account_notify_event_service

// Carries the shadow-store stamps from each public method into sendRecords. publish uses the
// envelope's creation time and leaves settledAt empty; tombstone and retry set both times to their
// own given time.
struct QuotaSameAccountSyncV2NotifyEventService::LedgerStamps {
    // The pending save's reason; "_saved" and "_failed" name the outcome updates.
    std::string reason;
    std::optional<std::string> sourceID;
    platform::Date pendingAt;
    // The outcome update's time; the current clock when absent.
    std::optional<platform::Date> settledAt;
};

// Outbox and shadow stores that are not given are built on the configuration. zoneService may be
// null, because ensureZone handles that case. saveExecutor must be non-null, since sendRecords
// calls it directly.
QuotaSameAccountSyncV2NotifyEventService::QuotaSameAccountSyncV2NotifyEventService(
    QuotaSyncConfiguration configuration, std::shared_ptr<QuotaSameAccountSyncV2ZoneEnsuring> zoneService,
    std::shared_ptr<QuotaSameAccountSyncV2CloudRecordSaving> saveExecutor,
    std::optional<QuotaSameAccountSyncV2NotifyOutboxStore> outboxStore,
    std::optional<QuotaSameAccountSyncV2EngineShadowStore> engineShadowStore)
    : configuration(configuration), zoneService(std::move(zoneService)), saveExecutor(std::move(saveExecutor)),
      outboxStore(outboxStore ? std::move(*outboxStore) : QuotaSameAccountSyncV2NotifyOutboxStore(configuration)),
      engineShadowStore(engineShadowStore ? std::move(*engineShadowStore)
                                          : QuotaSameAccountSyncV2EngineShadowStore(configuration)) {}

std::optional<std::string> QuotaSameAccountSyncV2NotifyEventService::currentEpoch() const {
    // The epoch is read from the app group's user defaults. A suite that cannot be opened, or one
    // with no epoch state, gives no epoch, and each *IfReady method treats that as a skip.
    const std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::suite(configuration.appGroupID);
    if (!defaults) return std::nullopt;
    const auto state = QuotaSameAccountSyncV2::currentEpoch(*defaults);
    if (!state) return std::nullopt;
    return state->epoch;
}

QuotaSameAccountSyncV2ZoneEnsureResult QuotaSameAccountSyncV2NotifyEventService::ensureZone(
    const std::string& caller) const {
    // With no injected zone service, a new one is built on the configuration for each call.
    if (zoneService) return zoneService->ensureZone(caller);
    QuotaSameAccountSyncV2CloudZoneService fresh(configuration);
    return fresh.ensureZone(caller);
}

bool QuotaSameAccountSyncV2NotifyEventService::sendRecords(
    const std::vector<platform::cloudkit::Record>& records, const std::string& syncEpoch, const std::string& caller,
    const LedgerStamps& stamps, const std::function<void(const std::exception&)>& onFailure) {
    using same_account_notify_event_service::ignoringStoreFailure;
    // The pending save is noted before any network work, so the shadow store has the attempt on
    // record whichever way the save ends.
    ignoringStoreFailure([&] {
        engineShadowStore.recordPendingSaves(records, syncEpoch, stamps.sourceID, stamps.reason, stamps.pendingAt);
    });
    bool didCreateZone = false;
    try {
        // Zone creation and the save share one try block, so a failure in either takes the same
        // failure path.
        didCreateZone = ensureZone(caller).didCreateZone;
        saveExecutor->save(records, configuration);
    } catch (const std::exception& error) {
        // When no settledAt was given, the clock is read only after the failure, so the outcome is
        // stamped with when the attempt ended.
        const platform::Date settledAt = stamps.settledAt.value_or(platform::Clock::now());
        ignoringStoreFailure([&] { engineShadowStore.recordError(error, stamps.reason + "_failed", settledAt); });
        // onFailure runs before the rethrow, so the outbox and observation updates happen with the
        // error in hand. The bare throw then passes the original exception on to the public caller
        // unchanged.
        onFailure(error);
        throw;
    }
    const platform::Date settledAt = stamps.settledAt.value_or(platform::Clock::now());
    ignoringStoreFailure(
        [&] { engineShadowStore.recordSaveSuccess(records, syncEpoch, stamps.reason + "_saved", settledAt); });
    return didCreateZone;
}

QuotaSameAccountSyncV2NotifyEventPushReport QuotaSameAccountSyncV2NotifyEventService::sendSingle(
    const platform::cloudkit::Record& record, const std::string& envelopeID, const std::string& syncEpoch,
    const std::string& caller, const LedgerStamps& stamps,
    const std::function<OutboxState(const std::exception&)>& recordOutboxFailure) {
    namespace SyncV2 = QuotaSameAccountSyncV2;
    // The record is wrapped in a one-element vector so that single sends share sendRecords with
    // the retry batch.
    const std::vector<platform::cloudkit::Record> records{record};
    const std::string& recordName = record.recordID().recordName;
    const bool didCreateZone = sendRecords(records, syncEpoch, caller, stamps, [&](const std::exception& error) {
        std::optional<OutboxState> state;
        // If the outbox failure update itself throws, the outbox is reloaded so the failure
        // observation still carries a pending count.
        same_account_notify_event_service::ignoringStoreFailure([&] { state = recordOutboxFailure(error); });
        if (!state) state = outboxStore.load();
        SyncV2::recordObservation(configuration, stamps.reason + "_failed", caller,
                                  {{"envelopeID", envelopeID},
                                   {"sync_epoch", syncEpoch},
                                   {"recordName", recordName},
                                   {"pending_notify_outbox_count", same_account_notify_event_service::countText(*state)},
                                   {"error", SyncV2::errorText(error)}},
                                  1);
    });
    std::optional<OutboxState> state;
    // On success the envelope is marked saved for this epoch with a count of 1. If that update
    // fails, the count falls back to the outbox as it currently stands.
    same_account_notify_event_service::ignoringStoreFailure(
        [&] { state = outboxStore.recordSuccess(syncEpoch, {envelopeID}, 1, platform::Clock::now()); });
    if (!state) state = outboxStore.load();
    const auto pendingCount = static_cast<std::int64_t>(state->pendingEntries.size());
    SyncV2::recordObservation(configuration, stamps.reason, caller,
                              {{"envelopeID", envelopeID},
                               {"sync_epoch", syncEpoch},
                               {"recordName", recordName},
                               {"zone_created", didCreateZone ? "true" : "false"},
                               {"pending_notify_outbox_count", std::to_string(pendingCount)}},
                              1);
    // A single send always reports one saved record.
    return Report{syncEpoch, envelopeID, didCreateZone, 1, pendingCount};
}

// ---- Publication ----------------------------------------------------------------

std::optional<QuotaSameAccountSyncV2NotifyEventPushReport>
QuotaSameAccountSyncV2NotifyEventService::publishIfReady(const QuotaNotifyEnvelope& envelope,
                                                         const std::string& caller) {
    const std::optional<std::string> epoch = currentEpoch();
    // Without an epoch nothing is sent and nothing enters the outbox; one skip observation is
    // recorded and no report is returned.
    if (!epoch) {
        QuotaSameAccountSyncV2::recordObservation(configuration, "notify_event_push_skip_missing_epoch", caller,
                                                  {{"envelopeID", envelope.id}});
        return std::nullopt;
    }
    return publish(envelope, *epoch, caller);
}

QuotaSameAccountSyncV2NotifyEventPushReport QuotaSameAccountSyncV2NotifyEventService::publish(
    const QuotaNotifyEnvelope& envelope, const std::string& syncEpoch, const std::string& caller) {
    const platform::cloudkit::Record record =
        QuotaSameAccountSyncV2RecordCodec::makeNotifyEventRecord(envelope, syncEpoch, false);
    // The pending save carries the envelope's own creation time and sourceID. The outcome is
    // stamped by the clock, because settledAt is empty.
    const LedgerStamps stamps{"notify_event_push", envelope.sourceID, envelope.createdAt, std::nullopt};
    return sendSingle(record, envelope.id, syncEpoch, caller, stamps, [&](const std::exception& error) {
        // On failure the envelope is stored in the outbox under this epoch, which is where
        // retryPendingIfReady later finds it.
        return outboxStore.recordFailure(syncEpoch, envelope, error, platform::Clock::now());
    });
}

QuotaSameAccountSyncV2NotifyOutboxState QuotaSameAccountSyncV2NotifyEventService::loadOutboxState() const {
    return outboxStore.load();
}

std::vector<QuotaSameAccountSyncV2NotifyOutboxEntry> QuotaSameAccountSyncV2NotifyEventService::pendingOutboxEntries()
    const {
    return outboxStore.load().pendingEntries;
}

void QuotaSameAccountSyncV2NotifyEventService::recordOutboxFailure(const OutboxEntry& entry,
                                                                   const std::string& syncEpoch,
                                                                   const std::exception& error, platform::Date now) {
    same_account_notify_event_service::ignoringStoreFailure([&] {
        // A tombstone entry keeps its stored tombstone time (or createdAt) and gets `now` as both
        // update and failure time. A publish entry lacking its envelope is left as it is. Any
        // store error is swallowed.
        if (entry.operation == QuotaSameAccountSyncV2NotifyOutboxOperation::tombstone) {
            (void)outboxStore.recordTombstoneFailure(syncEpoch, entry.envelopeID,
                                                     entry.tombstoneCreatedAt.value_or(entry.createdAt), now, error,
                                                     now);
        } else if (entry.envelope) {
            (void)outboxStore.recordFailure(syncEpoch, *entry.envelope, error, now);
        }
    });
}

// ---- Tombstones -----------------------------------------------------------------

std::optional<QuotaSameAccountSyncV2NotifyEventPushReport> QuotaSameAccountSyncV2NotifyEventService::tombstoneIfReady(
    const std::string& envelopeID, platform::Date createdAt, platform::Date updatedAt, const std::string& caller) {
    const std::optional<std::string> epoch = currentEpoch();
    if (!epoch) {
        QuotaSameAccountSyncV2::recordObservation(configuration, "notify_event_tombstone_skip_missing_epoch", caller,
                                                  {{"envelopeID", envelopeID}});
        return std::nullopt;
    }
    return tombstone(envelopeID, *epoch, createdAt, updatedAt, caller);
}

QuotaSameAccountSyncV2NotifyEventPushReport QuotaSameAccountSyncV2NotifyEventService::tombstone(
    const std::string& envelopeID, const std::string& syncEpoch, platform::Date createdAt, platform::Date updatedAt,
    const std::string& caller) {
    const platform::cloudkit::Record record =
        QuotaSameAccountSyncV2RecordCodec::makeNotifyEventTombstoneRecord(envelopeID, syncEpoch, createdAt, updatedAt);
    // Both stamps are updatedAt, so the shadow store records the pending save and its outcome at
    // the tombstone's own update time.
    const LedgerStamps stamps{"notify_event_tombstone", std::nullopt, updatedAt, updatedAt};
    return sendSingle(record, envelopeID, syncEpoch, caller, stamps, [&](const std::exception& error) {
        // A failed tombstone enters the outbox with its creation and update times, so a retry
        // rebuilds the same tombstone record.
        return outboxStore.recordTombstoneFailure(syncEpoch, envelopeID, createdAt, updatedAt, error,
                                                  platform::Clock::now());
    });
}

// ---- Retry and expiry -----------------------------------------------------------

std::optional<QuotaSameAccountSyncV2NotifyEventPushReport>
QuotaSameAccountSyncV2NotifyEventService::retryPendingIfReady(std::int64_t limit, platform::Date now,
                                                              const std::string& caller) {
    namespace SyncV2 = QuotaSameAccountSyncV2;
    using same_account_notify_event_service::ignoringStoreFailure;
    const std::optional<std::string> epoch = currentEpoch();
    if (!epoch) {
        SyncV2::recordObservation(configuration, "notify_event_retry_skip_missing_epoch", caller, {});
        return std::nullopt;
    }
    // Only entries of the current epoch are considered, and the outbox store's pendingEntries
    // decides which ones and how many for the given limit.
    const std::vector<OutboxEntry> candidates = outboxStore.pendingEntries(*epoch, limit);
    if (candidates.empty()) return std::nullopt;

    // An entry that can never become a record would block every later retry of the epoch:
    // it leaves the outbox, and the rest of the batch goes out.
    std::vector<OutboxEntry> batch;
    std::vector<platform::cloudkit::Record> records;
    std::vector<std::pair<std::string, std::string>> skipped; // entry id, error text
    std::vector<std::string> skippedIDs;
    for (const OutboxEntry& entry : candidates) {
        try {
            records.push_back(same_account_notify_event_service::makeRetryRecord(entry, *epoch, now));
            batch.push_back(entry);
        } catch (const std::exception& error) {
            // Removal needs the entry id, while the observation names the envelope, so both are
            // kept for each skipped entry.
            skippedIDs.push_back(entry.id());
            skipped.emplace_back(entry.envelopeID, SyncV2::errorText(error));
        }
    }
    if (!skippedIDs.empty()) {
        // Removal is attempted before the send, and each skipped entry gets its own observation
        // even if the removal failed.
        ignoringStoreFailure([&] { (void)outboxStore.removeEntries(skippedIDs, now); });
        for (const auto& [envelopeID, errorText] : skipped) {
            SyncV2::recordObservation(configuration, "notify_event_retry_entry_skipped", caller,
                                      {{"envelopeID", envelopeID}, {"error", errorText}});
        }
    }
    // When every candidate was skipped there is nothing to send, and no report is returned.
    if (records.empty()) return std::nullopt;

    const auto recordCount = static_cast<std::int64_t>(records.size());
    // Retries stamp both the pending save and its outcome with `now`, not with the entries' own
    // times.
    const LedgerStamps stamps{"notify_event_retry", std::nullopt, now, now};
    const bool didCreateZone = sendRecords(records, *epoch, caller, stamps, [&](const std::exception& error) {
        // A failed batch is recorded entry by entry, so each one stays in the outbox with the same
        // error. The single observation then carries the batch's record count.
        for (const OutboxEntry& entry : batch) recordOutboxFailure(entry, *epoch, error, now);
        const OutboxState state = outboxStore.load();
        SyncV2::recordObservation(configuration, "notify_event_retry_failed", caller,
                                  {{"sync_epoch", *epoch},
                                   {"pending_notify_outbox_count", same_account_notify_event_service::countText(state)},
                                   {"error", SyncV2::errorText(error)}},
                                  recordCount);
    });

    std::vector<std::string> envelopeIDs;
    envelopeIDs.reserve(batch.size());
    // Success is marked by envelope identifier. For example, a batch of three entries gives
    // recordSuccess three identifiers and a count of 3.
    for (const OutboxEntry& entry : batch) envelopeIDs.push_back(entry.envelopeID);
    std::optional<OutboxState> state;
    ignoringStoreFailure([&] { state = outboxStore.recordSuccess(*epoch, envelopeIDs, recordCount, now); });
    if (!state) state = outboxStore.load();
    const auto pendingCount = static_cast<std::int64_t>(state->pendingEntries.size());
    SyncV2::recordObservation(configuration, "notify_event_retry", caller,
                              {{"sync_epoch", *epoch},
                               {"zone_created", didCreateZone ? "true" : "false"},
                               {"pending_notify_outbox_count", std::to_string(pendingCount)}},
                              recordCount);
    // batch is not empty here, because records and batch grow together and records was checked
    // above. back() therefore names the last envelope sent.
    return Report{*epoch, batch.back().envelopeID, didCreateZone, recordCount, pendingCount};
}

std::int64_t QuotaSameAccountSyncV2NotifyEventService::pruneExpiredPendingEvents(double olderThan, platform::Date now,
                                                                                const std::string& caller) {
    // A negative or non-finite age would expire entries that are not old at all.
    if (!std::isfinite(olderThan) || olderThan < 0) {
        throw Error("The age limit of pending notify events must be a finite number of seconds, not negative.");
    }
    // The cutoff passed to pruneExpired is now minus the age. For example, 604,800 s puts it seven
    // days before now.
    const OutboxState state = outboxStore.pruneExpired(now.addingTimeInterval(-olderThan), now);
    // The removed count comes from the store's lastPrunedCount, or 0 when the store sets none. It
    // is both the observation's count and the return value.
    const std::int64_t removed = state.lastPrunedCount.value_or(0);
    QuotaSameAccountSyncV2::recordObservation(
        configuration, "notify_event_outbox_prune", caller,
        {{"pending_notify_outbox_count", same_account_notify_event_service::countText(state)},
         {"ttl_days", same_account_notify_event_service::wholeDaysText(olderThan)}},
        removed);
    return removed;
}

} // namespace brinkvault
