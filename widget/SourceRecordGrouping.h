#pragma once
// Turns the widget's source snapshot records (several per Mac) into the Macs it pages
// through: a grouping key and the latest record for every source, ordered with the
// pinned sources ahead of the rest. Pure functions; any thread.
//
// Callers apply sortedByPinnedSources to the result of latestRecordPerSource; the two
// together give the widget's sorted latest records. sortedLatestRecordsOf gives the same
// records as pointers, for callers that only read them.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "persistence/QuotaSourceSnapshotRecord.h"
#include "preferences/QuotaUserPreferences.h"

namespace brinkvault {

// The record's sourceID when not empty, else its snapshot source's sourceID when not
// empty, else host + "||" + name.
std::string widgetSourceKey(const QuotaSourceSnapshotRecord& record);

// One record per grouping key: the newest snapshot, a later receipt breaking a tie, the
// earlier record on a full tie. Groups come in the order their first record appears;
// callers must not rely on any order.
std::vector<QuotaSourceSnapshotRecord> latestRecordPerSource(const std::vector<QuotaSourceSnapshotRecord>& records);
// The same, taking the records over instead of copying them.
std::vector<QuotaSourceSnapshotRecord> latestRecordPerSource(std::vector<QuotaSourceSnapshotRecord>&& records);

// Records whose own sourceID is pinned first, in pin order (a repeated pin counts at its
// first position); then newest snapshot first, a later receipt breaking a tie. Stable.
std::vector<QuotaSourceSnapshotRecord> sortedByPinnedSources(std::vector<QuotaSourceSnapshotRecord> records,
                                                             const QuotaUserPreferences& preferences);

// The same order, on pointers to records, sorted in place.
void sortByPinnedSources(std::vector<const QuotaSourceSnapshotRecord*>& records, const QuotaUserPreferences& preferences);

// sortedByPinnedSources(latestRecordPerSource(records)) as pointers into records, which
// must outlive them: nothing is copied.
std::vector<const QuotaSourceSnapshotRecord*> sortedLatestRecordsOf(std::span<const QuotaSourceSnapshotRecord> records,
                                                                    const QuotaUserPreferences& preferences);

} // namespace brinkvault
