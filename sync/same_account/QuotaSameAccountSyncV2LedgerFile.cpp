/*
 * Carries out the ledger file's location, reads, writes and removal. Loads use the lenient read,
 * which swallows failures; record operations read strictly, so only a missing file counts as
 * empty, then hand the encoded state to write(), which creates the folder, sets a bad entry aside
 * with one observation and replaces the file. lockedRemove takes the process mutex and then a
 * flock on the lock file, the same order as lockedReadModifyWrite.
 */
#include "sync/same_account/QuotaSameAccountSyncV2LedgerFile.h"

#include <cerrno>

#include "core/QuotaSnapshotStoreError.h"
#include "core/QuotaSyncObservationAction.h"
#include "platform/Clock.h"
#include "platform/FileError.h"
#include "platform/FileQuarantine.h"
#include "core/SyncObservationRecorder.h"
#include "platform/FileSystem.h"
#include "sync/same_account/QuotaSameAccountSyncV2Observation.h"

namespace brinkvault {

// A null file manager falls back to the default one, so fileManager_ is never null afterwards.
QuotaSameAccountSyncV2LedgerFile::QuotaSameAccountSyncV2LedgerFile(QuotaSyncConfiguration configuration,
                                                                   std::shared_ptr<platform::FileManager> fileManager,
                                                                   std::optional<std::filesystem::path> baseURL,
                                                                   std::string fileName, std::string storeLabel,
                                                                   Settings settings)
    : configuration_(std::move(configuration)),
      fileManager_(fileManager ? std::move(fileManager) : platform::FileManager::defaultManager()),
      baseURL_(std::move(baseURL)), fileName_(std::move(fileName)), storeLabel_(std::move(storeLabel)),
      settings_(std::move(settings)) {}

std::filesystem::path QuotaSameAccountSyncV2LedgerFile::stateURL() const {
    // A given base directory wins, and the container is not looked up at all.
    if (baseURL_) return *baseURL_ / fileName_;
    const auto container = fileManager_->containerURL(configuration_.appGroupID);
    if (!container) throw QuotaSnapshotStoreError::missingAppGroupContainer(configuration_.appGroupID);
    return *container / fileName_;
}

std::optional<platform::Data> QuotaSameAccountSyncV2LedgerFile::readLenient() const {
    try {
        // A missing location or a read failure thrown as Error, a missing file included, comes
        // back as none.
        return fileManager_->contents(stateURL(), maximumFileBytes);
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::optional<platform::Data> QuotaSameAccountSyncV2LedgerFile::readStrict(const std::filesystem::path& url) const {
    try {
        return fileManager_->contents(url, maximumFileBytes);
    } catch (const platform::FileError& error) {
        // Any other file error reaches the caller, so a write never replaces bytes it could not
        // read.
        if (error.isNoSuchFile()) return std::nullopt;
        throw;
    }
}

bool QuotaSameAccountSyncV2LedgerFile::isNeverReadable(const platform::FileError& error) {
    // These failures belong to the entry itself and repeat on every retry; anything else, such as
    // an I/O error, may pass on a later try.
    return error.code() == platform::FileErrorCode::fileReadCorruptFile ||
           error.code() == platform::FileErrorCode::fileReadTooLarge || error.posixError() == ELOOP;
}

void QuotaSameAccountSyncV2LedgerFile::createParentDirectory(const std::filesystem::path& url) const {
    fileManager_->createDirectory(url.parent_path(), true, settings_.folderMode);
}

void QuotaSameAccountSyncV2LedgerFile::write(const std::filesystem::path& url, const platform::Data& bytes,
                                             Found found, const std::string& caller) const {
    createParentDirectory(url);
    if (found == Found::undecodable || found == Found::unreadable) {
        try {
            // The observation follows a successful move, so an entry gone in between records
            // nothing.
            platform::FileQuarantine::quarantine(url, platform::Clock::now());
            recordSyncObservation(configuration_, settings_.observationComponent,
                                  std::string(toString(QuotaSyncObservationAction::storeQuarantined)), caller,
                                  std::nullopt, std::nullopt, platform::Clock::now(), std::nullopt, std::nullopt,
                                  {{"store", storeLabel_}});
        } catch (const platform::FileError& error) {
            // Gone since it was read: nothing left to set aside.
            if (!error.isNoSuchFile()) throw;
        }
    }
    // Runs for every Found value and replaces the file whole.
    fileManager_->writeAtomically(url, bytes, settings_.fileMode);
}

void QuotaSameAccountSyncV2LedgerFile::remove(const std::filesystem::path& url) const {
    // A look that fails throws: taken for "nothing there", the removal would return with
    // the file in place.
    if (fileManager_->itemType(url) != platform::FileSystem::ItemType::none) {
        try {
            fileManager_->removeItem(url);
        } catch (const platform::FileError& error) {
            if (!error.isNoSuchFile()) throw;
        }
    }
    // Set-aside copies go with their file.
    platform::FileQuarantine::removeCopiesOf(url);
}

void QuotaSameAccountSyncV2LedgerFile::lockedRemove(const std::filesystem::path& url,
                                                    std::mutex& processMutex) const {
    // Process mutex first, file lock second, as in lockedReadModifyWrite, so the two locks are
    // never taken in opposite orders.
    const std::lock_guard processLock(processMutex);
    if (!hasParentFolder(url)) return; // nothing was ever written
    const platform::FileLock fileLock(lockURL(url));
    remove(url);
}

bool QuotaSameAccountSyncV2LedgerFile::hasParentFolder(const std::filesystem::path& url) {
    // A look that fails throws, as in remove().
    return platform::FileSystem::itemType(url.parent_path(), platform::FileSystem::FollowLinks::yes) ==
           platform::FileSystem::ItemType::directory;
}

std::filesystem::path QuotaSameAccountSyncV2LedgerFile::lockURL(const std::filesystem::path& url) {
    // Appends to the whole path: "ledger.json" gives "ledger.json.lock", keeping the extension.
    auto lockPath = url;
    lockPath += ".lock";
    return lockPath;
}

platform::JSONEncoder makeSameAccountLedgerEncoder() {
    platform::JSONEncoder encoder;
    // Sorted keys make equal states encode to equal bytes whatever the field order in code.
    encoder.prettyPrinted = true;
    encoder.sortedKeys = true;
    encoder.dateEncodingStrategy = platform::DateCodingStrategy::iso8601;
    return encoder;
}

platform::JSONDecoder makeSameAccountLedgerDecoder() {
    platform::JSONDecoder decoder;
    // Must share the encoder's ISO 8601 strategy, or dates the encoder writes would not decode.
    decoder.dateDecodingStrategy = platform::DateCodingStrategy::iso8601;
    return decoder;
}

} // namespace brinkvault
