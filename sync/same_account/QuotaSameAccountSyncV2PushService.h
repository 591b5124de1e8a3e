#pragma once
// The push side of same-account sync: turns one source device's data into the records
// that represent it in the private zone, signs each record so that a push can skip what
// has not changed since the last successful one, saves the changed records in chunks and
// keeps the engine-shadow ledger and the push outbox in step with every push.
// The record assembly and the signature are pure static functions (plus the current
// date for descriptor tombstones). A push blocks on CloudKit, one request at a time; the
// service holds no state between calls and no lock of its own.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/QuotaKeyValueStore.h"
#include "core/QuotaSyncConfiguration.h"
#include "persistence/QuotaSourceSnapshotRecord.h"
#include "platform/Date.h"
#include "platform/cloudkit/Record.h"
#include "sessions/QuotaSessionDescriptor.h"
#include "sessions/QuotaSessionTranscriptBundle.h"
#include "sync/same_account/QuotaSameAccountSyncV2CloudRecordSaver.h"
#include "sync/same_account/QuotaSameAccountSyncV2CloudZoneService.h"
#include "sync/same_account/QuotaSameAccountSyncV2EngineShadowStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2PushOutboxStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2PushReport.h"

namespace brinkvault {

class QuotaSameAccountSyncV2PushService {
public:
    // Makes the UUID of a new epoch; tests pass their own to predict it.
    using UUIDSource = std::function<std::string()>;

    // Absent stores are built from `configuration` with the default file manager; an
    // absent zone service is made afresh for each push.
    QuotaSameAccountSyncV2PushService(QuotaSyncConfiguration configuration, std::shared_ptr<QuotaKeyValueStore> cloudStore,
                                      std::shared_ptr<QuotaSameAccountSyncV2ZoneEnsuring> zoneService,
                                      std::shared_ptr<QuotaSameAccountSyncV2CloudRecordSaving> saveExecutor,
                                      std::optional<QuotaSameAccountSyncV2PushOutboxStore> outboxStore = std::nullopt,
                                      std::optional<QuotaSameAccountSyncV2EngineShadowStore> engineShadowStore =
                                          std::nullopt,
                                      UUIDSource uuidSource = {});

    QuotaSameAccountSyncV2PushOutboxState loadOutboxState() const;
    std::vector<QuotaSameAccountSyncV2PushOutboxEntry> pendingOutboxEntries() const;

    // Absent when the app group's defaults cannot be opened ("push_skip_missing_epoch");
    // otherwise bootstraps the epoch and pushes under it.
    std::optional<QuotaSameAccountSyncV2PushReport>
    pushIfReady(const QuotaSourceSnapshotRecord& sourceRecord, const std::vector<QuotaSessionDescriptor>& descriptors,
                const std::vector<std::string>& descriptorTombstoneIDs,
                const std::vector<QuotaSessionTranscriptBundle>& transcriptBundles, bool includesSessionDescriptors,
                bool includesTranscriptBundles, platform::Date now, const std::string& caller);

    // Sends the changed records of the source under `syncEpoch` (used as given). Throws the
    // error of the build, the zone ensure or a save unchanged, after both ledgers and the
    // observation log have been updated.
    QuotaSameAccountSyncV2PushReport push(const QuotaSourceSnapshotRecord& sourceRecord,
                                          const std::vector<QuotaSessionDescriptor>& descriptors,
                                          const std::vector<std::string>& descriptorTombstoneIDs,
                                          const std::vector<QuotaSessionTranscriptBundle>& transcriptBundles,
                                          const std::string& syncEpoch, bool includesSessionDescriptors,
                                          bool includesTranscriptBundles, platform::Date now,
                                          const std::string& caller);

    // Removing a whole source: saves the tombstone variant of its device record under the
    // current epoch. Absent when the app group's defaults cannot be opened.
    std::optional<QuotaSameAccountSyncV2PushReport> tombstoneSourceIfReady(const std::string& sourceID,
                                                                           const std::optional<std::string>& sourceName,
                                                                           platform::Date now,
                                                                           const std::string& caller);
    // Throws the zone-ensure or save error unchanged; a failure leaves a pending removal.
    QuotaSameAccountSyncV2PushReport tombstoneSource(const std::string& sourceID,
                                                     const std::optional<std::string>& sourceName,
                                                     const std::string& syncEpoch, platform::Date now,
                                                     const std::string& caller);
    // Re-sends the pending removals of the current epoch, in outbox order, stopping at the
    // first error (thrown). Absent without an app group or anything to re-send; otherwise
    // the report of the last removal.
    std::optional<QuotaSameAccountSyncV2PushReport> retryPendingSourceRemovalsIfReady(platform::Date now,
                                                                                      const std::string& caller);

    // The descriptor tombstone row IDs that belong to `sourceID`: trimmed, starting with
    // sourceID + "|" and longer than that prefix, without duplicates, in code-point order.
    static std::vector<std::string> descriptorTombstoneIDs(const std::vector<std::string>& tombstoneIDs,
                                                           std::string_view sourceID);

    // The records of one source, in order: device, hot snapshot, the source's
    // descriptors (given order), its descriptor tombstones (sorted, each dated afresh),
    // its transcript bundles (given order). Descriptors and bundles are matched on their
    // exact sourceID; entries of other sources are dropped. Throws the first maker error
    // unchanged.
    static std::vector<platform::cloudkit::Record>
    makeRecords(const QuotaSourceSnapshotRecord& sourceRecord, const std::vector<QuotaSessionDescriptor>& descriptors,
                const std::vector<std::string>& descriptorTombstoneIDs,
                const std::vector<QuotaSessionTranscriptBundle>& transcriptBundles, const std::string& syncEpoch);

    // SHA-256 hex over "type|name|key=encoding|…" with keys in code-point order; the zone
    // and system fields take no part, and bytes enter only through their own digest.
    static std::string recordSignature(const platform::cloudkit::Record& record);

    QuotaSyncConfiguration configuration;
    std::shared_ptr<QuotaKeyValueStore> cloudStore;
    std::shared_ptr<QuotaSameAccountSyncV2ZoneEnsuring> zoneService;
    std::shared_ptr<QuotaSameAccountSyncV2CloudRecordSaving> saveExecutor;
    QuotaSameAccountSyncV2PushOutboxStore outboxStore;
    QuotaSameAccountSyncV2EngineShadowStore engineShadowStore;

private:
    // A ledger write that may fail without failing the push: the failure is recorded as
    // "best_effort_store_write_failed" with the store, the step and the error.
    void bestEffort(const char* store, const char* callerContext, const std::string& caller,
                    const std::function<void()>& write) const;
    QuotaSameAccountSyncV2ZoneEnsureResult ensureZone(const std::string& caller) const;
    // The current epoch, made when there is none; absent when the defaults cannot be opened.
    std::optional<std::string> currentEpoch(platform::Date now) const;

    UUIDSource uuidSource_;
};

} // namespace brinkvault
