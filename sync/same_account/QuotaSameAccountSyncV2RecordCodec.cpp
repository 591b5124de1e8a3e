/*
 * Names and checks the records of same-account sync. A record name is a type prefix, a colon and
 * the SHA-256 hex of its trimmed ID components joined by U+001F, placed in the zone that the zone
 * service reports. Row IDs of the form "source|session" are split and normalized, and flags are
 * read from numeric fields. Each record type, together with its tombstone flag, decides which
 * fields must be present, and missingRequiredFields lists the ones absent. Descriptors and
 * transcript bundles keep their blob, encoding and hash under different field names, which the two
 * PayloadFields groups gather.
 */
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"

#include "platform/Crypto.h"
#include "platform/Text.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2CloudZoneService.h"

namespace brinkvault {

// Only the blob, encoding and hash of each group are required of live records; the two byte counts
// are not among the required fields.
const QuotaSameAccountSyncV2RecordCodec::PayloadFields QuotaSameAccountSyncV2RecordCodec::descriptorPayloadFields{
    Field::descriptorBlob, Field::descriptorEncoding, Field::descriptorHash, Field::descriptorOriginalBytes,
    Field::descriptorStoredBytes};
const QuotaSameAccountSyncV2RecordCodec::PayloadFields QuotaSameAccountSyncV2RecordCodec::payloadFields{
    Field::payloadBlob, Field::payloadEncoding, Field::payloadHash, Field::payloadOriginalBytes,
    Field::payloadStoredBytes};

// Delegating keeps every record ID in the same zone that the zone service creates.
platform::cloudkit::ZoneID QuotaSameAccountSyncV2RecordCodec::zoneID() {
    return QuotaSameAccountSyncV2CloudZoneService::zoneID();
}

std::string QuotaSameAccountSyncV2RecordCodec::recordName(std::string_view prefix,
                                                          const std::vector<std::string_view>& components) {
    // U+001F cannot appear in a trimmed ID by accident, so two IDs never hash as one.
    std::string joined;
    for (std::size_t index = 0; index < components.size(); ++index) {
        if (index > 0) joined += '\x1F';
        joined += platform::trimmed(components[index]);
    }
    // The result is the prefix, a colon and 64 hex digits. For example, ("session", {" A ", "B"})
    // hashes "A", U+001F, "B" and yields "session:" followed by that digest.
    std::string name(prefix);
    name += ':';
    name += platform::sha256Hex(joined);
    return name;
}

platform::cloudkit::RecordID QuotaSameAccountSyncV2RecordCodec::recordID(std::string_view prefix,
                                                                         std::string_view component) {
    return platform::cloudkit::RecordID(recordName(prefix, {component}), zoneID());
}

// Component order matters: ("a", "b") and ("b", "a") hash different strings and so name different
// records.
platform::cloudkit::RecordID QuotaSameAccountSyncV2RecordCodec::recordID(std::string_view prefix,
                                                                         std::string_view sourceID,
                                                                         std::string_view sessionID) {
    return platform::cloudkit::RecordID(recordName(prefix, {sourceID, sessionID}), zoneID());
}

// Each record type has its own prefix, so the device, hot snapshot, descriptor and bundle records
// of one source never share a name even when their IDs match.
platform::cloudkit::RecordID QuotaSameAccountSyncV2RecordCodec::sourceDeviceRecordID(std::string_view sourceID) {
    return recordID("source", sourceID);
}

platform::cloudkit::RecordID QuotaSameAccountSyncV2RecordCodec::hotSnapshotRecordID(std::string_view sourceID) {
    return recordID("snapshot-hot", sourceID);
}

platform::cloudkit::RecordID QuotaSameAccountSyncV2RecordCodec::sessionDescriptorRecordID(std::string_view sourceID,
                                                                                          std::string_view sessionID) {
    return recordID("session", sourceID, sessionID);
}

platform::cloudkit::RecordID QuotaSameAccountSyncV2RecordCodec::transcriptBundleRecordID(std::string_view sourceID,
                                                                                         std::string_view sessionID) {
    return recordID("transcript", sourceID, sessionID);
}

platform::cloudkit::RecordID QuotaSameAccountSyncV2RecordCodec::notifyEventRecordID(std::string_view envelopeID) {
    return recordID("notify", envelopeID);
}

// Returns the trimmed form, so the caller stores the ID without surrounding whitespace; a blank or
// all-whitespace ID throws.
std::string QuotaSameAccountSyncV2RecordCodec::validatedEnvelopeID(std::string_view envelopeID) {
    std::string trimmed = platform::trimmed(envelopeID);
    if (trimmed.empty()) throw QuotaSameAccountSyncV2RecordCodecError::emptyEnvelopeID();
    return trimmed;
}

// For example, " dev | s1 " gives sourceID "dev", sessionID "s1" and normalized "dev|s1". The
// split is at the first bar, so "a|b|c" keeps "b|c" as the session. Input with no bar, or with
// "|s" or "a|", throws with the untrimmed input.
QuotaSameAccountSyncV2RecordCodec::ParsedRowID QuotaSameAccountSyncV2RecordCodec::parseRowID(std::string_view rowID) {
    const std::string whole = platform::trimmed(rowID);
    const std::size_t bar = whole.find('|');
    if (bar != std::string::npos) {
        std::string sourceID = platform::trimmed(std::string_view(whole).substr(0, bar));
        std::string sessionID = platform::trimmed(std::string_view(whole).substr(bar + 1));
        if (!sourceID.empty() && !sessionID.empty()) {
            std::string normalized = sourceID + "|" + sessionID;
            return ParsedRowID{std::move(sourceID), std::move(sessionID), std::move(normalized)};
        }
    }
    throw QuotaSameAccountSyncV2RecordCodecError::invalidSessionDescriptorRowID(std::string(rowID));
}

// A missing field or a non-numeric value reads as false, while 1 or -2.5 read as true.
bool QuotaSameAccountSyncV2RecordCodec::flagValue(const platform::cloudkit::Record& record, std::string_view field) {
    const platform::cloudkit::FieldValue* value = record.get(std::string(field));
    if (!value) return false;
    if (const auto* integer = value->asInt64()) return *integer != 0;
    // NaN is not zero, so it reads as set, as any non-zero number does.
    if (const auto* number = value->asDouble()) return *number != 0;
    return false;
}

std::vector<std::string_view>
QuotaSameAccountSyncV2RecordCodec::requiredFields(const platform::cloudkit::Record& record) {
    namespace type = QuotaSameAccountSyncV2::RecordType;
    const std::string& recordType = record.recordType();
    // The tombstone flag is read first because it changes the field lists of descriptors, bundles
    // and notify events.
    const bool tombstoned = flagValue(record, Field::isTombstoned);
    if (recordType == type::sourceDevice) {
        return {Field::schemaVersion, Field::syncEpoch,  Field::sourceID,
                Field::deviceName,    Field::deviceKind, Field::lastSeenAt};
    }
    if (recordType == type::snapshotHot) {
        return {Field::schemaVersion, Field::syncEpoch,           Field::sourceID,
                Field::deviceName,    Field::snapshotGeneratedAt, Field::updatedAt,
                Field::payloadBlob,   Field::payloadEncoding,     Field::payloadHash};
    }
    // A tombstoned descriptor needs updatedAt but no payload, while a live one needs
    // descriptorBlob, descriptorEncoding and descriptorHash instead.
    if (recordType == type::sessionDescriptor || recordType == type::transcriptBundle) {
        std::vector<std::string_view> fields{Field::schemaVersion, Field::syncEpoch, Field::sourceID,
                                             Field::sessionID,     Field::rowID,     Field::isTombstoned};
        if (tombstoned) {
            fields.push_back(Field::updatedAt);
        } else {
            const PayloadFields& group =
                recordType == type::sessionDescriptor ? descriptorPayloadFields : payloadFields;
            fields.insert(fields.end(), {group.blob, group.encoding, group.hash});
        }
        return fields;
    }
    if (recordType == type::notifyEvent) {
        std::vector<std::string_view> fields{Field::schemaVersion, Field::syncEpoch, Field::envelopeID,
                                             Field::createdAt,     Field::updatedAt, Field::sortKey,
                                             Field::isTombstoned};
        if (!tombstoned) fields.insert(fields.end(), {Field::payloadBlob, Field::payloadEncoding, Field::payloadHash});
        return fields;
    }
    // An unknown record type requires nothing, so missingRequiredFields reports nothing for it.
    return {};
}

std::vector<std::string>
QuotaSameAccountSyncV2RecordCodec::missingRequiredFields(const platform::cloudkit::Record& record) {
    std::vector<std::string> missing;
    // Missing names come back in the order requiredFields lists them, and the list is empty when
    // the record is complete.
    for (const std::string_view field : requiredFields(record)) {
        if (!record.contains(std::string(field))) missing.emplace_back(field);
    }
    return missing;
}

} // namespace brinkvault
