#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineStoreRecordAuthorityLoader.h"

#include <set>
#include <string>
#include <utility>

#include "platform/Text.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"

namespace brinkvault {

namespace store_record_authority_loader {
namespace {

// Each built from the configuration only when the caller left it out: a store may open
// its database or import a legacy file when it is built.
template <typename Store, typename Make>
Store givenOrDefault(std::optional<Store>& given, Make&& make) {
    if (given) return std::move(*given);
    return make();
}

// The trimmed, non-blank source IDs any change names, whatever its type, operation or epoch.
std::set<std::string> namedSourceIDs(const std::vector<QuotaSameAccountSyncV2EnginePendingChange>& changes) {
    std::set<std::string> sourceIDs;
    for (const auto& change : changes) {
        if (!change.sourceID) continue;
        std::string sourceID = platform::trimmed(*change.sourceID);
        if (!sourceID.empty()) sourceIDs.insert(std::move(sourceID));
    }
    return sourceIDs;
}

std::set<std::string> namedTranscriptRecordNames(const std::vector<QuotaSameAccountSyncV2EnginePendingChange>& changes) {
    std::set<std::string> names;
    for (const auto& change : changes) {
        if (change.recordType == QuotaSameAccountSyncV2::RecordType::transcriptBundle) names.insert(change.recordName);
    }
    return names;
}

} // namespace
} // namespace store_record_authority_loader

QuotaSameAccountSyncV2CKSyncEngineStoreRecordAuthorityLoader::QuotaSameAccountSyncV2CKSyncEngineStoreRecordAuthorityLoader(
    const QuotaSyncConfiguration& configuration, std::optional<QuotaSourceSnapshotStore> sourceSnapshotStore,
    std::optional<QuotaSessionCatalogStore> sessionCatalogStore, std::optional<QuotaSessionStore> sessionStore,
    std::optional<QuotaSameAccountSyncV2PushOutboxStore> pushOutboxStore,
    std::optional<QuotaSameAccountSyncV2NotifyOutboxStore> notifyOutboxStore)
    : sourceSnapshotStore_(store_record_authority_loader::givenOrDefault(
          sourceSnapshotStore, [&] { return QuotaSourceSnapshotStore(configuration); })),
      sessionCatalogStore_(store_record_authority_loader::givenOrDefault(
          sessionCatalogStore, [&] { return QuotaSessionCatalogStore(configuration); })),
      sessionStore_(store_record_authority_loader::givenOrDefault(
          sessionStore, [&] { return QuotaSessionStore(configuration); })),
      pushOutboxStore_(store_record_authority_loader::givenOrDefault(
          pushOutboxStore, [&] { return QuotaSameAccountSyncV2PushOutboxStore(configuration); })),
      notifyOutboxStore_(store_record_authority_loader::givenOrDefault(
          notifyOutboxStore, [&] { return QuotaSameAccountSyncV2NotifyOutboxStore(configuration); })) {}

QuotaSameAccountSyncV2CKSyncEngineRecordAuthority QuotaSameAccountSyncV2CKSyncEngineStoreRecordAuthorityLoader::loadAuthority(
    const std::vector<QuotaSameAccountSyncV2EnginePendingChange>& pendingChanges) const {
    using namespace store_record_authority_loader;
    QuotaSameAccountSyncV2CKSyncEngineRecordAuthority authority;

    // 1. The sources the changes name; none named means every source.
    const std::set<std::string> sourceIDs = namedSourceIDs(pendingChanges);

    // 2. Source records, in the store's order (most recently received first).
    auto registry = sourceSnapshotStore_.load();
    for (auto& record : registry.entries) {
        if (sourceIDs.empty() || sourceIDs.contains(record.sameAccountSyncSourceID())) {
            authority.sourceRecords.push_back(std::move(record));
        }
    }

    // 3. Descriptors: one de-duplicated load per named source, joined.
    if (sourceIDs.empty()) {
        authority.sessionDescriptors = sessionCatalogStore_.loadAllDescriptors(std::nullopt);
    } else {
        for (const auto& sourceID : sourceIDs) {
            auto descriptors = sessionCatalogStore_.loadAllDescriptors(sourceID);
            authority.sessionDescriptors.insert(authority.sessionDescriptors.end(),
                                                std::make_move_iterator(descriptors.begin()),
                                                std::make_move_iterator(descriptors.end()));
        }
    }

    // 4. Transcripts only of loaded descriptors that a pending transcript change names:
    // record names are digests, so the loaded descriptors are the only way back to IDs.
    const std::set<std::string> transcriptNames = namedTranscriptRecordNames(pendingChanges);
    if (!transcriptNames.empty()) {
        for (const auto& descriptor : authority.sessionDescriptors) {
            const auto recordID = QuotaSameAccountSyncV2RecordCodec::transcriptBundleRecordID(descriptor.sourceID,
                                                                                             descriptor.id);
            if (!transcriptNames.contains(recordID.recordName)) continue;
            if (auto bundle = sessionStore_.loadTranscript(descriptor.sourceID, descriptor.id)) {
                authority.transcriptBundles.push_back(std::move(*bundle));
            }
        }
    }

    // 5. Both outboxes whole: filtering by epoch or source is the provider's business.
    authority.pushOutboxEntries = pushOutboxStore_.load().pendingEntries;
    authority.notifyOutboxEntries = notifyOutboxStore_.load().pendingEntries;
    return authority;
}

} // namespace brinkvault
