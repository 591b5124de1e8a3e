// The record decoders: nothing in a fetched record is trusted. Each field is type-tested,
// a payload is accepted only when the digest of its JSON matches the stored one, and the
// first failing step decides the error.

#include <span>

#include "core/QuotaCloudBlobCodec.h"
#include "platform/Crypto.h"
#include "platform/Text.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"

namespace brinkvault {

namespace same_account_record_decoders {
namespace {

namespace ck = platform::cloudkit;
using Codec = QuotaSameAccountSyncV2RecordCodec;
using Field = QuotaSameAccountSyncV2RecordCodec::Field;
using CodecError = QuotaSameAccountSyncV2RecordCodecError;

// Compares the record type exactly and throws unexpectedRecordType with the expected type first
// and the actual type second. Every decoder calls it before reading any field, so a record of
// another type never reaches the field checks.
void expectType(const ck::Record& record, std::string_view expected) {
    if (record.recordType() != expected)
        throw CodecError::unexpectedRecordType(std::string(expected), record.recordType());
}

// Steps 1 to 5 of reading a payload group: the JSON bytes, proved by their digest.
// Stored lengths are not read; the digest alone decides.
platform::Data verifiedPayload(const ck::Record& record, const Codec::PayloadFields& group) {
    // A blob field that holds text, a number or anything other than bytes counts as missing, with
    // the same error as an absent one.
    const ck::FieldValue* blobValue = record.get(std::string(group.blob));
    const platform::Data* blob = blobValue ? blobValue->asBytes() : nullptr;
    if (!blob) throw CodecError::missingField(std::string(group.blob));
    // The encoding is needed to undo compression, so it is read before decoding. The order of
    // steps here decides which error wins: a record lacking both encoding and hash reports the
    // encoding, and a blob that fails to decompress is reported ahead of a missing hash.
    const std::string encoding = Codec::requiredString(record, group.encoding);
    // The decompressor stops at its output cap, so a hostile blob cannot exhaust memory.
    platform::Data json = QuotaCloudBlobCodec::decodeData(std::span<const std::uint8_t>(*blob), encoding);
    const std::string storedHash = Codec::requiredString(record, group.hash);
    // The digest is taken over the decompressed JSON, the same bytes the makers hashed before
    // compressing. It is compared as exact text, so a stored hash in any other letter case than
    // sha256Hex produces also fails.
    if (platform::sha256Hex(std::span<const std::uint8_t>(json)) != storedHash) {
        throw CodecError::hashMismatch(std::string(group.hash));
    }
    return json;
}

// Reads ISO-8601 dates, the strategy makePayloadEncoder writes with. A fresh decoder per call
// keeps the function free of shared state.
template <typename Value>
Value decodePayloadJSON(const platform::Data& json) {
    platform::JSONDecoder decoder;
    decoder.dateDecodingStrategy = platform::DateCodingStrategy::iso8601;
    return decoder.decode<Value>(std::span<const std::uint8_t>(json));
}

// The shape shared by descriptors, transcripts and notify events: type, payload, epoch,
// then the value wholly from its JSON. Result pairs the epoch with a Value.
template <typename Result, typename Value>
Result decodeWholePayload(const ck::Record& record, std::string_view recordType, const Codec::PayloadFields& group) {
    // The order fixes which error is reported: type, then blob, encoding and digest, then the
    // epoch, and only then the JSON itself. So a record with malformed JSON and no epoch reports
    // missingField("syncEpoch"). Other plain fields such as title or sourceID are never read.
    expectType(record, recordType);
    const platform::Data json = verifiedPayload(record, group);
    std::string syncEpoch = Codec::requiredString(record, Field::syncEpoch);
    return Result{std::move(syncEpoch), decodePayloadJSON<Value>(json)};
}

// Does not look at isTombstoned, so a live record of the type yields its row ID as well.
std::string tombstoneRowID(const ck::Record& record, std::string_view recordType) {
    expectType(record, recordType);
    // Example: a stored " a | b " is trimmed to "a | b", parses into a and b, and "a | b" is
    // returned rather than the rejoined "a|b". A stored "ab" throws invalidSessionDescriptorRowID.
    if (std::optional<std::string> rowID = Codec::optionalTrimmedString(record, Field::rowID)) {
        // Proves the row ID splits; what comes back is the stored text, not its normal form.
        (void)Codec::parseRowID(*rowID);
        return *rowID;
    }
    // Without a row ID both IDs are required and are joined untrimmed. sourceID is read into its
    // own variable first so that its absence is reported before sessionID's, since the operands of
    // one + expression have no fixed evaluation order.
    std::string sourceID = Codec::requiredString(record, Field::sourceID);
    return sourceID + "|" + Codec::requiredString(record, Field::sessionID);
}

} // namespace
} // namespace same_account_record_decoders

// Whitespace-only text passes and comes back as it is; a value of another kind is reported as
// missing.
std::string QuotaSameAccountSyncV2RecordCodec::requiredString(const platform::cloudkit::Record& record,
                                                              std::string_view field) {
    const platform::cloudkit::FieldValue* value = record.get(std::string(field));
    const std::string* text = value ? value->asText() : nullptr;
    if (!text || text->empty()) throw QuotaSameAccountSyncV2RecordCodecError::missingField(std::string(field));
    return *text;
}

// Never throws: a field of the wrong kind is treated as absent.
std::optional<std::string>
QuotaSameAccountSyncV2RecordCodec::optionalTrimmedString(const platform::cloudkit::Record& record,
                                                         std::string_view field) {
    const platform::cloudkit::FieldValue* value = record.get(std::string(field));
    const std::string* text = value ? value->asText() : nullptr;
    if (!text) return std::nullopt;
    std::string trimmed = platform::trimmed(*text);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

// A field holding text or a number instead of a date is reported as missing.
platform::Date QuotaSameAccountSyncV2RecordCodec::requiredDate(const platform::cloudkit::Record& record,
                                                               std::string_view field) {
    const platform::cloudkit::FieldValue* value = record.get(std::string(field));
    const platform::Date* date = value ? value->asDate() : nullptr;
    if (!date) throw QuotaSameAccountSyncV2RecordCodecError::missingField(std::string(field));
    return *date;
}

// No payload here: fields are read in this order and the first failure decides, e.g. a record
// lacking both deviceName and lastSeenAt reports deviceName. The optional fields and the flag
// never throw, a missing isTombstoned reads as live, and schemaVersion is not checked.
QuotaSameAccountSyncV2SourceDevice
QuotaSameAccountSyncV2RecordCodec::decodeSourceDevice(const platform::cloudkit::Record& record) {
    using namespace same_account_record_decoders;
    expectType(record, QuotaSameAccountSyncV2::RecordType::sourceDevice);
    QuotaSameAccountSyncV2SourceDevice device;
    device.syncEpoch = requiredString(record, Field::syncEpoch);
    device.sourceID = requiredString(record, Field::sourceID);
    device.deviceName = requiredString(record, Field::deviceName);
    device.hostName = optionalTrimmedString(record, Field::hostName);
    device.platformLabel = optionalTrimmedString(record, Field::platformLabel);
    device.deviceKind = requiredString(record, Field::deviceKind);
    device.appVersion = optionalTrimmedString(record, Field::appVersion);
    device.lastSeenAt = requiredDate(record, Field::lastSeenAt);
    device.isTombstoned = flagValue(record, Field::isTombstoned);
    return device;
}

// Unlike the whole-payload decoders, this one decodes the JSON before any plain field, so a
// malformed payload is reported ahead of a missing sourceID or epoch. snapshotGeneratedAt and
// providerCount are not read; the snapshot comes wholly from the JSON.
QuotaSameAccountSyncV2DecodedHotSnapshot
QuotaSameAccountSyncV2RecordCodec::decodeHotSnapshot(const platform::cloudkit::Record& record) {
    using namespace same_account_record_decoders;
    expectType(record, QuotaSameAccountSyncV2::RecordType::snapshotHot);
    const platform::Data json = verifiedPayload(record, payloadFields);
    QuotaSnapshot snapshot = decodePayloadJSON<QuotaSnapshot>(json);
    std::string sourceID = requiredString(record, Field::sourceID);
    std::string deviceName = requiredString(record, Field::deviceName);
    std::optional<std::string> hostName = optionalTrimmedString(record, Field::hostName);
    std::optional<std::string> platformLabel = optionalTrimmedString(record, Field::platformLabel);
    // The rebuilt record below gets the source ID in both of its first two places and the kvs
    // channel, whatever the record holds.
    const platform::Date updatedAt = requiredDate(record, Field::updatedAt);
    std::string syncEpoch = requiredString(record, Field::syncEpoch);
    // Received now, as far as this device knows: the record's update time, not the
    // snapshot's generation time.
    QuotaSourceSnapshotRecord snapshotRecord(sourceID, sourceID, std::move(deviceName), std::move(hostName),
                                             std::move(platformLabel), std::nullopt, QuotaSourceSyncChannel::kvs,
                                             std::move(snapshot), updatedAt);
    return QuotaSameAccountSyncV2DecodedHotSnapshot{std::move(syncEpoch), std::move(snapshotRecord)};
}

// Reads the descriptor… payload group. A descriptor tombstone has none, so it fails with
// missingField("descriptorBlob"); its row ID is read with decodeSessionDescriptorTombstoneRowID
// instead.
QuotaSameAccountSyncV2DecodedSessionDescriptor
QuotaSameAccountSyncV2RecordCodec::decodeSessionDescriptor(const platform::cloudkit::Record& record) {
    return same_account_record_decoders::decodeWholePayload<QuotaSameAccountSyncV2DecodedSessionDescriptor,
                                                            QuotaSessionDescriptor>(
        record, QuotaSameAccountSyncV2::RecordType::sessionDescriptor, descriptorPayloadFields);
}

// Same shape, reading the payload… group; a transcript tombstone fails here with
// missingField("payloadBlob").
QuotaSameAccountSyncV2DecodedTranscriptBundle
QuotaSameAccountSyncV2RecordCodec::decodeTranscriptBundle(const platform::cloudkit::Record& record) {
    return same_account_record_decoders::decodeWholePayload<QuotaSameAccountSyncV2DecodedTranscriptBundle,
                                                            QuotaSessionTranscriptBundle>(
        record, QuotaSameAccountSyncV2::RecordType::transcriptBundle, payloadFields);
}

// A tombstoned notify record carries no payload, so this throws missingField("payloadBlob") for
// it; decodeNotifyEventTombstoneEnvelopeID reads such a record.
QuotaSameAccountSyncV2DecodedNotifyEvent
QuotaSameAccountSyncV2RecordCodec::decodeNotifyEvent(const platform::cloudkit::Record& record) {
    return same_account_record_decoders::decodeWholePayload<QuotaSameAccountSyncV2DecodedNotifyEvent,
                                                            QuotaNotifyEnvelope>(
        record, QuotaSameAccountSyncV2::RecordType::notifyEvent, payloadFields);
}

// Differs from the transcript version below only in the record type it demands.
std::string
QuotaSameAccountSyncV2RecordCodec::decodeSessionDescriptorTombstoneRowID(const platform::cloudkit::Record& record) {
    return same_account_record_decoders::tombstoneRowID(record, QuotaSameAccountSyncV2::RecordType::sessionDescriptor);
}

std::string
QuotaSameAccountSyncV2RecordCodec::decodeTranscriptBundleTombstoneRowID(const platform::cloudkit::Record& record) {
    return same_account_record_decoders::tombstoneRowID(record, QuotaSameAccountSyncV2::RecordType::transcriptBundle);
}

// Returns the envelope ID untrimmed but non-empty. It does not read isTombstoned, so a live record
// passes too.
std::string
QuotaSameAccountSyncV2RecordCodec::decodeNotifyEventTombstoneEnvelopeID(const platform::cloudkit::Record& record) {
    same_account_record_decoders::expectType(record, QuotaSameAccountSyncV2::RecordType::notifyEvent);
    return requiredString(record, Field::envelopeID);
}

} // namespace brinkvault
