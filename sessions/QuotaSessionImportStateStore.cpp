/*
 * Reads and rewrites the one JSON file holding all import checkpoints. Reads go through
 * loadCatalog, which turns every failure into the empty catalog. Writes take a stricter read in
 * loadCatalogForWrite, edit the entry list in memory, then hand it to stampAndWrite, which
 * restamps updatedAt, encodes, and replaces the file atomically with owner-only permissions.
 */
#include "sessions/QuotaSessionImportStateStore.h"

#include <exception>
#include <utility>

#include "core/SyncObservationRecorder.h"
#include "platform/Clock.h"
#include "platform/FileError.h"
#include "platform/FileQuarantine.h"
#include "platform/FileSystem.h"
#include "sessions/QuotaSessionFileCoding.h"

namespace brinkvault {

QuotaSessionImportStateStore::QuotaSessionImportStateStore(QuotaSyncConfiguration configuration,
                                                           std::optional<std::filesystem::path> containerURLOverride)
    : configuration_(std::move(configuration)), encoder_(sessionFileEncoder()), decoder_(sessionFileDecoder()),
      containerURLOverride_(std::move(containerURLOverride)) {}

std::filesystem::path QuotaSessionImportStateStore::fileURL() const {
    // sessionFileContainer picks the override when given, else the app group's container, and
    // throws when neither exists.
    return sessionFileContainer(configuration_.appGroupID, containerURLOverride_) / defaultFilename;
}

QuotaSessionImportCheckpointCatalog QuotaSessionImportStateStore::loadCatalog() const {
    try {
        // fileURL is called inside the try, so a missing container lands in the same catch as read
        // and decode failures and also yields the empty catalog.
        return decoder_.decode<QuotaSessionImportCheckpointCatalog>(
            platform::FileSystem::readFile(fileURL(), readLimitBytes));
    } catch (const std::exception&) {
        return QuotaSessionImportCheckpointCatalog::empty();
    }
}

std::optional<QuotaSessionImportCheckpoint> QuotaSessionImportStateStore::loadCheckpoint(
    const std::string& sourceID, const std::string& providerID) const {
    // loadCatalog returns by value; the range-for keeps that temporary alive for the loop, so the
    // matching entry can be moved out, and the first match wins when there are duplicates.
    for (auto& entry : loadCatalog().entries) {
        if (entry.sourceID == sourceID && entry.providerID == providerID) return std::move(entry);
    }
    return std::nullopt;
}

// Unlike loadCatalog, a file that cannot be read fails the write (it may be good data we
// could not see), and one that reads but does not decode is set aside, not overwritten.
QuotaSessionImportCheckpointCatalog QuotaSessionImportStateStore::loadCatalogForWrite(const std::string& caller) const {
    const std::filesystem::path path = fileURL();
    platform::Data bytes;
    try {
        bytes = platform::FileSystem::readFile(path, readLimitBytes);
    } catch (const platform::FileError& error) {
        // Only a missing file reads as an empty catalog; any other read failure is rethrown, so
        // the write that called this never replaces a file it could not read.
        if (error.isNoSuchFile()) return QuotaSessionImportCheckpointCatalog::empty();
        throw;
    }
    try {
        return decoder_.decode<QuotaSessionImportCheckpointCatalog>(bytes);
    } catch (const platform::DecodingError&) {
        // The undecodable file is moved aside before the empty catalog is returned, so the
        // following stampAndWrite does not overwrite its bytes, and the observation names the
        // calling operation.
        platform::FileQuarantine::quarantine(path, platform::Clock::now());
        recordSyncObservation(configuration_, "session_store", "store_quarantined", caller, std::nullopt, std::nullopt,
                              platform::Clock::now(), std::nullopt, std::nullopt, {{"store", "import_checkpoints"}});
        return QuotaSessionImportCheckpointCatalog::empty();
    }
}

void QuotaSessionImportStateStore::stampAndWrite(QuotaSessionImportCheckpointCatalog catalog) const {
    // updatedAt is set on every write, also when removeCheckpoint dropped nothing.
    catalog.updatedAt = platform::Clock::now();
    const platform::Data bytes = encoder_.encode(catalog);
    // The container folder is not created: without it the write fails.
    platform::FileSystem::writeAtomically(fileURL(), bytes, 0600);
}

void QuotaSessionImportStateStore::saveCheckpoint(const QuotaSessionImportCheckpoint& checkpoint) const {
    QuotaSessionImportCheckpointCatalog catalog = loadCatalogForWrite("QuotaSessionImportStateStore.saveCheckpoint");
    bool replaced = false;
    for (auto& entry : catalog.entries) {
        // Only the first matching entry is replaced; any later duplicate of the same source and
        // provider stays in the list.
        if (entry.sourceID == checkpoint.sourceID && entry.providerID == checkpoint.providerID) {
            entry = checkpoint;
            replaced = true;
            break;
        }
    }
    if (!replaced) catalog.entries.push_back(checkpoint);
    stampAndWrite(std::move(catalog));
}

void QuotaSessionImportStateStore::removeCheckpoint(const std::string& sourceID, const std::string& providerID) const {
    QuotaSessionImportCheckpointCatalog catalog = loadCatalogForWrite("QuotaSessionImportStateStore.removeCheckpoint");
    // erase_if drops every matching entry, including duplicates that saveCheckpoint would have
    // left.
    std::erase_if(catalog.entries,
                  [&](const auto& entry) { return entry.sourceID == sourceID && entry.providerID == providerID; });
    stampAndWrite(std::move(catalog));
}

} // namespace brinkvault
