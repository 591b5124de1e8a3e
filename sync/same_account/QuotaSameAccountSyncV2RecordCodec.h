#pragma once
// The record codec of same-account sync: every record of the private zone is named, made
// and read here. Makers build records in memory from the system's value types, live or as
// tombstones; decoders read fetched records back, type-testing each field and accepting a
// payload only when its SHA-256 digest matches. The same entity gets the same record name
// on every device, so a save replaces what was there and a tombstone lands on its record.
// Stateless: every member is static and may run on any thread; each call makes its own
// JSON coder and returns values that belong to the caller.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notify/QuotaNotifyEnvelope.h"
#include "persistence/QuotaSourceSnapshotRecord.h"
#include "platform/Date.h"
#include "platform/JSON.h"
#include "platform/cloudkit/Record.h"
#include "sessions/QuotaSessionDescriptor.h"
#include "sessions/QuotaSessionTranscriptBundle.h"
#include "sync/same_account/QuotaSameAccountSyncV2DecodedRecords.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodecError.h"
#include "sync/same_account/QuotaSameAccountSyncV2SourceDevice.h"

namespace brinkvault {

class QuotaSameAccountSyncV2RecordCodec {
public:
    QuotaSameAccountSyncV2RecordCodec() = delete;

    // Every field name a record of the zone carries; each constant is its own name.
    struct Field {
        static constexpr std::string_view schemaVersion = "schemaVersion";
        static constexpr std::string_view syncEpoch = "syncEpoch";
        static constexpr std::string_view sourceID = "sourceID";
        static constexpr std::string_view deviceName = "deviceName";
        static constexpr std::string_view deviceKind = "deviceKind";
        static constexpr std::string_view hostName = "hostName";
        static constexpr std::string_view platformLabel = "platformLabel";
        static constexpr std::string_view appVersion = "appVersion";
        static constexpr std::string_view lastSeenAt = "lastSeenAt";
        static constexpr std::string_view isTombstoned = "isTombstoned";
        static constexpr std::string_view snapshotGeneratedAt = "snapshotGeneratedAt";
        static constexpr std::string_view providerCount = "providerCount";
        static constexpr std::string_view payloadBlob = "payloadBlob";
        static constexpr std::string_view payloadEncoding = "payloadEncoding";
        static constexpr std::string_view payloadHash = "payloadHash";
        static constexpr std::string_view payloadOriginalBytes = "payloadOriginalBytes";
        static constexpr std::string_view payloadStoredBytes = "payloadStoredBytes";
        static constexpr std::string_view createdAt = "createdAt";
        static constexpr std::string_view sessionID = "sessionID";
        static constexpr std::string_view rowID = "rowID";
        static constexpr std::string_view title = "title";
        static constexpr std::string_view providerID = "providerID";
        static constexpr std::string_view providerName = "providerName";
        static constexpr std::string_view projectPath = "projectPath";
        static constexpr std::string_view startedAt = "startedAt";
        static constexpr std::string_view endedAt = "endedAt";
        static constexpr std::string_view updatedAt = "updatedAt";
        static constexpr std::string_view inputTokenCount = "inputTokenCount";
        static constexpr std::string_view outputTokenCount = "outputTokenCount";
        static constexpr std::string_view totalTokenCount = "totalTokenCount";
        static constexpr std::string_view totalCostUSD = "totalCostUSD";
        static constexpr std::string_view messageCount = "messageCount";
        static constexpr std::string_view promptCount = "promptCount";
        static constexpr std::string_view syncMode = "syncMode";
        static constexpr std::string_view descriptorBlob = "descriptorBlob";
        static constexpr std::string_view descriptorEncoding = "descriptorEncoding";
        static constexpr std::string_view descriptorHash = "descriptorHash";
        static constexpr std::string_view descriptorOriginalBytes = "descriptorOriginalBytes";
        static constexpr std::string_view descriptorStoredBytes = "descriptorStoredBytes";
        static constexpr std::string_view envelopeID = "envelopeID";
        static constexpr std::string_view sortKey = "sortKey";
        static constexpr std::string_view targetFamily = "targetFamily";
        static constexpr std::string_view targetDeviceKey = "targetDeviceKey";
        static constexpr std::string_view category = "category";
        static constexpr std::string_view level = "level";
    };

    // The five field names of one payload group, in write order.
    struct PayloadFields {
        std::string_view blob;
        std::string_view encoding;
        std::string_view hash;
        std::string_view originalBytes;
        std::string_view storedBytes;
    };
    // `descriptor…` on session descriptor records, `payload…` on the other three.
    static const PayloadFields descriptorPayloadFields;
    static const PayloadFields payloadFields;

    // A session row ID split into its two IDs, each trimmed, and rejoined.
    struct ParsedRowID {
        std::string sourceID;
        std::string sessionID;
        std::string rowID; // sourceID + "|" + sessionID
    };

    // ---- Identity -------------------------------------------------------------------

    // The private zone "BrinkvaultSameAccountV2" of the current user.
    static platform::cloudkit::ZoneID zoneID();

    static platform::cloudkit::RecordID sourceDeviceRecordID(std::string_view sourceID);
    static platform::cloudkit::RecordID hotSnapshotRecordID(std::string_view sourceID);
    static platform::cloudkit::RecordID sessionDescriptorRecordID(std::string_view sourceID,
                                                                  std::string_view sessionID);
    static platform::cloudkit::RecordID transcriptBundleRecordID(std::string_view sourceID, std::string_view sessionID);
    // Does not refuse an empty ID; the makers do.
    static platform::cloudkit::RecordID notifyEventRecordID(std::string_view envelopeID);

    // prefix + ":" + SHA-256 hex of the trimmed components joined by U+001F.
    static std::string recordName(std::string_view prefix, const std::vector<std::string_view>& components);
    static platform::cloudkit::RecordID recordID(std::string_view prefix, std::string_view component);
    static platform::cloudkit::RecordID recordID(std::string_view prefix, std::string_view sourceID,
                                                 std::string_view sessionID);

    // The ID trimmed; throws emptyEnvelopeID when nothing remains.
    static std::string validatedEnvelopeID(std::string_view envelopeID);
    // Splits at the first "|" of the trimmed text; further bars belong to the session ID.
    // Throws invalidSessionDescriptorRowID with the text as given when there is no bar or
    // a part is blank.
    static ParsedRowID parseRowID(std::string_view rowID);

    // The field names a well-formed record of its type and tombstone state carries, in
    // order; none for a type the codec does not make.
    static std::vector<std::string_view> requiredFields(const platform::cloudkit::Record& record);
    // Those of requiredFields the record does not carry. Presence only: a field of the
    // wrong kind counts as present.
    static std::vector<std::string> missingRequiredFields(const platform::cloudkit::Record& record);

    // A flag field: true for any non-zero number; absent or not a number is false.
    static bool flagValue(const platform::cloudkit::Record& record, std::string_view field);

    // ---- Makers ---------------------------------------------------------------------

    static platform::cloudkit::Record makeSourceDeviceRecord(const QuotaSourceSnapshotRecord& snapshotRecord,
                                                             const std::string& syncEpoch,
                                                             const std::optional<std::string>& appVersion,
                                                             const std::string& deviceKind, bool isTombstoned);
    static platform::cloudkit::Record makeSourceDeviceTombstoneRecord(std::string_view sourceID,
                                                                      const std::optional<std::string>& sourceName,
                                                                      const std::string& syncEpoch,
                                                                      const std::string& deviceKind,
                                                                      platform::Date updatedAt);
    // Throws the encoder's error or QuotaCloudBlobCodecError::compressionFailed.
    static platform::cloudkit::Record makeHotSnapshotRecord(const QuotaSourceSnapshotRecord& snapshotRecord,
                                                            const std::string& syncEpoch);
    static platform::cloudkit::Record makeSessionDescriptorRecord(const QuotaSessionDescriptor& descriptor,
                                                                  const std::string& syncEpoch, bool isTombstoned);
    static platform::cloudkit::Record makeTranscriptBundleRecord(const QuotaSessionTranscriptBundle& bundle,
                                                                 const std::string& syncEpoch, bool isTombstoned);
    // Throws emptyEnvelopeID before anything else; a tombstoned record carries no payload.
    static platform::cloudkit::Record makeNotifyEventRecord(const QuotaNotifyEnvelope& envelope,
                                                            const std::string& syncEpoch, bool isTombstoned);
    static platform::cloudkit::Record makeNotifyEventTombstoneRecord(std::string_view envelopeID,
                                                                     const std::string& syncEpoch,
                                                                     platform::Date createdAt,
                                                                     platform::Date updatedAt);
    // From a row ID: throws invalidSessionDescriptorRowID with the row ID as given.
    static platform::cloudkit::Record makeSessionDescriptorTombstoneRecord(std::string_view rowID,
                                                                           const std::string& syncEpoch,
                                                                           platform::Date updatedAt);
    static platform::cloudkit::Record
    makeTranscriptBundleTombstoneRecord(std::string_view rowID, const std::string& syncEpoch, platform::Date updatedAt);
    // From the two IDs: never fails; a given, non-blank row ID is written trimmed and
    // untested against the two IDs.
    static platform::cloudkit::Record makeSessionDescriptorTombstoneRecord(std::string_view sourceID,
                                                                           std::string_view sessionID,
                                                                           const std::optional<std::string>& rowID,
                                                                           const std::string& syncEpoch,
                                                                           platform::Date updatedAt);
    static platform::cloudkit::Record makeTranscriptBundleTombstoneRecord(std::string_view sourceID,
                                                                          std::string_view sessionID,
                                                                          const std::optional<std::string>& rowID,
                                                                          const std::string& syncEpoch,
                                                                          platform::Date updatedAt);

    // Compact, sorted keys, "\/", ISO-8601 dates to the whole second in UTC.
    static platform::JSONEncoder makePayloadEncoder();
    // "%020lld:" of the creation time in milliseconds (half away from zero; negative and
    // NaN give 0, beyond 64 bits the maximum), then the ID in Unicode lower case.
    static std::string notifySortKey(platform::Date createdAt, std::string_view envelopeID);

    // ---- Decoders -------------------------------------------------------------------
    // Each throws QuotaSameAccountSyncV2RecordCodecError, QuotaCloudBlobCodecError
    // (decompressionFailed) or the JSON decoder's error; the first failing step decides.

    static QuotaSameAccountSyncV2SourceDevice decodeSourceDevice(const platform::cloudkit::Record& record);
    static QuotaSameAccountSyncV2DecodedHotSnapshot decodeHotSnapshot(const platform::cloudkit::Record& record);
    static QuotaSameAccountSyncV2DecodedSessionDescriptor
    decodeSessionDescriptor(const platform::cloudkit::Record& record);
    static QuotaSameAccountSyncV2DecodedTranscriptBundle
    decodeTranscriptBundle(const platform::cloudkit::Record& record);
    static QuotaSameAccountSyncV2DecodedNotifyEvent decodeNotifyEvent(const platform::cloudkit::Record& record);
    // The stored row ID trimmed (proved to split), else sourceID + "|" + sessionID as stored.
    static std::string decodeSessionDescriptorTombstoneRowID(const platform::cloudkit::Record& record);
    static std::string decodeTranscriptBundleTombstoneRowID(const platform::cloudkit::Record& record);
    static std::string decodeNotifyEventTombstoneEnvelopeID(const platform::cloudkit::Record& record);

    // Field readers of the decoders.
    // A non-empty text, returned untrimmed; else missingField.
    static std::string requiredString(const platform::cloudkit::Record& record, std::string_view field);
    // A text trimmed; blank, absent or not text is none.
    static std::optional<std::string> optionalTrimmedString(const platform::cloudkit::Record& record,
                                                            std::string_view field);
    // A date; else missingField.
    static platform::Date requiredDate(const platform::cloudkit::Record& record, std::string_view field);
};

} // namespace brinkvault
