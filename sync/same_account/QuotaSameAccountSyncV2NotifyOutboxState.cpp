/*
 * Implements the text form of the outbox operation and the JSON coding of one outbox entry and of
 * the whole outbox state. The operation is written as "upsert" or "tombstone" and read back only
 * from those exact words. Entry and state write each field under its own name, and an optional is
 * written only when it holds a value. empty() takes the schema version and the zone name from
 * QuotaSameAccountSyncV2 rather than from the struct's field defaults.
 */
#include "sync/same_account/QuotaSameAccountSyncV2NotifyOutboxState.h"

#include "sync/same_account/QuotaSameAccountSyncV2.h"

namespace brinkvault {

// The switch returns for both enumerators, so the trailing return is reached only by a value
// outside the enum, which is named "upsert".
std::string_view toString(QuotaSameAccountSyncV2NotifyOutboxOperation operation) {
    switch (operation) {
    case QuotaSameAccountSyncV2NotifyOutboxOperation::upsert:
        return "upsert";
    case QuotaSameAccountSyncV2NotifyOutboxOperation::tombstone:
        return "tombstone";
    }
    return "upsert";
}

// The match is exact and case-sensitive, with no trimming: " upsert" or "Upsert" returns false and
// leaves `operation` as it was.
bool fromString(std::string_view text, QuotaSameAccountSyncV2NotifyOutboxOperation& operation) {
    if (text == "upsert") {
        operation = QuotaSameAccountSyncV2NotifyOutboxOperation::upsert;
        return true;
    }
    if (text == "tombstone") {
        operation = QuotaSameAccountSyncV2NotifyOutboxOperation::tombstone;
        return true;
    }
    return false;
}

// The zero-initialized value is replaced only when fromString succeeds. Any other text yields an
// absent result, never a default operation.
std::optional<QuotaSameAccountSyncV2NotifyOutboxOperation> makeNotifyOutboxOperation(std::string_view text) {
    QuotaSameAccountSyncV2NotifyOutboxOperation operation{};
    if (!fromString(text, operation)) return std::nullopt;
    return operation;
}

// For example, epoch "e1" with a tombstone for envelope "abc" gives "e1|tombstone|abc". The
// envelope identifier goes in as stored, untrimmed, so two entries that differ only in white space
// get different ids. removeEntries compares these strings exactly, and the outbox sort uses them
// to break ties.
std::string QuotaSameAccountSyncV2NotifyOutboxEntry::id() const {
    std::string result = syncEpoch;
    result += '|';
    result += toString(operation);
    result += '|';
    result += envelopeID;
    return result;
}

void QuotaSameAccountSyncV2NotifyOutboxEntry::encode(platform::JSONEncodingContainer& container) const {
    container.encode("syncEpoch", syncEpoch);
    container.encode("operation", operation);
    container.encode("envelopeID", envelopeID);
    // Because the optionals go through encodeIfPresent, an upsert entry writes no tombstone keys
    // and a tombstone entry writes no envelope key.
    container.encodeIfPresent("envelope", envelope);
    container.encodeIfPresent("tombstoneCreatedAt", tombstoneCreatedAt);
    container.encodeIfPresent("tombstoneUpdatedAt", tombstoneUpdatedAt);
    container.encode("attemptCount", attemptCount);
    container.encode("createdAt", createdAt);
    container.encode("updatedAt", updatedAt);
    container.encodeIfPresent("lastAttemptAt", lastAttemptAt);
    container.encodeIfPresent("lastFailureAt", lastFailureAt);
    container.encodeIfPresent("lastFailureMessage", lastFailureMessage);
}

QuotaSameAccountSyncV2NotifyOutboxEntry QuotaSameAccountSyncV2NotifyOutboxEntry::decode(
    const platform::JSONDecodingContainer& container) {
    QuotaSameAccountSyncV2NotifyOutboxEntry entry;
    entry.syncEpoch = container.decode<std::string>("syncEpoch");
    entry.operation = container.decode<QuotaSameAccountSyncV2NotifyOutboxOperation>("operation");
    entry.envelopeID = container.decode<std::string>("envelopeID");
    // A key missing from the file leaves its optional field absent. This is how an upsert entry
    // comes back without tombstone stamps, and a tombstone entry without an envelope.
    entry.envelope = container.decodeIfPresent<QuotaNotifyEnvelope>("envelope");
    entry.tombstoneCreatedAt = container.decodeIfPresent<platform::Date>("tombstoneCreatedAt");
    entry.tombstoneUpdatedAt = container.decodeIfPresent<platform::Date>("tombstoneUpdatedAt");
    // The stored count replaces the field default of 1.
    entry.attemptCount = container.decode<std::int64_t>("attemptCount");
    entry.createdAt = container.decode<platform::Date>("createdAt");
    entry.updatedAt = container.decode<platform::Date>("updatedAt");
    entry.lastAttemptAt = container.decodeIfPresent<platform::Date>("lastAttemptAt");
    entry.lastFailureAt = container.decodeIfPresent<platform::Date>("lastFailureAt");
    entry.lastFailureMessage = container.decodeIfPresent<std::string>("lastFailureMessage");
    return entry;
}

// The pending list and every optional stamp start empty. Only updatedAt is set, to `now`.
QuotaSameAccountSyncV2NotifyOutboxState QuotaSameAccountSyncV2NotifyOutboxState::empty(platform::Date now) {
    QuotaSameAccountSyncV2NotifyOutboxState state;
    state.schemaVersion = QuotaSameAccountSyncV2::schemaVersion;
    state.zoneName = std::string(QuotaSameAccountSyncV2::privateZoneName);
    state.updatedAt = now;
    return state;
}

void QuotaSameAccountSyncV2NotifyOutboxState::encode(platform::JSONEncodingContainer& container) const {
    container.encode("schemaVersion", schemaVersion);
    container.encode("zoneName", zoneName);
    // Entries are written in the order the vector holds them. Every store operation except save()
    // sorts before writing, so the file order is whatever the last writer left.
    container.encode("pendingEntries", pendingEntries);
    container.encodeIfPresent("lastPushAt", lastPushAt);
    container.encodeIfPresent("lastPushedEnvelopeID", lastPushedEnvelopeID);
    container.encodeIfPresent("lastSavedRecordCount", lastSavedRecordCount);
    container.encodeIfPresent("lastPushErrorAt", lastPushErrorAt);
    container.encodeIfPresent("lastPushErrorMessage", lastPushErrorMessage);
    container.encodeIfPresent("lastPrunedAt", lastPrunedAt);
    container.encodeIfPresent("lastPrunedCount", lastPrunedCount);
    container.encode("updatedAt", updatedAt);
}

QuotaSameAccountSyncV2NotifyOutboxState QuotaSameAccountSyncV2NotifyOutboxState::decode(
    const platform::JSONDecodingContainer& container) {
    QuotaSameAccountSyncV2NotifyOutboxState state;
    state.schemaVersion = container.decode<std::int64_t>("schemaVersion");
    state.zoneName = container.decode<std::string>("zoneName");
    // Each element decodes through the entry's decode. Per the header's all-or-nothing rule, one
    // bad entry fails the whole state rather than being skipped.
    state.pendingEntries = container.decode<std::vector<QuotaSameAccountSyncV2NotifyOutboxEntry>>("pendingEntries");
    state.lastPushAt = container.decodeIfPresent<platform::Date>("lastPushAt");
    state.lastPushedEnvelopeID = container.decodeIfPresent<std::string>("lastPushedEnvelopeID");
    state.lastSavedRecordCount = container.decodeIfPresent<std::int64_t>("lastSavedRecordCount");
    state.lastPushErrorAt = container.decodeIfPresent<platform::Date>("lastPushErrorAt");
    state.lastPushErrorMessage = container.decodeIfPresent<std::string>("lastPushErrorMessage");
    state.lastPrunedAt = container.decodeIfPresent<platform::Date>("lastPrunedAt");
    state.lastPrunedCount = container.decodeIfPresent<std::int64_t>("lastPrunedCount");
    state.updatedAt = container.decode<platform::Date>("updatedAt");
    return state;
}

} // namespace brinkvault
