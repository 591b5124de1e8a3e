#pragma once
// Reads, writes, resets and deletes the mirror file "quota-same-account-sync-v2-mirror.json"
// in the app-group container (or a given directory), always as a whole.
// Threading: any thread; no lock and no cached copy. Every write replaces the file
// atomically, so readers in any process see a whole file; of two concurrent writers the
// last one wins. The mirror is a cache: an entry present but undecodable, or one that
// no read will ever take (too large, a folder, a FIFO), is set aside by the next write
// (FileQuarantine, one "store_quarantined" observation, store "mirror") and replaced by
// the new mirror. A read that fails (an I/O error, too many open files) fails the write
// instead: the dates, counts and owed cleanups it holds are kept nowhere else.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/QuotaSyncConfiguration.h"
#include "platform/Date.h"
#include "platform/FileManager.h"
#include "platform/JSON.h"
#include "sync/same_account/QuotaSameAccountSyncV2LedgerFile.h"
#include "sync/same_account/QuotaSameAccountSyncV2MirrorMetadata.h"

namespace brinkvault {

class QuotaSameAccountSyncV2MirrorStore {
public:
    static constexpr const char* defaultFilename = "quota-same-account-sync-v2-mirror.json";
    // The "store" detail of this store's observations.
    static constexpr const char* storeLabel = "mirror";

    // No input or output here.
    explicit QuotaSameAccountSyncV2MirrorStore(
        QuotaSyncConfiguration configuration,
        std::shared_ptr<platform::FileManager> fileManager = platform::FileManager::defaultManager(),
        std::optional<std::filesystem::path> baseURL = std::nullopt);

    // The directory given, else the app group's container, and the file name. Throws
    // QuotaSnapshotStoreError::missingAppGroupContainer(appGroupID) without either.
    std::filesystem::path metadataURL() const;

    // The stored mirror; none without a location, a readable file or a decodable content.
    // Never throws; touches nothing on disk.
    std::optional<QuotaSameAccountSyncV2MirrorMetadata> load() const;

    // The stored mirror for a change that is written back with save(): none when there is
    // no file, or an entry that save() sets aside (undecodable, not a regular file, too
    // large), or no location (save() reports that). A read that fails is thrown, so a
    // change is never made to a fresh mirror and written over the stored one.
    std::optional<QuotaSameAccountSyncV2MirrorMetadata> loadForUpdate() const;

    // Replaces the file with `mirror`, creating its folder and setting an undecodable or
    // never readable entry aside first. Throws the location, directory, read (the stored
    // entry could not be read), encoding, set-aside or write error; the previous file
    // then stays whole.
    void save(const QuotaSameAccountSyncV2MirrorMetadata& mirror) const;

    // Writes QuotaSameAccountSyncV2MirrorMetadata::resetForEpoch(syncEpoch, now) as save()
    // does and returns it; throws as save() does.
    QuotaSameAccountSyncV2MirrorMetadata resetForEpoch(const std::string& syncEpoch, platform::Date now) const;

    // Deletes the file (and any set-aside copies); a missing file is success. Throws the
    // location or removal error.
    void clear() const;

private:
    QuotaSameAccountSyncV2LedgerFile file_;
    platform::JSONEncoder encoder_;
    platform::JSONDecoder decoder_;
};

} // namespace brinkvault
