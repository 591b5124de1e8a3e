#include "widget/SourceRecordGrouping.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <utility>

namespace brinkvault {

std::string widgetSourceKey(const QuotaSourceSnapshotRecord& record) {
    const auto& source = record.snapshot.source;
    if (record.sourceID && !record.sourceID->empty()) return *record.sourceID;
    // An empty but present record sourceID still falls back to the snapshot's.
    if (source && !source->sourceID.empty()) return source->sourceID;

    const std::string host = record.hostName ? *record.hostName : source ? source->hostName : record.sourceName;
    std::string name = !record.sourceName.empty() ? record.sourceName : source ? source->sourceName : std::string();
    if (name.empty()) name = "source";
    return host + "||" + name;
}

std::vector<QuotaSourceSnapshotRecord> latestRecordPerSource(std::vector<QuotaSourceSnapshotRecord>&& records) {
    std::vector<QuotaSourceSnapshotRecord> latest;
    std::unordered_map<std::string, std::size_t> slotOfKey;
    for (auto& record : records) {
        const auto [slot, inserted] = slotOfKey.try_emplace(widgetSourceKey(record), latest.size());
        if (inserted) {
            latest.push_back(std::move(record));
            continue;
        }
        QuotaSourceSnapshotRecord& kept = latest[slot->second];
        const bool newer = record.snapshot.generatedAt != kept.snapshot.generatedAt
                               ? record.snapshot.generatedAt > kept.snapshot.generatedAt
                               : record.receivedAt > kept.receivedAt;
        if (newer) kept = std::move(record);
    }
    return latest;
}

std::vector<QuotaSourceSnapshotRecord> latestRecordPerSource(const std::vector<QuotaSourceSnapshotRecord>& records) {
    return latestRecordPerSource(std::vector<QuotaSourceSnapshotRecord>(records));
}

std::vector<QuotaSourceSnapshotRecord> sortedByPinnedSources(std::vector<QuotaSourceSnapshotRecord> records,
                                                             const QuotaUserPreferences& preferences) {
    std::unordered_map<std::string, std::size_t> pinPosition;
    for (std::size_t index = 0; index < preferences.pinnedSourceIDs.size(); ++index) {
        pinPosition.try_emplace(preferences.pinnedSourceIDs[index], index);
    }
    const auto positionOf = [&](const QuotaSourceSnapshotRecord& record) -> std::optional<std::size_t> {
        if (!record.sourceID) return std::nullopt;
        const auto found = pinPosition.find(*record.sourceID);
        if (found == pinPosition.end()) return std::nullopt;
        return found->second;
    };
    std::stable_sort(records.begin(), records.end(), [&](const auto& first, const auto& second) {
        const auto firstPosition = positionOf(first);
        const auto secondPosition = positionOf(second);
        if (firstPosition && secondPosition && *firstPosition != *secondPosition) {
            return *firstPosition < *secondPosition;
        }
        if (firstPosition.has_value() != secondPosition.has_value()) return firstPosition.has_value();
        if (first.snapshot.generatedAt != second.snapshot.generatedAt) {
            return first.snapshot.generatedAt > second.snapshot.generatedAt;
        }
        return first.receivedAt > second.receivedAt;
    });
    return records;
}

} // namespace brinkvault
