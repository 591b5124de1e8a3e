/*
 * Tests for the same-account record codec's decoders: records built by its make functions must
 * decode back to their values, and records with changed fields must fail with the exact codec
 * error or decode as before. Decoders are checked against a record of a foreign type through one
 * shared table. Changed records come from `changed`, which copies a made record and sets or
 * removes one field, and errors are captured with codecErrorOf so that they can be compared as
 * values. Other cases check payload digests, broken payload bytes, the rules for required and
 * optional text fields, device flags, and the identities the tombstone readers return.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/QuotaCloudBlobCodec.h"
#include "platform/compression/LZFSE.h"
#include "SameAccountRecordTestSupport.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"

namespace brinkvault {
namespace same_account_record_decoder_tests {

namespace ck = platform::cloudkit;
using Codec = QuotaSameAccountSyncV2RecordCodec;
using CodecError = QuotaSameAccountSyncV2RecordCodecError;
using namespace testsupport;

// Every decoder and tombstone reader, by name, with the record type it expects.
struct Decoder {
    std::string name;
    std::string recordType;
    // Each entry discards the decoded value, because only whether the call throws, and with which
    // codec error, is tested.
    std::function<void(const ck::Record&)> run;
};

// The table is a function-local static, built once on first use and shared by every test that
// walks it.
const std::vector<Decoder>& decoders() {
    static const std::vector<Decoder> all{
        {"decodeSourceDevice", "BVSourceDevice", [](const ck::Record& r) { (void)Codec::decodeSourceDevice(r); }},
        {"decodeHotSnapshot", "BVSnapshotHot", [](const ck::Record& r) { (void)Codec::decodeHotSnapshot(r); }},
        {"decodeSessionDescriptor", "BVSessionDescriptor",
         [](const ck::Record& r) { (void)Codec::decodeSessionDescriptor(r); }},
        {"decodeTranscriptBundle", "BVTranscriptBundle",
         [](const ck::Record& r) { (void)Codec::decodeTranscriptBundle(r); }},
        {"decodeNotifyEvent", "BVNotifyEvent", [](const ck::Record& r) { (void)Codec::decodeNotifyEvent(r); }},
        {"decodeSessionDescriptorTombstoneRowID", "BVSessionDescriptor",
         [](const ck::Record& r) { (void)Codec::decodeSessionDescriptorTombstoneRowID(r); }},
        {"decodeTranscriptBundleTombstoneRowID", "BVTranscriptBundle",
         [](const ck::Record& r) { (void)Codec::decodeTranscriptBundleTombstoneRowID(r); }},
        {"decodeNotifyEventTombstoneEnvelopeID", "BVNotifyEvent",
         [](const ck::Record& r) { (void)Codec::decodeNotifyEventTombstoneEnvelopeID(r); }},
    };
    return all;
}

// The codec error a call throws; none when it throws nothing or something else.
std::optional<CodecError> codecErrorOf(const std::function<void()>& call) {
    // Only a CodecError is returned, as a copy; any other exception is swallowed into nullopt, so
    // a test that expects a codec error fails on the missing value and does not abort.
    try {
        call();
    } catch (const CodecError& error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

// The record is taken by value, so the made record a test starts from stays intact; passing
// nullopt removes the field, so a case can test a missing field, e.g. changed(plain, "syncEpoch",
// std::nullopt).
ck::Record changed(ck::Record record, const std::string& name, std::optional<ck::FieldValue> value) {
    if (value) {
        record.set(name, *value);
    } else {
        record.remove(name);
    }
    return record;
}

std::string snapshotJSON(const QuotaSnapshot& snapshot) {
    // Snapshots are compared through the codec's own payload encoder, so both sides are serialized
    // the same way.
    return platform::stringFromData(Codec::makePayloadEncoder().encode(snapshot));
}

QuotaSessionTranscriptBundle largeBundle() {
    QuotaSessionTranscriptBundle bundle = recordBundle();
    // 200 extra assistant messages are added to the base bundle, which makes the payload large
    // enough for the codec to store it as "lzfse", as asserted below.
    for (int index = 0; index < 200; ++index) {
        bundle.messages.push_back(recordMessage("x" + std::to_string(index), QuotaSessionRole::assistant,
                                                "The same answer, once again, for message " + std::to_string(index)));
    }
    return bundle;
}

TEST(SameAccountRecordDecoders, MadeRecordsDecodeBackToTheirValues) {
    const QuotaSourceSnapshotRecord source = snapshotRecord();
    // The hot snapshot is made and then decoded, so each field below checks both directions of the
    // codec.
    const auto hot = Codec::decodeHotSnapshot(Codec::makeHotSnapshotRecord(source, recordEpoch));
    EXPECT_EQ(hot.syncEpoch, recordEpoch);
    EXPECT_EQ(hot.record.id, "mac-studio");
    EXPECT_EQ(hot.record.sourceID, std::optional<std::string>("mac-studio"));
    EXPECT_EQ(hot.record.sourceName, "Studio");
    EXPECT_EQ(hot.record.hostName, std::optional<std::string>("studio.local"));
    EXPECT_EQ(hot.record.platformLabel, std::optional<std::string>("macOS"));
    // No pairing token comes back from a hot snapshot record.
    EXPECT_FALSE(hot.record.pairingToken.has_value());
    EXPECT_EQ(hot.record.channel, QuotaSourceSyncChannel::kvs);
    // Received when the record says it was updated, not when the snapshot was generated.
    EXPECT_EQ(hot.record.receivedAt, source.receivedAt);
    EXPECT_EQ(snapshotJSON(hot.record.snapshot), snapshotJSON(source.snapshot));

    const auto descriptor =
        Codec::decodeSessionDescriptor(Codec::makeSessionDescriptorRecord(recordDescriptor(), recordEpoch, false));
    EXPECT_EQ(descriptor.syncEpoch, recordEpoch);
    EXPECT_EQ(descriptor.descriptor, recordDescriptor());

    // A small bundle, stored plain, and the large bundle, stored compressed, must both decode to
    // equal values.
    for (const QuotaSessionTranscriptBundle& bundle : {recordBundle(), largeBundle()}) {
        const ck::Record record = Codec::makeTranscriptBundleRecord(bundle, recordEpoch, false);
        const auto decoded = Codec::decodeTranscriptBundle(record);
        EXPECT_EQ(decoded.syncEpoch, recordEpoch);
        EXPECT_EQ(decoded.bundle, bundle);
    }
    EXPECT_EQ(*Codec::makeTranscriptBundleRecord(largeBundle(), recordEpoch, false).get("payloadEncoding")->asText(),
              "lzfse");

    const auto event = Codec::decodeNotifyEvent(Codec::makeNotifyEventRecord(recordEnvelope(), recordEpoch, false));
    EXPECT_EQ(event.syncEpoch, recordEpoch);
    EXPECT_EQ(event.envelope, recordEnvelope()); // the JSON keeps the ID as sent

    const auto device = Codec::decodeSourceDevice(
        Codec::makeSourceDeviceRecord(source, recordEpoch, std::string(" 4.2 "), "mac", false));
    EXPECT_EQ(device, (QuotaSameAccountSyncV2SourceDevice{recordEpoch, "mac-studio", "Studio", "studio.local", "macOS",
                                                          "mac", "4.2", source.receivedAt, false}));
}

TEST(SameAccountRecordDecoders, EveryDecoderTestsTheRecordTypeFirst) {
    // "BVTombstone" matches none of the table's types, so each decoder must refuse it with
    // unexpectedRecordType naming its own expected type and the type it got.
    const ck::Record other("BVTombstone", ck::RecordID("x", Codec::zoneID()));
    for (const Decoder& decoder : decoders()) {
        const auto error = codecErrorOf([&] { decoder.run(other); });
        ASSERT_TRUE(error) << decoder.name;
        EXPECT_EQ(*error, CodecError::unexpectedRecordType(decoder.recordType, "BVTombstone")) << decoder.name;
    }
    // A real record of another known type is refused too, and the error's text names both types.
    const ck::Record event = Codec::makeNotifyEventRecord(recordEnvelope(), recordEpoch, false);
    const auto error = codecErrorOf([&] { (void)Codec::decodeSessionDescriptor(event); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorDescription(),
              "Unexpected CloudKit record type: expected BVSessionDescriptor, got BVNotifyEvent.");
}

TEST(SameAccountRecordDecoders, PayloadsAreAcceptedOnlyWhenTheirDigestMatches) {
    const ck::Record plain = Codec::makeSessionDescriptorRecord(recordDescriptor(), recordEpoch, false);
    const ck::Record compressed = Codec::makeTranscriptBundleRecord(largeBundle(), recordEpoch, false);
    // The descriptor digest is stored as text; the variants below change its case or a single
    // character.
    const std::string plainHash = *plain.get("descriptorHash")->asText();
    std::string upperHash = plainHash;
    for (char& character : upperHash)
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    std::string tamperedHash = plainHash;
    // The character at index 10 becomes '1' if it was '0' and '0' otherwise, so the tampered
    // digest always differs from the real one.
    tamperedHash[10] = tamperedHash[10] == '0' ? '1' : '0';

    struct Case {
        std::string label;
        ck::Record record;
        std::function<void(const ck::Record&)> decode;
        std::optional<CodecError> expected; // none: decodes
    };
    const auto descriptorDecoder = [](const ck::Record& r) { (void)Codec::decodeSessionDescriptor(r); };
    const auto bundleDecoder = [](const ck::Record& r) { (void)Codec::decodeTranscriptBundle(r); };
    // The digest compare is exact, so an upper-case copy fails; only the lower-case name "lzfse"
    // selects decompression, and any other name reads the bytes as plain, which then breaks the
    // digest of compressed bytes; the stored length fields are never read; and a field of the
    // wrong value type counts as missing.
    const std::vector<Case> cases{
        {"sound", plain, descriptorDecoder, std::nullopt},
        {"upper-case hash", changed(plain, "descriptorHash", upperHash), descriptorDecoder,
         CodecError::hashMismatch("descriptorHash")},
        {"tampered hash", changed(plain, "descriptorHash", tamperedHash), descriptorDecoder,
         CodecError::hashMismatch("descriptorHash")},
        {"any encoding but lzfse is plain", changed(plain, "descriptorEncoding", "gzip"), descriptorDecoder,
         std::nullopt},
        {"plain over compressed bytes", changed(compressed, "payloadEncoding", "plain"), bundleDecoder,
         CodecError::hashMismatch("payloadHash")},
        {"upper-case encoding name", changed(compressed, "payloadEncoding", "LZFSE"), bundleDecoder,
         CodecError::hashMismatch("payloadHash")},
        {"stored lengths are not read",
         changed(changed(compressed, "payloadStoredBytes", 1), "payloadOriginalBytes", "x"), bundleDecoder,
         std::nullopt},
        {"blob of text", changed(plain, "descriptorBlob", "{}"), descriptorDecoder,
         CodecError::missingField("descriptorBlob")},
        {"no encoding", changed(plain, "descriptorEncoding", std::nullopt), descriptorDecoder,
         CodecError::missingField("descriptorEncoding")},
        {"empty encoding", changed(plain, "descriptorEncoding", ""), descriptorDecoder,
         CodecError::missingField("descriptorEncoding")},
        {"hash as bytes", changed(plain, "descriptorHash", platform::dataFromString(plainHash)), descriptorDecoder,
         CodecError::missingField("descriptorHash")},
        {"missing epoch", changed(plain, "syncEpoch", std::nullopt), descriptorDecoder,
         CodecError::missingField("syncEpoch")},
        // The payload is checked before the epoch is read.
        {"missing epoch and hash", changed(changed(plain, "syncEpoch", std::nullopt), "descriptorHash", std::nullopt),
         descriptorDecoder, CodecError::missingField("descriptorHash")},
    };
    // When an error is expected, it must equal the case's error and the label is printed;
    // otherwise the record must decode.
    for (const auto& c : cases) {
        const auto error = codecErrorOf([&] { c.decode(c.record); });
        if (c.expected) {
            ASSERT_TRUE(error) << c.label;
            EXPECT_EQ(*error, *c.expected) << c.label << ": " << error->errorDescription();
        } else {
            // The decode runs again under EXPECT_NO_THROW because codecErrorOf turns a non-codec
            // exception into nullopt, which on its own would look like success.
            EXPECT_NO_THROW(c.decode(c.record)) << c.label;
        }
    }
}

TEST(SameAccountRecordDecoders, TombstonesCarryNoPayloadToDecode) {
    // A descriptor tombstone carries no blob, so decoding it as a live descriptor fails on
    // descriptorBlob.
    const ck::Record tombstone =
        Codec::makeSessionDescriptorTombstoneRecord("mac|s1", recordEpoch, instant("2026-01-01T00:00:00Z"));
    EXPECT_EQ(codecErrorOf([&] { (void)Codec::decodeSessionDescriptor(tombstone); }),
              CodecError::missingField("descriptorBlob"));
    // The notify event is made with its tombstone flag set, so it lacks payloadBlob and the live
    // decoder refuses it.
    const ck::Record event = Codec::makeNotifyEventRecord(recordEnvelope(), recordEpoch, true);
    EXPECT_EQ(codecErrorOf([&] { (void)Codec::decodeNotifyEvent(event); }), CodecError::missingField("payloadBlob"));
}

TEST(SameAccountRecordDecoders, BrokenPayloadsFailWithTheirOwnErrors) {
    const ck::Record plain = Codec::makeSessionDescriptorRecord(recordDescriptor(), recordEpoch, false);
    // Bytes that are no LZFSE stream.
    const platform::Data garbage{'b', 'v', 'x', '9', 1, 2, 3};
    // Decompression errors come from the blob codec as QuotaCloudBlobCodecError, not as a record
    // codec error, and ADD_FAILURE catches the case where nothing is thrown.
    try {
        (void)Codec::decodeSessionDescriptor(
            changed(changed(plain, "descriptorBlob", garbage), "descriptorEncoding", "lzfse"));
        ADD_FAILURE();
    } catch (const QuotaCloudBlobCodecError& error) {
        EXPECT_EQ(error.kind(), QuotaCloudBlobCodecError::Kind::decompressionFailed);
    }
    // A sound digest of JSON that is not a descriptor: the decoder's own error.
    const std::string json = "{\"id\":\"s1\"}";
    ck::Record wrongShape = changed(plain, "descriptorBlob", platform::dataFromString(json));
    // The digest is recomputed over the new JSON, so the digest check passes and the JSON decoder
    // is reached.
    wrongShape.set("descriptorHash", platform::sha256Hex(json));
    EXPECT_THROW((void)Codec::decodeSessionDescriptor(wrongShape), platform::DecodingError);
    // Nesting beyond the decoder's depth cap is refused, not recursed into.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    ck::Record nested = changed(plain, "descriptorBlob", platform::dataFromString(deep));
    // The digest again matches, so the refusal comes from the JSON decoder and not from the digest
    // check.
    nested.set("descriptorHash", platform::sha256Hex(deep));
    EXPECT_THROW((void)Codec::decodeSessionDescriptor(nested), platform::DecodingError);
    // A blob that would inflate past the decompressor's output cap fails instead of
    // taking the memory.
    const platform::Data bomb =
        platform::compression::compress(platform::Data(64 * 1024 * 1024 + 1, static_cast<std::uint8_t>('a')));
    try {
        (void)Codec::decodeSessionDescriptor(
            changed(changed(plain, "descriptorBlob", bomb), "descriptorEncoding", "lzfse"));
        ADD_FAILURE();
    } catch (const QuotaCloudBlobCodecError& error) {
        EXPECT_EQ(error.kind(), QuotaCloudBlobCodecError::Kind::decompressionFailed);
    }
    // Fractional ISO seconds are not the payload's date form.
    QuotaNotifyEnvelope envelope = recordEnvelope();
    ck::Record event = Codec::makeNotifyEventRecord(envelope, recordEpoch, false);
    std::string eventJSON = platform::stringFromData(*event.get("payloadBlob")->asBytes());
    // The ASSERT keeps the replace below from running on npos when the expected time text is
    // missing.
    const auto at = eventJSON.find("08:00:00Z");
    ASSERT_NE(at, std::string::npos);
    // The nine characters of "08:00:00Z" are replaced with the fractional form, and the digest is
    // recomputed next, so only the date form can fail.
    eventJSON.replace(at, 9, "08:00:00.5Z");
    event.set("payloadBlob", platform::dataFromString(eventJSON));
    event.set("payloadHash", platform::sha256Hex(eventJSON));
    EXPECT_THROW((void)Codec::decodeNotifyEvent(event), platform::DecodingError);
}

TEST(SameAccountRecordDecoders, RequiredTextsMustBeNonEmptyTextsAndStayUntrimmed) {
    // The device record is made without an app version, and each case below changes one field of
    // it.
    const ck::Record device = Codec::makeSourceDeviceRecord(snapshotRecord(), recordEpoch, std::nullopt, "mac", false);
    struct Case {
        std::string field;
        std::optional<ck::FieldValue> value;
        std::optional<CodecError> expected;
    };
    // A single space is a valid required text and is kept untrimmed, while an empty string or a
    // value of another type counts as missing; lastSeenAt must be a date, not text; hostName of
    // the wrong type is tolerated.
    const std::vector<Case> cases{
        {"sourceID", ck::FieldValue(" "), std::nullopt},
        {"sourceID", ck::FieldValue(""), CodecError::missingField("sourceID")},
        {"sourceID", ck::FieldValue(42), CodecError::missingField("sourceID")},
        {"syncEpoch", std::nullopt, CodecError::missingField("syncEpoch")},
        {"deviceName", ck::FieldValue(platform::Date(0)), CodecError::missingField("deviceName")},
        {"deviceKind", ck::FieldValue(""), CodecError::missingField("deviceKind")},
        {"lastSeenAt", ck::FieldValue("2026-01-01T00:00:00Z"), CodecError::missingField("lastSeenAt")},
        {"lastSeenAt", std::nullopt, CodecError::missingField("lastSeenAt")},
        {"hostName", ck::FieldValue(7), std::nullopt},
    };
    for (const auto& c : cases) {
        const ck::Record record = changed(device, c.field, c.value);
        EXPECT_EQ(codecErrorOf([&] { (void)Codec::decodeSourceDevice(record); }), c.expected) << c.field;
    }
    EXPECT_EQ(Codec::decodeSourceDevice(changed(device, "sourceID", " ")).sourceID, " ");
    // The first failing field in read order decides.
    EXPECT_EQ(codecErrorOf(
                  [&] { (void)Codec::decodeSourceDevice(changed(changed(device, "deviceKind", ""), "sourceID", 1)); }),
              CodecError::missingField("sourceID"));
}

TEST(SameAccountRecordDecoders, DeviceFlagsAndOptionalTexts) {
    // The device is made as tombstoned, and each case overwrites or removes the flag.
    const ck::Record device = Codec::makeSourceDeviceRecord(snapshotRecord(), recordEpoch, std::nullopt, "mac", true);
    struct Case {
        std::optional<ck::FieldValue> flag;
        bool expected;
    };
    // A missing flag or the text "1" decodes as false, while any nonzero number, such as -2 or
    // 0.25, decodes as true.
    const std::vector<Case> cases{
        {std::nullopt, false},        {ck::FieldValue("1"), false}, {ck::FieldValue(0), false},
        {ck::FieldValue(0.0), false}, {ck::FieldValue(1), true},    {ck::FieldValue(-2), true},
        {ck::FieldValue(0.25), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Codec::decodeSourceDevice(changed(device, "isTombstoned", c.flag)).isTombstoned, c.expected)
            << (c.flag ? c.flag->debugDescription() : "unset");
    }
    // Optional texts are trimmed, and an all-blank one, like this host name, becomes absent.
    const auto blankHost = Codec::decodeSourceDevice(changed(device, "hostName", "   "));
    EXPECT_FALSE(blankHost.hostName.has_value());
    // " 1.0\n" becomes "1.0", with the newline trimmed as well, unlike required texts, which stay
    // as stored.
    EXPECT_EQ(Codec::decodeSourceDevice(changed(device, "appVersion", " 1.0\n")).appVersion,
              std::optional<std::string>("1.0"));
}

TEST(SameAccountRecordDecoders, HotSnapshotReadsItsEpochLast) {
    const ck::Record hot = Codec::makeHotSnapshotRecord(snapshotRecord(), recordEpoch);
    // With only the epoch removed, syncEpoch is reported; with updatedAt also broken, updatedAt is
    // reported instead, which shows that the epoch is read after it.
    EXPECT_EQ(codecErrorOf([&] { (void)Codec::decodeHotSnapshot(changed(hot, "syncEpoch", std::nullopt)); }),
              CodecError::missingField("syncEpoch"));
    EXPECT_EQ(codecErrorOf([&] {
                  (void)Codec::decodeHotSnapshot(changed(changed(hot, "syncEpoch", std::nullopt), "updatedAt", 3));
              }),
              CodecError::missingField("updatedAt"));
    // A record without the generation time or count still decodes: neither is read.
    const auto decoded =
        Codec::decodeHotSnapshot(changed(changed(hot, "snapshotGeneratedAt", std::nullopt), "providerCount", "x"));
    // Removing snapshotGeneratedAt and breaking providerCount leaves the decoded snapshot's two
    // providers intact.
    EXPECT_EQ(decoded.record.snapshot.providers.size(), 2u);
}

TEST(SameAccountRecordDecoders, TombstoneReadersGiveTheIdentity) {
    // The base tombstone stores the row ID "mac|s1", the form the readers return.
    const ck::Record base = Codec::makeSessionDescriptorTombstoneRecord("mac|s1", recordEpoch, platform::Date(0));
    struct Case {
        std::string label;
        ck::Record record;
        std::optional<std::string> expected; // none: refused
        std::optional<CodecError> error;
    };
    // Without a stored rowID, the reader falls back to sourceID and sessionID, both given here
    // with spaces around them.
    const ck::Record noRowID =
        changed(changed(changed(base, "rowID", std::nullopt), "sourceID", " mac "), "sessionID", "s1 ");
    // A stored row ID is trimmed only at its ends, e.g. " a | b\n" gives "a | b"; a blank or
    // missing one is replaced by sourceID + "|" + sessionID exactly as stored, giving " mac |s1 ";
    // a row ID with an empty side or no bar is refused with the trimmed text; and live descriptor
    // records yield their row ID too.
    const std::vector<Case> cases{
        {"stored row ID, trimmed not normalized", changed(base, "rowID", " a | b\n"), "a | b", std::nullopt},
        {"blank row ID falls back", changed(noRowID, "rowID", "  "), " mac |s1 ", std::nullopt},
        {"no row ID: the two IDs as stored", noRowID, " mac |s1 ", std::nullopt},
        {"nothing after the bar", changed(base, "rowID", " a| "), std::nullopt,
         CodecError::invalidSessionDescriptorRowID("a|")},
        {"no bar", changed(base, "rowID", "ab"), std::nullopt, CodecError::invalidSessionDescriptorRowID("ab")},
        {"no row ID, no session", changed(noRowID, "sessionID", ""), std::nullopt,
         CodecError::missingField("sessionID")},
        {"live records too", Codec::makeSessionDescriptorRecord(recordDescriptor(), recordEpoch, false),
         "mac-studio|session-7", std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.expected) {
            EXPECT_EQ(Codec::decodeSessionDescriptorTombstoneRowID(c.record), *c.expected) << c.label;
        } else {
            EXPECT_EQ(codecErrorOf([&] { (void)Codec::decodeSessionDescriptorTombstoneRowID(c.record); }), c.error)
                << c.label;
        }
    }
    const ck::Record transcript = Codec::makeTranscriptBundleTombstoneRecord("mac|s1", recordEpoch, platform::Date(0));
    // The transcript tombstone reader follows the same row ID rule, so "|x", with nothing before
    // the bar, is refused.
    EXPECT_EQ(Codec::decodeTranscriptBundleTombstoneRowID(transcript), "mac|s1");
    EXPECT_EQ(
        codecErrorOf([&] { (void)Codec::decodeTranscriptBundleTombstoneRowID(changed(transcript, "rowID", "|x")); }),
        CodecError::invalidSessionDescriptorRowID("|x"));

    const ck::Record event =
        Codec::makeNotifyEventTombstoneRecord(" Env ", recordEpoch, platform::Date(0), platform::Date(0));
    EXPECT_EQ(Codec::decodeNotifyEventTombstoneEnvelopeID(event), "Env");
    EXPECT_EQ(Codec::decodeNotifyEventTombstoneEnvelopeID(changed(event, "envelopeID", " E ")), " E ");
    // An envelope ID of the wrong value type counts as missing.
    EXPECT_EQ(codecErrorOf([&] { (void)Codec::decodeNotifyEventTombstoneEnvelopeID(changed(event, "envelopeID", 5)); }),
              CodecError::missingField("envelopeID"));
}

} // namespace same_account_record_decoder_tests
} // namespace brinkvault
