#pragma once
// What one change import did: the epoch it worked in, what the repair step before it
// reported, what the fetch held, and what became of each record. The pull flows return
// it; the shadow harness compares two of them. A plain value; equal when every field is.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/Date.h"

namespace brinkvault {

struct QuotaSameAccountSyncV2PullReport {
    std::string syncEpoch;
    // The caller's word that repair reset the mirror before this pull.
    bool didResetMirror = false;
    // The caller's word that repair created the zone before this pull.
    bool didCreateZone = false;
    bool isFullPull = false;
    std::int64_t fetchedRecordCount = 0;
    std::int64_t deletedRecordCount = 0;
    std::int64_t importedSourceDeviceCount = 0;
    std::int64_t importedHotSnapshotCount = 0;
    std::int64_t importedSessionDescriptorCount = 0;
    std::int64_t importedTranscriptBundleCount = 0;
    std::int64_t importedNotifyEventCount = 0;
    std::int64_t remoteTombstoneCount = 0;
    std::int64_t skippedWrongEpochCount = 0;
    std::int64_t skippedUnknownRecordCount = 0;
    std::int64_t failedRecordCount = 0;
    // Fetched records per record type name.
    std::map<std::string, std::int64_t> cloudRecordCounts;
    // The source whose data is the newest of this pull, and the time that goes with it.
    std::optional<std::string> latestSnapshotSourceID;
    std::optional<platform::Date> latestSnapshotGeneratedAt;

    bool operator==(const QuotaSameAccountSyncV2PullReport&) const = default;
};

} // namespace brinkvault
