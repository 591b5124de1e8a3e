// Imports a fetch of fuzz-built records into memory importers and a mirror in a scratch
// folder. The first byte gives the number of records; each record is a type byte, a field
// count byte and that many fields (see SameAccountRecordFuzzing.h), and a control byte
// that may stamp the import's epoch, make the payload hashes match and mark a tombstone.
// The import may throw only the mirror's own errors; it must never crash, and its report
// must add up.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "FuzzScratchFolder.h"
#include "SameAccountRecordFuzzing.h"
#include "sync/same_account/QuotaSameAccountSyncV2PullService.h"

namespace {

using namespace brinkvault::fuzzing::same_account_records;

const std::string fuzzEpoch = "v2-1772366400000-fuzz";

class CountingSnapshots final : public bv::QuotaSameAccountSyncV2SourceSnapshotImporting {
public:
    void upsert(const bv::QuotaSnapshot&, const std::optional<std::string>&, bv::QuotaSourceSyncChannel) const override {}
};
class CountingCatalog final : public bv::QuotaSameAccountSyncV2SessionCatalogImporting {
public:
    void upsertBatch(const std::vector<bv::QuotaSessionDescriptor>&, const std::string&) const override {}
    void replaceDescriptorsForSource(const std::string&, const std::vector<bv::QuotaSessionDescriptor>&) const override {
        // The import never replaces a source's descriptors.
        std::abort();
    }
};
class MemoryTranscripts final : public bv::QuotaSameAccountSyncV2SessionTranscriptImporting {
public:
    std::optional<bv::QuotaSessionTranscriptBundle> loadTranscript(const std::string&, const std::string&) const override {
        return stored;
    }
    std::optional<bv::QuotaSessionTranscriptBundle> loadTranscriptForWrite(const std::string&,
                                                                           const std::string&) const override {
        return stored;
    }
    void saveTranscript(const bv::QuotaSessionTranscriptBundle& bundle) const override {
        // Identities that could leave the store's folder never reach it.
        if (bundle.sourceID.empty() || bundle.id.empty() || bundle.sourceID == ".." || bundle.id == ".." ||
            bundle.sourceID.find('/') != std::string::npos || bundle.id.find('/') != std::string::npos) {
            std::abort();
        }
        stored = bundle;
    }
    mutable std::optional<bv::QuotaSessionTranscriptBundle> stored;
};

const bv::QuotaSameAccountSyncV2PullService& service() {
    static const bv::QuotaSameAccountSyncV2PullService pullService = [] {
        bv::QuotaSyncConfiguration configuration;
        const bv::QuotaSameAccountSyncV2MirrorStore mirror(configuration, bv::platform::FileManager::defaultManager(),
                                                           bv::fuzzing::scratchFolder("change-import"));
        return bv::QuotaSameAccountSyncV2PullService(
            configuration, mirror, nullptr, nullptr, std::make_shared<CountingSnapshots>(),
            std::make_shared<CountingCatalog>(), std::make_shared<MemoryTranscripts>(), nullptr);
    }();
    return pullService;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader reader(std::span<const std::uint8_t>(data, size));
    bv::QuotaSameAccountSyncV2FetchedZoneChanges changes;
    const std::size_t recordCount = reader.byte() % 16;
    for (std::size_t index = 0; index < recordCount && !reader.atEnd(); ++index) {
        ck::Record record(std::string(recordTypes[reader.byte() % std::size(recordTypes)]),
                          ck::RecordID("fuzz-" + std::to_string(index), Codec::zoneID()));
        const std::size_t fieldCount = reader.byte() % 24;
        for (std::size_t field = 0; field < fieldCount && !reader.atEnd(); ++field) setFuzzField(reader, record);
        const std::uint8_t control = reader.byte();
        if (control & 1) record.set(std::string(Field::syncEpoch), ck::FieldValue(fuzzEpoch));
        if (control & 2) record.set(std::string(Field::isTombstoned), ck::FieldValue(std::int64_t{1}));
        if (control & 4) matchHashes(record, control >> 3);
        changes.records.push_back(std::move(record));
    }
    const bool isFullPull = (reader.byte() & 1) != 0;
    const auto report =
        service().importChanges(changes, fuzzEpoch, false, false, isFullPull, true, bv::platform::Date(0), "fuzz");
    const std::int64_t accounted = report.importedSourceDeviceCount + report.importedHotSnapshotCount +
                                   report.importedSessionDescriptorCount + report.importedTranscriptBundleCount +
                                   report.importedNotifyEventCount +
                                   report.remoteTombstoneCount + report.skippedWrongEpochCount +
                                   report.skippedUnknownRecordCount + report.failedRecordCount;
    // Every record has exactly one fate, except transcripts that were not newer than the stored one.
    if (accounted > report.fetchedRecordCount) std::abort();
    if (report.fetchedRecordCount != static_cast<std::int64_t>(changes.records.size())) std::abort();
    return 0;
}
