/*
 * Keeps the current catalog store behind one mutex and remembers model resolutions in a hit map
 * and a miss set. Each public read first lets a store built past a passing fault be rebuilt.
 * resolvedModel then resolves on a copy outside the lock and caches only if the generation shows
 * no load since.
 */
#include "preferences/QuotaMetadataCatalogCoordinator.h"

#include "core/HashCombine.h"
#include "preferences/QuotaMetadataCatalog.h"

namespace brinkvault {

std::size_t QuotaMetadataCatalogCoordinator::ModelLookupCacheKeyHash::operator()(
    const ModelLookupCacheKey& key) const noexcept {
    std::size_t seed = 0;
    hashing::feed(seed, key.rawID);
    hashing::feed(seed, key.displayName);
    return seed;
}

// Wraps the plain loader so each load reports no fault; such a coordinator changes its store only
// through reload().
QuotaMetadataCatalogCoordinator::QuotaMetadataCatalogCoordinator(StoreLoader loader)
    : QuotaMetadataCatalogCoordinator(
          FallibleStoreLoader([loader = std::move(loader)] { return LoadedStore{loader(), nullptr}; })) {}

QuotaMetadataCatalogCoordinator::QuotaMetadataCatalogCoordinator(FallibleStoreLoader loader)
    : loader_(std::move(loader)) {
    // The first load runs without the lock, since no other thread can reach the object before its
    // constructor ends.
    LoadedStore loaded = loader_();
    current_ = std::move(loaded.store);
    faultHasPassed_ = std::move(loaded.faultHasPassed);
}

QuotaMetadataCatalogStore QuotaMetadataCatalogCoordinator::currentStore() {
    std::lock_guard guard(lock_);
    reloadIfFaultPassedLocked();
    return current_;
}

void QuotaMetadataCatalogCoordinator::reload() {
    // The files are read under the lock, so no lookup sees a half-replaced catalog and
    // no cache entry of the old catalog survives.
    std::lock_guard guard(lock_);
    loadLocked();
}

void QuotaMetadataCatalogCoordinator::loadLocked() {
    LoadedStore loaded = loader_();
    current_ = std::move(loaded.store);
    faultHasPassed_ = std::move(loaded.faultHasPassed);
    // Emptying both caches and bumping the generation together keeps both old entries and
    // in-flight results of the old store from outliving the load.
    cachedResolvedModels_.clear();
    cachedMissingModels_.clear();
    ++generation_;
}

void QuotaMetadataCatalogCoordinator::reloadIfFaultPassedLocked() {
    // A catalog built past a read that failed for a passing reason is not the catalog
    // until the next refresh: the process may live for days.
    if (faultHasPassed_ && faultHasPassed_()) loadLocked();
}

std::optional<QuotaModelMetadata> QuotaMetadataCatalogCoordinator::resolvedModel(
    std::optional<std::string_view> rawID, std::optional<std::string_view> displayName) {
    // Normalised before locking; an absent input and one that trims to nothing, such as "  ", both
    // give the empty text and so share one cache entry.
    ModelLookupCacheKey key{rawID ? QuotaMetadataCatalog::normalizeLookupKey(*rawID) : std::string(),
                            displayName ? QuotaMetadataCatalog::normalizeLookupKey(*displayName) : std::string()};

    QuotaMetadataCatalogStore store;
    std::uint64_t generation = 0;
    std::function<void()> hook;
    {
        std::lock_guard guard(lock_);
        reloadIfFaultPassedLocked();
        if (const auto found = cachedResolvedModels_.find(key); found != cachedResolvedModels_.end()) {
            return found->second;
        }
        if (cachedMissingModels_.contains(key)) return std::nullopt;
        store = current_;
        generation = generation_;
        hook = resolutionHook_;
    }
    // The hook runs with the lock released, so it may call reload() without deadlocking the
    // non-recursive mutex.
    if (hook) hook();

    std::optional<QuotaModelMetadata> result = QuotaMetadataCatalog::resolveModel(store, rawID, displayName);

    std::lock_guard guard(lock_);
    // Example: the copy was taken at generation 3 and a reload made it 4, so this result goes
    // uncached.
    if (generation == generation_) {
        if (result) {
            // insert_or_assign, because another thread may have cached the same key between the
            // two locked sections.
            cachedResolvedModels_.insert_or_assign(std::move(key), *result);
        } else {
            cachedMissingModels_.insert(std::move(key));
        }
    }
    return result;
}

std::size_t QuotaMetadataCatalogCoordinator::cachedResolvedModelCount() const {
    std::lock_guard guard(lock_);
    return cachedResolvedModels_.size();
}

std::size_t QuotaMetadataCatalogCoordinator::cachedMissingModelCount() const {
    std::lock_guard guard(lock_);
    return cachedMissingModels_.size();
}

void QuotaMetadataCatalogCoordinator::setResolutionHookForTesting(std::function<void()> hook) {
    std::lock_guard guard(lock_);
    resolutionHook_ = std::move(hook);
}

} // namespace brinkvault
