/*
 * Pushes one source's device record, hot snapshot, session descriptors, descriptor tombstones and
 * transcript bundles to the private CloudKit zone, and pushes source-removal tombstones. Each
 * operation resolves the sync epoch (the IfReady variants skip with an observation when there is
 * none), builds records, notes pending saves in the shadow store, ensures the zone and saves, then
 * records success or failure in the outbox and shadow store and emits an observation. Store writes
 * are best effort, while save failures are recorded and rethrown. Unchanged records are skipped by
 * comparing SHA-256 signatures with those the outbox kept from earlier successful pushes.
 */
#include "sync/same_account/QuotaSameAccountSyncV2PushService.h"

#include <algorithm>
#include <span>

#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/Date.h"
#include "platform/FileError.h"
#include "platform/KeyValueStore.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"
#include "core/QuotaSyncConstants.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2Observation.h"
#include "sync/same_account/QuotaSameAccountSyncV2PushOutboxStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"

namespace brinkvault {

namespace same_account_push_service {
namespace {

using platform::cloudkit::FieldValue;

// A scalar value without its kind prefix; lists use this for each element.
std::string bareScalarText(const FieldValue& value) {
    if (const auto* bytes = value.asBytes()) {
        // Bytes are reduced to the SHA-256 hex of their content, so large values stay short in the
        // signature yet any changed byte changes it.
        return platform::sha256Hex(std::span<const std::uint8_t>(bytes->data(), bytes->size()));
    }
    if (const auto* date = value.asDate()) {
        // Dates keep millisecond precision, so two dates differing only below a millisecond encode
        // alike.
        return platform::ISO8601::formatWithMilliseconds(*date);
    }
    if (const auto* integer = value.asInt64()) {
        return std::to_string(*integer);
    }
    if (const auto* number = value.asDouble()) {
        return platform::shortestRoundTripText(*number);
    }
    if (const auto* text = value.asText()) {
        return *text;
    }
    if (const auto* reference = value.asReference()) {
        // A reference contributes only its target's record name.
        return reference->recordID.recordName;
    }
    // Any other kind falls back to its debug description.
    return value.debugDescription();
}

// Prefixes the kind so that the text "5" ("str:5") and the integer 5 ("num:5") give different
// signatures; int64 and double share "num:".
std::string signatureEncoding(const FieldValue& value) {
    switch (value.kind()) {
    case FieldValue::Kind::bytes:
        return "data:" + bareScalarText(value);
    case FieldValue::Kind::date:
        return "date:" + bareScalarText(value);
    case FieldValue::Kind::int64:
    case FieldValue::Kind::doubleValue:
        return "num:" + bareScalarText(value);
    case FieldValue::Kind::text:
        return "str:" + bareScalarText(value);
    case FieldValue::Kind::list: {
        // Elements are joined without kind prefixes or escaping: a list of texts "a" and "b"
        // encodes as "arr:a,b".
        std::string joined = "arr:";
        bool first = true;
        for (const FieldValue& element : *value.asList()) {
            if (!first) {
                joined += ',';
            }
            first = false;
            joined += bareScalarText(element);
        }
        return joined;
    }
    // References, and any kind not handled above, end in "any:" plus the bare text, for a
    // reference its record name.
    case FieldValue::Kind::reference:
        break;
    }
    return "any:" + bareScalarText(value);
}

const char* flagText(bool value) { return value ? "true" : "false"; }

bool isDescriptorTombstone(const platform::cloudkit::Record& record) {
    // A session descriptor record with its tombstone flag set; push uses this to count tombstones
    // apart from live descriptors.
    return record.recordType() == QuotaSameAccountSyncV2::RecordType::sessionDescriptor &&
           QuotaSameAccountSyncV2RecordCodec::flagValue(record, QuotaSameAccountSyncV2RecordCodec::Field::isTombstoned);
}

} // namespace
} // namespace same_account_push_service

// Absent stores are built from the configuration, and an absent UUID source becomes one drawing a
// random UUID per call; a null zone service is instead replaced per call in ensureZone.
QuotaSameAccountSyncV2PushService::QuotaSameAccountSyncV2PushService(
    QuotaSyncConfiguration configuration, std::shared_ptr<QuotaKeyValueStore> cloudStore,
    std::shared_ptr<QuotaSameAccountSyncV2ZoneEnsuring> zoneService,
    std::shared_ptr<QuotaSameAccountSyncV2CloudRecordSaving> saveExecutor,
    std::optional<QuotaSameAccountSyncV2PushOutboxStore> outboxStore,
    std::optional<QuotaSameAccountSyncV2EngineShadowStore> engineShadowStore, UUIDSource uuidSource)
    : configuration(configuration), cloudStore(std::move(cloudStore)), zoneService(std::move(zoneService)),
      saveExecutor(std::move(saveExecutor)),
      outboxStore(outboxStore ? std::move(*outboxStore) : QuotaSameAccountSyncV2PushOutboxStore(configuration)),
      engineShadowStore(engineShadowStore ? std::move(*engineShadowStore)
                                          : QuotaSameAccountSyncV2EngineShadowStore(configuration)),
      uuidSource_(uuidSource ? std::move(uuidSource) : UUIDSource([] { return platform::randomUUID(); })) {}

QuotaSameAccountSyncV2PushOutboxState QuotaSameAccountSyncV2PushService::loadOutboxState() const {
    // Reads without locks, so the result can be overtaken by a concurrent write.
    return outboxStore.load();
}

std::vector<QuotaSameAccountSyncV2PushOutboxEntry> QuotaSameAccountSyncV2PushService::pendingOutboxEntries() const {
    return outboxStore.load().pendingEntries;
}

void QuotaSameAccountSyncV2PushService::bestEffort(const char* store, const char* callerContext,
                                                   const std::string& caller,
                                                   const std::function<void()>& write) const {
    // Any std::exception from a store write is logged, not propagated, so a failing outbox or
    // shadow write leaves a push's outcome unchanged; exceptions not derived from std::exception
    // still escape.
    try {
        write();
    } catch (const std::exception& error) {
        QuotaSameAccountSyncV2::recordObservation(configuration, "best_effort_store_write_failed", caller,
                                                  {{"store", store},
                                                   {"caller_context", callerContext},
                                                   {"error", QuotaSameAccountSyncV2::errorText(error)}});
    }
}

QuotaSameAccountSyncV2ZoneEnsureResult QuotaSameAccountSyncV2PushService::ensureZone(const std::string& caller) const {
    if (zoneService) {
        return zoneService->ensureZone(caller);
    }
    // Without an injected zone service, a fresh one is built from the configuration on each call.
    QuotaSameAccountSyncV2CloudZoneService fresh(configuration);
    return fresh.ensureZone(caller);
}

std::optional<QuotaSameAccountSyncV2PushReport> QuotaSameAccountSyncV2PushService::pushIfReady(
    const QuotaSourceSnapshotRecord& sourceRecord, const std::vector<QuotaSessionDescriptor>& descriptors,
    const std::vector<std::string>& tombstoneIDs, const std::vector<QuotaSessionTranscriptBundle>& transcriptBundles,
    bool includesSessionDescriptors, bool includesTranscriptBundles, platform::Date now, const std::string& caller) {
    const std::optional<std::string> epoch = currentEpoch(now);
    // Without an epoch nothing is built or saved and the caller gets nullopt; with one, push's
    // errors propagate.
    if (!epoch) {
        QuotaSameAccountSyncV2::recordObservation(configuration, "push_skip_missing_epoch", caller,
                                                  {{"sourceID", sourceRecord.sameAccountSyncSourceID()}});
        return std::nullopt;
    }
    return push(sourceRecord, descriptors, tombstoneIDs, transcriptBundles, *epoch, includesSessionDescriptors,
                includesTranscriptBundles, now, caller);
}

std::optional<std::string> QuotaSameAccountSyncV2PushService::currentEpoch(platform::Date now) const {
    const std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::suite(configuration.appGroupID);
    // A suite the platform refuses yields nullptr and so no epoch.
    if (!defaults) return std::nullopt;
    try {
        // A new UUID is drawn on every call and handed to the bootstrap; errors other than the two
        // caught below propagate.
        return QuotaSameAccountSyncV2::ensureBootstrapped(defaults.get(), cloudStore.get(), now, uuidSource_()).epoch;
    } catch (const platform::KeyValueStoreReadError&) {
        // No epoch can be trusted while the cloud's copy cannot be read: nothing is pushed.
        return std::nullopt;
    } catch (const platform::FileError&) {
        // The local epoch could not be read and the cloud has none: skipped like a refused suite.
        return std::nullopt;
    }
}

std::optional<QuotaSameAccountSyncV2PushReport> QuotaSameAccountSyncV2PushService::tombstoneSourceIfReady(
    const std::string& sourceID, const std::optional<std::string>& sourceName, platform::Date now,
    const std::string& caller) {
    const std::optional<std::string> epoch = currentEpoch(now);
    if (!epoch) {
        QuotaSameAccountSyncV2::recordObservation(
            configuration, "source_tombstone_skip_missing_epoch", caller,
            {{"sourceID", QuotaSameAccountSyncV2PushOutboxStore::normalizedSourceID(sourceID)}});
        return std::nullopt;
    }
    return tombstoneSource(sourceID, sourceName, *epoch, now, caller);
}

QuotaSameAccountSyncV2PushReport QuotaSameAccountSyncV2PushService::tombstoneSource(
    const std::string& sourceID, const std::optional<std::string>& sourceName, const std::string& syncEpoch,
    platform::Date now, const std::string& caller) {
    namespace SyncV2 = QuotaSameAccountSyncV2;
    // Normalised once so the record, both stores, the observation and the report all use the same
    // ID.
    const std::string normalized = QuotaSameAccountSyncV2PushOutboxStore::normalizedSourceID(sourceID);
    // A single source-device tombstone record carries the whole removal.
    const std::vector<platform::cloudkit::Record> records{
        QuotaSameAccountSyncV2RecordCodec::makeSourceDeviceTombstoneRecord(normalized, sourceName, syncEpoch, "mac",
                                                                           now)};
    const char* shadowLabel = QuotaSameAccountSyncV2EngineShadowStore::storeLabel;
    const char* outboxLabel = QuotaSameAccountSyncV2PushOutboxStore::storeLabel;
    // Pending saves are noted before the save is attempted, so they are on file whatever the
    // save's outcome.
    bestEffort(shadowLabel, "source_tombstone.pending_saves", caller,
               [&] { engineShadowStore.recordPendingSaves(records, syncEpoch, normalized, "source_tombstone", now); });

    bool didCreateZone = false;
    try {
        didCreateZone = ensureZone(caller).didCreateZone;
        saveExecutor->save(records, configuration);
    } catch (const std::exception& error) {
        bestEffort(shadowLabel, "source_tombstone.record_error", caller,
                   [&] { engineShadowStore.recordError(error, "source_tombstone_failed", now); });
        std::optional<QuotaSameAccountSyncV2PushOutboxState> state;
        bestEffort(outboxLabel, "source_tombstone.outbox_failure", caller, [&] {
            state = outboxStore.recordSourceRemovalFailure(syncEpoch, normalized, sourceName, error, now);
        });
        // If the outbox write failed, the count in the observation comes from the file as it now
        // stands.
        if (!state) state = outboxStore.load();
        SyncV2::recordObservation(configuration, "source_tombstone_failed", caller,
                                  {{"sourceID", normalized},
                                   {"sync_epoch", syncEpoch},
                                   {"pending_outbox_count", std::to_string(state->pendingEntries.size())},
                                   {"error", SyncV2::errorText(error)}},
                                  1);
        // The save error is rethrown after recording; the pending removal now in the outbox lets
        // retryPendingSourceRemovalsIfReady try it again.
        throw;
    }

    bestEffort(shadowLabel, "source_tombstone.save_success", caller,
               [&] { engineShadowStore.recordSaveSuccess(records, syncEpoch, "source_tombstone_saved", now); });
    std::optional<QuotaSameAccountSyncV2PushOutboxState> state;
    bestEffort(outboxLabel, "source_tombstone.outbox_success", caller,
               [&] { state = outboxStore.recordSourceRemovalSuccess(syncEpoch, normalized, 1, now); });
    if (!state) state = outboxStore.load();

    QuotaSameAccountSyncV2PushReport report;
    report.syncEpoch = syncEpoch;
    report.sourceID = normalized;
    report.didCreateZone = didCreateZone;
    report.savedRecordCount = 1;
    report.savedSourceDeviceCount = 1;
    // Counts pending entries of every source, not only this one.
    report.pendingOutboxCount = static_cast<std::int64_t>(state->pendingEntries.size());
    SyncV2::recordObservation(configuration, "source_tombstone", caller,
                              {{"sourceID", normalized},
                               {"sync_epoch", syncEpoch},
                               {"zone_created", same_account_push_service::flagText(didCreateZone)},
                               {"pending_outbox_count", std::to_string(report.pendingOutboxCount)}},
                              1);
    return report;
}

std::optional<QuotaSameAccountSyncV2PushReport>
QuotaSameAccountSyncV2PushService::retryPendingSourceRemovalsIfReady(platform::Date now, const std::string& caller) {
    const std::optional<std::string> epoch = currentEpoch(now);
    if (!epoch) {
        QuotaSameAccountSyncV2::recordObservation(configuration, "source_tombstone_retry_skip_missing_epoch", caller,
                                                  {});
        return std::nullopt;
    }
    // Taken once: the removals' own outbox updates do not change what this run visits.
    std::vector<QuotaSameAccountSyncV2PushOutboxEntry> removals;
    // Only this epoch's pending removals qualify; entries of other epochs are ignored here.
    for (const QuotaSameAccountSyncV2PushOutboxEntry& entry : outboxStore.load().pendingEntries) {
        if (entry.syncEpoch == *epoch && entry.pendingSourceRemoval) removals.push_back(entry);
    }
    std::optional<QuotaSameAccountSyncV2PushReport> last;
    const std::string retryCaller = caller + ".source_removal_retry";
    for (const QuotaSameAccountSyncV2PushOutboxEntry& entry : removals) {
        // A failing removal rethrows out of the loop, so later ones wait for the next run; with
        // none pending the result is nullopt, otherwise the last removal's report.
        last = tombstoneSource(entry.sourceID, entry.sourceName, *epoch, now, retryCaller);
    }
    return last;
}

QuotaSameAccountSyncV2PushReport QuotaSameAccountSyncV2PushService::push(
    const QuotaSourceSnapshotRecord& sourceRecord, const std::vector<QuotaSessionDescriptor>& descriptors,
    const std::vector<std::string>& tombstoneIDs, const std::vector<QuotaSessionTranscriptBundle>& transcriptBundles,
    const std::string& syncEpoch, bool includesSessionDescriptors, bool includesTranscriptBundles, platform::Date now,
    const std::string& caller) {
    using namespace same_account_push_service;
    namespace SyncV2 = QuotaSameAccountSyncV2;
    using platform::cloudkit::Record;

    const std::string sourceID = sourceRecord.sameAccountSyncSourceID();
    // Inputs of other sources are dropped up front so counts, observations and the outbox entry
    // describe only this source.
    std::vector<QuotaSessionDescriptor> keptDescriptors;
    for (const QuotaSessionDescriptor& descriptor : descriptors) {
        if (descriptor.sourceID == sourceID) keptDescriptors.push_back(descriptor);
    }
    // Keeps only trimmed, unique IDs of the form "<sourceID>|<row>" with a non-empty row.
    const std::vector<std::string> keptTombstones = descriptorTombstoneIDs(tombstoneIDs, sourceID);
    std::vector<QuotaSessionTranscriptBundle> keptBundles;
    for (const QuotaSessionTranscriptBundle& bundle : transcriptBundles) {
        if (bundle.sourceID == sourceID) keptBundles.push_back(bundle);
    }

    // Shared by both paths' observations.
    SyncObservationDetails details{
        {"sourceID", sourceID},
        {"sync_epoch", syncEpoch},
        {"private_zone", std::string(SyncV2::privateZoneName)},
        {"descriptor_count", std::to_string(keptDescriptors.size())},
        {"descriptor_tombstone_count", std::to_string(keptTombstones.size())},
        {"transcript_bundle_count", std::to_string(keptBundles.size())},
        {"includes_session_descriptors", flagText(includesSessionDescriptors)},
        {"includes_transcript_bundles", flagText(includesTranscriptBundles)},
    };

    std::vector<Record> changed;
    std::size_t savedChunks = 0;
    // Shared failure path for both try blocks; it captures changed and savedChunks by reference,
    // so a failure while building records reports "0/0" chunks and a count of 0.
    const auto fail = [&](const std::exception& error) {
        bestEffort(QuotaSameAccountSyncV2EngineShadowStore::storeLabel, "push.record_error", caller,
                   [&] { engineShadowStore.recordError(error, "push_failed", now); });
        const std::size_t chunkSize = static_cast<std::size_t>(QuotaSyncConstants::CloudKit::pushSaveChunkSize);
        // Ceiling division: 7 changed records with a chunk size of 3 give (7 + 2) / 3 = 3 chunks.
        const std::size_t totalChunks = (changed.size() + chunkSize - 1) / chunkSize;
        std::optional<QuotaSameAccountSyncV2PushOutboxState> state;
        bestEffort(QuotaSameAccountSyncV2PushOutboxStore::storeLabel, "push.outbox_failure", caller, [&] {
            // includesSnapshot is always true because every push carries the source device and hot
            // snapshot records; the counts are those of this source's inputs.
            state = outboxStore.recordFailure(syncEpoch, sourceID, sourceRecord.sourceName,
                                              static_cast<std::int64_t>(keptDescriptors.size()), keptTombstones,
                                              static_cast<std::int64_t>(keptBundles.size()), true,
                                              includesSessionDescriptors, includesTranscriptBundles, error, now);
        });
        if (!state) state = outboxStore.load();
        SyncObservationDetails failed = details;
        failed["saved_chunks"] = std::to_string(savedChunks) + "/" + std::to_string(totalChunks);
        failed["pending_outbox_count"] = std::to_string(state->pendingEntries.size());
        failed["error"] = SyncV2::errorText(error);
        SyncV2::recordObservation(configuration, "push_failed", caller, failed,
                                  static_cast<std::int64_t>(changed.size()));
    };

    std::vector<Record> candidates;
    try {
        // Building records can throw; that failure is recorded in the outbox like a save failure
        // and rethrown.
        candidates = makeRecords(sourceRecord, keptDescriptors, keptTombstones, keptBundles, syncEpoch);
    } catch (const std::exception& error) {
        fail(error);
        throw;
    }

    // Signatures come from earlier successful pushes; a failed push stores none, so its records
    // are compared with the older ones next time.
    const QuotaSameAccountSyncV2PushOutboxState stored = outboxStore.load();
    const std::map<std::string, std::string> storedSignatures = stored.lastPushedRecordSignatures.value_or(
        std::map<std::string, std::string>{});
    std::map<std::string, std::string> newSignatures;
    std::int64_t skipped = 0;
    for (Record& candidate : candidates) {
        const std::string& key = candidate.recordID().recordName;
        std::string signature = recordSignature(candidate);
        // Source device and hot snapshot records are sent on every push even when unchanged.
        const bool alwaysSent = candidate.recordType() == SyncV2::RecordType::sourceDevice ||
                                candidate.recordType() == SyncV2::RecordType::snapshotHot;
        const auto storedEntry = storedSignatures.find(key);
        // Skipped only when a signature is stored under this record name and equals the new one; a
        // record name seen for the first time is always sent.
        const bool unchanged = !alwaysSent && storedEntry != storedSignatures.end() && storedEntry->second == signature;
        // Every candidate's signature goes into newSignatures, skipped or not, so the stored map
        // covers all records of this push.
        newSignatures[key] = std::move(signature);
        if (unchanged) {
            ++skipped;
        } else {
            changed.push_back(candidate);
        }
    }

    bestEffort(QuotaSameAccountSyncV2EngineShadowStore::storeLabel, "push.pending_saves", caller,
               [&] { engineShadowStore.recordPendingSaves(changed, syncEpoch, sourceID, "push", now); });

    bool didCreateZone = false;
    try {
        didCreateZone = ensureZone(caller).didCreateZone;
        const std::size_t chunkSize = static_cast<std::size_t>(QuotaSyncConstants::CloudKit::pushSaveChunkSize);
        // Chunks are saved in order and savedChunks counts those finished; if a later chunk fails,
        // earlier ones are already in the zone, but no signatures are stored, so they are sent
        // again on the next push.
        for (std::size_t start = 0; start < changed.size(); start += chunkSize) {
            const std::size_t end = std::min(changed.size(), start + chunkSize);
            const std::vector<Record> chunk(changed.begin() + static_cast<std::ptrdiff_t>(start),
                                            changed.begin() + static_cast<std::ptrdiff_t>(end));
            saveExecutor->save(chunk, configuration);
            ++savedChunks;
        }
    } catch (const std::exception& error) {
        fail(error);
        throw;
    }

    bestEffort(QuotaSameAccountSyncV2EngineShadowStore::storeLabel, "push.save_success", caller,
               [&] { engineShadowStore.recordSaveSuccess(changed, syncEpoch, "push_saved", now); });

    QuotaSameAccountSyncV2PushReport report;
    report.syncEpoch = syncEpoch;
    report.sourceID = sourceID;
    report.didCreateZone = didCreateZone;
    // Counts only records actually sent; skipped ones appear in skippedUnchangedRecordCount.
    report.savedRecordCount = static_cast<std::int64_t>(changed.size());
    for (const Record& record : changed) {
        const std::string& type = record.recordType();
        if (type == SyncV2::RecordType::sourceDevice) {
            ++report.savedSourceDeviceCount;
        } else if (type == SyncV2::RecordType::snapshotHot) {
            ++report.savedHotSnapshotCount;
        } else if (type == SyncV2::RecordType::transcriptBundle) {
            ++report.savedTranscriptBundleCount;
        } else if (isDescriptorTombstone(record)) {
            ++report.savedDescriptorTombstoneCount;
        } else if (type == SyncV2::RecordType::sessionDescriptor) {
            ++report.savedSessionDescriptorCount;
        }
    }
    report.skippedUnchangedRecordCount = skipped;

    std::optional<QuotaSameAccountSyncV2PushOutboxState> state;
    bestEffort(QuotaSameAccountSyncV2PushOutboxStore::storeLabel, "push.outbox_success", caller, [&] {
        // Clears the snapshot always, descriptors only if included, and tombstones only when some
        // were sent, removing just those IDs so ones owed by an earlier failure for other rows
        // stay pending.
        state = outboxStore.recordSuccess(report, true, includesSessionDescriptors, !keptTombstones.empty(),
                                          includesTranscriptBundles, newSignatures, now, keptTombstones);
    });
    if (!state) state = outboxStore.load();
    report.pendingOutboxCount = static_cast<std::int64_t>(state->pendingEntries.size());

    details["zone_created"] = flagText(didCreateZone);
    // Both are fixed at 1 because each push builds exactly one of each record and never skips
    // them.
    details["source_device_count"] = "1";
    details["hot_snapshot_count"] = "1";
    details["pending_outbox_count"] = std::to_string(report.pendingOutboxCount);
    details["skipped_unchanged_count"] = std::to_string(skipped);
    details["total_candidate_count"] = std::to_string(candidates.size());
    SyncV2::recordObservation(configuration, "push", caller, details, report.savedRecordCount);
    return report;
}

std::vector<std::string> QuotaSameAccountSyncV2PushService::descriptorTombstoneIDs(
    const std::vector<std::string>& tombstoneIDs, std::string_view sourceID) {
    // Example with sourceID "mac1": "mac1|row7" is kept, while "mac1|" (nothing after the bar) and
    // "mac2|row7" are dropped.
    const std::string prefix = std::string(sourceID) + "|";
    // Normalising first also trims, dedups and sorts, so the result is ascending and
    // duplicate-free.
    std::vector<std::string> kept = QuotaSameAccountSyncV2PushOutboxStore::normalizedTombstoneIDs(tombstoneIDs);
    std::erase_if(kept, [&prefix](const std::string& identifier) {
        return identifier.size() <= prefix.size() || !identifier.starts_with(prefix);
    });
    return kept;
}

std::vector<platform::cloudkit::Record> QuotaSameAccountSyncV2PushService::makeRecords(
    const QuotaSourceSnapshotRecord& sourceRecord, const std::vector<QuotaSessionDescriptor>& descriptors,
    const std::vector<std::string>& tombstoneIDs, const std::vector<QuotaSessionTranscriptBundle>& transcriptBundles,
    const std::string& syncEpoch) {
    using Codec = QuotaSameAccountSyncV2RecordCodec;
    const std::string sourceID = sourceRecord.sameAccountSyncSourceID();
    const std::vector<std::string> keptTombstones = descriptorTombstoneIDs(tombstoneIDs, sourceID);

    std::vector<platform::cloudkit::Record> records;
    // Reserves for the two fixed records plus every input, including other sources' ones the loops
    // skip.
    records.reserve(2 + descriptors.size() + keptTombstones.size() + transcriptBundles.size());
    // Record order is source device, hot snapshot, descriptors, tombstones, bundles; push's chunks
    // follow this order.
    records.push_back(Codec::makeSourceDeviceRecord(sourceRecord, syncEpoch, std::nullopt, "mac", false));
    records.push_back(Codec::makeHotSnapshotRecord(sourceRecord, syncEpoch));
    for (const QuotaSessionDescriptor& descriptor : descriptors) {
        if (descriptor.sourceID == sourceID) {
            records.push_back(Codec::makeSessionDescriptorRecord(descriptor, syncEpoch, false));
        }
    }
    for (const std::string& rowID : keptTombstones) {
        records.push_back(Codec::makeSessionDescriptorTombstoneRecord(rowID, syncEpoch, platform::Clock::now()));
    }
    for (const QuotaSessionTranscriptBundle& bundle : transcriptBundles) {
        if (bundle.sourceID == sourceID) {
            records.push_back(Codec::makeTranscriptBundleRecord(bundle, syncEpoch, false));
        }
    }
    return records;
}

std::string QuotaSameAccountSyncV2PushService::recordSignature(const platform::cloudkit::Record& record) {
    // Keys are sorted so the signature does not depend on the order the record returns them in.
    std::vector<std::string> keys = record.allKeys();
    std::sort(keys.begin(), keys.end());
    // Example: type "T", name "n" and one text field a = "x" give the text "T|n|a=str:x", whose
    // SHA-256 hex is the signature.
    std::string text = record.recordType();
    text += '|';
    text += record.recordID().recordName;
    for (const std::string& key : keys) {
        const platform::cloudkit::FieldValue* value = record.get(key);
        // A key whose value is null is skipped, so a missing field and a null one sign alike.
        if (value == nullptr) {
            continue;
        }
        text += '|';
        text += key;
        text += '=';
        text += same_account_push_service::signatureEncoding(*value);
    }
    return platform::sha256Hex(text);
}

} // namespace brinkvault
