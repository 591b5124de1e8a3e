/*
 * Builds arbitrary same-account records from fuzz bytes. Reader hands out bytes one at a time and
 * slice by slice, never failing. setFuzzField turns a name byte, a kind byte and a length byte
 * into one field through valueOf. Once the fields are set, matchHashes points each payload group
 * at a chosen encoding and overwrites its stored hash with the SHA-256 of the decoded blob, so
 * digest checks pass and JSON decoding is reached.
 */
#pragma once
// Builds same-account records from fuzz bytes: a type byte, then fields, each a byte
// choosing its name, a byte choosing its kind (text, integer, double, date or bytes) and
// a length-prefixed value; and makes a record's stored hash agree with its blob, so the
// JSON decoding behind the digest check is reached. Shared by the record fuzz targets.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/QuotaCloudBlobCodec.h"
#include "platform/Crypto.h"
#include "platform/cloudkit/Record.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"

namespace brinkvault::fuzzing::same_account_records {

namespace bv = brinkvault;
namespace ck = bv::platform::cloudkit;
using Codec = bv::QuotaSameAccountSyncV2RecordCodec;
using Field = Codec::Field;


// The six record type names a fuzz target can pick from with its type byte.
inline constexpr std::string_view recordTypes[] = {"BVSourceDevice",     "BVSnapshotHot", "BVSessionDescriptor",
                                            "BVTranscriptBundle", "BVNotifyEvent", "BVSyncManifest"};

// The 45 field names a name byte selects modulo the count. For example, byte 50 gives 50 % 45 = 5,
// which is hostName.
inline constexpr std::string_view fieldNames[] = {Field::schemaVersion,
                                           Field::syncEpoch,
                                           Field::sourceID,
                                           Field::deviceName,
                                           Field::deviceKind,
                                           Field::hostName,
                                           Field::platformLabel,
                                           Field::appVersion,
                                           Field::lastSeenAt,
                                           Field::isTombstoned,
                                           Field::snapshotGeneratedAt,
                                           Field::providerCount,
                                           Field::payloadBlob,
                                           Field::payloadEncoding,
                                           Field::payloadHash,
                                           Field::payloadOriginalBytes,
                                           Field::payloadStoredBytes,
                                           Field::createdAt,
                                           Field::sessionID,
                                           Field::rowID,
                                           Field::title,
                                           Field::providerID,
                                           Field::providerName,
                                           Field::projectPath,
                                           Field::startedAt,
                                           Field::endedAt,
                                           Field::updatedAt,
                                           Field::inputTokenCount,
                                           Field::outputTokenCount,
                                           Field::totalTokenCount,
                                           Field::totalCostUSD,
                                           Field::messageCount,
                                           Field::promptCount,
                                           Field::syncMode,
                                           Field::descriptorBlob,
                                           Field::descriptorEncoding,
                                           Field::descriptorHash,
                                           Field::descriptorOriginalBytes,
                                           Field::descriptorStoredBytes,
                                           Field::envelopeID,
                                           Field::sortKey,
                                           Field::targetFamily,
                                           Field::targetDeviceKey,
                                           Field::category,
                                           Field::level};

// Chosen by the control byte modulo 4. For example, control 6 selects "LZFSE".
inline constexpr std::string_view encodings[] = {"plain", "lzfse", "LZFSE", ""};

// A cursor that never fails. Past the end, byte() gives 0 and take() gives fewer bytes or none, so
// any input, including an empty one, still yields a whole record.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool atEnd() const { return offset_ >= bytes_.size(); }
    std::uint8_t byte() { return atEnd() ? 0 : bytes_[offset_++]; }
    std::span<const std::uint8_t> take(std::size_t count) {
        // offset_ only advances within bounds, so this subtraction cannot underflow and count
        // shrinks to what is left.
        count = std::min(count, bytes_.size() - offset_);
        const auto part = bytes_.subspan(offset_, count);
        offset_ += count;
        return part;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
};

inline ck::FieldValue valueOf(std::uint8_t kind, std::span<const std::uint8_t> value) {
    std::uint64_t bits = 0;
    // At most the first 8 bytes are copied in host byte order, and the rest of bits stays zero.
    // For example, a 2-byte value fills only the low-address bytes.
    if (!value.empty()) std::memcpy(&bits, value.data(), std::min(value.size(), sizeof bits));
    // The kind byte modulo 5 gives text, integer, double, date, or bytes as the default.
    switch (kind % 5) {
    case 0:
        // The bytes go in as text exactly as they are, without any UTF-8 check.
        return ck::FieldValue(std::string(value.begin(), value.end()));
    case 1:
        return ck::FieldValue(static_cast<std::int64_t>(bits));
    case 2: {
        double number = 0;
        // The raw bits are reinterpreted as a double, so NaN, infinities and subnormals all occur.
        std::memcpy(&number, &bits, sizeof number);
        return ck::FieldValue(number);
    }
    case 3:
        // Only the low 32 bits are used, as a signed value, so the date's magnitude stays within
        // about 2.1e9.
        return ck::FieldValue(bv::platform::Date(static_cast<double>(static_cast<std::int32_t>(bits))));
    default:
        return ck::FieldValue(bv::platform::Data(value.begin(), value.end()));
    }
}

// Makes the stored hash agree with whatever the blob decodes to, so decoding goes on.
inline void matchHash(ck::Record& record, const Codec::PayloadFields& group, std::string_view encoding) {
    const ck::FieldValue* blobValue = record.get(std::string(group.blob));
    // Only a blob held as bytes is matched. An absent blob, or one of another kind, leaves the
    // record untouched, including its encoding.
    if (!blobValue || !blobValue->asBytes()) return;
    // A copy: setting a field may move the record's values.
    const bv::platform::Data blob = *blobValue->asBytes();
    // The encoding is set before decoding, so the record carries it even when decoding throws. In
    // that case the hash stays whatever the fuzz fields set.
    record.set(std::string(group.encoding), ck::FieldValue(encoding));
    try {
        // The hash is taken over the decoded JSON, not over the stored blob bytes.
        const bv::platform::Data json = bv::QuotaCloudBlobCodec::decodeData(std::span<const std::uint8_t>(blob), encoding);
        record.set(std::string(group.hash),
                   ck::FieldValue(bv::platform::sha256Hex(std::span<const std::uint8_t>(json))));
    } catch (const std::exception&) {
    }
}

// Sets one field from the reader: name byte, kind byte, length byte, value.
inline void setFuzzField(Reader& reader, ck::Record& record) {
    const std::uint8_t name = reader.byte();
    const std::uint8_t kind = reader.byte();
    // The length is at most 255, and take() shortens it near the end of the input.
    const std::size_t length = reader.byte();
    const auto value = reader.take(length);
    record.set(std::string(fieldNames[name % std::size(fieldNames)]), valueOf(kind, value));
}

// Matches both payload groups' hashes to their blobs, decoded with the chosen encoding.
inline void matchHashes(ck::Record& record, std::uint8_t control) {
    const std::string_view encoding = encodings[control % std::size(encodings)];
    // Each group is matched on its own, with the same encoding, and a group without a bytes blob
    // is skipped.
    matchHash(record, Codec::payloadFields, encoding);
    matchHash(record, Codec::descriptorPayloadFields, encoding);
}

} // namespace brinkvault::fuzzing::same_account_records
