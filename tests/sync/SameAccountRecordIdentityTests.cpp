/*
 * Tests how the same-account record codec builds record identities and checks records. Components
 * are trimmed and hashed into a fixed-length name under a per-type prefix, all inside one fixed
 * zone. Row IDs split at their first bar, envelope IDs are refused when blank, and the
 * required-field list depends on record type and tombstone flag. Codec errors are checked for
 * their texts and their equality. Each test calls static codec functions on literal inputs, so the
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "platform/cloudkit/Record.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"

namespace brinkvault {
namespace same_account_record_identity_tests {

namespace ck = platform::cloudkit;
using Codec = QuotaSameAccountSyncV2RecordCodec;
using CodecError = QuotaSameAccountSyncV2RecordCodecError;

// The expected digests are literal hex text, so a change to the hashing fails here instead of
// being recomputed by the same code.
const std::string abcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string aUnitSeparatorBDigest = "f04cdced9736a69da6103f08a4daaf8c485dd481217d218a1b4993c8c3968e13";
const std::string emptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Every padded input expects the same name as its bare form, so the codec must trim each component
// before hashing; otherwise " abc" and "abc" would name two different records.
TEST(SameAccountRecordIdentity, RecordNamesHashTheTrimmedComponents) {
    struct Case {
        ck::RecordID recordID;
        std::string expectedName;
    };
    const std::vector<Case> cases{
        {Codec::sourceDeviceRecordID("abc"), "source:" + abcDigest},
        {Codec::sourceDeviceRecordID(" abc"), "source:" + abcDigest},
        {Codec::sourceDeviceRecordID("abc\n"), "source:" + abcDigest},
        // The platform's trim set, not ASCII blanks only: no-break spaces go too.
        {Codec::sourceDeviceRecordID("\u00A0abc\u00A0\n"), "source:" + abcDigest},
        {Codec::hotSnapshotRecordID("\tabc "), "snapshot-hot:" + abcDigest},
        {Codec::sessionDescriptorRecordID("a", "b"), "session:" + aUnitSeparatorBDigest},
        {Codec::sessionDescriptorRecordID(" a\n", "\u00A0b"), "session:" + aUnitSeparatorBDigest},
        {Codec::transcriptBundleRecordID("a", "b "), "transcript:" + aUnitSeparatorBDigest},
        {Codec::notifyEventRecordID("abc"), "notify:" + abcDigest},
        // Only the makers refuse an empty envelope ID.
        {Codec::notifyEventRecordID(""), "notify:" + emptyDigest},
    };
    // Record IDs of every type must land in the one fixed zone with the default owner, whatever
    // their prefix.
    for (const auto& c : cases) {
        EXPECT_EQ(c.recordID.recordName, c.expectedName);
        EXPECT_EQ(c.recordID.zoneID.zoneName, "BrinkvaultSameAccountV2");
        EXPECT_EQ(c.recordID.zoneID.ownerName, "__defaultOwner__");
    }
    EXPECT_EQ(Codec::zoneID(), ck::ZoneID("BrinkvaultSameAccountV2", "__defaultOwner__"));
}

// The length is the prefix plus a 64-character hex digest, whatever the input length: "source:" 7
// + 64 = 71, "snapshot-hot:" 13 + 64 = 77, "session:" 8 + 64 = 72, "transcript:" 11 + 64 = 75.
TEST(SameAccountRecordIdentity, NamesHaveAFixedLengthPerType) {
    const std::vector<std::pair<ck::RecordID, std::size_t>> cases{
        {Codec::sourceDeviceRecordID("x"), 71},
        {Codec::hotSnapshotRecordID("a much longer source identifier than usual"), 77},
        {Codec::sessionDescriptorRecordID("x", "y"), 72},
        {Codec::transcriptBundleRecordID("x", "y"), 75},
        {Codec::notifyEventRecordID("x"), 71},
    };
    // The streamed name shows which record broke the length rule.
    for (const auto& [recordID, length] : cases) EXPECT_EQ(recordID.recordName.size(), length) << recordID.recordName;
}

TEST(SameAccountRecordIdentity, TwoComponentsNeverHashAsOne) {
    // Components are hashed as a list, not as concatenated text, so "ab" alone and "a" then "b"
    // must give different names even though their characters match.
    EXPECT_NE(Codec::recordName("session", {"ab"}), Codec::recordName("session", {"a", "b"}));
}

// The whole ID is trimmed and split at the first bar, then each side is trimmed and must be
// non-empty. Example: "  a | b|c \n" trims to "a | b|c", splits into "a " and " b|c", and yields
// "a", "b|c" and the rebuilt row ID "a|b|c". " a |  \n" fails because its session side is blank.
TEST(SameAccountRecordIdentity, RowIDsSplitAtTheFirstBar) {
    struct Case {
        std::string rowID;
        std::optional<Codec::ParsedRowID> expected; // none: refused
    };
    const std::vector<Case> cases{
        {"a|b", Codec::ParsedRowID{"a", "b", "a|b"}},
        {"  a | b|c \n", Codec::ParsedRowID{"a", "b|c", "a|b|c"}},
        {"\u00A0mac|s1", Codec::ParsedRowID{"mac", "s1", "mac|s1"}},
        {"a||", Codec::ParsedRowID{"a", "|", "a||"}},
        {"ab", std::nullopt},
        {"", std::nullopt},
        {"|b", std::nullopt},
        {"a|", std::nullopt},
        {" a |  \n", std::nullopt},
        {"  | b", std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.expected) {
            // On accepted input parseRowID returns the parts; on refused input it throws, so this
            // call is made only for the accepted cases.
            const Codec::ParsedRowID parsed = Codec::parseRowID(c.rowID);
            EXPECT_EQ(parsed.sourceID, c.expected->sourceID) << c.rowID;
            EXPECT_EQ(parsed.sessionID, c.expected->sessionID) << c.rowID;
            EXPECT_EQ(parsed.rowID, c.expected->rowID) << c.rowID;
            continue;
        }
        // A refused row ID must throw the codec's own error, built from the untrimmed input.
        try {
            (void)Codec::parseRowID(c.rowID);
            ADD_FAILURE() << "accepted " << c.rowID;
        } catch (const CodecError& error) {
            // The message shows the row ID exactly as it was handed in.
            EXPECT_EQ(error, CodecError::invalidSessionDescriptorRowID(c.rowID));
            // The description embeds the input verbatim, including its padding and newline.
            EXPECT_EQ(error.errorDescription(), "Invalid same-account session descriptor rowID: " + c.rowID + ".");
        }
    }
}

// validatedEnvelopeID returns the trimmed text and throws when nothing is left.
TEST(SameAccountRecordIdentity, EnvelopeIDsAreTrimmedAndMustNotBeBlank) {
    EXPECT_EQ(Codec::validatedEnvelopeID("  Env-1\n"), "Env-1");
    EXPECT_EQ(Codec::validatedEnvelopeID("\u00A0x"), "x");
    for (const std::string blank : {"", " \n", "\u00A0\u2028"}) {
        EXPECT_THROW((void)Codec::validatedEnvelopeID(blank), CodecError) << blank;
    }
}

// The record carries at most the tombstone flag. missingRequiredFields therefore reports every
// other field the type needs. The name "x" plays no part in the check.
ck::Record emptyRecord(std::string_view type, std::optional<ck::FieldValue> tombstoneFlag = std::nullopt) {
    ck::Record record(std::string(type), ck::RecordID("x", Codec::zoneID()));
    if (tombstoneFlag) record.set("isTombstoned", *tombstoneFlag);
    return record;
}

// Device and hot-snapshot records ignore the flag. Session, transcript and notify records switch
// on it. With no flag, isTombstoned is itself required along with the payload fields. A set flag
// asks only for updatedAt, or for nothing extra on notify events. Unknown types and the lower-case
// spelling require nothing, so type matching is exact and case-sensitive.
TEST(SameAccountRecordIdentity, RequiredFieldsDependOnTypeAndTombstoneState) {
    using Names = std::vector<std::string>;
    const Names sessionCommon{"schemaVersion", "syncEpoch", "sourceID", "sessionID", "rowID"};
    // The lambda appends to a copy, so sessionCommon stays unchanged for the next case.
    auto with = [](Names names, const Names& more) {
        names.insert(names.end(), more.begin(), more.end());
        return names;
    };
    struct Case {
        std::string type;
        std::optional<ck::FieldValue> flag;
        Names missing;
    };
    const Names device{"schemaVersion", "syncEpoch", "sourceID", "deviceName", "deviceKind", "lastSeenAt"};
    const Names hot{"schemaVersion", "syncEpoch",   "sourceID",        "deviceName", "snapshotGeneratedAt",
                    "updatedAt",     "payloadBlob", "payloadEncoding", "payloadHash"};
    const Names notifyCommon{"schemaVersion", "syncEpoch", "envelopeID", "createdAt", "updatedAt", "sortKey"};
    const std::vector<Case> cases{
        {"BVSourceDevice", std::nullopt, device},
        {"BVSourceDevice", ck::FieldValue(1), device},
        {"BVSnapshotHot", std::nullopt, hot},
        {"BVSnapshotHot", ck::FieldValue(1), hot},
        {"BVSessionDescriptor", std::nullopt,
         with(sessionCommon, {"isTombstoned", "descriptorBlob", "descriptorEncoding", "descriptorHash"})},
        {"BVSessionDescriptor", ck::FieldValue(1), with(sessionCommon, {"updatedAt"})},
        // Any non-zero number is set, a double included; zero and text are not.
        {"BVSessionDescriptor", ck::FieldValue(0.5), with(sessionCommon, {"updatedAt"})},
        {"BVSessionDescriptor", ck::FieldValue(0),
         with(sessionCommon, {"descriptorBlob", "descriptorEncoding", "descriptorHash"})},
        {"BVSessionDescriptor", ck::FieldValue("1"),
         with(sessionCommon, {"descriptorBlob", "descriptorEncoding", "descriptorHash"})},
        {"BVTranscriptBundle", std::nullopt,
         with(sessionCommon, {"isTombstoned", "payloadBlob", "payloadEncoding", "payloadHash"})},
        {"BVTranscriptBundle", ck::FieldValue(-1), with(sessionCommon, {"updatedAt"})},
        {"BVNotifyEvent", std::nullopt,
         with(notifyCommon, {"isTombstoned", "payloadBlob", "payloadEncoding", "payloadHash"})},
        {"BVNotifyEvent", ck::FieldValue(1), notifyCommon},
        {"BVSyncManifest", std::nullopt, {}},
        {"BVTombstone", ck::FieldValue(1), {}},
        {"bvsourcedevice", std::nullopt, {}},
    };
    // Vectors are compared exactly, so the codec must report missing fields in this listed order.
    for (const auto& c : cases) {
        EXPECT_EQ(Codec::missingRequiredFields(emptyRecord(c.type, c.flag)), c.missing)
            << c.type << " " << (c.flag ? c.flag->debugDescription() : "unset");
    }
}

// A flag of 0 means not tombstoned, so the full payload set is required.
TEST(SameAccountRecordIdentity, OnlyPresenceCountsForRequiredFields) {
    ck::Record record = emptyRecord("BVSessionDescriptor", ck::FieldValue(0));
    for (const char* name :
         {"schemaVersion", "syncEpoch", "sourceID", "sessionID", "rowID", "descriptorBlob", "descriptorEncoding"}) {
        // Every value of the wrong kind: a number where text belongs, text where bytes do.
        record.set(name, ck::FieldValue(std::string("wrong")));
    }
    // A number in a text field still counts as present, which leaves descriptorHash as the one
    // missing field.
    record.set("sourceID", ck::FieldValue(7));
    EXPECT_EQ(Codec::missingRequiredFields(record), std::vector<std::string>{"descriptorHash"});

    // A set flag needs the session fields plus updatedAt; no payload fields are asked for.
    ck::Record tombstone = emptyRecord("BVSessionDescriptor", ck::FieldValue(1));
    for (const char* name : {"schemaVersion", "syncEpoch", "sourceID", "sessionID", "rowID"}) tombstone.set(name, "x");
    EXPECT_EQ(Codec::missingRequiredFields(tombstone), std::vector<std::string>{"updatedAt"});
}

// Each error gives the same human text from errorDescription and description. textualDescription
// gives the case name with its arguments quoted and escaped, and the quote and newline in the
// row-ID case show that escaping.
TEST(SameAccountRecordIdentity, ErrorsDescribeThemselves) {
    struct Case {
        CodecError error;
        std::string description;
        std::string textual;
    };
    const std::vector<Case> cases{
        {CodecError::unexpectedRecordType("BVSessionDescriptor", "BVNotifyEvent"),
         "Unexpected CloudKit record type: expected BVSessionDescriptor, got BVNotifyEvent.",
         "unexpectedRecordType(expected: \"BVSessionDescriptor\", actual: \"BVNotifyEvent\")"},
        {CodecError::missingField("payloadBlob"), "Missing CloudKit record field: payloadBlob.",
         "missingField(\"payloadBlob\")"},
        {CodecError::hashMismatch("descriptorHash"), "CloudKit record hash mismatch for field: descriptorHash.",
         "hashMismatch(\"descriptorHash\")"},
        {CodecError::invalidSessionDescriptorRowID(" a\"|\n"),
         "Invalid same-account session descriptor rowID:  a\"|\n.", "invalidSessionDescriptorRowID(\" a\\\"|\\n\")"},
        {CodecError::emptyEnvelopeID(), "Cannot encode a notify event with an empty envelope ID.", "emptyEnvelopeID"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.description);
        EXPECT_EQ(c.error.description(), c.description);
        EXPECT_EQ(c.error.textualDescription(), c.textual);
        // Called through the base Error reference, textualDescription must give the same text, so
        // the base call reaches the codec error's own version.
        const Error& asBase = c.error;
        EXPECT_EQ(asBase.textualDescription(), c.textual);
    }
}

// Errors are equal only when case and every argument match exactly. The comparison is
// case-sensitive and order-sensitive.
TEST(SameAccountRecordIdentity, ErrorsAreEqualOnlyInCaseAndTexts) {
    EXPECT_EQ(CodecError::missingField("a"), CodecError::missingField("a"));
    EXPECT_NE(CodecError::missingField("a"), CodecError::missingField("A"));
    EXPECT_NE(CodecError::missingField("a"), CodecError::hashMismatch("a"));
    EXPECT_NE(CodecError::unexpectedRecordType("a", "b"), CodecError::unexpectedRecordType("b", "a"));
    EXPECT_EQ(CodecError::emptyEnvelopeID(), CodecError::emptyEnvelopeID());
}

// Source-device equality covers every field. A tombstone flag or an empty host name, as opposed to
// none, makes two devices unequal.
TEST(SameAccountRecordIdentity, SourceDevicesCompareEveryField) {
    const QuotaSameAccountSyncV2SourceDevice device{
        "e", "s", "n", std::nullopt, std::nullopt, "mac", std::nullopt, platform::Date(5), false};
    auto tombstoned = device;
    tombstoned.isTombstoned = true;
    auto emptyHost = device;
    emptyHost.hostName = std::string();
    auto sameInstant = device;
    // A date rebuilt from its seconds since 1970 is the same instant and must compare equal.
    sameInstant.lastSeenAt = platform::Date::fromTimeIntervalSince1970(platform::Date(5).timeIntervalSince1970());
    EXPECT_NE(device, tombstoned);
    EXPECT_NE(device, emptyHost);
    EXPECT_EQ(device, sameInstant);
}

} // namespace same_account_record_identity_tests
} // namespace brinkvault
