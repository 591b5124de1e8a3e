#pragma once
// The constants every piece of same-account sync shares (private zone, schema version,
// record types, epoch keys) and the sync epoch: the text that names the current
// generation of the zone's contents. Records and outbox entries carry the epoch; readers
// ignore other epochs, so a new epoch retires old data without deleting it.
// The epoch lives in the app group's user defaults (the local copy) and in the account's
// key-value store (the cloud copy, shared by every device of the account).
// Every function is a stateless computation or a few store reads and writes: any thread,
// no lock, never throws (but see ensureBootstrapped). Two bootstraps at once are not serialised; a later one adopts
// whatever the cloud copy then holds.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/QuotaKeyValueStore.h"
#include "platform/Date.h"
#include "platform/UserDefaults.h"

namespace brinkvault::QuotaSameAccountSyncV2 {

// The record zone, owned by the current user, in the private database.
inline constexpr std::string_view privateZoneName = "BrinkvaultSameAccountV2";
inline constexpr std::int64_t schemaVersion = 2;

// CloudKit record type names. The record codec builds and decodes the first five;
// syncManifest and tombstone are reserved names no record is made of (a source or
// session that goes away is a tombstone variant of its own type).
namespace RecordType {
inline constexpr std::string_view sourceDevice = "BVSourceDevice";
inline constexpr std::string_view snapshotHot = "BVSnapshotHot";
inline constexpr std::string_view sessionDescriptor = "BVSessionDescriptor";
inline constexpr std::string_view transcriptBundle = "BVTranscriptBundle";
inline constexpr std::string_view notifyEvent = "BVNotifyEvent";
inline constexpr std::string_view syncManifest = "BVSyncManifest";
inline constexpr std::string_view tombstone = "BVTombstone";
} // namespace RecordType

// The seven record types in the order above.
inline constexpr std::array<std::string_view, 7> recordTypes{
    RecordType::sourceDevice, RecordType::snapshotHot,  RecordType::sessionDescriptor, RecordType::transcriptBundle,
    RecordType::notifyEvent,  RecordType::syncManifest, RecordType::tombstone};

// Storage keys. The local ones live in the app group's user defaults (text, integer,
// reset-time text); the cloud ones in the key-value store as UTF-8 data.
namespace Key {
inline constexpr const char* localSyncEpoch = "quota.same_account_sync.v2.epoch";
inline constexpr const char* localSchemaVersion = "quota.same_account_sync.v2.schema_version";
inline constexpr const char* localResetAt = "quota.same_account_sync.v2.reset_at";
inline constexpr const char* cloudSyncEpoch = "quota_same_account_sync_v2_epoch";
inline constexpr const char* cloudSchemaVersion = "quota_same_account_sync_v2_schema_version";
inline constexpr const char* cloudResetAt = "quota_same_account_sync_v2_reset_at";
} // namespace Key

// One generation of the zone, as an operation found or made it.
struct EpochState {
    std::string epoch;
    std::int64_t schemaVersion = QuotaSameAccountSyncV2::schemaVersion;
    platform::Date resetAt;
    // The user defaults' synchronize result; absent when the operation did not write them.
    std::optional<bool> localDefaultsSynchronized;
    // The key-value store's synchronize result; absent when the operation did not write it.
    std::optional<bool> cloudMirrorSynchronized;

    bool operator==(const EpochState&) const = default;
};

// "v2-" + milliseconds since 1970 (half away from zero; saturated to 64 bits) + "-" +
// the UUID in lower case. Epochs are compared as whole texts; nothing parses them.
std::string makeEpoch(platform::Date now, std::string_view uuid);

// The reset-time text: ISO 8601, UTC, whole seconds, "Z". Text that does not parse is
// absent.
std::string formatResetAt(platform::Date date);
std::optional<platform::Date> parseResetAt(std::string_view text);

// The local copy: absent without an epoch text or a parsable reset time. A stored
// schema version of 0 (or none) reads as 2; other values are kept as they are.
std::optional<EpochState> currentEpoch(const platform::UserDefaults& defaults);

// The three cloud values, each read on its own. The epoch is non-empty valid UTF-8,
// untrimmed; the version a positive decimal ("+2" reads 2; "0", "-3", " 2" are absent).
std::optional<std::string> cloudEpoch(QuotaKeyValueStore& cloudStore);
std::optional<std::int64_t> cloudSchemaVersion(QuotaKeyValueStore& cloudStore);
std::optional<platform::Date> cloudResetAt(QuotaKeyValueStore& cloudStore);

// Reconciles the two copies before a push, a tombstone or a repair: the cloud epoch
// wins (a local copy only fills gaps when it names the same epoch), else the local copy,
// else a new epoch from `now` and `uuid`. Each store is written back only when it did
// not already hold the whole state. Either store may be null. Nothing is written from a
// copy that could not be read: a cloud store that cannot be read throws
// platform::KeyValueStoreReadError; a local copy that cannot be read is neither written nor
// replaced, the cloud epoch is answered, and without one platform::FileError is thrown
// rather than a new epoch made.
EpochState ensureBootstrapped(platform::UserDefaults* defaults, QuotaKeyValueStore* cloudStore, platform::Date now,
                              std::string_view uuid);

// Starts a new generation and writes it to both stores unconditionally.
EpochState markDestructiveReset(platform::UserDefaults* defaults, QuotaKeyValueStore* cloudStore, platform::Date now,
                                std::string_view uuid);

} // namespace brinkvault::QuotaSameAccountSyncV2
