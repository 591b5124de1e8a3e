#pragma once
// Sends notify envelopes to this account's other devices as BVNotifyEvent records in the
// private zone, withdraws them with tombstone records, and re-sends or expires what the
// notify outbox still holds. Around every save it keeps the engine-shadow ledger and the
// outbox in step and writes one observation.
// A value: it keeps nothing between calls besides its fields; every call reads the epoch,
// the ledger and the outbox afresh. Calls block on CloudKit (zone, then save) and may run
// on any thread at once: each ledger update holds the ledger's process-wide lock, each
// outbox update the outbox store's lock; neither is held across a CloudKit call.
// Failures of the two bookkeeping files never change the outcome of a call.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/QuotaSyncConfiguration.h"
#include "notify/QuotaNotifyEnvelope.h"
#include "platform/Date.h"
#include "sync/same_account/QuotaSameAccountSyncV2CloudRecordSaver.h"
#include "sync/same_account/QuotaSameAccountSyncV2CloudZoneService.h"
#include "sync/same_account/QuotaSameAccountSyncV2EngineShadowStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2NotifyEventPushReport.h"
#include "sync/same_account/QuotaSameAccountSyncV2NotifyOutboxStore.h"

namespace brinkvault {

class QuotaSameAccountSyncV2NotifyEventService {
public:
    using Report = QuotaSameAccountSyncV2NotifyEventPushReport;
    using OutboxEntry = QuotaSameAccountSyncV2NotifyOutboxEntry;
    using OutboxState = QuotaSameAccountSyncV2NotifyOutboxState;

    // Absent stores are built on `configuration` with the default file manager; an absent
    // zone service is made afresh for each call that needs one. `saveExecutor` must not
    // be null.
    QuotaSameAccountSyncV2NotifyEventService(
        QuotaSyncConfiguration configuration, std::shared_ptr<QuotaSameAccountSyncV2ZoneEnsuring> zoneService,
        std::shared_ptr<QuotaSameAccountSyncV2CloudRecordSaving> saveExecutor,
        std::optional<QuotaSameAccountSyncV2NotifyOutboxStore> outboxStore = std::nullopt,
        std::optional<QuotaSameAccountSyncV2EngineShadowStore> engineShadowStore = std::nullopt);

    // Publication.

    // Absent, with one "notify_event_push_skip_missing_epoch" event and nothing else,
    // when the app group's defaults hold no epoch; otherwise publish() under it.
    std::optional<Report> publishIfReady(const QuotaNotifyEnvelope& envelope, const std::string& caller);
    // Saves the envelope's record under `syncEpoch`. Throws the record maker's error
    // before anything is touched, or the zone service's or saver's error unchanged after
    // the ledger, the outbox and the observation log have taken the failure.
    Report publish(const QuotaNotifyEnvelope& envelope, const std::string& syncEpoch, const std::string& caller);

    // The outbox as stored (the empty state when missing or unreadable). Never throws.
    OutboxState loadOutboxState() const;
    // Every pending entry as stored: all epochs, both operations, file order.
    std::vector<OutboxEntry> pendingOutboxEntries() const;
    // The outbox's failure bookkeeping for one entry of a failed retry: a tombstone is
    // replaced afresh, an upsert counts one more attempt, an upsert without envelope is
    // left alone. Never throws; a failed outbox write is dropped.
    void recordOutboxFailure(const OutboxEntry& entry, const std::string& syncEpoch, const std::exception& error,
                             platform::Date now);

    // Tombstones: the record of the same name as the published event, without payload,
    // marked isTombstoned. Every ledger stamp is `updatedAt`.

    // Absent, with one "notify_event_tombstone_skip_missing_epoch" event and nothing
    // else, when there is no epoch; otherwise tombstone() under it.
    std::optional<Report> tombstoneIfReady(const std::string& envelopeID, platform::Date createdAt,
                                           platform::Date updatedAt, const std::string& caller);
    // Throws as publish() does.
    Report tombstone(const std::string& envelopeID, const std::string& syncEpoch, platform::Date createdAt,
                     platform::Date updatedAt, const std::string& caller);

    // Retry and expiry.

    // Sends up to `limit` pending entries of the current epoch, oldest first, as one
    // atomic save. An entry that cannot become a record (an upsert without envelope, a
    // blank identifier) is dropped from the batch and the outbox with one
    // "notify_event_retry_entry_skipped" event; the rest is sent. Absent without an
    // epoch ("notify_event_retry_skip_missing_epoch") or with nothing to send. Throws the
    // zone service's or saver's error unchanged after every entry took the failure.
    std::optional<Report> retryPendingIfReady(std::int64_t limit, platform::Date now, const std::string& caller);
    // Removes, from every epoch, the entries older than `now` - `olderThan` seconds and
    // returns how many went. Throws the outbox write error unchanged, or Error for a
    // negative or non-finite age before anything is touched (no event then).
    std::int64_t pruneExpiredPendingEvents(double olderThan, platform::Date now, const std::string& caller);

    QuotaSyncConfiguration configuration;
    std::shared_ptr<QuotaSameAccountSyncV2ZoneEnsuring> zoneService;
    std::shared_ptr<QuotaSameAccountSyncV2CloudRecordSaving> saveExecutor;
    QuotaSameAccountSyncV2NotifyOutboxStore outboxStore;
    QuotaSameAccountSyncV2EngineShadowStore engineShadowStore;

private:
    // The ledger's reason and times for one attempt; defined with the implementation.
    struct LedgerStamps;

    QuotaSameAccountSyncV2ZoneEnsureResult ensureZone(const std::string& caller) const;
    std::optional<std::string> currentEpoch() const;
    // Pending saves, zone, one save call, then the ledger's success or error update.
    // Returns didCreateZone; on failure runs `onFailure` with the error, then rethrows it.
    bool sendRecords(const std::vector<platform::cloudkit::Record>& records, const std::string& syncEpoch,
                     const std::string& caller, const LedgerStamps& stamps,
                     const std::function<void(const std::exception&)>& onFailure);
    // A publish or tombstone of one record: the outbox and the event after the attempt.
    Report sendSingle(const platform::cloudkit::Record& record, const std::string& envelopeID,
                      const std::string& syncEpoch, const std::string& caller, const LedgerStamps& stamps,
                      const std::function<OutboxState(const std::exception&)>& recordOutboxFailure);
};

} // namespace brinkvault
