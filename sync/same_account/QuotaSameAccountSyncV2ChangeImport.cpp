/*
 * Applies one batch of fetched same-account zone changes to the local stores and records the
 * result. importChanges visits the records in importPriority order. It fails records that miss
 * required fields or carry a non-text epoch, skips records of another epoch, then decodes each
 * known type. Hot snapshots, transcripts and notify events are written one at a time. Descriptors
 * are gathered per source in ImportTallies and written in batches after the loop. The tallies then
 * update the loaded mirror metadata, build the returned report and feed a final observation.
 */
#include <algorithm>
#include <map>
#include <numeric>

#include "core/QuotaSourceSyncChannel.h"
#include "core/QuotaSyncObservationAction.h"
#include "platform/JoinedText.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2ErrorText.h"
#include "sync/same_account/QuotaSameAccountSyncV2Observation.h"
#include "sync/same_account/QuotaSameAccountSyncV2PullService.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"

namespace brinkvault {

namespace same_account_change_import {
namespace {

namespace ck = platform::cloudkit;
using Codec = QuotaSameAccountSyncV2RecordCodec;

// Action names of the final observation, chosen by isFullPull.
constexpr std::string_view fullPullImportAction = "full_pull_import";
constexpr std::string_view incrementalPullImportAction = "incremental_pull_import";

// What one import saw; lives for the call.
struct ImportTallies {
    // Counts every fetched record by its type, including records that later fail, are skipped or
    // are unknown.
    std::map<std::string, std::int64_t> recordCountsByType;
    std::vector<std::string> schemaIssues;
    // Raised by missing fields, a missing or non-text epoch, a decode or identity error, and a
    // store refusal.
    std::int64_t failed = 0;
    std::int64_t wrongEpoch = 0;
    std::int64_t unknown = 0;
    std::int64_t importedSourceDevices = 0;
    std::int64_t importedHotSnapshots = 0;
    std::int64_t importedSessionDescriptors = 0;
    std::int64_t importedTranscriptBundles = 0;
    std::int64_t importedNotifyEvents = 0;
    // Sum of the four per-type tombstone counts below. Hot snapshot records never add to it.
    std::int64_t remoteTombstones = 0;
    std::int64_t sourceDeviceTombstones = 0;
    std::int64_t descriptorTombstones = 0;
    std::int64_t transcriptBundleTombstones = 0;
    std::int64_t notifyEventTombstones = 0;
    // Key order, so every fallback below is deterministic.
    std::map<std::string, std::vector<QuotaSessionDescriptor>> descriptorsBySource;
    // Per source, the newest date offered by a snapshot, descriptor or transcript. It is used only
    // when no snapshot names its source.
    std::map<std::string, platform::Date> latestDateBySource;
    // Copied from the record with the newest generatedAt, so it stays empty when that record
    // carries no source ID.
    std::optional<std::string> latestSnapshotSourceID;
    std::optional<platform::Date> latestSnapshotGeneratedAt;
    // A store refused a well-formed record: the stored token must not move past it.
    bool storeRefusedRecord = false;
};

// An equal date keeps the entry; an empty source offers nothing.
void offerLatestDate(ImportTallies& tallies, const std::string& sourceID, std::optional<platform::Date> date) {
    // A descriptor without any date, or a record with an empty source ID, leaves the map
    // unchanged.
    if (sourceID.empty() || !date) return;
    // The first offer is inserted. A later offer replaces it only when strictly newer, e.g. 10:00
    // then 10:00 keeps the first entry.
    const auto [entry, inserted] = tallies.latestDateBySource.try_emplace(sourceID, *date);
    if (!inserted && *date > entry->second) entry->second = *date;
}

// A transcript's two IDs become folder names of the session store; names that could
// leave their folder or hide in a listing are refused here as malformed.
class UnsafeTranscriptIdentityError final : public Error {
public:
    // Keeps the offending field name and its raw value so the observation can show both.
    UnsafeTranscriptIdentityError(std::string field, std::string value)
        : Error("The transcript bundle's " + field + " cannot name a stored session."), field_(std::move(field)),
          value_(std::move(value)) {}
    // Yields e.g. unsafeTranscriptIdentity(id: …), with the value quoted by quotedErrorArgument.
    std::string textualDescription() const override {
        return "unsafeTranscriptIdentity(" + field_ + ": " + quotedErrorArgument(value_) + ")";
    }

private:
    std::string field_;
    std::string value_;
};

bool isSafeTranscriptIdentity(const std::string& value) {
    // Refuses empty, "." and "..". A name such as "..x" passes because only the exact two names
    // are refused.
    if (value.empty() || value == "." || value == "..") return false;
    return std::none_of(value.begin(), value.end(), [](char character) {
        const auto byte = static_cast<unsigned char>(character);
        // Any control byte below 0x20 or either path separator refuses the whole value. Bytes of
        // 0x80 and above pass through the unsigned cast.
        return byte < 0x20 || character == '/' || character == '\\';
    });
}

void checkTranscriptIdentity(const QuotaSessionTranscriptBundle& bundle) {
    // sourceID is checked before id, so a bundle with both unsafe reports only sourceID.
    if (!isSafeTranscriptIdentity(bundle.sourceID)) throw UnsafeTranscriptIdentityError("sourceID", bundle.sourceID);
    if (!isSafeTranscriptIdentity(bundle.id)) throw UnsafeTranscriptIdentityError("id", bundle.id);
}

// A snapshot that does not name its source would land in the one shared "kvs" row; the
// record says which device sent it.
QuotaSnapshot snapshotNamingItsSource(const QuotaSourceSnapshotRecord& decoded) {
    // Works on a copy, so the decoded record keeps its original snapshot.
    QuotaSnapshot snapshot = decoded.snapshot;
    // A snapshot that already names a source is kept as it is, even if the record's own fields
    // differ. Missing optional record fields become empty strings.
    if (!snapshot.source) {
        snapshot.source = QuotaSnapshotSource{decoded.sourceID.value_or(std::string()), decoded.sourceName,
                                              decoded.hostName.value_or(std::string()),
                                              decoded.platformLabel.value_or(std::string())};
    }
    return snapshot;
}

} // namespace
} // namespace same_account_change_import

// Ranks the known types from 0 to 4 and gives every other type 5, so unknown records come last.
int QuotaSameAccountSyncV2PullService::importPriority(std::string_view recordType) {
    namespace Type = QuotaSameAccountSyncV2::RecordType;
    if (recordType == Type::sourceDevice) return 0;
    if (recordType == Type::snapshotHot) return 1;
    if (recordType == Type::sessionDescriptor) return 2;
    if (recordType == Type::transcriptBundle) return 3;
    if (recordType == Type::notifyEvent) return 4;
    return 5;
}

// Yields e.g. "SomeType/name-1 missing a,b".
std::string QuotaSameAccountSyncV2PullService::schemaIssueText(const platform::cloudkit::Record& record,
                                                               const std::vector<std::string>& missingFields) {
    return record.recordType() + "/" + record.recordID().recordName + " missing " +
           platform::joined(missingFields, ",");
}

std::optional<std::string> QuotaSameAccountSyncV2PullService::schemaIssueSummary(
    const std::vector<std::string>& issues) {
    if (issues.empty()) return std::nullopt;
    // Keeps at most the first three issues, in the order they were found.
    const std::vector<std::string> shown(issues.begin(), issues.begin() + std::min<std::ptrdiff_t>(3, issues.size()));
    std::string summary = platform::joined(shown, " | ");
    // Five issues give "i1 | i2 | i3 | +2 more". Three or fewer add no tail.
    if (issues.size() > 3) summary += " | +" + std::to_string(issues.size() - 3) + " more";
    return summary;
}

std::string QuotaSameAccountSyncV2PullService::schemaMismatchMessage(const std::vector<std::string>& issues) {
    // The fallback text appears only when the list is empty.
    return "Same-account sync v2 schema mismatch. Deep reset is recommended in the current test environment. " +
           schemaIssueSummary(issues).value_or("CloudKit schema is missing required fields.");
}

QuotaSameAccountSyncV2SchemaHealthStatus QuotaSameAccountSyncV2PullService::schemaHealth(std::int64_t issueCount,
                                                                                         std::int64_t recordCount) {
    using Status = QuotaSameAccountSyncV2SchemaHealthStatus;
    // The ratio uses every fetched record, failed and skipped ones included.
    if (issueCount == 0) return Status::healthy;
    // A reset needs at least three issues and more than a tenth of the records. 3 of 20 (0.15)
    // qualifies, 3 of 30 (exactly 0.1) stays degraded, and 2 of 2 stays degraded.
    if (issueCount >= 3 && recordCount >= 1 &&
        static_cast<double>(issueCount) / static_cast<double>(recordCount) > 0.1) {
        return Status::needsDestructiveReset;
    }
    return Status::degraded;
}

bool QuotaSameAccountSyncV2PullService::saveTranscriptIfNewer(const QuotaSessionTranscriptBundle& bundle) const {
    // A stored copy that cannot be read throws here: the record fails and nothing is written.
    const auto stored = sessionTranscriptImporter_->loadTranscriptForWrite(bundle.sourceID, bundle.id);
    // An equal exportedAt keeps the stored copy. Only a strictly newer bundle is written.
    if (stored && stored->exportedAt >= bundle.exportedAt) return false;
    sessionTranscriptImporter_->saveTranscript(bundle);
    return true;
}

// Returns the report after the mirror is saved. A descriptor batch or mirror save that throws
// propagates, and writes already made for earlier records stay.
QuotaSameAccountSyncV2PullReport QuotaSameAccountSyncV2PullService::importChanges(
    const QuotaSameAccountSyncV2FetchedZoneChanges& changes, const std::string& syncEpoch, bool didResetMirror,
    bool didCreateZone, bool isFullPull, bool updateMirrorToken, platform::Date now, const std::string& caller) const {
    using namespace same_account_change_import;
    using Action = QuotaSyncObservationAction;
    namespace Type = QuotaSameAccountSyncV2::RecordType;
    const auto& records = changes.records;
    ImportTallies tallies;

    // Type rank first, fetch position second.
    std::vector<std::size_t> order(records.size());
    // Positions, not records, are sorted, so the records themselves are never copied.
    std::iota(order.begin(), order.end(), std::size_t{0});
    // stable_sort keeps fetch order inside one rank. Fetched [notify, sourceDevice, notify2] gives
    // positions [1, 0, 2].
    std::stable_sort(order.begin(), order.end(), [&records](std::size_t left, std::size_t right) {
        return importPriority(records[left].recordType()) < importPriority(records[right].recordType());
    });

    for (const std::size_t position : order) {
        const ck::Record& record = records[position];
        const std::string& recordType = record.recordType();
        const std::string& recordName = record.recordID().recordName;
        // 1.
        tallies.recordCountsByType[recordType] += 1;
        // 2.
        const std::vector<std::string> missingFields = Codec::missingRequiredFields(record);
        if (!missingFields.empty()) {
            tallies.failed += 1;
            tallies.schemaIssues.push_back(schemaIssueText(record, missingFields));
            QuotaSameAccountSyncV2::recordObservation(
                configuration_, toString(Action::schemaCheckFailed), caller,
                {{"recordName", recordName}, {"recordType", recordType}, {"missing_fields", platform::joined(missingFields, ",")}});
            continue;
        }
        // 3. An epoch that is not text fails silently; another epoch is skipped silently.
        const ck::FieldValue* epochField = record.get(std::string(Codec::Field::syncEpoch));
        // A missing field and a non-text field both give nullptr here.
        const std::string* recordEpoch = epochField != nullptr ? epochField->asText() : nullptr;
        if (recordEpoch == nullptr) {
            tallies.failed += 1;
            continue;
        }
        if (*recordEpoch != syncEpoch) {
            tallies.wrongEpoch += 1;
            continue;
        }
        // 4.
        const auto rejectRecord = [&](const std::exception& error) {
            // Failures are counted but never stop the loop. The next record is still imported.
            tallies.failed += 1;
            QuotaSameAccountSyncV2::recordObservation(
                configuration_, toString(Action::pullDecodeFailed), caller,
                {{"recordName", recordName}, {"recordType", recordType}, {"error", QuotaSameAccountSyncV2::errorText(error)}});
        };
        // A store that throws for a well-formed record: counted like a decode failure, and
        // the token stays where it was.
        const auto storeRefused = [&](const std::exception& error) {
            // Also sets storeRefusedRecord, which keeps the zone token from advancing.
            rejectRecord(error);
            tallies.storeRefusedRecord = true;
        };
        // Read before decoding. Descriptor, transcript and notify records use it. Source devices
        // use their decoded flag, and hot snapshots do not consult it.
        const bool markedTombstone = Codec::flagValue(record, Codec::Field::isTombstoned);

        // Source devices are decoded and counted only. Nothing in this branch writes them to a
        // store.
        if (recordType == Type::sourceDevice) {
            QuotaSameAccountSyncV2SourceDevice device;
            try {
                device = Codec::decodeSourceDevice(record);
            } catch (const std::exception& error) {
                rejectRecord(error);
                continue;
            }
            // Device tombstones are known only once decoded.
            if (device.isTombstoned) {
                tallies.remoteTombstones += 1;
                tallies.sourceDeviceTombstones += 1;
                continue;
            }
            tallies.importedSourceDevices += 1;
        } else if (recordType == Type::snapshotHot) {
            std::optional<QuotaSameAccountSyncV2DecodedHotSnapshot> decoded;
            try {
                decoded = Codec::decodeHotSnapshot(record);
            } catch (const std::exception& error) {
                rejectRecord(error);
                continue;
            }
            const QuotaSnapshot snapshot = snapshotNamingItsSource(decoded->record);
            try {
                // Every snapshot goes through the kvs channel, with its own source now filled in.
                sourceSnapshotImporter_->upsert(snapshot, std::nullopt, QuotaSourceSyncChannel::kvs);
            } catch (const std::exception& error) {
                storeRefused(error);
                continue;
            }
            tallies.importedHotSnapshots += 1;
            const platform::Date generatedAt = decoded->record.snapshot.generatedAt;
            // Only a strictly newer generatedAt replaces the latest snapshot, so among equal times
            // the first one processed wins.
            if (!tallies.latestSnapshotGeneratedAt || generatedAt > *tallies.latestSnapshotGeneratedAt) {
                tallies.latestSnapshotGeneratedAt = generatedAt;
                tallies.latestSnapshotSourceID = decoded->record.sourceID;
            }
            offerLatestDate(tallies, decoded->record.sourceID.value_or(std::string()), generatedAt);
        } else if (recordType == Type::sessionDescriptor) {
            if (markedTombstone) {
                tallies.remoteTombstones += 1;
                tallies.descriptorTombstones += 1;
                continue;
            }
            std::optional<QuotaSameAccountSyncV2DecodedSessionDescriptor> decoded;
            try {
                decoded = Codec::decodeSessionDescriptor(record);
            } catch (const std::exception& error) {
                rejectRecord(error);
                continue;
            }
            QuotaSessionDescriptor& descriptor = decoded->descriptor;
            // The date offered for this descriptor's source falls back from transcriptUpdatedAt to
            // endedAt to startedAt. With none of them set, nothing is offered.
            std::optional<platform::Date> descriptorDate = descriptor.transcriptUpdatedAt;
            if (!descriptorDate) descriptorDate = descriptor.endedAt;
            if (!descriptorDate) descriptorDate = descriptor.startedAt;
            offerLatestDate(tallies, descriptor.sourceID, descriptorDate);
            // The map key is looked up before push_back moves the descriptor. Descriptors are only
            // collected here and are written after the loop.
            tallies.descriptorsBySource[descriptor.sourceID].push_back(std::move(descriptor));
            tallies.importedSessionDescriptors += 1;
        } else if (recordType == Type::transcriptBundle) {
            if (markedTombstone) {
                tallies.remoteTombstones += 1;
                tallies.transcriptBundleTombstones += 1;
                continue;
            }
            std::optional<QuotaSameAccountSyncV2DecodedTranscriptBundle> decoded;
            try {
                decoded = Codec::decodeTranscriptBundle(record);
                // An unsafe identity is treated like a decode failure, so no transcript store call
                // happens and the token may still advance.
                checkTranscriptIdentity(decoded->bundle);
            } catch (const std::exception& error) {
                rejectRecord(error);
                continue;
            }
            bool saved = false;
            try {
                saved = saveTranscriptIfNewer(decoded->bundle);
            } catch (const std::exception& error) {
                storeRefused(error);
                continue;
            }
            // A bundle that is not newer is neither counted nor failed, but its exportedAt is
            // still offered below.
            if (saved) tallies.importedTranscriptBundles += 1;
            offerLatestDate(tallies, decoded->bundle.sourceID, decoded->bundle.exportedAt);
        } else if (recordType == Type::notifyEvent) {
            if (markedTombstone) {
                tallies.remoteTombstones += 1;
                tallies.notifyEventTombstones += 1;
                continue;
            }
            std::optional<QuotaSameAccountSyncV2DecodedNotifyEvent> decoded;
            try {
                decoded = Codec::decodeNotifyEvent(record);
            } catch (const std::exception& error) {
                rejectRecord(error);
                continue;
            }
            try {
                (void)notifyEventImporter_->upsert(decoded->envelope, QuotaNotifyArchiveOrigin::iOSSameAccountCloudKit,
                                                   {"same_account_sync_v2_cloudkit"}, std::nullopt, recordName);
            } catch (const std::exception& error) {
                storeRefused(error);
                continue;
            }
            tallies.importedNotifyEvents += 1;
        } else {
            // An unknown type is neither failed nor stored. It appears only in recordCountsByType
            // and in this count.
            tallies.unknown += 1;
        }
    }

    // Descriptors go in one batch per source; the first failure ends the import before the
    // mirror learns anything.
    for (const auto& [sourceID, descriptors] : tallies.descriptorsBySource) {
        // Sources are written in key order, one batch each.
        sessionCatalogImporter_->upsertBatch(descriptors, sourceID);
    }

    const auto fetchedRecordCount = static_cast<std::int64_t>(records.size());
    const auto deletedRecordCount = static_cast<std::int64_t>(changes.deletedRecords.size());
    const auto issueCount = static_cast<std::int64_t>(tallies.schemaIssues.size());

    // Mirror update.
    QuotaSameAccountSyncV2MirrorMetadata mirror =
        mirrorStore_.loadForUpdate().value_or(QuotaSameAccountSyncV2MirrorMetadata::empty(now));
    mirror.syncEpoch = syncEpoch;
    // After a store refusal the stored token stays put, so the next pull fetches the refused
    // records again. Decode failures do not hold the token back.
    if (updateMirrorToken && !tallies.storeRefusedRecord) mirror.zoneChangeTokenData = changes.serverChangeTokenData;
    if (isFullPull) {
        mirror.lastFullPullAt = now;
        mirror.lastFullCloudRecordCounts = tallies.recordCountsByType;
        // A full pull clears the incremental counts and replaces the per-type tombstone counts. An
        // incremental pull leaves both untouched.
        mirror.lastIncrementalFetchedRecordCounts.clear();
        mirror.lastRemoteSourceDeviceTombstoneCount = tallies.sourceDeviceTombstones;
        mirror.lastRemoteDescriptorTombstoneCount = tallies.descriptorTombstones;
        mirror.lastRemoteTranscriptBundleTombstoneCount = tallies.transcriptBundleTombstones;
        mirror.lastRemoteNotifyEventTombstoneCount = tallies.notifyEventTombstones;
    } else {
        mirror.lastIncrementalPullAt = now;
        mirror.lastIncrementalFetchedRecordCounts = tallies.recordCountsByType;
    }
    // The mirror is marked ready whatever was failed or skipped above.
    mirror.repairStatus = QuotaSameAccountSyncV2RepairStatus::ready;
    mirror.lastRemoteDeletedRecordCount = deletedRecordCount;
    mirror.lastRemoteTombstoneCount = tallies.remoteTombstones;
    // Schema issues come only from missing fields. Epoch, decode and store failures never raise
    // them.
    mirror.schemaHealthStatus = schemaHealth(issueCount, fetchedRecordCount);
    mirror.lastSchemaCheckAt = now;
    mirror.lastSchemaIssueCount = issueCount;
    mirror.lastSchemaIssueSummary = schemaIssueSummary(tallies.schemaIssues);
    // Because only schema issues decide this, an import with decode or store failures still clears
    // an earlier pull error.
    if (tallies.schemaIssues.empty()) {
        // A clean import clears what an earlier failed fetch stamped.
        mirror.lastPullErrorAt.reset();
        mirror.lastPullErrorMessage.reset();
    } else {
        mirror.lastPullErrorAt = now;
        mirror.lastPullErrorMessage = schemaMismatchMessage(tallies.schemaIssues);
    }
    mirror.updatedAt = now;
    // The mirror is saved before the report is built. A save that throws ends the call with no
    // report and no final observation.
    mirrorStore_.save(mirror);

    // Report.
    QuotaSameAccountSyncV2PullReport report;
    report.syncEpoch = syncEpoch;
    report.didResetMirror = didResetMirror;
    report.didCreateZone = didCreateZone;
    report.isFullPull = isFullPull;
    report.fetchedRecordCount = fetchedRecordCount;
    report.deletedRecordCount = deletedRecordCount;
    report.importedSourceDeviceCount = tallies.importedSourceDevices;
    report.importedHotSnapshotCount = tallies.importedHotSnapshots;
    report.importedSessionDescriptorCount = tallies.importedSessionDescriptors;
    report.importedTranscriptBundleCount = tallies.importedTranscriptBundles;
    report.importedNotifyEventCount = tallies.importedNotifyEvents;
    report.remoteTombstoneCount = tallies.remoteTombstones;
    report.skippedWrongEpochCount = tallies.wrongEpoch;
    report.skippedUnknownRecordCount = tallies.unknown;
    report.failedRecordCount = tallies.failed;
    report.cloudRecordCounts = tallies.recordCountsByType;
    report.latestSnapshotGeneratedAt = tallies.latestSnapshotGeneratedAt;
    // The source comes from the newest snapshot first, then from the newest date of any source,
    // then from the first descriptor source.
    if (tallies.latestSnapshotSourceID) {
        report.latestSnapshotSourceID = tallies.latestSnapshotSourceID;
    } else if (!tallies.latestDateBySource.empty()) {
        // The first of equal dates in key order stays.
        auto latest = tallies.latestDateBySource.begin();
        for (auto entry = latest; entry != tallies.latestDateBySource.end(); ++entry) {
            // Strict comparison keeps the earliest key among equal dates. For example, {A: 11:00,
            // B: 11:00, C: 10:00} picks A.
            if (entry->second > latest->second) latest = entry;
        }
        report.latestSnapshotSourceID = latest->first;
        // A time already set by a snapshot without a source ID is kept.
        if (!report.latestSnapshotGeneratedAt) report.latestSnapshotGeneratedAt = latest->second;
    } else if (!tallies.descriptorsBySource.empty()) {
        // Reached only when descriptors offered no date. The time then falls back to now.
        report.latestSnapshotSourceID = tallies.descriptorsBySource.begin()->first;
        if (!report.latestSnapshotGeneratedAt) report.latestSnapshotGeneratedAt = now;
    }

    // Final observation.
    QuotaSameAccountSyncV2::recordObservation(
        configuration_, isFullPull ? fullPullImportAction : incrementalPullImportAction, caller,
        {{"sync_epoch", syncEpoch},
         {"source_device_count", std::to_string(tallies.importedSourceDevices)},
         {"hot_snapshot_count", std::to_string(tallies.importedHotSnapshots)},
         {"descriptor_count", std::to_string(tallies.importedSessionDescriptors)},
         {"transcript_bundle_count", std::to_string(tallies.importedTranscriptBundles)},
         {"notify_event_count", std::to_string(tallies.importedNotifyEvents)},
         {"remote_deleted_count", std::to_string(deletedRecordCount)},
         {"remote_tombstone_count", std::to_string(tallies.remoteTombstones)},
         {"wrong_epoch_count", std::to_string(tallies.wrongEpoch)},
         {"unknown_record_count", std::to_string(tallies.unknown)},
         {"failed_record_count", std::to_string(tallies.failed)},
         {"latest_snapshot_source", tallies.latestSnapshotSourceID.value_or("-")}},
        fetchedRecordCount);
    // Field values of the report match the observation, except latestSnapshotSourceID as noted
    // above.
    return report;
}

} // namespace brinkvault
