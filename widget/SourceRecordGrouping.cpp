/*
 * Groups widget source records by a derived key and orders them with pinned sources first.
 * latestIndexPerSource does the grouping once, as indices into the input. Each public entry point
 * turns those indices into copies, moved records or pointers. sortByPinnedSources holds the single
 * ordering rule, and sortedByPinnedSources applies it to values by sorting pointers first and
 * moving the records afterwards.
 */
#include "widget/SourceRecordGrouping.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <utility>

namespace brinkvault {

namespace {

// The work of both functions runs on indices and pointers: a record holds every provider
// of a snapshot, and a widget asks for its sorted records several times per request.

std::vector<std::size_t> latestIndexPerSource(std::span<const QuotaSourceSnapshotRecord> records) {
    // latest holds one record index per key, in first-seen order, and slotOfKey maps each key to
    // its position in latest.
    std::vector<std::size_t> latest;
    std::unordered_map<std::string, std::size_t> slotOfKey;
    for (std::size_t index = 0; index < records.size(); ++index) {
        const QuotaSourceSnapshotRecord& record = records[index];
        // try_emplace inserts only for a key's first record, reserving the next slot; each later
        // record of that key is compared against the one kept there.
        const auto [slot, inserted] = slotOfKey.try_emplace(widgetSourceKey(record), latest.size());
        if (inserted) {
            latest.push_back(index);
            continue;
        }
        const QuotaSourceSnapshotRecord& kept = records[latest[slot->second]];
        // A strictly newer snapshot wins, equal generatedAt falls to receipt time, and a full tie
        // keeps the earlier record. For example, A(gen 10), B(gen 12) and C(gen 12, received
        // later) under one key keep B and then C.
        const bool newer = record.snapshot.generatedAt != kept.snapshot.generatedAt
                               ? record.snapshot.generatedAt > kept.snapshot.generatedAt
                               : record.receivedAt > kept.receivedAt;
        if (newer) latest[slot->second] = index;
    }
    return latest;
}

} // namespace

std::string widgetSourceKey(const QuotaSourceSnapshotRecord& record) {
    const auto& source = record.snapshot.source;
    if (record.sourceID && !record.sourceID->empty()) return *record.sourceID;
    // An empty but present record sourceID still falls back to the snapshot's.
    if (source && !source->sourceID.empty()) return source->sourceID;

    // The host is record.hostName when present, even if empty, else the source's host, else the
    // record's sourceName. With no IDs, no host, no source and sourceName "Studio", the key is
    // "Studio||Studio"; with an empty sourceName as well, it is "||source".
    const std::string host = record.hostName ? *record.hostName : source ? source->hostName : record.sourceName;
    std::string name = !record.sourceName.empty() ? record.sourceName : source ? source->sourceName : std::string();
    if (name.empty()) name = "source";
    return host + "||" + name;
}

std::vector<QuotaSourceSnapshotRecord> latestRecordPerSource(std::vector<QuotaSourceSnapshotRecord>&& records) {
    std::vector<QuotaSourceSnapshotRecord> latest;
    const std::vector<std::size_t> indices = latestIndexPerSource(records);
    latest.reserve(indices.size());
    // Only the kept indices are moved out, and those entries of the caller's vector are left
    // moved-from.
    for (const std::size_t index : indices) latest.push_back(std::move(records[index]));
    return latest;
}

std::vector<QuotaSourceSnapshotRecord> latestRecordPerSource(const std::vector<QuotaSourceSnapshotRecord>& records) {
    std::vector<QuotaSourceSnapshotRecord> latest;
    const std::vector<std::size_t> indices = latestIndexPerSource(records);
    latest.reserve(indices.size());
    for (const std::size_t index : indices) latest.push_back(records[index]);
    return latest;
}

void sortByPinnedSources(std::vector<const QuotaSourceSnapshotRecord*>& records,
                         const QuotaUserPreferences& preferences) {
    std::unordered_map<std::string, std::size_t> pinPosition;
    for (std::size_t index = 0; index < preferences.pinnedSourceIDs.size(); ++index) {
        pinPosition.try_emplace(preferences.pinnedSourceIDs[index], index);
    }
    const auto positionOf = [&](const QuotaSourceSnapshotRecord& record) -> std::optional<std::size_t> {
        // Pins are matched only against the record's own sourceID, not the snapshot's or the
        // grouping key, so a record without its own sourceID counts as unpinned.
        if (!record.sourceID) return std::nullopt;
        const auto found = pinPosition.find(*record.sourceID);
        if (found == pinPosition.end()) return std::nullopt;
        return found->second;
    };
    std::stable_sort(records.begin(), records.end(), [&](const auto* first, const auto* second) {
        const auto firstPosition = positionOf(*first);
        const auto secondPosition = positionOf(*second);
        // Two records at the same pin position, or two unpinned ones, fall through to the
        // newest-first time order.
        if (firstPosition && secondPosition && *firstPosition != *secondPosition) {
            return *firstPosition < *secondPosition;
        }
        if (firstPosition.has_value() != secondPosition.has_value()) return firstPosition.has_value();
        if (first->snapshot.generatedAt != second->snapshot.generatedAt) {
            return first->snapshot.generatedAt > second->snapshot.generatedAt;
        }
        return first->receivedAt > second->receivedAt;
    });
}

std::vector<QuotaSourceSnapshotRecord> sortedByPinnedSources(std::vector<QuotaSourceSnapshotRecord> records,
                                                             const QuotaUserPreferences& preferences) {
    std::vector<const QuotaSourceSnapshotRecord*> order;
    order.reserve(records.size());
    for (const QuotaSourceSnapshotRecord& record : records) order.push_back(&record);
    sortByPinnedSources(order, preferences);
    std::vector<QuotaSourceSnapshotRecord> sorted;
    sorted.reserve(records.size());
    for (const QuotaSourceSnapshotRecord* record : order) {
        // Subtracting data() from the pointer gives the record's index. records is not resized
        // before this loop, so the pointers stay valid and each record is moved once.
        sorted.push_back(std::move(records[static_cast<std::size_t>(record - records.data())]));
    }
    return sorted;
}

std::vector<const QuotaSourceSnapshotRecord*> sortedLatestRecordsOf(std::span<const QuotaSourceSnapshotRecord> records,
                                                                    const QuotaUserPreferences& preferences) {
    std::vector<const QuotaSourceSnapshotRecord*> latest;
    const std::vector<std::size_t> indices = latestIndexPerSource(records);
    latest.reserve(indices.size());
    for (const std::size_t index : indices) latest.push_back(&records[index]);
    sortByPinnedSources(latest, preferences);
    return latest;
}

} // namespace brinkvault
