#pragma once
// The process-wide holder of the current catalog store and of the two caches of model
// resolution. One lock guards the store and both caches; it is held to copy the store,
// to read or write a cache, and for the whole of reload() (file reads included) or of a
// lookup's load after a passing fault, never while a lookup works on its copy.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "preferences/QuotaMetadataCatalogStore.h"
#include "preferences/QuotaModelMetadata.h"

namespace brinkvault {

class QuotaMetadataCatalogCoordinator {
public:
    // The normalised input pair of one resolution; an absent input is the empty text.
    struct ModelLookupCacheKey {
        std::string rawID;
        std::string displayName;

        bool operator==(const ModelLookupCacheKey&) const = default;
    };

    struct ModelLookupCacheKeyHash {
        std::size_t operator()(const ModelLookupCacheKey& key) const noexcept;
    };

    // Builds a store from whatever sources the coordinator reads.
    using StoreLoader = std::function<QuotaMetadataCatalogStore()>;

    // A store, and when a source could not be read for a reason that may pass (an I/O
    // error, no descriptor left), how to tell that the reason has passed: true once a
    // load would read what this one could not.
    struct LoadedStore {
        QuotaMetadataCatalogStore store;
        std::function<bool()> faultHasPassed;
    };
    using FallibleStoreLoader = std::function<LoadedStore()>;

    // The one coordinator of the process, created on first use from the catalog files
    // and never destroyed.
    static QuotaMetadataCatalogCoordinator& shared();

    // A coordinator over another source of stores (tests); loads once right away.
    explicit QuotaMetadataCatalogCoordinator(StoreLoader loader);
    // A coordinator whose loads may meet passing faults. A store built past such a fault
    // is not kept until the next reload(): every lookup first asks whether the fault has
    // passed, and then loads again (under the lock, as reload() does). Without a fault
    // lookups read nothing.
    explicit QuotaMetadataCatalogCoordinator(FallibleStoreLoader loader);
    QuotaMetadataCatalogCoordinator(const QuotaMetadataCatalogCoordinator&) = delete;
    QuotaMetadataCatalogCoordinator& operator=(const QuotaMetadataCatalogCoordinator&) = delete;

    // A copy of the current store; shares its tables, copies nothing large.
    QuotaMetadataCatalogStore currentStore();

    // Loads a new store under the lock and empties both caches.
    void reload();

    // The cached resolution of QuotaMetadataCatalog::resolveModel. A result computed
    // from a store that a concurrent reload replaced is returned but not remembered,
    // so the caches only ever describe the current store.
    std::optional<QuotaModelMetadata> resolvedModel(std::optional<std::string_view> rawID,
                                                    std::optional<std::string_view> displayName);

    std::size_t cachedResolvedModelCount() const;
    std::size_t cachedMissingModelCount() const;

    // Runs between taking the store copy and writing the cache (tests use it to reload
    // in that window). An empty function removes it.
    void setResolutionHookForTesting(std::function<void()> hook);

private:
    // Loads, replaces the store and empties both caches; the lock is held.
    void loadLocked();
    // Loads again when the last load met a fault that has passed since; the lock is held.
    void reloadIfFaultPassedLocked();

    FallibleStoreLoader loader_;
    mutable std::mutex lock_;
    QuotaMetadataCatalogStore current_;
    // Set while the current store was built past a passing fault.
    std::function<bool()> faultHasPassed_;
    std::unordered_map<ModelLookupCacheKey, QuotaModelMetadata, ModelLookupCacheKeyHash> cachedResolvedModels_;
    std::unordered_set<ModelLookupCacheKey, ModelLookupCacheKeyHash> cachedMissingModels_;
    // Counts reloads; a resolution is cached only if no reload happened since its copy.
    std::uint64_t generation_ = 0;
    std::function<void()> resolutionHook_;
};

} // namespace brinkvault
