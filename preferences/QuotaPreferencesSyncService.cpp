#include "preferences/QuotaPreferencesSyncService.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <exception>
#include <utility>

#include "platform/Clock.h"
#include "platform/KeyValueStore.h"
#include "platform/MainQueue.h"

namespace brinkvault {

namespace {

// FNV-1a: the hash never leaves the process, so any good spread serves.
std::uint64_t fnv1a(const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t index = 0; index < count; ++index) {
        hash ^= bytes[index];
        hash *= 1099511628211ull;
    }
    return hash;
}

void reportIfOffMainThread() {
    if (platform::MainQueue::isMainThread()) return;
    // The call goes on: the check reports, it does not refuse.
    std::fputs("QuotaPreferencesSyncService.sync() called off the main thread; the service is not "
               "thread-safe\n",
               stderr);
}

} // namespace

QuotaPreferencesSyncService::QuotaPreferencesSyncService(std::shared_ptr<const QuotaPreferencesSyncingStore> store,
                                                         std::shared_ptr<QuotaKeyValueStore> cloudStore)
    : store(std::move(store)), cloudStore(std::move(cloudStore)), dedupeState(std::make_shared<DedupeState>()) {}

std::optional<platform::Data> QuotaPreferencesSyncService::normalizedDataIfEncodable(
    const QuotaUserPreferences& preferences) const {
    try {
        return store->normalizedData(preferences);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::int64_t QuotaPreferencesSyncService::contentHash(const QuotaUserPreferences& preferences) const {
    if (const auto bytes = normalizedDataIfEncodable(preferences)) {
        return std::bit_cast<std::int64_t>(fnv1a(bytes->data(), bytes->size()));
    }
    const double seconds = preferences.updatedAt.timeIntervalSinceReferenceDate();
    const auto bits = std::bit_cast<std::uint64_t>(seconds);
    std::uint8_t bytes[sizeof bits];
    for (std::size_t index = 0; index < sizeof bits; ++index) bytes[index] = std::uint8_t(bits >> (8 * index));
    return std::bit_cast<std::int64_t>(fnv1a(bytes, sizeof bytes));
}

QuotaUserPreferences QuotaPreferencesSyncService::resolve(const QuotaUserPreferences& local,
                                                          const QuotaUserPreferences& cloud) const {
    if (cloud.updatedAt > local.updatedAt) return cloud;
    if (local.updatedAt > cloud.updatedAt) return local;
    // Equal dates: the content decides, so every device that sees the same two copies picks
    // the same one. Unsigned byte order; a prefix comes first; equal bytes go to the cloud.
    const platform::Data localBytes = normalizedDataIfEncodable(local).value_or(platform::Data());
    const platform::Data cloudBytes = normalizedDataIfEncodable(cloud).value_or(platform::Data());
    if (std::lexicographical_compare(cloudBytes.begin(), cloudBytes.end(), localBytes.begin(), localBytes.end())) {
        return local;
    }
    return cloud;
}

QuotaPreferencesCloudSyncResult QuotaPreferencesSyncService::sync() const {
    // 1.–2. Both copies as stored, without this device's overrides: comparing, saving or
    //       pushing the overridden form would carry this device's local choices into the
    //       copy every other device reads. A local copy that could not be read (the file
    //       and its backup) is thrown before anything is written: taken for "nothing
    //       stored", it would lose to an older cloud copy saved over it.
    const QuotaUserPreferences local = store->loadRawForUpdate();
    std::optional<QuotaUserPreferences> cloud;
    try {
        cloud = store->loadRawFromUbiquitousStore(*cloudStore);
    } catch (const platform::KeyValueStoreReadError&) {
        // Unknown, not absent: pushing the local copy could replace a newer cloud one.
        throw;
    } catch (const std::exception&) {
        cloud.reset();
    }

    // 3.
    const std::optional<platform::Data> localBytes = normalizedDataIfEncodable(local);

    // 5. No cloud copy: publish a document that was ever changed.
    if (!cloud) {
        if (local.updatedAt > platform::Date::distantPast() && localBytes) pushStoredFormIfNeeded(local);
        return QuotaPreferencesCloudSyncResult(store->applyStoredLocalOverrides(local));
    }

    // 4.
    reportIfOffMainThread();
    const std::optional<platform::Data> cloudBytes = normalizedDataIfEncodable(*cloud);

    // 6.
    const QuotaUserPreferences winner = resolve(local, *cloud);
    const platform::Data winnerBytes = store->normalizedData(winner);
    if (!localBytes || *localBytes != winnerBytes) store->save(winner);
    if (!cloudBytes || *cloudBytes != winnerBytes) pushStoredFormIfNeeded(winner);
    return QuotaPreferencesCloudSyncResult(store->applyStoredLocalOverrides(winner));
}

void QuotaPreferencesSyncService::pushStoredFormIfNeeded(const QuotaUserPreferences& storedForm) const {
    const std::int64_t hash = contentHash(storedForm);
    if (dedupeState->lastPushedContentHash == hash) return;
    try {
        store->pushToUbiquitousStore(storedForm, *cloudStore);
    } catch (const std::exception&) {
        return; // the hash stays, so the next call tries again
    }
    dedupeState->lastPushedContentHash = hash;
}

void QuotaPreferencesSyncService::pushPreferencesIfNeeded(const QuotaUserPreferences& preferences) const {
    std::optional<QuotaUserPreferences> storedForm;
    try {
        storedForm = store->preferencesForPersistence(preferences);
    } catch (const std::exception&) {
        return; // never throws; without the stored form nothing safe can be pushed
    }
    pushStoredFormIfNeeded(*storedForm);
}

QuotaUserPreferences QuotaPreferencesSyncService::persist(const QuotaUserPreferences& preferences,
                                                          bool touchUpdatedAt) const {
    // 1.
    QuotaUserPreferences copy = preferences;
    if (touchUpdatedAt) copy.updatedAt = platform::Clock::now();
    const QuotaUserPreferences storedForm = store->preferencesForPersistence(copy);
    // 2.–3. A failed push leaves the file written and the hash alone.
    store->save(storedForm);
    store->pushToUbiquitousStore(storedForm, *cloudStore);
    // 4.–5.
    dedupeState->lastPushedContentHash = contentHash(storedForm);
    return store->applyStoredLocalOverrides(storedForm);
}

} // namespace brinkvault
