/*
 * Keeps the session catalog as one JSON file in the app's container and rewrites it by loading,
 * merging or replacing rows, then saving. There are two ways to read it. loadCatalog and
 * catalogSubset turn any failure into an empty catalog. upsertCatalog and replaceCatalog go
 * through loadCatalogForWrite, which fails on a file it cannot read and sets an undecodable file
 * aside. Loads and saves collapse rows that share a (sourceID, id) key: for descriptors the latest
 * activity wins, and for aggregates the first row wins. Writers stamp the current time and let the
 * catalog constructor sort before saving.
 */
#include <exception>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/QuotaSnapshotStoreError.h"
#include "core/SyncObservationRecorder.h"
#include "platform/Clock.h"
#include "platform/FileError.h"
#include "platform/FileQuarantine.h"
#include "platform/FileSystem.h"
#include "sessions/QuotaSessionStore.h"

namespace brinkvault {
namespace session_store_catalog_file {
namespace {

// Key that identifies a row in either list: sourceID and id joined by a bar, so source "a" and id
// "b" give "a|b".
std::string rowKey(const std::string& sourceID, const std::string& id) {
    std::string key;
    key.reserve(sourceID.size() + 1 + id.size());
    key.append(sourceID).append("|").append(id);
    return key;
}

// Decides which of two duplicate descriptors wins: endedAt first, then transcriptUpdatedAt, then
// startedAt. A descriptor with none of these ranks as distantPast, so it loses to any dated
// duplicate.
platform::Date activityTime(const QuotaSessionDescriptor& descriptor) {
    if (descriptor.endedAt) return *descriptor.endedAt;
    if (descriptor.transcriptUpdatedAt) return *descriptor.transcriptUpdatedAt;
    if (descriptor.startedAt) return *descriptor.startedAt;
    return platform::Date::distantPast();
}

// Replaces the row with the same (sourceID, id) in place or appends it; rows given
// earlier in the same call are matched too, so the index grows with the list.
template <typename Row>
void mergeRows(std::vector<Row>& rows, const std::vector<Row>& given) {
    std::unordered_map<std::string, std::size_t> firstIndexByKey;
    firstIndexByKey.reserve(rows.size() + given.size());
    for (std::size_t index = 0; index < rows.size(); ++index) {
        // try_emplace keeps the first index when the stored list already holds duplicates, so only
        // that first copy is overwritten below.
        firstIndexByKey.try_emplace(rowKey(rows[index].sourceID, rows[index].id), index);
    }
    for (const Row& row : given) {
        // Example: rows [A, B] and given [A', C, C'] give [A', B, C']. A' overwrites index 0, C is
        // appended at index 2, and C' then overwrites it.
        auto [position, inserted] = firstIndexByKey.try_emplace(rowKey(row.sourceID, row.id), rows.size());
        if (inserted) {
            rows.push_back(row);
        } else {
            rows[position->second] = row;
        }
    }
}

template <typename Row>
void removeRowsOfSource(std::vector<Row>& rows, const std::string& sourceID) {
    // Drops every row of the source and keeps the remaining rows in their order.
    std::erase_if(rows, [&](const Row& row) { return row.sourceID == sourceID; });
}

// Labels passed to recordSyncObservation when loadCatalogForWrite sets an undecodable file aside.
constexpr const char* observationComponent = "session_store";
constexpr const char* quarantinedAction = "store_quarantined";
constexpr const char* catalogStoreLabel = "session_catalog";

} // namespace
} // namespace session_store_catalog_file

using namespace session_store_catalog_file;

QuotaSessionStore::QuotaSessionStore(QuotaSyncConfiguration configuration,
                                     std::optional<std::filesystem::path> containerURLOverride)
    : configuration_(std::move(configuration)), containerURLOverride_(std::move(containerURLOverride)) {
    // Sorted keys and ISO 8601 dates make the same catalog encode to the same bytes, which the
    // cloud push relies on when it compares against the stored value.
    auto encoder = std::make_shared<platform::JSONEncoder>();
    encoder->prettyPrinted = true;
    encoder->sortedKeys = true;
    encoder->dateEncodingStrategy = platform::DateCodingStrategy::iso8601;
    encoder_ = std::move(encoder);
    auto decoder = std::make_shared<platform::JSONDecoder>();
    // Must match the encoder's date strategy, or files written here would not decode back.
    decoder->dateDecodingStrategy = platform::DateCodingStrategy::iso8601;
    decoder_ = std::move(decoder);
}

std::filesystem::path QuotaSessionStore::containerURL() const {
    // The override wins, then the configured app group container. With neither, this throws, which
    // loadCatalog turns into an empty catalog and the write paths pass on to their callers.
    if (containerURLOverride_) return *containerURLOverride_;
    if (auto container = platform::FileSystem::appGroupContainer(configuration_.appGroupID)) return *container;
    throw QuotaSnapshotStoreError::missingAppGroupContainer(configuration_.appGroupID);
}

QuotaSessionCatalog QuotaSessionStore::loadCatalog() const {
    QuotaSessionCatalog catalog;
    // Any failure here yields an empty catalog and leaves the file untouched: no container, a
    // failed read (capped by catalogReadLimitBytes), or JSON that does not decode.
    try {
        const auto bytes = platform::FileSystem::readFile(containerURL() / defaultCatalogFilename,
                                                          catalogReadLimitBytes);
        catalog = decoder_->decode<QuotaSessionCatalog>(bytes);
    } catch (const std::exception&) {
        return QuotaSessionCatalog::empty();
    }
    // Deduplicated on read as well as on write, so callers get one row per key.
    catalog.descriptors = dedupedDescriptors(catalog.descriptors);
    catalog.aggregates = dedupedAggregates(catalog.aggregates);
    return catalog;
}

void QuotaSessionStore::saveCatalog(const QuotaSessionCatalog& catalog) const {
    // Works on a copy, so the caller's catalog keeps its own rows and duplicates.
    QuotaSessionCatalog deduplicated = catalog;
    deduplicated.descriptors = dedupedDescriptors(catalog.descriptors);
    deduplicated.aggregates = dedupedAggregates(catalog.aggregates);
    const platform::Data bytes = encoder_->encode(deduplicated);
    // Straight into the container: a missing container folder fails the write.
    writeFile(containerURL() / defaultCatalogFilename, bytes);
}

// The merge and the replace start from what is on disk. Unlike loadCatalog, a file that
// cannot be read fails the write (it may be good data we could not see); a file that reads
// but does not decode is set aside first, so the rewrite destroys nothing.
QuotaSessionCatalog QuotaSessionStore::loadCatalogForWrite(const std::string& caller) const {
    const std::filesystem::path path = containerURL() / defaultCatalogFilename;
    platform::Data bytes;
    try {
        bytes = platform::FileSystem::readFile(path, catalogReadLimitBytes);
    } catch (const platform::FileError& error) {
        // A file that does not exist yet is a normal first write and starts from an empty catalog.
        // Any other read error propagates, so nothing on disk is overwritten.
        if (error.isNoSuchFile()) return QuotaSessionCatalog::empty();
        throw;
    }
    QuotaSessionCatalog catalog;
    try {
        catalog = decoder_->decode<QuotaSessionCatalog>(bytes);
    } catch (const platform::DecodingError&) {
        // Moves the bad file aside, stamped with the current time, before the caller saves a fresh
        // catalog over the path.
        platform::FileQuarantine::quarantine(path, platform::Clock::now());
        recordSyncObservation(configuration_, observationComponent, quarantinedAction, caller, std::nullopt,
                              std::nullopt, platform::Clock::now(), std::nullopt, std::nullopt,
                              {{"store", catalogStoreLabel}});
        return QuotaSessionCatalog::empty();
    }
    catalog.descriptors = dedupedDescriptors(catalog.descriptors);
    catalog.aggregates = dedupedAggregates(catalog.aggregates);
    return catalog;
}

// Returns the sorted copy it saved, with updatedAt set to now.
QuotaSessionCatalog QuotaSessionStore::stampSortAndSave(QuotaSessionCatalog catalog) const {
    // The catalog's constructor sorts both lists stably, latest first, undated last.
    QuotaSessionCatalog sorted(catalog.version, std::move(catalog.descriptors), std::move(catalog.aggregates),
                               platform::Clock::now());
    saveCatalog(sorted);
    return sorted;
}

QuotaSessionCatalog QuotaSessionStore::upsertCatalog(const std::vector<QuotaSessionDescriptor>& descriptors,
                                                     const std::vector<QuotaSessionAggregateSnapshot>& aggregates) const {
    // A given row replaces the stored row with the same key wholesale, whatever its activity time;
    // stored rows with other keys are kept.
    QuotaSessionCatalog catalog = loadCatalogForWrite("QuotaSessionStore.upsertCatalog");
    mergeRows(catalog.descriptors, descriptors);
    mergeRows(catalog.aggregates, aggregates);
    return stampSortAndSave(std::move(catalog));
}

QuotaSessionCatalog QuotaSessionStore::replaceCatalog(const std::string& sourceID,
                                                      const std::vector<QuotaSessionDescriptor>& descriptors,
                                                      const std::vector<QuotaSessionAggregateSnapshot>& aggregates) const {
    QuotaSessionCatalog catalog = loadCatalogForWrite("QuotaSessionStore.replaceCatalog");
    // Every stored row of sourceID goes, even rows absent from the new lists, so the source's rows
    // become exactly those given. Other sources' rows are untouched.
    removeRowsOfSource(catalog.descriptors, sourceID);
    removeRowsOfSource(catalog.aggregates, sourceID);
    // The given lists are appended without merging; saveCatalog collapses duplicate keys among
    // them before writing.
    catalog.descriptors.insert(catalog.descriptors.end(), descriptors.begin(), descriptors.end());
    catalog.aggregates.insert(catalog.aggregates.end(), aggregates.begin(), aggregates.end());
    return stampSortAndSave(std::move(catalog));
}

std::vector<QuotaSessionDescriptor> QuotaSessionStore::dedupedDescriptors(
    const std::vector<QuotaSessionDescriptor>& descriptors) {
    std::vector<QuotaSessionDescriptor> result;
    result.reserve(descriptors.size());
    std::unordered_map<std::string, std::size_t> indexByKey;
    indexByKey.reserve(descriptors.size());
    for (const auto& descriptor : descriptors) {
        // A later duplicate replaces the kept row in place only when its activity time is strictly
        // later; on a tie the earlier row stays. Example: the first copy has only startedAt 10:00
        // and the second has endedAt 11:00. Since 11:00 > 10:00, the second takes the first one's
        // slot.
        auto [position, inserted] = indexByKey.try_emplace(rowKey(descriptor.sourceID, descriptor.id), result.size());
        if (inserted) {
            result.push_back(descriptor);
        } else if (activityTime(descriptor) > activityTime(result[position->second])) {
            result[position->second] = descriptor;
        }
    }
    return result;
}

std::vector<QuotaSessionAggregateSnapshot> QuotaSessionStore::dedupedAggregates(
    const std::vector<QuotaSessionAggregateSnapshot>& aggregates) {
    std::vector<QuotaSessionAggregateSnapshot> result;
    result.reserve(aggregates.size());
    std::unordered_map<std::string, std::size_t> indexByKey;
    indexByKey.reserve(aggregates.size());
    for (const auto& aggregate : aggregates) {
        // Aggregates have no time to compare, so the first row for a key wins and later ones are
        // dropped.
        if (indexByKey.try_emplace(rowKey(aggregate.sourceID, aggregate.id), result.size()).second) {
            result.push_back(aggregate);
        }
    }
    return result;
}

QuotaSessionStore::CatalogSubset QuotaSessionStore::catalogSubset(const std::string& sourceID,
                                                                  const std::string& providerID) const {
    // Built on loadCatalog, so any load failure gives an empty subset rather than an error.
    // Matching rows keep their catalog order.
    const QuotaSessionCatalog catalog = loadCatalog();
    CatalogSubset subset;
    for (const auto& descriptor : catalog.descriptors) {
        if (descriptor.sourceID == sourceID && descriptor.provider.id == providerID) {
            subset.descriptors.push_back(descriptor);
        }
    }
    for (const auto& aggregate : catalog.aggregates) {
        if (aggregate.sourceID == sourceID && aggregate.provider.id == providerID) {
            subset.aggregates.push_back(aggregate);
        }
    }
    return subset;
}

} // namespace brinkvault
