#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineAuthorityRecordProvider.h"

#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/Text.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineStoreRecordAuthorityLoader.h"
#include "sync/same_account/QuotaSameAccountSyncV2Observation.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"

namespace brinkvault {

namespace authority_record_provider {
namespace {

using Codec = QuotaSameAccountSyncV2RecordCodec;
using Authority = QuotaSameAccountSyncV2CKSyncEngineRecordAuthority;
using PendingChange = QuotaSameAccountSyncV2EnginePendingChange;
namespace ck = platform::cloudkit;

// Source devices are always rebuilt as this device kind: only Macs publish sources.
constexpr const char* rebuiltDeviceKind = "mac";

// The pending change's source ID, trimmed, when it names one; candidates are compared
// as they are stored, untrimmed.
class SourceFilter {
public:
    explicit SourceFilter(const std::optional<std::string>& sourceID) {
        if (!sourceID) return;
        std::string trimmedID = platform::trimmed(*sourceID);
        if (!trimmedID.empty()) sourceID_ = std::move(trimmedID);
    }
    bool passes(std::string_view candidate) const { return !sourceID_ || *sourceID_ == candidate; }

private:
    std::optional<std::string> sourceID_;
};

// A pending source removal under the change's epoch turns the device save into a tombstone.
const QuotaSameAccountSyncV2PushOutboxEntry* sourceRemovalEntry(const std::string& epoch, const SourceFilter& filter,
                                                               const ck::RecordID& recordID,
                                                               const Authority& authority) {
    for (const auto& entry : authority.pushOutboxEntries) {
        if (entry.syncEpoch != epoch || !entry.pendingSourceRemoval || !filter.passes(entry.sourceID)) continue;
        if (Codec::sourceDeviceRecordID(entry.sourceID).recordName == recordID.recordName) return &entry;
    }
    return nullptr;
}

// The first source record (most recently received first) whose device or hot-snapshot
// record, as `recordIDOf` names it, is the asked one.
template <typename RecordIDOf>
const QuotaSourceSnapshotRecord* sourceRecord(const SourceFilter& filter, const ck::RecordID& recordID,
                                              const Authority& authority, RecordIDOf&& recordIDOf) {
    for (const auto& record : authority.sourceRecords) {
        const std::string sourceID = record.sameAccountSyncSourceID();
        if (!filter.passes(sourceID)) continue;
        if (recordIDOf(sourceID).recordName == recordID.recordName) return &record;
    }
    return nullptr;
}

// A row ID the push outbox still owes a tombstone for, under the change's epoch. Row IDs
// the codec cannot split are skipped.
std::optional<std::string> descriptorTombstoneRowID(const std::string& epoch, const SourceFilter& filter,
                                                    const ck::RecordID& recordID,
                                                    const std::vector<QuotaSameAccountSyncV2PushOutboxEntry>& entries) {
    for (const auto& entry : entries) {
        if (entry.syncEpoch != epoch || !filter.passes(entry.sourceID)) continue;
        for (const auto& rowID : entry.pendingDescriptorTombstoneIDs) {
            try {
                const auto tombstone = Codec::makeSessionDescriptorTombstoneRecord(rowID, epoch, platform::Clock::now());
                if (tombstone.recordID().recordName == recordID.recordName) return rowID;
            } catch (const QuotaSameAccountSyncV2RecordCodecError&) {
                continue;
            }
        }
    }
    return std::nullopt;
}

// The first descriptor or transcript (both carry `sourceID` and a session `id`) whose
// record, as `recordIDOf` names it, is the asked one.
template <typename SessionValue>
const SessionValue* sessionValue(const std::vector<SessionValue>& values, const SourceFilter& filter,
                                 const ck::RecordID& recordID,
                                 ck::RecordID (*recordIDOf)(std::string_view, std::string_view)) {
    for (const auto& value : values) {
        if (!filter.passes(value.sourceID)) continue;
        if (recordIDOf(value.sourceID, value.id).recordName == recordID.recordName) return &value;
    }
    return nullptr;
}

// Notify entries carry no source: the filter does not apply to them.
const QuotaSameAccountSyncV2NotifyOutboxEntry* notifyOutboxEntry(const std::string& epoch, const ck::RecordID& recordID,
                                                                 const Authority& authority) {
    for (const auto& entry : authority.notifyOutboxEntries) {
        if (entry.syncEpoch != epoch) continue;
        if (Codec::notifyEventRecordID(entry.envelopeID).recordName == recordID.recordName) return &entry;
    }
    return nullptr;
}

} // namespace
} // namespace authority_record_provider

QuotaSameAccountSyncV2CKSyncEngineAuthorityRecordProvider::QuotaSameAccountSyncV2CKSyncEngineAuthorityRecordProvider(
    QuotaSyncConfiguration configuration, std::optional<QuotaSameAccountSyncV2EngineShadowStore> engineShadowStore,
    std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineRecordAuthorityLoading> authorityLoader)
    : configuration_(std::move(configuration)),
      engineShadowStore_(engineShadowStore ? std::move(*engineShadowStore)
                                           : QuotaSameAccountSyncV2EngineShadowStore(configuration_)),
      authorityLoader_(authorityLoader
                           ? std::move(authorityLoader)
                           : std::make_shared<const QuotaSameAccountSyncV2CKSyncEngineStoreRecordAuthorityLoader>(
                                 configuration_)) {}

std::optional<platform::cloudkit::Record> QuotaSameAccountSyncV2CKSyncEngineAuthorityRecordProvider::record(
    const platform::cloudkit::RecordID& recordID) const {
    // 1–2. The ledger's pending saves, in ledger order; deletes are never sent from here.
    auto ledger = engineShadowStore_.load();
    std::vector<QuotaSameAccountSyncV2EnginePendingChange> pendingSaves;
    for (auto& change : ledger.pendingChanges) {
        if (change.operation == QuotaSameAccountSyncV2EnginePendingChangeOperation::saveRecord) {
            pendingSaves.push_back(std::move(change));
        }
    }

    // 3. The latest save of the name, whatever its zone, owner, epoch or type.
    const QuotaSameAccountSyncV2EnginePendingChange* pendingSave = nullptr;
    for (auto candidate = pendingSaves.rbegin(); candidate != pendingSaves.rend(); ++candidate) {
        if (candidate->recordName == recordID.recordName) {
            pendingSave = &*candidate;
            break;
        }
    }
    if (pendingSave == nullptr) {
        recordMiss(missingPendingChangeReason, recordID, std::string(unknownRecordType), std::nullopt);
        return std::nullopt;
    }

    // 4–5. Load the data behind every pending save, then build; nothing here may escape.
    try {
        const auto authority = authorityLoader_->loadAuthority(pendingSaves);
        auto built = makeRecord(*pendingSave, recordID, authority);
        if (!built) recordMiss(missingAuthorityRecordReason, recordID, pendingSave->recordType, std::nullopt);
        return built;
    } catch (...) {
        recordMiss(failedReason, recordID, pendingSave->recordType, QuotaSameAccountSyncV2::currentErrorText());
        return std::nullopt;
    }
}

std::optional<platform::cloudkit::Record> QuotaSameAccountSyncV2CKSyncEngineAuthorityRecordProvider::makeRecord(
    const QuotaSameAccountSyncV2EnginePendingChange& change, const platform::cloudkit::RecordID& recordID,
    const QuotaSameAccountSyncV2CKSyncEngineRecordAuthority& authority) {
    using namespace authority_record_provider;
    namespace RecordType = QuotaSameAccountSyncV2::RecordType;
    // Every record carries the change's epoch, whatever epoch its local data was written under.
    const std::string& epoch = change.syncEpoch;
    const SourceFilter filter(change.sourceID);
    const std::string& type = change.recordType;

    if (type == RecordType::sourceDevice) {
        if (const auto* removal = sourceRemovalEntry(epoch, filter, recordID, authority)) {
            return Codec::makeSourceDeviceTombstoneRecord(removal->sourceID, removal->sourceName, epoch,
                                                          rebuiltDeviceKind, removal->updatedAt);
        }
        const auto* source = sourceRecord(filter, recordID, authority,
                                          [](const std::string& sourceID) { return Codec::sourceDeviceRecordID(sourceID); });
        if (source == nullptr) return std::nullopt;
        return Codec::makeSourceDeviceRecord(*source, epoch, std::nullopt, rebuiltDeviceKind, false);
    }
    if (type == RecordType::snapshotHot) {
        const auto* source = sourceRecord(filter, recordID, authority,
                                          [](const std::string& sourceID) { return Codec::hotSnapshotRecordID(sourceID); });
        if (source == nullptr) return std::nullopt;
        return Codec::makeHotSnapshotRecord(*source, epoch);
    }
    if (type == RecordType::sessionDescriptor) {
        // An owed tombstone beats a live descriptor; it is stamped with the time of the call.
        if (const auto rowID = descriptorTombstoneRowID(epoch, filter, recordID, authority.pushOutboxEntries)) {
            return Codec::makeSessionDescriptorTombstoneRecord(*rowID, epoch, platform::Clock::now());
        }
        const auto* descriptor =
            sessionValue(authority.sessionDescriptors, filter, recordID, &Codec::sessionDescriptorRecordID);
        if (descriptor == nullptr) return std::nullopt;
        return Codec::makeSessionDescriptorRecord(*descriptor, epoch, false);
    }
    if (type == RecordType::transcriptBundle) {
        const auto* bundle = sessionValue(authority.transcriptBundles, filter, recordID, &Codec::transcriptBundleRecordID);
        if (bundle == nullptr) return std::nullopt;
        return Codec::makeTranscriptBundleRecord(*bundle, epoch, false);
    }
    if (type == RecordType::notifyEvent) {
        const auto* entry = notifyOutboxEntry(epoch, recordID, authority);
        if (entry == nullptr) return std::nullopt;
        if (entry->operation == QuotaSameAccountSyncV2NotifyOutboxOperation::tombstone) {
            return Codec::makeNotifyEventTombstoneRecord(entry->envelopeID, epoch,
                                                         entry->tombstoneCreatedAt.value_or(entry->createdAt),
                                                         entry->tombstoneUpdatedAt.value_or(entry->updatedAt));
        }
        if (!entry->envelope) throw QuotaSameAccountSyncV2RecordCodecError::missingField("notifyOutbox.envelope");
        return Codec::makeNotifyEventRecord(*entry->envelope, epoch, false);
    }
    return std::nullopt;
}

void QuotaSameAccountSyncV2CKSyncEngineAuthorityRecordProvider::recordMiss(std::string_view reason,
                                                                         const platform::cloudkit::RecordID& recordID,
                                                                         const std::string& recordType,
                                                                         const std::optional<std::string>& error) const {
    SyncObservationDetails details{{"recordName", recordID.recordName}, {"recordType", recordType}};
    if (error) details["error"] = *error;
    // The observation stands even when the stamp below cannot be written.
    QuotaSameAccountSyncV2::recordObservation(configuration_, reason, std::string(observationCaller), details);
    const platform::Date now = platform::Clock::now();
    try {
        // The store's record operations are not const; a copy shares its file and lock.
        auto store = engineShadowStore_;
        (void)store.recordRecordProviderMiss(std::string(reason), recordType, recordID.recordName, now);
    } catch (...) {
        // A miss that cannot be counted must not fail the engine's batch.
    }
}

} // namespace brinkvault
