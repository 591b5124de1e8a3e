// Publishes a bounded copy of the session catalog, and small catalog patches, in the cloud
// key-value store, and reads them back.

#include <algorithm>
#include <limits>
#include <span>
#include <string>

#include "core/QuotaCloudBlobCodec.h"
#include "core/QuotaKeyValueStoreError.h"
#include "core/QuotaSnapshotStoreError.h"
#include "core/QuotaSyncConstants.h"
#include "core/SyncObservationRecorder.h"
#include "sessions/QuotaSessionStore.h"

namespace brinkvault {

namespace catalog_publication {
namespace {

// Component names for observations of the full-catalog key and of the patch key.
constexpr const char* catalogComponent = "session_catalog_kvs";
constexpr const char* patchComponent = "session_catalog_patch_kvs";
// Cap on each per-row list (top models, model usage, tool usage) in the published copy.
constexpr std::size_t keptListEntries = 5;

template <typename T>
void cutToFirstEntries(std::vector<T>& list) {
    if (list.size() > keptListEntries) list.resize(keptListEntries);
}

void recordCatalogEvent(const QuotaSyncConfiguration& configuration, const char* component, const char* action,
                        const std::string& caller, std::size_t bytes, const SyncObservationDetails& details) {
    // Sizes are reported through QuotaCloudBlobCodec::byteCount, the same measure otherStoreBytes
    // sums.
    recordSyncObservation(configuration, component, action, caller, QuotaCloudBlobCodec::byteCount(bytes),
                          std::nullopt, platform::Clock::now(), std::nullopt, std::nullopt, details);
}

// The largest n in [0, count] for which fits(n) holds, fits being true up to some n and
// false after it; -1 when even fits(0) fails.
template <typename Fits>
std::int64_t largestFitting(std::int64_t count, Fits fits) {
    // Checked first because the search below only tests n from 1 upward, so a failing fits(0)
    // would otherwise come back as 0.
    if (!fits(0)) return -1;
    std::int64_t low = 0, high = count;
    while (low < high) {
        // Rounding the midpoint up makes low = middle always advance. Example: count 10 with fits
        // true through 6. It tries 5 (yes, low becomes 5), 8 (no, high becomes 7), 6 (yes, low
        // becomes 6) and 7 (no, high becomes 6), then returns 6.
        const std::int64_t middle = low + (high - low + 1) / 2;
        if (fits(middle)) low = middle;
        else high = middle - 1;
    }
    return low;
}

} // namespace
} // namespace catalog_publication

QuotaSessionCatalog QuotaSessionStore::compactedCatalogForSync(const QuotaSessionCatalog& catalog,
                                                               std::int64_t maxDescriptors, std::int64_t maxAggregates) {
    std::vector<QuotaSessionDescriptor> descriptors = catalog.descriptors;
    // Newest ended sessions come first and descriptors without endedAt sort last; stable_sort
    // keeps the incoming order among equal times.
    std::stable_sort(descriptors.begin(), descriptors.end(), [](const auto& left, const auto& right) {
        return left.endedAt.value_or(platform::Date::distantPast()) >
               right.endedAt.value_or(platform::Date::distantPast());
    });
    // Groups are keyed by source and provider, and balancedSelection receives both maxDescriptors
    // and the per-group limit.
    descriptors = balancedSelection(descriptors, maxDescriptors, QuotaSyncConstants::Transport::balancedSelectionMaxPerGroup,
                                    [](const QuotaSessionDescriptor& descriptor) {
                                        return descriptor.sourceID + "|" + descriptor.provider.id;
                                    });
    for (QuotaSessionDescriptor& descriptor : descriptors) catalog_publication::cutToFirstEntries(descriptor.topModels);

    std::vector<QuotaSessionAggregateSnapshot> aggregates = catalog.aggregates;
    std::stable_sort(aggregates.begin(), aggregates.end(),
                     [](const auto& left, const auto& right) { return left.bucketStart > right.bucketStart; });
    // A negative maxAggregates keeps none; otherwise the newest buckets by bucketStart are kept.
    const auto keptAggregates = static_cast<std::size_t>(std::max<std::int64_t>(maxAggregates, 0));
    if (aggregates.size() > keptAggregates) aggregates.resize(keptAggregates);
    for (QuotaSessionAggregateSnapshot& aggregate : aggregates) {
        catalog_publication::cutToFirstEntries(aggregate.modelUsage);
        catalog_publication::cutToFirstEntries(aggregate.toolUsage);
    }
    // updatedAt is carried over from the input, not set to now.
    return QuotaSessionCatalog(catalog.version, std::move(descriptors), std::move(aggregates), catalog.updatedAt);
}

QuotaSessionCatalog QuotaSessionStore::catalogFittedToBudget(const QuotaSessionCatalog& compacted,
                                                             std::int64_t otherStoreBytes) const {
    // The budget depends on how many bytes the store's other keys already use.
    const std::int64_t budget = transcriptEnvelopeBudget(otherStoreBytes);
    const auto sizeOf = [this](const QuotaSessionCatalog& catalog) {
        try {
            return static_cast<std::int64_t>(encoder_->encode(catalog).size());
        } catch (...) {
            // An encoding failure counts as too large, so that candidate never fits.
            return std::numeric_limits<std::int64_t>::max();
        }
    };
    if (sizeOf(compacted) <= budget) return compacted;
    // The lists are latest first, so a prefix keeps the newest rows.
    const auto withPrefixes = [&compacted](std::size_t descriptors, std::size_t aggregates) {
        QuotaSessionCatalog result = compacted;
        result.descriptors.resize(std::min(descriptors, result.descriptors.size()));
        result.aggregates.resize(std::min(aggregates, result.aggregates.size()));
        return result;
    };
    const std::size_t allDescriptors = compacted.descriptors.size();
    // Aggregates are given up first: with every descriptor kept, this finds the most aggregates
    // that fit. Descriptors shrink only when all of them, with no aggregates, are still too big.
    // Each probe encodes a whole catalog, and the search assumes the size grows with prefix
    // length.
    const std::int64_t aggregates = catalog_publication::largestFitting(
        static_cast<std::int64_t>(compacted.aggregates.size()), [&](std::int64_t count) {
            return sizeOf(withPrefixes(allDescriptors, static_cast<std::size_t>(count))) <= budget;
        });
    if (aggregates >= 0) return withPrefixes(allDescriptors, static_cast<std::size_t>(aggregates));
    const std::int64_t descriptors = catalog_publication::largestFitting(
        static_cast<std::int64_t>(allDescriptors),
        [&](std::int64_t count) { return sizeOf(withPrefixes(static_cast<std::size_t>(count), 0)) <= budget; });
    // largestFitting returns -1 when not even an empty catalog fits; max turns that into zero
    // descriptors, so both lists come back empty.
    return withPrefixes(static_cast<std::size_t>(std::max<std::int64_t>(descriptors, 0)), 0);
}

std::int64_t QuotaSessionStore::otherStoreBytes(platform::KeyValueStore& store, const std::string& key) {
    std::int64_t other = 0;
    // Sums the stored size of every other key. Keys without a value add nothing, and the target
    // key is skipped because its value is about to be replaced.
    for (const std::string& each : store.allKeysForWrite()) {
        if (each == key) continue;
        if (const auto value = store.dataForWrite(each)) other += QuotaCloudBlobCodec::byteCount(value->size());
    }
    return other;
}

void QuotaSessionStore::pushCatalogToUbiquitousStore(const QuotaSessionCatalog& catalog, platform::KeyValueStore& store,
                                                     const std::string& caller) const {
    const std::string& key = configuration_.ubiquitousSessionCatalogKey;
    const QuotaSessionCatalog compacted =
        compactedCatalogForSync(catalog, QuotaSyncConstants::Transport::compactedCatalogMaxDescriptors,
                                QuotaSyncConstants::Transport::compactedCatalogMaxAggregates);
    // Fails here, before anything is read or written, when the catalog does not encode.
    (void)encoder_->encode(compacted);
    // The room the other keys leave decides how much of the catalog is written.
    const platform::Data data = encoder_->encode(catalogFittedToBudget(compacted, otherStoreBytes(store, key)));
    const SyncObservationDetails details{{"key", key}};
    // When the new bytes equal what the store already holds, it records push_skip and neither
    // writes nor synchronizes.
    if (const auto current = store.data(key); current && *current == data) {
        catalog_publication::recordCatalogEvent(configuration_, catalog_publication::catalogComponent, "push_skip",
                                                caller, data.size(), details);
        return;
    }
    store.setData(data, key);
    // A failed synchronize is recorded and then thrown as synchronizeFailed for this key; the
    // value was already set before the call.
    if (!store.synchronize()) {
        catalog_publication::recordCatalogEvent(configuration_, catalog_publication::catalogComponent,
                                                "push_sync_failed", caller, data.size(), details);
        throw QuotaKeyValueStoreError::synchronizeFailed(key);
    }
    catalog_publication::recordCatalogEvent(configuration_, catalog_publication::catalogComponent, "push", caller,
                                            data.size(), details);
}

QuotaSessionCatalog QuotaSessionStore::loadCatalogFromUbiquitousStore(const std::string& caller) const {
    const std::string& key = configuration_.ubiquitousSessionCatalogKey;
    // Reads the default account store, whichever store the pushes were given.
    const auto data = platform::AccountKeyValueStore::defaultStore()->data(key);
    // Unlike the patch loader, this reports failures: a missing value throws missingCloudValue,
    // and decode errors propagate.
    if (!data) throw QuotaSnapshotStoreError::missingCloudValue(key);
    catalog_publication::recordCatalogEvent(configuration_, catalog_publication::catalogComponent, "load", caller,
                                            data->size(), {{"key", key}});
    return decoder_->decode<QuotaSessionCatalog>(std::span<const std::uint8_t>(*data));
}

bool QuotaSessionStore::pushCatalogPatchToUbiquitousStore(const QuotaSessionCatalogPatch& patch,
                                                          platform::KeyValueStore& store,
                                                          const std::string& caller) const {
    // An empty patch writes nothing and counts as success.
    if (patch.isEmpty()) return true;
    const std::string& key = configuration_.ubiquitousSessionCatalogPatchKey;
    platform::Data data;
    try {
        // Every failure on this path returns false instead of throwing; only a failed synchronize
        // is recorded.
        data = encoder_->encode(patch);
    } catch (...) {
        return false;
    }
    SyncObservationDetails details{{"upserted", std::to_string(patch.upsertedDescriptors.size())},
                                   {"removed", std::to_string(patch.removedDescriptorIDs.size())},
                                   {"version", std::to_string(patch.patchVersion)}};
    try {
        store.setData(data, key);
        if (!store.synchronize()) {
            // The key is added only to the failure record; the success record below carries just
            // the counts and the version.
            details["key"] = key;
            catalog_publication::recordCatalogEvent(configuration_, catalog_publication::patchComponent,
                                                    "push_sync_failed", caller, data.size(), details);
            return false;
        }
    } catch (...) {
        return false;
    }
    catalog_publication::recordCatalogEvent(configuration_, catalog_publication::patchComponent, "push", caller,
                                            data.size(), details);
    return true;
}

std::optional<QuotaSessionCatalogPatch> QuotaSessionStore::loadCatalogPatchFromUbiquitousStore(
    const std::string& caller) const {
    const std::string& key = configuration_.ubiquitousSessionCatalogPatchKey;
    std::optional<platform::Data> data;
    try {
        // A failed read, an absent value and a failed decode all yield nullopt, so callers cannot
        // tell them apart.
        data = platform::AccountKeyValueStore::defaultStore()->data(key);
    } catch (...) {
        return std::nullopt;
    }
    if (!data) return std::nullopt;
    // Recorded before decoding, so a load event is logged even for a patch that then fails to
    // decode.
    catalog_publication::recordCatalogEvent(configuration_, catalog_publication::patchComponent, "load", caller,
                                            data->size(), {{"key", key}});
    try {
        return decoder_->decode<QuotaSessionCatalogPatch>(std::span<const std::uint8_t>(*data));
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace brinkvault
