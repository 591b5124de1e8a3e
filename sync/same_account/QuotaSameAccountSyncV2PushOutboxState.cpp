/*
 * Reads and writes the push outbox and its entries as JSON, and builds an empty outbox stamped
 * with the current schema version and the private zone name. Each field has its own key, equal to
 * its name. Fields that are not optional are always written and read with decode; optional ones
 * are written only when set and read with decodeIfPresent. Entries are nested inside the state's
 * pendingEntries array through their own encode and decode.
 */
#include "sync/same_account/QuotaSameAccountSyncV2PushOutboxState.h"

#include "sync/same_account/QuotaSameAccountSyncV2.h"

namespace brinkvault {

// Keys follow the struct's field order; decoding looks them up by name, so the order carries no
// meaning.
void QuotaSameAccountSyncV2PushOutboxEntry::encode(platform::JSONEncodingContainer& container) const {
    container.encode("syncEpoch", syncEpoch);
    container.encode("sourceID", sourceID);
    // The optional fields use encodeIfPresent, so an entry that never failed has no lastAttemptAt,
    // lastFailureAt or lastFailureMessage key at all.
    container.encodeIfPresent("sourceName", sourceName);
    container.encode("pendingSourceRemoval", pendingSourceRemoval);
    container.encode("pendingSnapshot", pendingSnapshot);
    container.encode("pendingSessionDescriptors", pendingSessionDescriptors);
    // Written as it stands: encode neither sorts nor deduplicates the list.
    container.encode("pendingDescriptorTombstoneIDs", pendingDescriptorTombstoneIDs);
    container.encode("pendingTranscriptBundles", pendingTranscriptBundles);
    container.encode("descriptorCount", descriptorCount);
    container.encode("transcriptBundleCount", transcriptBundleCount);
    container.encode("attemptCount", attemptCount);
    container.encode("createdAt", createdAt);
    container.encode("updatedAt", updatedAt);
    container.encodeIfPresent("lastAttemptAt", lastAttemptAt);
    container.encodeIfPresent("lastFailureAt", lastFailureAt);
    container.encodeIfPresent("lastFailureMessage", lastFailureMessage);
}

// Keys read with decode are the required ones; those read with decodeIfPresent may be absent and
// then stay unset.
QuotaSameAccountSyncV2PushOutboxEntry QuotaSameAccountSyncV2PushOutboxEntry::decode(
    const platform::JSONDecodingContainer& container) {
    QuotaSameAccountSyncV2PushOutboxEntry entry;
    entry.syncEpoch = container.decode<std::string>("syncEpoch");
    entry.sourceID = container.decode<std::string>("sourceID");
    entry.sourceName = container.decodeIfPresent<std::string>("sourceName");
    entry.pendingSourceRemoval = container.decode<bool>("pendingSourceRemoval");
    entry.pendingSnapshot = container.decode<bool>("pendingSnapshot");
    entry.pendingSessionDescriptors = container.decode<bool>("pendingSessionDescriptors");
    entry.pendingDescriptorTombstoneIDs = container.decode<std::vector<std::string>>("pendingDescriptorTombstoneIDs");
    entry.pendingTranscriptBundles = container.decode<bool>("pendingTranscriptBundles");
    entry.descriptorCount = container.decode<std::int64_t>("descriptorCount");
    entry.transcriptBundleCount = container.decode<std::int64_t>("transcriptBundleCount");
    entry.attemptCount = container.decode<std::int64_t>("attemptCount");
    entry.createdAt = container.decode<platform::Date>("createdAt");
    entry.updatedAt = container.decode<platform::Date>("updatedAt");
    entry.lastAttemptAt = container.decodeIfPresent<platform::Date>("lastAttemptAt");
    entry.lastFailureAt = container.decodeIfPresent<platform::Date>("lastFailureAt");
    entry.lastFailureMessage = container.decodeIfPresent<std::string>("lastFailureMessage");
    return entry;
}

// Only schemaVersion, zoneName and updatedAt are set here; every other field keeps its member
// default.
QuotaSameAccountSyncV2PushOutboxState QuotaSameAccountSyncV2PushOutboxState::empty(platform::Date now) {
    QuotaSameAccountSyncV2PushOutboxState state;
    state.schemaVersion = QuotaSameAccountSyncV2::schemaVersion;
    state.zoneName = std::string(QuotaSameAccountSyncV2::privateZoneName);
    state.updatedAt = now;
    return state;
}

// pendingEntries is always written, even when empty, so every saved outbox has that key.
void QuotaSameAccountSyncV2PushOutboxState::encode(platform::JSONEncodingContainer& container) const {
    container.encode("schemaVersion", schemaVersion);
    container.encode("zoneName", zoneName);
    container.encode("pendingEntries", pendingEntries);
    container.encodeIfPresent("lastPushAt", lastPushAt);
    container.encodeIfPresent("lastPushSourceID", lastPushSourceID);
    // The lastSaved counts stay optional, so a state that has not pushed yet writes none of them,
    // which a reader can tell apart from written zeros.
    container.encodeIfPresent("lastSavedRecordCount", lastSavedRecordCount);
    container.encodeIfPresent("lastSavedSourceDeviceCount", lastSavedSourceDeviceCount);
    container.encodeIfPresent("lastSavedHotSnapshotCount", lastSavedHotSnapshotCount);
    container.encodeIfPresent("lastSavedSessionDescriptorCount", lastSavedSessionDescriptorCount);
    container.encodeIfPresent("lastSavedDescriptorTombstoneCount", lastSavedDescriptorTombstoneCount);
    container.encodeIfPresent("lastSavedTranscriptBundleCount", lastSavedTranscriptBundleCount);
    container.encodeIfPresent("lastPushErrorAt", lastPushErrorAt);
    container.encodeIfPresent("lastPushErrorMessage", lastPushErrorMessage);
    container.encodeIfPresent("lastPushedRecordSignatures", lastPushedRecordSignatures);
    container.encode("updatedAt", updatedAt);
}

QuotaSameAccountSyncV2PushOutboxState QuotaSameAccountSyncV2PushOutboxState::decode(
    const platform::JSONDecodingContainer& container) {
    QuotaSameAccountSyncV2PushOutboxState state;
    // The stored version is read as is and not compared with the current one here.
    state.schemaVersion = container.decode<std::int64_t>("schemaVersion");
    state.zoneName = container.decode<std::string>("zoneName");
    // Each element is read through the entry's own decode, with that function's required keys.
    state.pendingEntries = container.decode<std::vector<QuotaSameAccountSyncV2PushOutboxEntry>>("pendingEntries");
    state.lastPushAt = container.decodeIfPresent<platform::Date>("lastPushAt");
    state.lastPushSourceID = container.decodeIfPresent<std::string>("lastPushSourceID");
    state.lastSavedRecordCount = container.decodeIfPresent<std::int64_t>("lastSavedRecordCount");
    state.lastSavedSourceDeviceCount = container.decodeIfPresent<std::int64_t>("lastSavedSourceDeviceCount");
    state.lastSavedHotSnapshotCount = container.decodeIfPresent<std::int64_t>("lastSavedHotSnapshotCount");
    state.lastSavedSessionDescriptorCount = container.decodeIfPresent<std::int64_t>("lastSavedSessionDescriptorCount");
    state.lastSavedDescriptorTombstoneCount =
        container.decodeIfPresent<std::int64_t>("lastSavedDescriptorTombstoneCount");
    state.lastSavedTranscriptBundleCount = container.decodeIfPresent<std::int64_t>("lastSavedTranscriptBundleCount");
    state.lastPushErrorAt = container.decodeIfPresent<platform::Date>("lastPushErrorAt");
    state.lastPushErrorMessage = container.decodeIfPresent<std::string>("lastPushErrorMessage");
    // Reading the map as optional keeps absent signatures distinct from an empty map.
    state.lastPushedRecordSignatures =
        container.decodeIfPresent<std::map<std::string, std::string>>("lastPushedRecordSignatures");
    state.updatedAt = container.decode<platform::Date>("updatedAt");
    return state;
}

} // namespace brinkvault
