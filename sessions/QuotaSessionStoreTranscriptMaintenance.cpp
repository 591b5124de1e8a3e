#include <cerrno>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/FileError.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/JSON.h"
#include "sessions/QuotaSessionStore.h"
#include "sessions/QuotaSessionStoreError.h"

namespace brinkvault {
namespace session_store_transcript_maintenance {
namespace {

namespace fs = std::filesystem;

bool isRealDirectory(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_type::directory && !error;
}

bool itemExists(const fs::path& path) {
    std::error_code error;
    const auto type = fs::symlink_status(path, error).type();
    return !error && type != fs::file_type::not_found && type != fs::file_type::none;
}

// Whether the provider removal has a source folder to walk: none when nothing is there.
// A look that fails is not "nothing there", and a link in the folder's place or on the way
// from the container is refused, as writes refuse one: the transcripts behind it would
// stay and still load.
bool isSourceFolderToWalk(const fs::path& sourceDirectory) {
    using platform::FileSystem::ItemType;
    for (const fs::path& folder : {sourceDirectory.parent_path(), sourceDirectory}) {
        switch (platform::FileSystem::itemType(folder)) {
        case ItemType::directory: break;
        case ItemType::symbolicLink:
            throw platform::FileError::fromPOSIXError(ELOOP, platform::FileOperation::write, folder);
        default: return false;
        }
    }
    return true;
}

bool hasJSONExtension(const fs::path& path) { return path.extension() == ".json"; }

bool isHidden(const std::string& name) { return !name.empty() && name.front() == '.'; }

// Every item below `directory` at any depth, hidden ones included; linked folders are
// listed but not entered. A folder below that cannot be listed, or an item that cannot be
// looked at, ends its own branch, not the walk: the provider removal passes over what it
// cannot reach and goes on with the rest. `directory` itself is all of the walk: a listing
// of it that fails throws, or the removal would return with every transcript still there;
// nothing there (gone meanwhile) has nothing to walk.
std::vector<fs::path> itemsBelow(const fs::path& directory) {
    using platform::FileSystem::ItemType;
    std::vector<fs::path> items;
    std::vector<fs::path> folders{directory};
    bool atRoot = true;
    while (!folders.empty()) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        const bool isRoot = std::exchange(atRoot, false);
        std::vector<std::string> names;
        try {
            names = platform::FileSystem::contentsOfDirectory(folder);
        } catch (const platform::FileError& error) {
            if (!isRoot) continue;
            if (error.isNoSuchFile()) return items;
            throw;
        }
        for (const std::string& name : names) {
            fs::path item = folder / name;
            try {
                if (platform::FileSystem::itemType(item) == ItemType::directory) folders.push_back(item);
            } catch (const platform::FileError&) {
            }
            items.push_back(std::move(item));
        }
    }
    return items;
}

} // namespace
} // namespace session_store_transcript_maintenance

using namespace session_store_transcript_maintenance;

// --- Delta append ---

void QuotaSessionStore::appendTranscriptDelta(const std::string& sourceID, const std::string& sourceName,
                                              const QuotaSessionProviderIdentity& provider,
                                              const std::string& sessionID, const std::string& sessionTitle,
                                              const std::optional<std::string>& projectPath,
                                              QuotaSessionSyncMode syncMode,
                                              const std::vector<QuotaSessionMessage>& messages,
                                              const QuotaSessionTranscriptSummary& summary) const {
    const TranscriptPaths paths = transcriptPaths(containerURL(), sourceID, sessionID);
    const platform::FolderLock hold = holdSourceFolderForWrite(paths);
    // The conversion comes first: a stored form it cannot read stops the append before a
    // folder of the session is made.
    convertPlainTranscriptToShards(paths);
    ensureShardDirectory(paths);
    // A manifest that cannot be read is not rewritten: its shard count is not known.
    std::optional<QuotaSessionTranscriptShardManifest> previous;
    if (const auto manifestBytes = readIfPresent(paths.manifest, manifestReadLimitBytes)) {
        try {
            previous = decoder_->decode<QuotaSessionTranscriptShardManifest>(*manifestBytes);
        } catch (const platform::DecodingError&) {
        }
    }
    std::int64_t storedShards = 0;
    if (previous) {
        storedShards = std::max<std::int64_t>(previous->shardCount, 0);
    } else {
        // Shards without a readable manifest (a save or append cut short) are kept: the
        // delta goes after the run of shards from 1, never over one of them.
        // A look that fails throws: taken for "none", the delta would go over that shard.
        while (storedShards < std::numeric_limits<std::int64_t>::max() &&
               platform::FileSystem::itemType(paths.shard(storedShards + 1)) != platform::FileSystem::ItemType::none) {
            ++storedShards;
        }
    }
    const std::int64_t deltaNumber =
        storedShards < std::numeric_limits<std::int64_t>::max() ? storedShards + 1 : storedShards;

    const QuotaSessionTranscriptBundle header(sessionID, sourceID, sourceName, provider, sessionTitle, projectPath,
                                              syncMode, platform::Clock::now(), {}, true);
    const auto manifest = shardManifest(header, summary, messages.empty() ? storedShards : deltaNumber);
    // Both encodings come first, so a delta that cannot be encoded writes nothing.
    const platform::Data manifestBytes = encoder_->encode(manifest);
    if (!messages.empty()) {
        const platform::Data shardBytes = encoder_->encode(messages);
        writeFile(paths.shard(deltaNumber), shardBytes);
    }
    writeFile(paths.manifest, manifestBytes);
}

void QuotaSessionStore::migratePlainTranscriptToShards(const std::string& sourceID,
                                                       const std::string& sessionID) const {
    if (!isValidSourceID(sourceID)) throw QuotaSessionStoreError::invalidIdentifier(sourceID);
    if (!isValidSafeSessionName(safeSessionName(sessionID))) throw QuotaSessionStoreError::invalidIdentifier(sessionID);
    const TranscriptPaths paths = transcriptPaths(containerURL(), sourceID, sessionID);
    std::optional<platform::FolderLock> hold = holdSourceFolderIfPresent(paths.sourceDirectory);
    if (!hold) {
        // Nothing there: no plain transcript to convert, and a save that makes the folder
        // after this look comes after the migration. Going on unheld, the conversion could
        // take the plain file of such a save and have its sharded form retired by the same
        // save, leaving nothing. Anything else there (a folder made since, a link, a file)
        // is held, or refused, as every writer does.
        if (platform::FileSystem::itemType(paths.sourceDirectory) == platform::FileSystem::ItemType::none) return;
        hold = holdSourceFolderForWrite(paths);
    }
    convertPlainTranscriptToShards(paths);
}

void QuotaSessionStore::convertPlainTranscriptToShards(const TranscriptPaths& paths) const {
    recoverSetAsideSessionFolder(paths);
    // Both forms are read strictly: the conversion deletes the session folder, and a
    // delta appended after it would hide the plain file, so neither may be one that
    // could not be read.
    bool manifestUndecodable = false;
    if (const auto manifestBytes = readIfPresent(paths.manifest, manifestReadLimitBytes)) {
        try {
            (void)decoder_->decode<QuotaSessionTranscriptShardManifest>(*manifestBytes);
            return;
        } catch (const platform::DecodingError&) {
            manifestUndecodable = true;
        }
    }
    const auto plainBytes = readIfPresent(paths.plainTranscript, transcriptReadLimitBytes);
    if (!plainBytes) return;
    QuotaSessionTranscriptBundle bundle;
    try {
        bundle = decoder_->decode<QuotaSessionTranscriptBundle>(*plainBytes);
    } catch (const platform::DecodingError&) {
        return; // an undecodable plain file stays where it is
    }
    // The shards of a manifest that does not decode are kept beside the new form.
    if (manifestUndecodable) {
        setAsideUndecodable(paths.sessionDirectory, "QuotaSessionStore.migratePlainTranscriptToShards");
    }
    // The sharded save removes the plain file last, or throws.
    writeShardedForm(encodeShardedForm(bundle, summarizeTranscript(bundle), transcriptShardSize), paths);
}

// --- Removals ---

// Removals go from the container and never through a link: a source folder that is a
// link goes as a link, and one on the way (the transcript folder) is refused.
void QuotaSessionStore::removeTranscripts(const std::string& sourceID) const {
    const fs::path container = containerURL();
    const fs::path sourceDirectory = sourceDirectoryPath(container, sourceID);
    // Held while it goes: a writer that waited for it makes the folder anew.
    const auto hold = holdSourceFolderIfPresent(sourceDirectory);
    platform::FileSystem::removeItemBelowIfPresent(container, sourceDirectory);
}

void QuotaSessionStore::removeTranscripts(const std::string& sourceID, const std::string& providerID) const {
    const fs::path container = containerURL();
    const fs::path sourceDirectory = sourceDirectoryPath(container, sourceID);
    const auto hold = holdSourceFolderIfPresent(sourceDirectory);
    if (!isSourceFolderToWalk(sourceDirectory)) return;

    for (const fs::path& item : itemsBelow(sourceDirectory)) {
        if (!hasJSONExtension(item) || item.filename() == transcriptManifestFilename) continue;
        try {
            const auto bundle = decoder_->decode<QuotaSessionTranscriptBundle>(
                platform::FileSystem::readFile(item, transcriptReadLimitBytes));
            if (bundle.provider.id == providerID) platform::FileSystem::removeItemBelowIfPresent(container, item);
        } catch (const std::exception&) {
            // Unreadable, undecodable or undeletable: left in place, the walk goes on.
        }
    }
    for (const fs::path& item : itemsBelow(sourceDirectory)) {
        if (item.filename() != transcriptManifestFilename) continue;
        // A manifest lying loose in the source folder is no session's: removing its
        // folder would take the whole source with it.
        const fs::path sessionDirectory = item.parent_path();
        if (sessionDirectory == sourceDirectory) continue;
        try {
            const auto manifest = decoder_->decode<QuotaSessionTranscriptShardManifest>(
                platform::FileSystem::readFile(item, manifestReadLimitBytes));
            if (manifest.provider.id == providerID) {
                platform::FileSystem::removeItemBelowIfPresent(container, sessionDirectory);
            }
        } catch (const std::exception&) {
        }
    }
}

void QuotaSessionStore::removeSource(const std::string& sourceID) const {
    // Refused before the catalog changes, so a bad identifier touches nothing.
    if (!isValidSourceID(sourceID)) throw QuotaSessionStoreError::invalidIdentifier(sourceID);
    replaceCatalog(sourceID, {}, {});
    removeTranscripts(sourceID);
}

// --- Counts ---

std::map<std::string, std::int64_t> QuotaSessionStore::transcriptCountsBySourceID() const {
    std::map<std::string, std::int64_t> counts;
    fs::path transcriptDirectory;
    std::vector<std::string> sources;
    try {
        transcriptDirectory = containerURL() / transcriptDirectoryName;
        sources = platform::FileSystem::contentsOfDirectory(transcriptDirectory);
    } catch (const std::exception&) {
        return counts;
    }
    for (const std::string& source : sources) {
        const fs::path sourceDirectory = transcriptDirectory / source;
        if (isHidden(source) || !isRealDirectory(sourceDirectory)) continue;
        std::vector<std::string> items;
        try {
            items = platform::FileSystem::contentsOfDirectory(sourceDirectory);
        } catch (const std::exception&) {
            continue;
        }
        std::int64_t count = 0;
        for (const std::string& name : items) {
            if (isHidden(name)) continue;
            const fs::path item = sourceDirectory / name;
            if (hasJSONExtension(item)) {
                ++count;
            } else if (isRealDirectory(item) && itemExists(item / transcriptManifestFilename)) {
                ++count;
            }
        }
        if (count > 0) counts[source] = count;
    }
    return counts;
}

} // namespace brinkvault
