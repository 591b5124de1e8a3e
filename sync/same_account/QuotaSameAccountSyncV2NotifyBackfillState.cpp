/*
 * Builds, encodes and decodes the notify backfill's record on this device. empty() gives a state
 * with no run, zero counts and the sync's current schema version, stamped with the given time.
 * encode writes each field under its own name and leaves out absent optionals. decode reads them
 * back: the required keys must all be present, and the three optional ones come back empty when
 * their key is missing.
 */
#include "sync/same_account/QuotaSameAccountSyncV2NotifyBackfillState.h"

#include "sync/same_account/QuotaSameAccountSyncV2.h"

namespace brinkvault {

QuotaSameAccountSyncV2NotifyBackfillState QuotaSameAccountSyncV2NotifyBackfillState::empty(platform::Date now) {
    QuotaSameAccountSyncV2NotifyBackfillState state;
    // The version comes from QuotaSameAccountSyncV2::schemaVersion, not from the field's default
    // of 2, so a new state follows that constant if it changes.
    state.schemaVersion = QuotaSameAccountSyncV2::schemaVersion;
    state.updatedAt = now;
    return state;
}

void QuotaSameAccountSyncV2NotifyBackfillState::encode(platform::JSONEncodingContainer& container) const {
    container.encode("schemaVersion", schemaVersion);
    // lastRunAt, lastError and lastElapsedSeconds are written only when set, so a state that has
    // never seen a run has none of these keys.
    container.encodeIfPresent("lastRunAt", lastRunAt);
    container.encode("lastExaminedEntryCount", lastExaminedEntryCount);
    container.encode("lastPushedEntryCount", lastPushedEntryCount);
    container.encode("lastSkippedAlreadyPushedCount", lastSkippedAlreadyPushedCount);
    container.encode("lastFailedEntryCount", lastFailedEntryCount);
    container.encodeIfPresent("lastError", lastError);
    container.encodeIfPresent("lastElapsedSeconds", lastElapsedSeconds);
    container.encode("totalLifetimePushedCount", totalLifetimePushedCount);
    container.encode("updatedAt", updatedAt);
}

QuotaSameAccountSyncV2NotifyBackfillState QuotaSameAccountSyncV2NotifyBackfillState::decode(
    const platform::JSONDecodingContainer& container) {
    QuotaSameAccountSyncV2NotifyBackfillState state;
    // The schema, the counts, the lifetime total and updatedAt are read with decode, so a file
    // missing any of them fails the whole decode; the optionals are read with decodeIfPresent.
    state.schemaVersion = container.decode<std::int64_t>("schemaVersion");
    state.lastRunAt = container.decodeIfPresent<platform::Date>("lastRunAt");
    state.lastExaminedEntryCount = container.decode<std::int64_t>("lastExaminedEntryCount");
    state.lastPushedEntryCount = container.decode<std::int64_t>("lastPushedEntryCount");
    state.lastSkippedAlreadyPushedCount = container.decode<std::int64_t>("lastSkippedAlreadyPushedCount");
    state.lastFailedEntryCount = container.decode<std::int64_t>("lastFailedEntryCount");
    state.lastError = container.decodeIfPresent<std::string>("lastError");
    state.lastElapsedSeconds = container.decodeIfPresent<double>("lastElapsedSeconds");
    state.totalLifetimePushedCount = container.decode<std::int64_t>("totalLifetimePushedCount");
    state.updatedAt = container.decode<platform::Date>("updatedAt");
    return state;
}

} // namespace brinkvault
