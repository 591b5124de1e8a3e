/*
 * Keeps one small JSON file per scope in the app group container, recording which subscription set
 * was last synced, and uses it to decide whether to sync again. shouldSync reads through load(),
 * which treats every failure as no state, so a missing or corrupt file forces a sync. markSynced
 * overwrites the file with the current hash, time and bundle version. Both depend on fileName()
 * accepting the scope.
 */
#include "core/QuotaCloudSubscriptionSyncStateStore.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "core/QuotaScopedFile.h"
#include "core/QuotaSnapshotStoreError.h"
#include "platform/Crypto.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace brinkvault {

namespace {

// The bundle's text value of a key, as stored; none when missing or not text.
std::optional<std::string> bundleText(const platform::Bundle& bundle, const std::string& key) {
    const auto value = bundle.object(key);
    if (!value) return std::nullopt;
    // The text is not trimmed, so it compares exactly against what markSynced stored.
    if (const auto* text = value->asString()) return *text;
    return std::nullopt;
}

} // namespace

QuotaCloudSubscriptionSyncScopeError::QuotaCloudSubscriptionSyncScopeError()
    : Error("The cloud subscription sync scope cannot be used as part of a file name.") {}

QuotaCloudSubscriptionSyncStateStore::QuotaCloudSubscriptionSyncStateStore(QuotaSyncConfiguration configuration,
                                                                           std::string scope)
    : configuration_(std::move(configuration)), scope_(std::move(scope)) {
    // Sorted keys give the same state the same bytes every time. The decoder uses the same ISO
    // 8601 date form, so written files read back.
    encoder_.prettyPrinted = true;
    encoder_.sortedKeys = true;
    encoder_.dateEncodingStrategy = platform::DateCodingStrategy::iso8601;
    decoder_.dateDecodingStrategy = platform::DateCodingStrategy::iso8601;
}

std::optional<std::string> QuotaCloudSubscriptionSyncStateStore::fileName(const std::string& scope) {
    // Returns no value when QuotaScopedFile refuses the scope as part of a file name.
    return QuotaScopedFile::fileName("quota-cloud-subscription-sync-", scope);
}

// Taken by value so sorting leaves the caller's list alone. The hash ignores order: ["b","a"] and
// ["a","b"] both join to "a\nb".
std::string QuotaCloudSubscriptionSyncStateStore::desiredIDsHash(std::vector<std::string> desiredSubscriptionIDs) {
    // Byte order of UTF-8 is code-point order; duplicates stay.
    std::sort(desiredSubscriptionIDs.begin(), desiredSubscriptionIDs.end());
    std::string joined;
    for (std::size_t index = 0; index < desiredSubscriptionIDs.size(); ++index) {
        if (index > 0) joined += '\n';
        joined += desiredSubscriptionIDs[index];
    }
    return platform::sha256Hex(joined);
}

std::optional<QuotaCloudSubscriptionSyncState> QuotaCloudSubscriptionSyncStateStore::load() const {
    // 1. No container (or a refused scope): no state.
    const auto name = fileName(scope_);
    // The scope is checked before the container is looked up.
    if (!name) return std::nullopt;
    const auto container = platform::FileSystem::appGroupContainer(configuration_.appGroupID);
    if (!container) return std::nullopt;
    try {
        // 2.–3. Any read or decoding failure is "no state".
        const platform::Data bytes = platform::FileSystem::readFile(*container / *name, maximumFileBytes);
        return decoder_.decode<QuotaCloudSubscriptionSyncState>(bytes);
    } catch (const Error&) {
        return std::nullopt;
    }
}

bool QuotaCloudSubscriptionSyncStateStore::shouldSync(const std::vector<std::string>& desiredSubscriptionIDs,
                                                      double minimumInterval, const platform::Bundle& bundle,
                                                      platform::Date now) const {
    // Asks for a sync when there is no readable state, or when the identifier set, version or
    // build has changed. Otherwise it syncs only once minimumInterval seconds have passed.
    const auto stored = load();
    if (!stored) return true;
    if (stored->desiredIDsHash != desiredIDsHash(desiredSubscriptionIDs)) return true;
    // A key missing from both the bundle and the stored state compares equal, so it does not force
    // a sync.
    if (stored->appVersion != bundleText(bundle, "CFBundleShortVersionString")) return true;
    if (stored->buildNumber != bundleText(bundle, "CFBundleVersion")) return true;
    // Example: with minimumInterval 3600, a last sync 3599 s ago gives false and one 3600 s ago
    // gives true. If the clock is set back, the interval is negative, so with a positive minimum
    // no sync is asked for until enough time has passed again.
    return now.timeIntervalSince(stored->lastSyncedAt) >= minimumInterval;
}

void QuotaCloudSubscriptionSyncStateStore::markSynced(const std::vector<std::string>& desiredSubscriptionIDs,
                                                      const platform::Bundle& bundle, platform::Date now) const {
    // 1.–2. The state and its bytes.
    const QuotaCloudSubscriptionSyncState state{1, desiredIDsHash(desiredSubscriptionIDs), now,
                                                bundleText(bundle, "CFBundleShortVersionString"),
                                                bundleText(bundle, "CFBundleVersion")};
    // The state is built and encoded before any file checks, and its version is always 1.
    const platform::Data bytes = encoder_.encode(state);

    // 3. The scope's file in the container.
    const auto container = platform::FileSystem::appGroupContainer(configuration_.appGroupID);
    // The container is checked before the scope here, the reverse of load(), so a missing
    // container is reported even when the scope is unusable.
    if (!container) throw QuotaSnapshotStoreError::missingAppGroupContainer(configuration_.appGroupID);
    const auto name = fileName(scope_);
    if (!name) throw QuotaCloudSubscriptionSyncScopeError();

    // 4. A complete new file or nothing.
    platform::FileSystem::writeAtomically(*container / *name, bytes);
}

} // namespace brinkvault
