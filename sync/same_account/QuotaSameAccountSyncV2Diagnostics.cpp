/*
 * Derives the diagnostics figures from the stored fields each time they are read. Per-type cloud
 * counts are looked up in the last full pull's counts by record type. Effective counts subtract
 * the matching tombstone count and clamp at zero, and coverage gaps subtract the local count from
 * the cloud figure. Every subtraction goes through saturatingDifference, so values taken from an
 * external file cannot wrap. The checklist and its ready count are rebuilt on each call.
 */
#include "sync/same_account/QuotaSameAccountSyncV2Diagnostics.h"

#include <algorithm>
#include <limits>

#include "sync/same_account/QuotaSameAccountSyncV2.h"

namespace brinkvault {
namespace same_account_diagnostics {
namespace {

// The counts come from a file other programs write: no value may overflow a figure.
std::int64_t saturatingDifference(std::int64_t lhs, std::int64_t rhs) {
    std::int64_t difference = 0;
    // __builtin_sub_overflow returns true when the exact result does not fit. That can only happen
    // when the operands have opposite signs, so the sign of rhs tells the direction: max - (-1)
    // gives max and min - 1 gives min.
    if (!__builtin_sub_overflow(lhs, rhs, &difference)) return difference;
    return rhs < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// The map's default comparator takes only std::string keys, so the string_view is copied into a
// string for the lookup. A record type absent from the last full pull reads 0.
std::int64_t countOf(const std::map<std::string, std::int64_t>& counts, std::string_view recordType) {
    const auto found = counts.find(std::string(recordType));
    return found == counts.end() ? 0 : found->second;
}

// Worked examples: 5 cloud records with 7 tombstones gives -2, clamped to 0; with 2 tombstones it
// gives 3.
std::int64_t effectiveCount(std::int64_t cloudCount, std::int64_t tombstoneCount) {
    return std::max<std::int64_t>(0, saturatingDifference(cloudCount, tombstoneCount));
}

} // namespace
} // namespace same_account_diagnostics


std::int64_t QuotaSameAccountSyncV2Diagnostics::cloudSnapshotHotCount() const {
    return same_account_diagnostics::countOf(lastFullCloudRecordCounts, QuotaSameAccountSyncV2::RecordType::snapshotHot);
}

// Example: 3 device records and 4 snapshot records give 4.
std::int64_t QuotaSameAccountSyncV2Diagnostics::cloudSourceCount() const {
    // A device may have pushed its snapshot and not yet its device record, or the reverse.
    return std::max(same_account_diagnostics::countOf(lastFullCloudRecordCounts, QuotaSameAccountSyncV2::RecordType::sourceDevice), cloudSnapshotHotCount());
}

// The source gap uses the raw cloud figure with no tombstone subtraction, unlike the other three
// gaps. Example: 4 cloud and 6 local gives -2.
std::int64_t QuotaSameAccountSyncV2Diagnostics::sourceCoverageGap() const {
    return same_account_diagnostics::saturatingDifference(cloudSourceCount(), localSourceCount);
}

std::int64_t QuotaSameAccountSyncV2Diagnostics::cloudDescriptorCount() const {
    return same_account_diagnostics::countOf(lastFullCloudRecordCounts, QuotaSameAccountSyncV2::RecordType::sessionDescriptor);
}

std::int64_t QuotaSameAccountSyncV2Diagnostics::effectiveCloudDescriptorCount() const {
    return same_account_diagnostics::effectiveCount(cloudDescriptorCount(), lastRemoteDescriptorTombstoneCount);
}

std::int64_t QuotaSameAccountSyncV2Diagnostics::descriptorCoverageGap() const {
    return same_account_diagnostics::saturatingDifference(effectiveCloudDescriptorCount(), localDescriptorCount);
}

std::int64_t QuotaSameAccountSyncV2Diagnostics::cloudTranscriptBundleCount() const {
    return same_account_diagnostics::countOf(lastFullCloudRecordCounts, QuotaSameAccountSyncV2::RecordType::transcriptBundle);
}

std::int64_t QuotaSameAccountSyncV2Diagnostics::effectiveCloudTranscriptBundleCount() const {
    return same_account_diagnostics::effectiveCount(cloudTranscriptBundleCount(), lastRemoteTranscriptBundleTombstoneCount);
}

std::int64_t QuotaSameAccountSyncV2Diagnostics::transcriptBundleCoverageGap() const {
    return same_account_diagnostics::saturatingDifference(effectiveCloudTranscriptBundleCount(), localTranscriptBundleCount);
}

std::int64_t QuotaSameAccountSyncV2Diagnostics::cloudNotifyEventCount() const {
    return same_account_diagnostics::countOf(lastFullCloudRecordCounts, QuotaSameAccountSyncV2::RecordType::notifyEvent);
}

std::int64_t QuotaSameAccountSyncV2Diagnostics::effectiveCloudNotifyEventCount() const {
    return same_account_diagnostics::effectiveCount(cloudNotifyEventCount(), lastRemoteNotifyEventTombstoneCount);
}

std::int64_t QuotaSameAccountSyncV2Diagnostics::notifyEventCoverageGap() const {
    return same_account_diagnostics::saturatingDifference(effectiveCloudNotifyEventCount(), localNotifyEventCount);
}

std::vector<QuotaSameAccountSyncV2RepairChecklistItem> QuotaSameAccountSyncV2Diagnostics::repairChecklistItems() const {
    using Item = QuotaSameAccountSyncV2RepairChecklistItem;
    // Each item gets the same cloud figure its coverage gap uses: raw for sources, effective for
    // the other three types.
    return {Item::make("source", cloudSourceCount(), localSourceCount),
            Item::make("descriptor", effectiveCloudDescriptorCount(), localDescriptorCount),
            Item::make("transcript", effectiveCloudTranscriptBundleCount(), localTranscriptBundleCount),
            Item::make("notify", effectiveCloudNotifyEventCount(), localNotifyEventCount)};
}

// The count is always between 0 and 4, since the list it counts always has four items.
std::int64_t QuotaSameAccountSyncV2Diagnostics::readyChecklistItemCount() const {
    const auto items = repairChecklistItems();
    return std::count_if(items.begin(), items.end(), [](const QuotaSameAccountSyncV2RepairChecklistItem& item) {
        return item.status == QuotaSameAccountSyncV2RepairChecklistStatus::ready;
    });
}

} // namespace brinkvault
