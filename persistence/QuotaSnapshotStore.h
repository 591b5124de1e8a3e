#pragma once
// This device's current QuotaSnapshot in two places: a JSON file in the app-group container
// (shared by the widget and the application on this Mac), and the iCloud key-value store,
// where it is published under the legacy key and under a per-source key announced in the
// key-value source registry. Every key-value read and write records one sync observation.
//
// A plain value holding its configuration and two coders; every operation reads or writes
// afresh, synchronously on the caller's thread. No locks: file writes are atomic
// replacements, and nothing else co-ordinates concurrent writers.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/QuotaKeyValueStore.h"
#include "core/QuotaSnapshot.h"
#include "core/QuotaSnapshotSource.h"
#include "core/QuotaSnapshotStoreError.h"
#include "core/QuotaSyncConfiguration.h"
#include "persistence/QuotaKVSSourceRegistryEntry.h"
#include "platform/JSON.h"

namespace brinkvault {

class QuotaSnapshotStore {
public:
    static constexpr const char* sourceRegistryKey = "quota_source_registry_v1";
    // Registry entries not refreshed for this long are dropped at the next registry write.
    static constexpr double sourceRegistryRetentionSeconds = 2592000; // 30 days
    // Snapshot blobs: JSON under 1024 bytes stays plain; larger JSON is compressed when that
    // saves more than 96 bytes.
    static constexpr std::int64_t snapshotMinimumCompressionBytes = 1024;
    static constexpr std::int64_t snapshotMinimumSavingsBytes = 96;
    // The local snapshot file is read up to this size; a larger one reads as unreadable
    // (another program may have put anything there).
    static constexpr std::uint64_t maximumLocalSnapshotBytes = 8 * 1024 * 1024;

    explicit QuotaSnapshotStore(QuotaSyncConfiguration configuration);

    // Where the data lives: appGroupID, ubiquitousStoreKey and localSnapshotFilename are read.
    QuotaSyncConfiguration configuration;

    // Pretty-printed, sorted keys, ISO 8601 dates to the whole second (the file's form).
    const platform::JSONEncoder& encoder() const { return encoder_; }
    // ISO 8601 dates without fraction.
    const platform::JSONDecoder& decoder() const { return decoder_; }

    // The coders of the JSON files of this subsystem (snapshot file, paired sources).
    static platform::JSONEncoder fileEncoder();
    static platform::JSONDecoder fileDecoder();

    // The container joined with localSnapshotFilename. Creates nothing. Throws
    // QuotaSnapshotStoreError::missingAppGroupContainer, and a FileError
    // (fileReadInvalidFileName) for a file name that would lead out of the container.
    std::filesystem::path localSnapshotURL() const;
    // Throws the URL's errors, the file's read error and the decoder's error unchanged.
    QuotaSnapshot loadLocal() const;
    // Writes the file atomically, then "quota_snapshot_generated_at" and
    // "quota_snapshot_provider_count" in the app group's user defaults (skipped when the
    // suite cannot be opened). Returns the file's location; a failed write throws and leaves
    // the user defaults untouched.
    std::filesystem::path saveLocal(const QuotaSnapshot& snapshot) const;

    // The snapshot under the legacy key. Throws missingCloudValue when there is none, and
    // decompression and decoding errors unchanged (the load is recorded before decoding).
    QuotaSnapshot loadFromUbiquitousStore(QuotaKeyValueStore& store, const std::string& caller) const;
    // Publishes under the legacy key unless the stored value and marker are already these
    // bytes ("push_skip": no write, no synchronize). Throws
    // QuotaKeyValueStoreError::synchronizeFailed(key) when synchronize() fails; the values
    // stay written.
    void pushToUbiquitousStore(const QuotaSnapshot& snapshot, QuotaKeyValueStore& store,
                               const std::string& caller) const;
    // The legacy push, then (unless it threw) the per-source push.
    void pushToUbiquitousStoreNamespaced(const QuotaSnapshot& snapshot, QuotaKeyValueStore& store,
                                         const std::string& caller) const;
    // Publishes under key + "::" + the first 8 characters of the source's identifier, always
    // (no skip test), refreshes the registry and synchronizes. Does nothing for a snapshot
    // without a source or with an empty identifier. A store whose registry cannot be read
    // throws platform::KeyValueStoreReadError, unsynchronized and unrecorded, with the
    // registry as stored and the snapshot's own key written.
    void pushToUbiquitousStoreNamespacedOnly(const QuotaSnapshot& snapshot, QuotaKeyValueStore& store,
                                             const std::string& caller) const;
    // Every per-source snapshot that decodes, in the store's key order; never fails.
    std::vector<QuotaSnapshot> loadAllFromUbiquitousStore(QuotaKeyValueStore& store, const std::string& caller) const;

    // upsertSourceRegistry, then the store's synchronize() result; false without
    // synchronizing when the registry was not written.
    static bool registerSource(const QuotaSnapshotSource& source, QuotaKeyValueStore& store);
    // The registry as stored, keyed by full source identifier; empty when absent or
    // undecodable. No age filter.
    static std::map<std::string, QuotaKVSSourceRegistryEntry> loadSourceRegistry(QuotaKeyValueStore& store);
    // Writes this source's entry (last seen now), drops entries not seen for 30 days, and
    // returns the stored registry's byte count; no synchronize. Returns nothing, and writes
    // nothing, when the registry cannot be encoded, when a stored registry does not decode
    // or when the store cannot be read (rewriting it would drop every other source's entry).
    static std::optional<std::int64_t> upsertSourceRegistry(const QuotaSnapshotSource& source,
                                                            QuotaKeyValueStore& store);

    // The first 8 characters (not bytes) of a source identifier, or all of a shorter one.
    static std::string sourceKeyFragment(const std::string& sourceID);

private:
    // upsertSourceRegistry, but a store that cannot be read throws its
    // platform::KeyValueStoreReadError instead of answering nothing.
    static std::optional<std::int64_t> upsertReadableSourceRegistry(const QuotaSnapshotSource& source,
                                                                    QuotaKeyValueStore& store);

    platform::JSONEncoder encoder_;
    platform::JSONDecoder decoder_;
};

} // namespace brinkvault
