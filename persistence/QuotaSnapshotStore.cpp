#include "persistence/QuotaSnapshotStore.h"

#include <limits>
#include <span>
#include <utility>

#include "core/QuotaCloudBlobCodec.h"
#include "core/SyncObservationRecorder.h"
#include "platform/Clock.h"
#include "platform/DeviceHome.h"
#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/UnicodeScalar.h"
#include "platform/UserDefaults.h"

namespace brinkvault {

using QuotaCloudBlobCodec::byteCount;
using QuotaCloudBlobCodec::markerText;

namespace {

constexpr std::string_view encodingSuffix = ".encoding";
// The registry names snapshot keys by this literal, whatever key the configuration uses.
constexpr std::string_view registrySnapshotKeyPrefix = "quota_snapshot_v1::";

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

QuotaCloudEncodedBlob snapshotBlob(const platform::JSONEncoder& encoder, const QuotaSnapshot& snapshot) {
    const platform::Data json = encoder.encode(snapshot);
    return QuotaCloudBlobCodec::encode(std::span<const std::uint8_t>(json),
                                       QuotaSnapshotStore::snapshotMinimumCompressionBytes,
                                       QuotaSnapshotStore::snapshotMinimumSavingsBytes);
}

void recordSnapshotObservation(const QuotaSyncConfiguration& configuration, const std::string& component,
                               const std::string& action, const std::string& caller, std::int64_t byteCount,
                               const SyncObservationDetails& details) {
    recordSyncObservation(configuration, component, action, caller, byteCount, std::nullopt, platform::Clock::now(),
                          std::nullopt, std::nullopt, details);
}

} // namespace

QuotaSnapshotStore::QuotaSnapshotStore(QuotaSyncConfiguration configuration)
    : configuration(std::move(configuration)), encoder_(fileEncoder()), decoder_(fileDecoder()) {}

platform::JSONEncoder QuotaSnapshotStore::fileEncoder() {
    platform::JSONEncoder encoder;
    encoder.prettyPrinted = true;
    encoder.sortedKeys = true;
    encoder.dateEncodingStrategy = platform::DateCodingStrategy::iso8601;
    return encoder;
}

platform::JSONDecoder QuotaSnapshotStore::fileDecoder() {
    platform::JSONDecoder decoder;
    decoder.dateDecodingStrategy = platform::DateCodingStrategy::iso8601;
    return decoder;
}

std::filesystem::path QuotaSnapshotStore::localSnapshotURL() const {
    const auto container = platform::FileSystem::appGroupContainer(configuration.appGroupID);
    if (!container) throw QuotaSnapshotStoreError::missingAppGroupContainer(configuration.appGroupID);
    // The name comes from the bundle's property list; it must stay one component inside the container.
    if (!platform::DeviceHome::isSafePathComponent(configuration.localSnapshotFilename)) {
        throw platform::FileError(platform::FileErrorCode::fileReadInvalidFileName);
    }
    return *container / configuration.localSnapshotFilename;
}

QuotaSnapshot QuotaSnapshotStore::loadLocal() const {
    const platform::Data bytes = platform::FileSystem::readFile(localSnapshotURL(), maximumLocalSnapshotBytes);
    return decoder_.decode<QuotaSnapshot>(bytes);
}

std::filesystem::path QuotaSnapshotStore::saveLocal(const QuotaSnapshot& snapshot) const {
    // 1.–3. Bytes, location, atomic replacement; any failure leaves everything as it was.
    const platform::Data bytes = encoder_.encode(snapshot);
    const std::filesystem::path url = localSnapshotURL();
    platform::FileSystem::writeAtomically(url, bytes);

    // 4. The two values beside the file, in one write; a suite that cannot be opened is skipped.
    if (const auto defaults = platform::UserDefaults::suite(configuration.appGroupID)) {
        defaults->setValues({
            {"quota_snapshot_generated_at", platform::PropertyListValue(snapshot.generatedAt)},
            {"quota_snapshot_provider_count", platform::PropertyListValue(snapshot.providers.size())},
        });
    }
    return url;
}

QuotaSnapshot QuotaSnapshotStore::loadFromUbiquitousStore(QuotaKeyValueStore& store, const std::string& caller) const {
    // 1. Nothing stored: nothing recorded.
    const std::string& key = configuration.ubiquitousStoreKey;
    const auto data = store.data(key);
    if (!data) throw QuotaSnapshotStoreError::missingCloudValue(key);

    // 2.–3. Counted before decoding, so a value that then fails is still seen.
    const auto marker = markerText(store.data(key + std::string(encodingSuffix)));
    recordSnapshotObservation(configuration, "snapshot_kvs", "load", caller, byteCount(data->size()),
                              {{"encoding", marker.value_or("plain")}, {"key", key}});

    // 4.–5. Only "lzfse" decompresses; anything else is taken as it is.
    return QuotaCloudBlobCodec::decode<QuotaSnapshot>(
        std::span<const std::uint8_t>(*data),
        marker ? std::optional<std::string_view>(*marker) : std::optional<std::string_view>(), decoder_);
}

void QuotaSnapshotStore::pushToUbiquitousStore(const QuotaSnapshot& snapshot, QuotaKeyValueStore& store,
                                               const std::string& caller) const {
    // 1.–3. The blob; encoding and compression errors leave the store untouched.
    const QuotaCloudEncodedBlob blob = snapshotBlob(encoder_, snapshot);
    const std::string& key = configuration.ubiquitousStoreKey;
    const std::string markerKey = key + std::string(encodingSuffix);
    const std::string encodingName(toString(blob.encoding));
    const platform::Data markerBytes = platform::dataFromString(encodingName);
    const SyncObservationDetails details{{"encoding", encodingName},
                                         {"key", key},
                                         {"originalBytes", std::to_string(blob.originalBytes)},
                                         {"storedBytes", std::to_string(blob.storedBytes)}};

    // 4. Unchanged value and marker: nothing written, nothing synchronised.
    if (const auto stored = store.data(key); stored && *stored == blob.data) {
        if (const auto storedMarker = store.data(markerKey); storedMarker && *storedMarker == markerBytes) {
            recordSnapshotObservation(configuration, "snapshot_kvs", "push_skip", caller, blob.storedBytes, details);
            return;
        }
    }

    // 5. Value, marker (bytes, not text), then synchronize.
    store.setData(blob.data, key);
    store.setData(markerBytes, markerKey);
    if (!store.synchronize()) {
        // 6. The values stay written; the caller learns that they may not have left the device.
        recordSnapshotObservation(configuration, "snapshot_kvs", "push_sync_failed", caller, blob.storedBytes,
                                  details);
        throw QuotaKeyValueStoreError::synchronizeFailed(key);
    }
    // 7.
    recordSnapshotObservation(configuration, "snapshot_kvs", "push", caller, blob.storedBytes, details);
}

void QuotaSnapshotStore::pushToUbiquitousStoreNamespaced(const QuotaSnapshot& snapshot, QuotaKeyValueStore& store,
                                                         const std::string& caller) const {
    pushToUbiquitousStore(snapshot, store, caller);
    pushToUbiquitousStoreNamespacedOnly(snapshot, store, caller);
}

void QuotaSnapshotStore::pushToUbiquitousStoreNamespacedOnly(const QuotaSnapshot& snapshot, QuotaKeyValueStore& store,
                                                             const std::string& caller) const {
    // 1. Only a snapshot that names its source has a per-source key.
    if (!snapshot.source || snapshot.source->sourceID.empty()) return;

    // 2.–3. Key and blob.
    const std::string fragment = sourceKeyFragment(snapshot.source->sourceID);
    const std::string key = configuration.ubiquitousStoreKey + "::" + fragment;
    const QuotaCloudEncodedBlob blob = snapshotBlob(encoder_, snapshot);
    const std::string encodingName(toString(blob.encoding));

    // 4. Always written: other devices read this key to tell the sources apart.
    store.setData(blob.data, key);
    store.setData(platform::dataFromString(encodingName), key + std::string(encodingSuffix));

    // 5. The registry announces the key. A store that cannot be read fails the push with its
    //    read error before the synchronize, as registerSource answers false: the registry
    //    stays as stored and no "push" is recorded for a source it does not name.
    const std::int64_t registryBytes = upsertReadableSourceRegistry(*snapshot.source, store).value_or(0);

    // 6.–8.
    const SyncObservationDetails details{{"encoding", encodingName},
                                         {"key", key},
                                         {"sourceID", fragment},
                                         {"registryBytes", std::to_string(registryBytes)}};
    if (!store.synchronize()) {
        recordSnapshotObservation(configuration, "snapshot_kvs_ns", "push_sync_failed", caller, blob.storedBytes,
                                  details);
        throw QuotaKeyValueStoreError::synchronizeFailed(key);
    }
    recordSnapshotObservation(configuration, "snapshot_kvs_ns", "push", caller, blob.storedBytes, details);
}

std::vector<QuotaSnapshot> QuotaSnapshotStore::loadAllFromUbiquitousStore(QuotaKeyValueStore& store,
                                                                          const std::string& /*caller*/) const {
    // 1. Per-source keys in the store's order; markers, the legacy key and the registry are not snapshots.
    const std::string prefix = configuration.ubiquitousStoreKey + "::";
    std::vector<QuotaSnapshot> snapshots;
    for (const auto& key : store.allKeys()) {
        if (!key.starts_with(prefix) || endsWith(key, encodingSuffix)) continue;
        // 2.–4. Each unreadable key is dropped quietly.
        const auto data = store.data(key);
        if (!data) continue;
        const std::string marker = markerText(store.data(key + std::string(encodingSuffix))).value_or("");
        try {
            snapshots.push_back(
                QuotaCloudBlobCodec::decode<QuotaSnapshot>(std::span<const std::uint8_t>(*data), marker, decoder_));
        } catch (const Error&) {
        }
    }
    return snapshots;
}

std::string QuotaSnapshotStore::sourceKeyFragment(const std::string& sourceID) {
    return platform::graphemePrefix(sourceID, 8);
}

bool QuotaSnapshotStore::registerSource(const QuotaSnapshotSource& source, QuotaKeyValueStore& store) {
    if (!upsertSourceRegistry(source, store)) return false;
    return store.synchronize();
}

std::map<std::string, QuotaKVSSourceRegistryEntry> QuotaSnapshotStore::loadSourceRegistry(QuotaKeyValueStore& store) {
    const auto data = store.data(sourceRegistryKey);
    if (!data) return {};
    try {
        return platform::JSONDecoder().decode<std::map<std::string, QuotaKVSSourceRegistryEntry>>(*data);
    } catch (const Error&) {
        return {};
    }
}

std::optional<std::int64_t> QuotaSnapshotStore::upsertSourceRegistry(const QuotaSnapshotSource& source,
                                                                     QuotaKeyValueStore& store) {
    try {
        return upsertReadableSourceRegistry(source, store);
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::optional<std::int64_t> QuotaSnapshotStore::upsertReadableSourceRegistry(const QuotaSnapshotSource& source,
                                                                             QuotaKeyValueStore& store) {
    // 1. The stored registry. One that exists but does not decode, or a store that cannot
    //    be read (thrown), is left alone: writing this source's entry alone over it would
    //    drop every other source.
    std::map<std::string, QuotaKVSSourceRegistryEntry> registry;
    if (const auto stored = store.dataForWrite(sourceRegistryKey)) {
        try {
            registry = platform::JSONDecoder().decode<std::map<std::string, QuotaKVSSourceRegistryEntry>>(*stored);
        } catch (const Error&) {
            return std::nullopt;
        }
    }

    // 2.–4. This source's entry, under its full identifier.
    registry.insert_or_assign(source.sourceID, QuotaKVSSourceRegistryEntry{
                                                   source.sourceID,
                                                   source.sourceName,
                                                   source.hostName,
                                                   source.platformLabel,
                                                   platform::Clock::now(),
                                                   std::string(registrySnapshotKeyPrefix) +
                                                       sourceKeyFragment(source.sourceID),
                                               });

    // 5. Sources not seen for 30 days go; one seen exactly at the cutoff goes too.
    const platform::Date cutoff = platform::Clock::now().addingTimeInterval(-sourceRegistryRetentionSeconds);
    std::erase_if(registry, [&](const auto& entry) { return !(entry.second.lastSeenAt > cutoff); });

    // 6.–7. Default coder settings: compact, dates as seconds since 2001.
    platform::Data encoded;
    try {
        encoded = platform::JSONEncoder().encode(registry);
    } catch (const Error&) {
        return std::nullopt;
    }
    store.setData(encoded, sourceRegistryKey);
    return byteCount(encoded.size());
}

} // namespace brinkvault
