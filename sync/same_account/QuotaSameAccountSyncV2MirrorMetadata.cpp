/*
 * Gives the mirror's metadata and its two status enums their text and JSON forms, and builds the
 * fresh metadata a mirror starts from or resets to for an epoch. Status names go both ways through
 * one table: toString spells each case, and fromString scans a fixed candidate list comparing
 * against toString, so the two directions cannot drift apart. encode and decode use the same keys,
 * with optional fields written only when present and read back as absent when missing; required
 * fields are read with decode rather than decodeIfPresent.
 */
#include "sync/same_account/QuotaSameAccountSyncV2MirrorMetadata.h"

#include <array>

#include "sync/same_account/QuotaSameAccountSyncV2.h"

namespace brinkvault {
namespace mirror_metadata {
namespace {

// Every repair status fromString can return; a case left out here would still have a name but
// could never be parsed back.
constexpr std::array repairStatuses{
    QuotaSameAccountSyncV2RepairStatus::idle, QuotaSameAccountSyncV2RepairStatus::ready,
    QuotaSameAccountSyncV2RepairStatus::waitingForEpoch, QuotaSameAccountSyncV2RepairStatus::resetForEpoch};

// The same for schema health; keep it in step with the enum.
constexpr std::array schemaHealthStatuses{
    QuotaSameAccountSyncV2SchemaHealthStatus::unknown, QuotaSameAccountSyncV2SchemaHealthStatus::healthy,
    QuotaSameAccountSyncV2SchemaHealthStatus::degraded, QuotaSameAccountSyncV2SchemaHealthStatus::needsDestructiveReset};

template <typename Status, std::size_t count>
bool statusFromText(std::string_view text, const std::array<Status, count>& candidates, Status& status) {
    // A linear scan in array order where the first equal name wins. On no match `status` is left
    // untouched and false is returned, so the caller's own default stays.
    for (const Status candidate : candidates) {
        if (toString(candidate) == text) {
            status = candidate;
            return true;
        }
    }
    return false;
}

} // namespace
} // namespace mirror_metadata

std::string_view toString(QuotaSameAccountSyncV2RepairStatus status) {
    // fromString accepts exactly these strings and compares case-sensitively, so "Ready" matches
    // nothing and renaming a case changes what it will parse.
    switch (status) {
    case QuotaSameAccountSyncV2RepairStatus::idle: return "idle";
    case QuotaSameAccountSyncV2RepairStatus::ready: return "ready";
    case QuotaSameAccountSyncV2RepairStatus::waitingForEpoch: return "waitingForEpoch";
    case QuotaSameAccountSyncV2RepairStatus::resetForEpoch: return "resetForEpoch";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer; it reads
    // as idle.
    return "idle";
}

bool fromString(std::string_view text, QuotaSameAccountSyncV2RepairStatus& status) {
    return mirror_metadata::statusFromText(text, mirror_metadata::repairStatuses, status);
}

std::string_view toString(QuotaSameAccountSyncV2SchemaHealthStatus status) {
    switch (status) {
    case QuotaSameAccountSyncV2SchemaHealthStatus::unknown: return "unknown";
    case QuotaSameAccountSyncV2SchemaHealthStatus::healthy: return "healthy";
    case QuotaSameAccountSyncV2SchemaHealthStatus::degraded: return "degraded";
    case QuotaSameAccountSyncV2SchemaHealthStatus::needsDestructiveReset: return "needsDestructiveReset";
    }
    // Likewise, an out-of-range value reads as unknown.
    return "unknown";
}

bool fromString(std::string_view text, QuotaSameAccountSyncV2SchemaHealthStatus& status) {
    return mirror_metadata::statusFromText(text, mirror_metadata::schemaHealthStatuses, status);
}

// Sets every tombstone count to zero rather than leaving it absent, so a new mirror encodes those
// counts as 0; fields not set here keep their member defaults.
QuotaSameAccountSyncV2MirrorMetadata QuotaSameAccountSyncV2MirrorMetadata::empty(platform::Date now) {
    QuotaSameAccountSyncV2MirrorMetadata mirror;
    mirror.schemaVersion = QuotaSameAccountSyncV2::schemaVersion;
    mirror.zoneName = std::string(QuotaSameAccountSyncV2::privateZoneName);
    mirror.repairStatus = QuotaSameAccountSyncV2RepairStatus::idle;
    mirror.lastRemoteDeletedRecordCount = 0;
    mirror.lastRemoteTombstoneCount = 0;
    mirror.lastRemoteSourceDeviceTombstoneCount = 0;
    mirror.lastRemoteDescriptorTombstoneCount = 0;
    mirror.lastRemoteTranscriptBundleTombstoneCount = 0;
    mirror.lastRemoteNotifyEventTombstoneCount = 0;
    mirror.schemaHealthStatus = QuotaSameAccountSyncV2SchemaHealthStatus::unknown;
    mirror.lastSchemaIssueCount = 0;
    mirror.updatedAt = now;
    return mirror;
}

QuotaSameAccountSyncV2MirrorMetadata QuotaSameAccountSyncV2MirrorMetadata::resetForEpoch(const std::string& syncEpoch,
                                                                                       platform::Date now) {
    // Builds on empty(now), so nothing of the previous epoch carries over; the reset shows as
    // status resetForEpoch with lastRepairAt equal to updatedAt.
    auto mirror = empty(now);
    mirror.syncEpoch = syncEpoch;
    mirror.lastRepairAt = now;
    mirror.repairStatus = QuotaSameAccountSyncV2RepairStatus::resetForEpoch;
    return mirror;
}

// Keys go out in member order here, but the ledger encoder sorts them; absent optionals are left
// out of the JSON instead of written as null.
void QuotaSameAccountSyncV2MirrorMetadata::encode(platform::JSONEncodingContainer& container) const {
    container.encode("schemaVersion", schemaVersion);
    container.encode("zoneName", zoneName);
    container.encodeIfPresent("syncEpoch", syncEpoch);
    container.encodeIfPresent("zoneChangeTokenData", zoneChangeTokenData);
    container.encodeIfPresent("lastFullPullAt", lastFullPullAt);
    container.encodeIfPresent("lastIncrementalPullAt", lastIncrementalPullAt);
    container.encodeIfPresent("lastRepairAt", lastRepairAt);
    container.encodeIfPresent("lastPullErrorAt", lastPullErrorAt);
    container.encodeIfPresent("lastPullErrorMessage", lastPullErrorMessage);
    container.encode("repairStatus", repairStatus);
    // Both count maps are required and are written even when empty.
    container.encode("lastFullCloudRecordCounts", lastFullCloudRecordCounts);
    container.encode("lastIncrementalFetchedRecordCounts", lastIncrementalFetchedRecordCounts);
    container.encodeIfPresent("lastRemoteDeletedRecordCount", lastRemoteDeletedRecordCount);
    container.encodeIfPresent("lastRemoteTombstoneCount", lastRemoteTombstoneCount);
    container.encodeIfPresent("lastRemoteSourceDeviceTombstoneCount", lastRemoteSourceDeviceTombstoneCount);
    container.encodeIfPresent("lastRemoteDescriptorTombstoneCount", lastRemoteDescriptorTombstoneCount);
    container.encodeIfPresent("lastRemoteTranscriptBundleTombstoneCount", lastRemoteTranscriptBundleTombstoneCount);
    container.encodeIfPresent("lastRemoteNotifyEventTombstoneCount", lastRemoteNotifyEventTombstoneCount);
    container.encode("schemaHealthStatus", schemaHealthStatus);
    container.encodeIfPresent("lastSchemaCheckAt", lastSchemaCheckAt);
    container.encode("lastSchemaIssueCount", lastSchemaIssueCount);
    container.encodeIfPresent("lastSchemaIssueSummary", lastSchemaIssueSummary);
    container.encode("updatedAt", updatedAt);
    container.encodeIfPresent("pendingEpochCleanupStores", pendingEpochCleanupStores);
}

QuotaSameAccountSyncV2MirrorMetadata QuotaSameAccountSyncV2MirrorMetadata::decode(
    const platform::JSONDecodingContainer& container) {
    QuotaSameAccountSyncV2MirrorMetadata mirror;
    // Mirrors encode key for key; a file that lacks a tombstone count reads it as absent, not
    // zero.
    mirror.schemaVersion = container.decode<std::int64_t>("schemaVersion");
    mirror.zoneName = container.decode<std::string>("zoneName");
    mirror.syncEpoch = container.decodeIfPresent<std::string>("syncEpoch");
    mirror.zoneChangeTokenData = container.decodeIfPresent<platform::Data>("zoneChangeTokenData");
    mirror.lastFullPullAt = container.decodeIfPresent<platform::Date>("lastFullPullAt");
    mirror.lastIncrementalPullAt = container.decodeIfPresent<platform::Date>("lastIncrementalPullAt");
    mirror.lastRepairAt = container.decodeIfPresent<platform::Date>("lastRepairAt");
    mirror.lastPullErrorAt = container.decodeIfPresent<platform::Date>("lastPullErrorAt");
    mirror.lastPullErrorMessage = container.decodeIfPresent<std::string>("lastPullErrorMessage");
    mirror.repairStatus = container.decode<QuotaSameAccountSyncV2RepairStatus>("repairStatus");
    mirror.lastFullCloudRecordCounts = container.decode<std::map<std::string, std::int64_t>>("lastFullCloudRecordCounts");
    mirror.lastIncrementalFetchedRecordCounts =
        container.decode<std::map<std::string, std::int64_t>>("lastIncrementalFetchedRecordCounts");
    mirror.lastRemoteDeletedRecordCount = container.decodeIfPresent<std::int64_t>("lastRemoteDeletedRecordCount");
    mirror.lastRemoteTombstoneCount = container.decodeIfPresent<std::int64_t>("lastRemoteTombstoneCount");
    mirror.lastRemoteSourceDeviceTombstoneCount =
        container.decodeIfPresent<std::int64_t>("lastRemoteSourceDeviceTombstoneCount");
    mirror.lastRemoteDescriptorTombstoneCount =
        container.decodeIfPresent<std::int64_t>("lastRemoteDescriptorTombstoneCount");
    mirror.lastRemoteTranscriptBundleTombstoneCount =
        container.decodeIfPresent<std::int64_t>("lastRemoteTranscriptBundleTombstoneCount");
    mirror.lastRemoteNotifyEventTombstoneCount =
        container.decodeIfPresent<std::int64_t>("lastRemoteNotifyEventTombstoneCount");
    mirror.schemaHealthStatus = container.decode<QuotaSameAccountSyncV2SchemaHealthStatus>("schemaHealthStatus");
    mirror.lastSchemaCheckAt = container.decodeIfPresent<platform::Date>("lastSchemaCheckAt");
    mirror.lastSchemaIssueCount = container.decode<std::int64_t>("lastSchemaIssueCount");
    mirror.lastSchemaIssueSummary = container.decodeIfPresent<std::string>("lastSchemaIssueSummary");
    mirror.updatedAt = container.decode<platform::Date>("updatedAt");
    // Stays absent when the key is missing, which is distinct from an empty list that was written.
    mirror.pendingEpochCleanupStores = container.decodeIfPresent<std::vector<std::string>>("pendingEpochCleanupStores");
    return mirror;
}

} // namespace brinkvault
