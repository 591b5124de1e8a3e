#pragma once
// The mirror: what this device's same-account pull and repair know about the private
// zone (epoch, change token, last pulls and repair, what they fetched, schema health,
// last pull error, epoch cleanup still owed). A plain value with one JSON form: keys are
// the field names, absent optionals are left out. A status text outside its table fails
// the decode, so such a file reads as no mirror and the next writer replaces it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Data.h"
#include "platform/Date.h"
#include "platform/JSON.h"

namespace brinkvault {

// Stored as the case name. No operation sets waitingForEpoch; it is read and kept.
enum class QuotaSameAccountSyncV2RepairStatus { idle, ready, waitingForEpoch, resetForEpoch };
std::string_view toString(QuotaSameAccountSyncV2RepairStatus status);
// Exact, case-sensitive case name; else false, `status` untouched.
bool fromString(std::string_view text, QuotaSameAccountSyncV2RepairStatus& status);

// Stored as the case name: the outcome of the change import's last schema check.
enum class QuotaSameAccountSyncV2SchemaHealthStatus { unknown, healthy, degraded, needsDestructiveReset };
std::string_view toString(QuotaSameAccountSyncV2SchemaHealthStatus status);
bool fromString(std::string_view text, QuotaSameAccountSyncV2SchemaHealthStatus& status);

struct QuotaSameAccountSyncV2MirrorMetadata {
    // Neither is validated when read.
    std::int64_t schemaVersion = 2;
    std::string zoneName = "BrinkvaultSameAccountV2";
    std::optional<std::string> syncEpoch;
    // The archived change token after the last imported fetch; Base64 in the file.
    std::optional<platform::Data> zoneChangeTokenData;
    std::optional<platform::Date> lastFullPullAt;
    std::optional<platform::Date> lastIncrementalPullAt;
    std::optional<platform::Date> lastRepairAt;
    std::optional<platform::Date> lastPullErrorAt;
    std::optional<std::string> lastPullErrorMessage;
    QuotaSameAccountSyncV2RepairStatus repairStatus = QuotaSameAccountSyncV2RepairStatus::idle;
    std::map<std::string, std::int64_t> lastFullCloudRecordCounts;
    std::map<std::string, std::int64_t> lastIncrementalFetchedRecordCounts;
    // These six may be missing from a file; every value the system builds carries them.
    std::optional<std::int64_t> lastRemoteDeletedRecordCount;
    std::optional<std::int64_t> lastRemoteTombstoneCount;
    std::optional<std::int64_t> lastRemoteSourceDeviceTombstoneCount;
    std::optional<std::int64_t> lastRemoteDescriptorTombstoneCount;
    std::optional<std::int64_t> lastRemoteTranscriptBundleTombstoneCount;
    std::optional<std::int64_t> lastRemoteNotifyEventTombstoneCount;
    QuotaSameAccountSyncV2SchemaHealthStatus schemaHealthStatus = QuotaSameAccountSyncV2SchemaHealthStatus::unknown;
    std::optional<platform::Date> lastSchemaCheckAt;
    std::int64_t lastSchemaIssueCount = 0;
    std::optional<std::string> lastSchemaIssueSummary;
    platform::Date updatedAt;
    // Labels of failed epoch-cleanup steps still owed; an empty list is kept as it is.
    std::optional<std::vector<std::string>> pendingEpochCleanupStores;

    // The mirror of no epoch: schema 2, the private zone, idle, empty maps, the six
    // counts 0, unknown health, no issues, updated now; nothing else.
    static QuotaSameAccountSyncV2MirrorMetadata empty(platform::Date now);
    // As empty(now), bound to `syncEpoch`, repaired now, status resetForEpoch.
    static QuotaSameAccountSyncV2MirrorMetadata resetForEpoch(const std::string& syncEpoch, platform::Date now);

    bool operator==(const QuotaSameAccountSyncV2MirrorMetadata&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSameAccountSyncV2MirrorMetadata decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
