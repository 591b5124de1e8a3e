#include "sync/same_account/QuotaSameAccountSyncV2MirrorStore.h"

#include "core/QuotaSnapshotStoreError.h"
#include "platform/Clock.h"

namespace brinkvault {

QuotaSameAccountSyncV2MirrorStore::QuotaSameAccountSyncV2MirrorStore(QuotaSyncConfiguration configuration,
                                                                     std::shared_ptr<platform::FileManager> fileManager,
                                                                     std::optional<std::filesystem::path> baseURL)
    : file_(std::move(configuration), std::move(fileManager), std::move(baseURL), defaultFilename, storeLabel),
      encoder_(makeSameAccountLedgerEncoder()), decoder_(makeSameAccountLedgerDecoder()) {}

std::filesystem::path QuotaSameAccountSyncV2MirrorStore::metadataURL() const { return file_.stateURL(); }

std::optional<QuotaSameAccountSyncV2MirrorMetadata> QuotaSameAccountSyncV2MirrorStore::load() const {
    const auto bytes = file_.readLenient();
    if (!bytes) return std::nullopt;
    try {
        return decoder_.decode<QuotaSameAccountSyncV2MirrorMetadata>(*bytes);
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::optional<QuotaSameAccountSyncV2MirrorMetadata> QuotaSameAccountSyncV2MirrorStore::loadForUpdate() const {
    std::filesystem::path url;
    try {
        url = metadataURL();
    } catch (const QuotaSnapshotStoreError&) {
        return std::nullopt; // the save that follows throws it
    }
    auto current = file_.readForReplace<QuotaSameAccountSyncV2MirrorMetadata>(
        url, decoder_, QuotaSameAccountSyncV2MirrorMetadata::empty(platform::Clock::now()));
    if (current.found != QuotaSameAccountSyncV2LedgerFile::Found::decoded) return std::nullopt;
    return std::move(current.state);
}

void QuotaSameAccountSyncV2MirrorStore::save(const QuotaSameAccountSyncV2MirrorMetadata& mirror) const {
    const auto url = metadataURL();
    file_.createParentDirectory(url);
    const platform::Data bytes = encoder_.encode(mirror);
    // The old content is not needed, only whether it must be set aside first: the mirror
    // is a cache (losing it costs one full pull), so an entry that does not decode or can
    // never be read is renamed aside, whatever its kind, rather than failing every later
    // pull. A failed read throws: the caller may have built `mirror` from a load that
    // failed the same way, and the file would then be lost to a fresh mirror.
    const auto current = file_.readForReplace<QuotaSameAccountSyncV2MirrorMetadata>(
        url, decoder_, QuotaSameAccountSyncV2MirrorMetadata::empty(platform::Clock::now()));
    file_.write(url, bytes, current.found, "QuotaSameAccountSyncV2MirrorStore.save");
}

QuotaSameAccountSyncV2MirrorMetadata QuotaSameAccountSyncV2MirrorStore::resetForEpoch(const std::string& syncEpoch,
                                                                                    platform::Date now) const {
    auto mirror = QuotaSameAccountSyncV2MirrorMetadata::resetForEpoch(syncEpoch, now);
    save(mirror);
    return mirror;
}

void QuotaSameAccountSyncV2MirrorStore::clear() const { file_.remove(metadataURL()); }

} // namespace brinkvault
