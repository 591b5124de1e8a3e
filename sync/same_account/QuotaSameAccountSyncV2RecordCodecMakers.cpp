// The record makers: one pass per record, fields in a fixed write order, at most one JSON
// encoding and one compression.

#include <algorithm>
#include <span>

#include "core/QuotaCloudBlobCodec.h"
#include "core/SaturatingArithmetic.h"
#include "notify/NotifyCloudRecordSupport.h"
#include "notify/QuotaNotifyCloudEventService.h"
#include "platform/Crypto.h"
#include "platform/Text.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"

namespace brinkvault {

namespace same_account_record_makers {
namespace {

namespace ck = platform::cloudkit;
using Codec = QuotaSameAccountSyncV2RecordCodec;
using Field = QuotaSameAccountSyncV2RecordCodec::Field;

// Every field write goes through here; the field name constant is copied into the std::string the
// record keys by.
void put(ck::Record& record, std::string_view field, ck::FieldValue value) {
    record.set(std::string(field), std::move(value));
}

// Flags are stored as the integer 1 or 0, which flagValue reads back as true for any non-zero
// value.
std::int64_t flag(bool value) { return value ? 1 : 0; }

// Writes the text trimmed, or nothing when it is absent or blank.
void putTrimmed(ck::Record& record, std::string_view field, const std::optional<std::string>& text) {
    // An absent or blank text leaves the field out entirely, which optionalTrimmedString on the
    // decoding side reads back as none.
    if (!text) return;
    std::string trimmed = platform::trimmed(*text);
    if (!trimmed.empty()) put(record, field, std::move(trimmed));
}

// Every record opens with the schema version and the caller's epoch, unchanged.
ck::Record startRecord(std::string_view recordType, ck::RecordID recordID, const std::string& syncEpoch) {
    // The epoch is neither trimmed nor tested here. The decoders require it as non-empty text, so
    // a record is readable only when the caller passes a non-empty epoch.
    ck::Record record{std::string(recordType), std::move(recordID)};
    put(record, Field::schemaVersion, QuotaSameAccountSyncV2::schemaVersion);
    put(record, Field::syncEpoch, syncEpoch);
    return record;
}

// The JSON of the value through the blob codec, with its digest taken before compression.
template <typename Value>
void putPayload(ck::Record& record, const Codec::PayloadFields& group, const Value& value) {
    // A fresh encoder with sorted keys, so the JSON and its digest do not depend on the order of
    // keys in the value.
    const platform::Data json = Codec::makePayloadEncoder().encode(value);
    const std::span<const std::uint8_t> jsonBytes(json);
    // Whether the bytes are compressed is left to the blob codec under its two minimum thresholds.
    // The chosen encoding is written beside the blob so the decoder can undo it.
    QuotaCloudEncodedBlob blob = QuotaCloudBlobCodec::encode(jsonBytes, QuotaCloudBlobCodec::minimumCompressionBytes,
                                                             QuotaCloudBlobCodec::minimumSavingsBytes);
    // Hashed before compression: verifiedPayload recomputes the digest over the decompressed JSON,
    // so hashing the stored bytes would fail every compressed payload.
    std::string hash = platform::sha256Hex(jsonBytes);
    put(record, group.blob, std::move(blob.data));
    put(record, group.encoding, toString(blob.encoding));
    put(record, group.hash, std::move(hash));
    // The two lengths are written, but the decoders do not read them; the digest alone decides
    // acceptance.
    put(record, group.originalBytes, blob.originalBytes);
    put(record, group.storedBytes, blob.storedBytes);
}

// A device record names its device; a source without a display name is named by its ID,
// since a decoder refuses an empty device name and the source could never sync.
std::string deviceNameOf(const QuotaSourceSnapshotRecord& snapshotRecord, const std::string& sourceID) {
    // The name is tested for emptiness only and not trimmed, so a whitespace-only name is written
    // as it is.
    return snapshotRecord.sourceName.empty() ? sourceID : snapshotRecord.sourceName;
}

using SessionRecordID = ck::RecordID (*)(std::string_view, std::string_view);

// The opening of every session descriptor and transcript bundle record: the common two
// fields, then the source ID, the session ID and the row ID, as given.
ck::Record startSessionRecord(std::string_view recordType, ck::RecordID recordID, const std::string& syncEpoch,
                              std::string sourceID, std::string sessionID, std::string rowID) {
    // The three IDs are written exactly as passed; nothing here checks that rowID matches the
    // other two.
    ck::Record record = startRecord(recordType, std::move(recordID), syncEpoch);
    put(record, Field::sourceID, std::move(sourceID));
    put(record, Field::sessionID, std::move(sessionID));
    put(record, Field::rowID, std::move(rowID));
    return record;
}

// The seven fields of a session descriptor or transcript bundle tombstone.
ck::Record sessionTombstone(std::string_view recordType, SessionRecordID recordIDOf, const std::string& syncEpoch,
                            std::string sourceID, std::string sessionID, std::string rowID, platform::Date updatedAt) {
    // The record ID is computed before the IDs are moved into the record, after which they would
    // be empty.
    ck::RecordID recordID = recordIDOf(sourceID, sessionID);
    ck::Record record = startSessionRecord(recordType, std::move(recordID), syncEpoch, std::move(sourceID),
                                           std::move(sessionID), std::move(rowID));
    // A tombstone carries only these seven fields and no payload group, so the full decoders
    // reject it and only the tombstone row-ID decoders read it.
    put(record, Field::isTombstoned, flag(true));
    put(record, Field::updatedAt, updatedAt);
    return record;
}

ck::Record sessionTombstoneFromRowID(std::string_view recordType, SessionRecordID recordIDOf, std::string_view rowID,
                                     const std::string& syncEpoch, platform::Date updatedAt) {
    // parseRowID throws invalidSessionDescriptorRowID before anything is built. The record then
    // holds the normal form, e.g. " a | b " gives sourceID a, sessionID b and rowID "a|b".
    Codec::ParsedRowID parsed = Codec::parseRowID(rowID);
    return sessionTombstone(recordType, recordIDOf, syncEpoch, std::move(parsed.sourceID), std::move(parsed.sessionID),
                            std::move(parsed.rowID), updatedAt);
}

// A given row ID is written as it is (trimmed), without testing it against the two IDs.
ck::Record sessionTombstoneFromIDs(std::string_view recordType, SessionRecordID recordIDOf, std::string_view sourceID,
                                   std::string_view sessionID, const std::optional<std::string>& rowID,
                                   const std::string& syncEpoch, platform::Date updatedAt) {
    std::string trimmedSourceID = platform::trimmed(sourceID);
    std::string trimmedSessionID = platform::trimmed(sessionID);
    std::string givenRowID = rowID ? platform::trimmed(*rowID) : std::string();
    // Example: IDs " s " and "x" with no row ID, or a blank one, write "s|x". A given "q|r" is
    // written as it is, even though it names another session.
    std::string writtenRowID = givenRowID.empty() ? trimmedSourceID + "|" + trimmedSessionID : std::move(givenRowID);
    return sessionTombstone(recordType, recordIDOf, syncEpoch, std::move(trimmedSourceID), std::move(trimmedSessionID),
                            std::move(writtenRowID), updatedAt);
}

} // namespace
} // namespace same_account_record_makers

platform::JSONEncoder QuotaSameAccountSyncV2RecordCodec::makePayloadEncoder() {
    using namespace same_account_record_makers;
    // Sets only sorted keys and ISO-8601 dates on top of the encoder's defaults. The decoders read
    // dates with the same ISO-8601 strategy, so a change here must be matched there.
    platform::JSONEncoder encoder;
    encoder.sortedKeys = true;
    encoder.dateEncodingStrategy = platform::DateCodingStrategy::iso8601;
    return encoder;
}

std::string QuotaSameAccountSyncV2RecordCodec::notifySortKey(platform::Date createdAt, std::string_view envelopeID) {
    using namespace same_account_record_makers;
    // Delegates to notify_cloud::sortKey, copying the ID into a std::string for it; the makers
    // always pass the trimmed envelope ID.
    return notify_cloud::sortKey(createdAt, std::string(envelopeID));
}

platform::cloudkit::Record QuotaSameAccountSyncV2RecordCodec::makeSourceDeviceRecord(
    const QuotaSourceSnapshotRecord& snapshotRecord, const std::string& syncEpoch,
    const std::optional<std::string>& appVersion, const std::string& deviceKind, bool isTombstoned) {
    using namespace same_account_record_makers;
    // One source ID both names the record and fills its sourceID field, so the two agree.
    std::string sourceID = snapshotRecord.sameAccountSyncSourceID();
    platform::cloudkit::Record record =
        startRecord(QuotaSameAccountSyncV2::RecordType::sourceDevice, sourceDeviceRecordID(sourceID), syncEpoch);
    put(record, Field::sourceID, sourceID);
    put(record, Field::deviceName, deviceNameOf(snapshotRecord, sourceID));
    put(record, Field::deviceKind, deviceKind);
    putTrimmed(record, Field::hostName, snapshotRecord.hostName);
    putTrimmed(record, Field::platformLabel, snapshotRecord.platformLabel);
    putTrimmed(record, Field::appVersion, appVersion);
    // The snapshot record's received time becomes lastSeenAt, a field decodeSourceDevice requires.
    put(record, Field::lastSeenAt, snapshotRecord.receivedAt);
    // With isTombstoned true the record keeps all its live fields; only the flag changes.
    put(record, Field::isTombstoned, flag(isTombstoned));
    return record;
}

platform::cloudkit::Record QuotaSameAccountSyncV2RecordCodec::makeSourceDeviceTombstoneRecord(
    std::string_view sourceID, const std::optional<std::string>& sourceName, const std::string& syncEpoch,
    const std::string& deviceKind, platform::Date updatedAt) {
    using namespace same_account_record_makers;
    std::string trimmedSourceID = platform::trimmed(sourceID);
    platform::cloudkit::Record record =
        startRecord(QuotaSameAccountSyncV2::RecordType::sourceDevice, sourceDeviceRecordID(trimmedSourceID), syncEpoch);
    // A missing or blank name falls back to the trimmed source ID, as deviceNameOf does for live
    // records.
    std::string deviceName = sourceName ? platform::trimmed(*sourceName) : std::string();
    put(record, Field::sourceID, trimmedSourceID);
    put(record, Field::deviceName, deviceName.empty() ? trimmedSourceID : deviceName);
    put(record, Field::deviceKind, deviceKind);
    // The caller's update time is written as lastSeenAt. Host, platform and app version are left
    // out, and decodeSourceDevice reads them as none.
    put(record, Field::lastSeenAt, updatedAt);
    put(record, Field::isTombstoned, flag(true));
    return record;
}

platform::cloudkit::Record
QuotaSameAccountSyncV2RecordCodec::makeHotSnapshotRecord(const QuotaSourceSnapshotRecord& snapshotRecord,
                                                         const std::string& syncEpoch) {
    using namespace same_account_record_makers;
    std::string sourceID = snapshotRecord.sameAccountSyncSourceID();
    platform::cloudkit::Record record =
        startRecord(QuotaSameAccountSyncV2::RecordType::snapshotHot, hotSnapshotRecordID(sourceID), syncEpoch);
    put(record, Field::sourceID, sourceID);
    put(record, Field::deviceName, deviceNameOf(snapshotRecord, sourceID));
    putTrimmed(record, Field::hostName, snapshotRecord.hostName);
    putTrimmed(record, Field::platformLabel, snapshotRecord.platformLabel);
    // snapshotGeneratedAt and providerCount are written beside the payload, but decodeHotSnapshot
    // takes the snapshot from the JSON alone and reads neither.
    put(record, Field::snapshotGeneratedAt, snapshotRecord.snapshot.generatedAt);
    put(record, Field::providerCount, QuotaCloudBlobCodec::byteCount(snapshotRecord.snapshot.providers.size()));
    putPayload(record, payloadFields, snapshotRecord.snapshot);
    // decodeHotSnapshot turns this time back into the rebuilt record's received time.
    put(record, Field::updatedAt, snapshotRecord.receivedAt);
    return record;
}

platform::cloudkit::Record
QuotaSameAccountSyncV2RecordCodec::makeSessionDescriptorRecord(const QuotaSessionDescriptor& descriptor,
                                                               const std::string& syncEpoch, bool isTombstoned) {
    using namespace same_account_record_makers;
    // The record ID comes from sourceID and id, while the rowID field takes descriptor.rowID() as
    // it returns it.
    platform::cloudkit::Record record =
        startSessionRecord(QuotaSameAccountSyncV2::RecordType::sessionDescriptor,
                           sessionDescriptorRecordID(descriptor.sourceID, descriptor.id), syncEpoch,
                           descriptor.sourceID, descriptor.id, descriptor.rowID());
    put(record, Field::title, descriptor.title);
    put(record, Field::providerID, descriptor.provider.id);
    put(record, Field::providerName, descriptor.provider.displayName);
    putTrimmed(record, Field::projectPath, descriptor.projectPath);
    if (descriptor.startedAt) put(record, Field::startedAt, *descriptor.startedAt);
    if (descriptor.endedAt) put(record, Field::endedAt, *descriptor.endedAt);
    // updatedAt is the first present of the transcript update, end and start times. For example,
    // no transcript time, ended 10:05 and started 10:00 gives 10:05; with none of the three the
    // field is left out.
    if (const auto updatedAt = descriptor.transcriptUpdatedAt ? descriptor.transcriptUpdatedAt
                               : descriptor.endedAt           ? descriptor.endedAt
                                                              : descriptor.startedAt) {
        put(record, Field::updatedAt, *updatedAt);
    }
    const QuotaSessionTokenUsage& usage = descriptor.tokenUsage;
    put(record, Field::inputTokenCount, usage.inputTokens);
    put(record, Field::outputTokenCount, usage.outputTokens);
    // Counts come from other programs' files; a sum past the 64-bit range stops at its end.
    put(record, Field::totalTokenCount,
        saturatingAdd(saturatingAdd(saturatingAdd(usage.inputTokens, usage.outputTokens), usage.cacheReadTokens),
                      usage.cacheWriteTokens));
    put(record, Field::totalCostUSD, usage.exactCostUSD);
    put(record, Field::messageCount, descriptor.messageCount);
    put(record, Field::promptCount, descriptor.promptCount);
    // isTombstoned only sets the flag; the payload and every other field are still written, unlike
    // the tombstone makers.
    put(record, Field::syncMode, toString(descriptor.syncMode));
    put(record, Field::isTombstoned, flag(isTombstoned));
    // The descriptor's full JSON goes into the descriptor… group last; decodeSessionDescriptor
    // rebuilds the descriptor from it alone.
    putPayload(record, descriptorPayloadFields, descriptor);
    return record;
}

platform::cloudkit::Record
QuotaSameAccountSyncV2RecordCodec::makeTranscriptBundleRecord(const QuotaSessionTranscriptBundle& bundle,
                                                              const std::string& syncEpoch, bool isTombstoned) {
    using namespace same_account_record_makers;
    // The row ID is built here as sourceID + "|" + id, untrimmed, the same form the tombstone
    // decoders fall back to.
    platform::cloudkit::Record record = startSessionRecord(
        QuotaSameAccountSyncV2::RecordType::transcriptBundle, transcriptBundleRecordID(bundle.sourceID, bundle.id),
        syncEpoch, bundle.sourceID, bundle.id, bundle.sourceID + "|" + bundle.id);
    // sourceName and the title are written as they are, even when empty, unlike the trimmed
    // optional fields below.
    put(record, Field::deviceName, bundle.sourceName);
    put(record, Field::title, bundle.sessionTitle);
    put(record, Field::providerID, bundle.provider.id);
    put(record, Field::providerName, bundle.provider.displayName);
    putTrimmed(record, Field::projectPath, bundle.projectPath);
    put(record, Field::updatedAt, bundle.exportedAt);
    // messageCount counts every message and promptCount only user messages; e.g. 4 user and 5
    // assistant messages give 9 and 4.
    put(record, Field::messageCount, QuotaCloudBlobCodec::byteCount(bundle.messages.size()));
    const auto prompts =
        std::count_if(bundle.messages.begin(), bundle.messages.end(),
                      [](const QuotaSessionMessage& message) { return message.role == QuotaSessionRole::user; });
    put(record, Field::promptCount, static_cast<std::int64_t>(prompts));
    put(record, Field::syncMode, toString(bundle.syncMode));
    put(record, Field::isTombstoned, flag(isTombstoned));
    putPayload(record, payloadFields, bundle);
    return record;
}

platform::cloudkit::Record QuotaSameAccountSyncV2RecordCodec::makeNotifyEventRecord(const QuotaNotifyEnvelope& envelope,
                                                                                    const std::string& syncEpoch,
                                                                                    bool isTombstoned) {
    using namespace same_account_record_makers;
    // Validation comes first, so an empty ID throws emptyEnvelopeID before a record exists. The
    // trimmed ID is then used alike for the record name, the field and the sort key.
    const std::string envelopeID = validatedEnvelopeID(envelope.id);
    platform::cloudkit::Record record =
        startRecord(QuotaSameAccountSyncV2::RecordType::notifyEvent, notifyEventRecordID(envelopeID), syncEpoch);
    put(record, Field::envelopeID, envelopeID);
    put(record, Field::createdAt, envelope.createdAt);
    // A live event's update time is its creation time.
    put(record, Field::updatedAt, envelope.createdAt);
    put(record, Field::sortKey, notifySortKey(envelope.createdAt, envelopeID));
    // targetFamily is derived from the target key as the envelope holds it, untrimmed, while the
    // key itself is written trimmed and only when non-blank.
    put(record, Field::targetFamily, QuotaNotifyCloudEventService::targetFamily(envelope.targetDeviceKey));
    putTrimmed(record, Field::targetDeviceKey, envelope.targetDeviceKey);
    putTrimmed(record, Field::title, envelope.title);
    putTrimmed(record, Field::sourceID, envelope.sourceID);
    putTrimmed(record, Field::deviceName, envelope.sourceName);
    putTrimmed(record, Field::providerID, envelope.providerID);
    putTrimmed(record, Field::providerName, envelope.providerDisplayName);
    // The envelope's own category only: an inferred one would differ between versions.
    if (envelope.category) put(record, Field::category, toString(*envelope.category));
    putTrimmed(record, Field::level, envelope.level);
    put(record, Field::isTombstoned, flag(isTombstoned));
    // A tombstoned event keeps its metadata fields but gets no payload group, so decodeNotifyEvent
    // rejects it and decodeNotifyEventTombstoneEnvelopeID reads it.
    if (!isTombstoned) putPayload(record, payloadFields, envelope);
    return record;
}

platform::cloudkit::Record QuotaSameAccountSyncV2RecordCodec::makeNotifyEventTombstoneRecord(
    std::string_view envelopeID, const std::string& syncEpoch, platform::Date createdAt, platform::Date updatedAt) {
    using namespace same_account_record_makers;
    // Same validation as the live maker. Only the ID, both dates, the sort key and the flag are
    // written, with no target, title or payload.
    const std::string validID = validatedEnvelopeID(envelopeID);
    platform::cloudkit::Record record =
        startRecord(QuotaSameAccountSyncV2::RecordType::notifyEvent, notifyEventRecordID(validID), syncEpoch);
    put(record, Field::envelopeID, validID);
    put(record, Field::createdAt, createdAt);
    put(record, Field::updatedAt, updatedAt);
    // The sort key comes from the caller's createdAt, so passing the event's own creation time
    // keeps the tombstone's key equal to the live record's.
    put(record, Field::sortKey, notifySortKey(createdAt, validID));
    put(record, Field::isTombstoned, flag(true));
    return record;
}

platform::cloudkit::Record QuotaSameAccountSyncV2RecordCodec::makeSessionDescriptorTombstoneRecord(
    std::string_view rowID, const std::string& syncEpoch, platform::Date updatedAt) {
    // The record ID function is passed in so one helper serves both session record types; this
    // call names descriptor records.
    return same_account_record_makers::sessionTombstoneFromRowID(
        QuotaSameAccountSyncV2::RecordType::sessionDescriptor, &sessionDescriptorRecordID, rowID, syncEpoch, updatedAt);
}

platform::cloudkit::Record QuotaSameAccountSyncV2RecordCodec::makeTranscriptBundleTombstoneRecord(
    std::string_view rowID, const std::string& syncEpoch, platform::Date updatedAt) {
    // Same helper, naming transcript bundle records.
    return same_account_record_makers::sessionTombstoneFromRowID(
        QuotaSameAccountSyncV2::RecordType::transcriptBundle, &transcriptBundleRecordID, rowID, syncEpoch, updatedAt);
}

platform::cloudkit::Record QuotaSameAccountSyncV2RecordCodec::makeSessionDescriptorTombstoneRecord(
    std::string_view sourceID, std::string_view sessionID, const std::optional<std::string>& rowID,
    const std::string& syncEpoch, platform::Date updatedAt) {
    // Same path as the transcript version below, differing only in record type and naming
    // function.
    return same_account_record_makers::sessionTombstoneFromIDs(QuotaSameAccountSyncV2::RecordType::sessionDescriptor,
                                                               &sessionDescriptorRecordID, sourceID, sessionID, rowID,
                                                               syncEpoch, updatedAt);
}

platform::cloudkit::Record QuotaSameAccountSyncV2RecordCodec::makeTranscriptBundleTombstoneRecord(
    std::string_view sourceID, std::string_view sessionID, const std::optional<std::string>& rowID,
    const std::string& syncEpoch, platform::Date updatedAt) {
    return same_account_record_makers::sessionTombstoneFromIDs(QuotaSameAccountSyncV2::RecordType::transcriptBundle,
                                                               &transcriptBundleRecordID, sourceID, sessionID, rowID,
                                                               syncEpoch, updatedAt);
}

} // namespace brinkvault
