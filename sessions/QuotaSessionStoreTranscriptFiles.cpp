#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/SyncObservationRecorder.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/FileError.h"
#include "platform/FileLock.h"
#include "platform/FileQuarantine.h"
#include "platform/FileSystem.h"
#include "platform/JSON.h"
#include "platform/Text.h"
#include "sessions/QuotaSessionStore.h"
#include "sessions/QuotaSessionStoreError.h"

namespace brinkvault {
namespace session_store_transcript_files {
namespace {

namespace fs = std::filesystem;

using platform::FileSystem::ItemType;

// Transcript folders hold what users typed: only this user may list or enter them,
// whatever the umask.
constexpr unsigned transcriptFolderMode = 0700;

// Makes `path` a folder (0700) without going through a symbolic link: a link or a file
// put in its place by another program is refused rather than written through.
void ensureRealDirectory(const fs::path& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A look that fails throws: it is not "nothing there".
        switch (platform::FileSystem::itemType(path)) {
        case ItemType::directory: return;
        case ItemType::none:
            try {
                platform::FileSystem::createDirectory(path, false, transcriptFolderMode);
                return;
            } catch (const platform::FileError& error) {
                // Another writer made it first: look again.
                if (error.code() != platform::FileErrorCode::fileWriteFileExists) throw;
            }
            break;
        default: throw platform::FileError(platform::FileErrorCode::fileWriteFileExists, path, EEXIST);
        }
    }
    throw platform::FileError(platform::FileErrorCode::fileWriteFileExists, path, EEXIST);
}

// Deletes the item when present (a link itself, never its target). A link on the way
// from the container, or a look that fails, throws: what lies behind it would stay.
void removeIfPresent(const fs::path& container, const fs::path& path) {
    platform::FileSystem::removeItemBelowIfPresent(container, path);
}

// Deletes what a write no longer needs (a replaced form, a stage left over), never
// through a link. A leftover that stays is only space: no load looks at it.
void removeLeftover(const fs::path& container, const fs::path& item) {
    try {
        platform::FileSystem::removeItemBelow(container, item);
    } catch (const platform::FileError&) {
    }
}

// Whether the stage or set-aside folder at `path` was left behind by a write: no writer
// holds it. A writer holds its stage while it fills it, and the old session folder while
// it waits aside; a lock dies with its process, so what a killed write left is free at
// once. `hold` then keeps it so until the caller has dealt with it. Something other than
// a folder under such a name is no writer's work. Nothing there answers false.
bool isLeftBehind(const fs::path& path, std::optional<platform::FolderLock>& hold) {
    try {
        hold = platform::FolderLock::tryHold(path);
    } catch (const platform::FileError& error) {
        if (error.code() == platform::FileErrorCode::fileReadCorruptFile) return true;
        throw;
    }
    return hold && hold->isAt(path);
}

// New and replaced forms of a session wait beside its folder under names that no session
// has (a safe session name holds no ":") and no load reads. A long session name is cut
// and completed with its digest, so the names keep within any file-name limit and still
// belong to one session alone.
std::string stagingStem(const std::string& sessionName) {
    constexpr std::size_t longestKept = 200;
    constexpr std::size_t keptOfALongName = 160;
    if (sessionName.size() <= longestKept) return "." + sessionName + ":";
    return "." + sessionName.substr(0, keptOfALongName) + "~" + platform::sha256Hex(sessionName).substr(0, 32) + ":";
}

// A hold of a source folder that a whole source's removal took from under it tries again,
// a few times at most.
constexpr int sourceFolderHoldAttempts = 3;

constexpr std::string_view stagingExtension = ".staging";
constexpr std::size_t stagingDigits = 16;

constexpr const char* observationComponent = "session_store";
constexpr const char* quarantinedAction = "store_quarantined";
constexpr const char* transcriptStoreLabel = "session_transcript";
constexpr const char* loadForWriteCaller = "QuotaSessionStore.loadTranscriptForWrite";

// The test hook: a flag read on every look, so looks cost nothing while no hook is set.
std::atomic<bool> sourceFolderLookHookSet{false};
std::mutex sourceFolderLookHookLock;
std::shared_ptr<const QuotaSessionStore::SourceFolderLookHook> sourceFolderLookHook; // guarded by the lock

void afterSourceFolderLook(const fs::path& sourceDirectory) {
    if (!sourceFolderLookHookSet.load(std::memory_order_acquire)) return;
    std::shared_ptr<const QuotaSessionStore::SourceFolderLookHook> hook;
    {
        const std::lock_guard<std::mutex> lock(sourceFolderLookHookLock);
        hook = sourceFolderLookHook;
    }
    if (hook) (*hook)(sourceDirectory);
}

} // namespace
} // namespace session_store_transcript_files

using namespace session_store_transcript_files;

// --- Paths ---

std::string QuotaSessionStore::safeSessionName(std::string_view sessionID) {
    std::string name(sessionID);
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), ':', '_');
    return name;
}

// Transcripts arrive from other devices, so an identifier must name exactly one item
// inside its folder: never the folder itself, its parent, or a path below it.
bool QuotaSessionStore::isValidSourceID(std::string_view sourceID) {
    return !sourceID.empty() && sourceID != "." && sourceID != ".." && sourceID.find('/') == std::string_view::npos &&
           sourceID.find('\0') == std::string_view::npos;
}

bool QuotaSessionStore::isValidSafeSessionName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::filesystem::path QuotaSessionStore::sourceDirectoryPath(const std::filesystem::path& container,
                                                             const std::string& sourceID) {
    if (!isValidSourceID(sourceID)) throw QuotaSessionStoreError::invalidIdentifier(sourceID);
    const fs::path transcriptDirectory = container / transcriptDirectoryName;
    fs::path sourceDirectory = transcriptDirectory / sourceID;
    if (sourceDirectory.parent_path() != transcriptDirectory) throw QuotaSessionStoreError::invalidIdentifier(sourceID);
    return sourceDirectory;
}

QuotaSessionStore::TranscriptPaths QuotaSessionStore::transcriptPaths(const std::filesystem::path& container,
                                                                      const std::string& sourceID,
                                                                      const std::string& sessionID) {
    TranscriptPaths paths;
    paths.container = container;
    paths.sourceDirectory = sourceDirectoryPath(container, sourceID);
    paths.transcriptDirectory = paths.sourceDirectory.parent_path();
    const std::string name = safeSessionName(sessionID);
    if (!isValidSafeSessionName(name)) throw QuotaSessionStoreError::invalidIdentifier(sessionID);
    paths.plainTranscript = paths.sourceDirectory / (name + ".json");
    paths.sessionDirectory = paths.sourceDirectory / name;
    if (paths.sessionDirectory.parent_path() != paths.sourceDirectory) {
        throw QuotaSessionStoreError::invalidIdentifier(sessionID);
    }
    paths.manifest = paths.sessionDirectory / transcriptManifestFilename;
    paths.shardDirectory = paths.sessionDirectory / transcriptShardDirectoryName;
    return paths;
}

std::filesystem::path QuotaSessionStore::TranscriptPaths::shard(std::int64_t number) const {
    return shardDirectory / platform::cFormat("shard-%05lld.json", static_cast<long long>(number));
}

std::optional<QuotaSessionStore::TranscriptPaths> QuotaSessionStore::transcriptPathsIfValid(
    const std::string& sourceID, const std::string& sessionID) const {
    try {
        return transcriptPaths(containerURL(), sourceID, sessionID);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void QuotaSessionStore::writeFile(const std::filesystem::path& path, const platform::Data& bytes) const {
    // Transcripts and the catalog hold what users typed: readable by this user only.
    platform::FileSystem::writeAtomically(path, bytes, 0600);
}

std::optional<QuotaSessionTranscriptShardManifest> QuotaSessionStore::readManifest(
    const std::filesystem::path& path) const {
    try {
        const auto bytes = platform::FileSystem::readFile(path, manifestReadLimitBytes);
        return decoder_->decode<QuotaSessionTranscriptShardManifest>(bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<platform::Data> QuotaSessionStore::readIfPresent(const std::filesystem::path& path,
                                                               std::uint64_t maximumBytes) {
    try {
        return platform::FileSystem::readFile(path, maximumBytes);
    } catch (const platform::FileError& error) {
        if (error.isNoSuchFile()) return std::nullopt;
        throw;
    }
}

void QuotaSessionStore::setAsideUndecodable(const std::filesystem::path& path, const std::string& caller) const {
    try {
        platform::FileQuarantine::quarantine(path, platform::Clock::now());
    } catch (const platform::FileError& error) {
        // Gone since it was read: nothing left to set aside.
        if (error.isNoSuchFile()) return;
        throw;
    }
    namespace files = session_store_transcript_files;
    recordSyncObservation(configuration_, files::observationComponent, files::quarantinedAction, caller, std::nullopt,
                          std::nullopt, platform::Clock::now(), std::nullopt, std::nullopt,
                          {{"store", files::transcriptStoreLabel}});
}

QuotaSessionTranscriptShardManifest QuotaSessionStore::shardManifest(const QuotaSessionTranscriptBundle& header,
                                                                     QuotaSessionTranscriptSummary summary,
                                                                     std::int64_t shardCount) {
    QuotaSessionTranscriptShardManifest manifest;
    manifest.version = 1;
    manifest.id = header.id;
    manifest.sourceID = header.sourceID;
    manifest.sourceName = header.sourceName;
    manifest.provider = header.provider;
    manifest.sessionTitle = header.sessionTitle;
    manifest.projectPath = header.projectPath;
    manifest.syncMode = header.syncMode;
    manifest.exportedAt = header.exportedAt;
    manifest.summary = std::move(summary);
    manifest.shardCount = shardCount;
    return manifest;
}

// --- Replacing a whole transcript ---

std::filesystem::path QuotaSessionStore::newStagingPath(const TranscriptPaths& paths) {
    std::array<std::uint8_t, stagingDigits / 2> random{};
    platform::randomBytes(random);
    return paths.sourceDirectory / (stagingStem(paths.sessionDirectory.filename().string()) +
                                     platform::hexString(random) + std::string(stagingExtension));
}

std::filesystem::path QuotaSessionStore::setAsidePath(const TranscriptPaths& paths) {
    return paths.sourceDirectory / (stagingStem(paths.sessionDirectory.filename().string()) + "set-aside");
}

void QuotaSessionStore::recoverSetAsideSessionFolder(const TranscriptPaths& paths) {
    const fs::path setAside = setAsidePath(paths);
    std::optional<platform::FolderLock> hold;
    // Gone, or still held by the write that set it aside.
    if (!isLeftBehind(setAside, hold)) return;
    // A write stopped between its two renames: the folder set aside is the transcript.
    if (platform::FileSystem::itemType(paths.sessionDirectory) == ItemType::none) {
        platform::FileSystem::moveItem(setAside, paths.sessionDirectory);
        return;
    }
    removeLeftover(paths.container, setAside);
}

void QuotaSessionStore::removeLeftoverStaging(const TranscriptPaths& paths) {
    std::vector<std::string> names;
    try {
        names = platform::FileSystem::contentsOfDirectory(paths.sourceDirectory);
    } catch (const platform::FileError&) {
        return;
    }
    const std::string stem = stagingStem(paths.sessionDirectory.filename().string());
    for (const std::string& name : names) {
        if (!platform::FileSystem::hasRandomNamePart(name, stem, stagingDigits, stagingExtension)) continue;
        // Another writer's stage, still being filled, stays.
        const fs::path stage = paths.sourceDirectory / name;
        std::optional<platform::FolderLock> hold;
        try {
            if (!isLeftBehind(stage, hold)) continue;
        } catch (const platform::FileError&) {
            continue;
        }
        removeLeftover(paths.container, stage);
    }
}

platform::FolderLock QuotaSessionStore::makeHeldStage(const TranscriptPaths& paths, std::filesystem::path& stage) {
    constexpr int attempts = 3;
    for (int attempt = 1;; ++attempt) {
        stage = newStagingPath(paths);
        platform::FileSystem::createDirectory(stage, false, transcriptFolderMode);
        // Another writer's clean-up may take the new folder before it is held: make another.
        try {
            platform::FolderLock hold = platform::FolderLock::hold(stage);
            if (hold.isAt(stage)) return hold;
        } catch (const platform::FileError& error) {
            if (!error.isNoSuchFile()) {
                removeLeftover(paths.container, stage);
                throw;
            }
        }
        if (attempt == attempts) throw platform::FileError(platform::FileErrorCode::fileNoSuchFile, stage, ENOENT);
    }
}

void QuotaSessionStore::putStagedInPlace(const std::filesystem::path& staged, const TranscriptPaths& paths) {
    if (platform::FileSystem::itemType(paths.sessionDirectory) == ItemType::none) {
        try {
            platform::FileSystem::moveItem(staged, paths.sessionDirectory);
            return;
        } catch (const platform::FileError& error) {
            // Made meanwhile by another writer: replace it as any other.
            if (error.code() != platform::FileErrorCode::fileWriteFileExists) throw;
        }
    }
    // One step: at no moment is there no session folder.
    if (platform::FileSystem::exchangeItems(staged, paths.sessionDirectory)) {
        removeLeftover(paths.container, staged);
        return;
    }
    // A file system that cannot swap: set the old folder aside, where the next write of
    // this transcript puts it back should this one stop before the new folder is in. It
    // is held meanwhile, so no other writer takes it for one a stopped write left.
    std::optional<platform::FolderLock> oldHold;
    while (!oldHold) {
        oldHold = platform::FolderLock::hold(paths.sessionDirectory);
        if (!oldHold->isAt(paths.sessionDirectory)) oldHold.reset();
    }
    const fs::path setAside = setAsidePath(paths);
    platform::FileSystem::moveItem(paths.sessionDirectory, setAside);
    try {
        platform::FileSystem::moveItem(staged, paths.sessionDirectory);
    } catch (const platform::FileError&) {
        try {
            platform::FileSystem::moveItem(setAside, paths.sessionDirectory);
        } catch (const platform::FileError&) {
        }
        throw;
    }
    removeLeftover(paths.container, setAside);
}

// --- Folders ---

void QuotaSessionStore::ensureTranscriptSourceDirectory(const std::string& sourceID) const {
    const fs::path container = containerURL();
    ensureSourceDirectory(container, sourceDirectoryPath(container, sourceID));
}

void QuotaSessionStore::ensureSourceDirectory(const std::filesystem::path& container,
                                              const std::filesystem::path& sourceDirectory) {
    platform::FileSystem::createDirectory(container, true, transcriptFolderMode);
    ensureRealDirectory(sourceDirectory.parent_path());
    ensureRealDirectory(sourceDirectory);
}

// --- Holding a source folder ---

platform::FolderLock QuotaSessionStore::holdSourceFolderForWrite(const TranscriptPaths& paths) {
    for (int attempt = 1;; ++attempt) {
        std::optional<platform::FolderLock> hold;
        try {
            hold = platform::FolderLock::hold(paths.sourceDirectory);
        } catch (const platform::FileError& error) {
            const bool noFolder =
                error.isNoSuchFile() || error.code() == platform::FileErrorCode::fileReadCorruptFile;
            if (!noFolder || attempt == sourceFolderHoldAttempts) throw;
            // Not made yet, or a link or a file in its place: made, or refused as writes
            // refuse one.
            ensureSourceDirectory(paths.container, paths.sourceDirectory);
            continue;
        }
        // Waited while the whole source was removed: the folder held is no longer there.
        if (hold->isAt(paths.sourceDirectory)) return std::move(*hold);
        if (attempt == sourceFolderHoldAttempts) {
            throw platform::FileError(platform::FileErrorCode::fileNoSuchFile, paths.sourceDirectory, ENOENT);
        }
    }
}

std::optional<platform::FolderLock> QuotaSessionStore::holdSourceFolderIfPresent(
    const std::filesystem::path& sourceDirectory) {
    for (int attempt = 1;; ++attempt) {
        std::optional<platform::FolderLock> hold;
        try {
            hold = platform::FolderLock::hold(sourceDirectory);
        } catch (const platform::FileError& error) {
            // Nothing there, or a link or a file in the folder's place: no writer works in
            // it, and the operation deals with what it finds as it stands.
            if (error.isNoSuchFile() || error.code() == platform::FileErrorCode::fileReadCorruptFile) {
                afterSourceFolderLook(sourceDirectory);
                return std::nullopt;
            }
            throw;
        }
        if (hold->isAt(sourceDirectory)) {
            afterSourceFolderLook(sourceDirectory);
            return hold;
        }
        if (attempt == sourceFolderHoldAttempts) {
            throw platform::FileError(platform::FileErrorCode::fileNoSuchFile, sourceDirectory, ENOENT);
        }
    }
}

void QuotaSessionStore::setSourceFolderLookHookForTesting(SourceFolderLookHook hook) {
    const std::lock_guard<std::mutex> lock(sourceFolderLookHookLock);
    sourceFolderLookHook = hook ? std::make_shared<const SourceFolderLookHook>(std::move(hook)) : nullptr;
    sourceFolderLookHookSet.store(sourceFolderLookHook != nullptr, std::memory_order_release);
}

void QuotaSessionStore::ensureTranscriptShardDirectory(const std::string& sourceID,
                                                       const std::string& sessionID) const {
    ensureShardDirectory(transcriptPaths(containerURL(), sourceID, sessionID));
}

void QuotaSessionStore::ensureShardDirectory(const TranscriptPaths& paths) {
    ensureSourceDirectory(paths.container, paths.sourceDirectory);
    ensureRealDirectory(paths.sessionDirectory);
    ensureRealDirectory(paths.shardDirectory);
}

// --- Loading ---

std::optional<QuotaSessionTranscriptBundle> QuotaSessionStore::loadTranscript(const std::string& sourceID,
                                                                              const std::string& sessionID) const {
    const auto paths = transcriptPathsIfValid(sourceID, sessionID);
    if (!paths) return std::nullopt;
    // A decodable manifest wins even when a shard is missing: the plain file is older.
    if (auto manifest = readManifest(paths->manifest)) return loadShardedTranscript(*manifest);
    try {
        const auto bytes = platform::FileSystem::readFile(paths->plainTranscript, transcriptReadLimitBytes);
        return decoder_->decode<QuotaSessionTranscriptBundle>(bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QuotaSessionTranscriptBundle> QuotaSessionStore::loadTranscriptForWrite(
    const std::string& sourceID, const std::string& sessionID) const {
    const TranscriptPaths paths = transcriptPaths(containerURL(), sourceID, sessionID);
    const auto hold = holdSourceFolderIfPresent(paths.sourceDirectory);
    return readTranscriptForWrite(paths);
}

std::optional<QuotaSessionTranscriptBundle> QuotaSessionStore::readTranscriptForWrite(
    const TranscriptPaths& paths) const {
    // A session folder that a stopped write set aside is the stored transcript.
    recoverSetAsideSessionFolder(paths);
    // Every read comes before anything moves: a file that cannot be read stops the write
    // with the stored forms as they were.
    bool sessionFolderUndecodable = false;
    if (const auto manifestBytes = readIfPresent(paths.manifest, manifestReadLimitBytes)) {
        std::optional<QuotaSessionTranscriptShardManifest> manifest;
        try {
            manifest = decoder_->decode<QuotaSessionTranscriptShardManifest>(*manifestBytes);
        } catch (const platform::DecodingError&) {
        }
        if (manifest) {
            if (auto sharded = readShardedTranscript(*manifest)) return sharded;
        }
        sessionFolderUndecodable = true;
    }
    std::optional<QuotaSessionTranscriptBundle> plain;
    bool plainUndecodable = false;
    if (const auto plainBytes = readIfPresent(paths.plainTranscript, transcriptReadLimitBytes)) {
        try {
            plain = decoder_->decode<QuotaSessionTranscriptBundle>(*plainBytes);
        } catch (const platform::DecodingError&) {
            plainUndecodable = true;
        }
    }
    // Any save deletes the session folder and replaces the plain file: what no reader can
    // decode (shards with a damaged manifest, a newer format) is kept beside them instead.
    if (sessionFolderUndecodable) setAsideUndecodable(paths.sessionDirectory, loadForWriteCaller);
    if (plainUndecodable) setAsideUndecodable(paths.plainTranscript, loadForWriteCaller);
    return plain;
}

std::optional<QuotaSessionTranscriptBundle> QuotaSessionStore::loadShardedTranscript(
    const QuotaSessionTranscriptShardManifest& manifest) const {
    try {
        return readShardedTranscript(manifest);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QuotaSessionTranscriptBundle> QuotaSessionStore::readShardedTranscript(
    const QuotaSessionTranscriptShardManifest& manifest) const {
    // The manifest's own identifiers name the shards, not the ones a caller asked for.
    const auto paths = transcriptPathsIfValid(manifest.sourceID, manifest.id);
    if (!paths) return std::nullopt;
    std::vector<QuotaSessionMessage> messages;
    // A manifest from elsewhere may claim any count; reserve no more than a sane bound.
    messages.reserve(static_cast<std::size_t>(
        std::clamp<std::int64_t>(manifest.summary.messageCount, 0, shardReaderReservationLimit)));
    for (std::int64_t number = 1; number <= manifest.shardCount; ++number) {
        const auto bytes = readIfPresent(paths->shard(number), transcriptReadLimitBytes);
        if (!bytes) return std::nullopt;
        std::vector<QuotaSessionMessage> shard;
        try {
            shard = decoder_->decode<std::vector<QuotaSessionMessage>>(*bytes);
        } catch (const platform::DecodingError&) {
            return std::nullopt;
        }
        messages.insert(messages.end(), std::make_move_iterator(shard.begin()), std::make_move_iterator(shard.end()));
    }
    return QuotaSessionTranscriptBundle(manifest.id, manifest.sourceID, manifest.sourceName, manifest.provider,
                                        manifest.sessionTitle, manifest.projectPath, manifest.syncMode,
                                        manifest.exportedAt, std::move(messages), true);
}

std::optional<QuotaSessionTranscriptSummary> QuotaSessionStore::loadTranscriptSummary(
    const std::string& sourceID, const std::string& sessionID) const {
    const auto paths = transcriptPathsIfValid(sourceID, sessionID);
    if (!paths) return std::nullopt;
    if (auto manifest = readManifest(paths->manifest)) return manifest->summary;
    const auto transcript = loadTranscript(sourceID, sessionID);
    if (!transcript) return std::nullopt;
    return summarizeTranscript(*transcript);
}

// --- Saving ---

bool QuotaSessionStore::shouldShardTranscript(const QuotaSessionTranscriptBundle& bundle) const {
    try {
        return encoder_->encode(bundle).size() >= static_cast<std::size_t>(transcriptShardThresholdBytes);
    } catch (const std::exception&) {
        return false;
    }
}

void QuotaSessionStore::saveTranscript(const QuotaSessionTranscriptBundle& bundle) const {
    const TranscriptPaths paths = transcriptPaths(containerURL(), bundle.sourceID, bundle.id);
    // Encoded first: a bundle that cannot be written touches nothing.
    const EncodedTranscript encoded = encodeTranscript(bundle);
    const platform::FolderLock hold = holdSourceFolderForWrite(paths);
    writeEncodedTranscript(encoded, paths);
}

QuotaSessionStore::EncodedTranscript QuotaSessionStore::encodeTranscript(
    const QuotaSessionTranscriptBundle& bundle) const {
    EncodedTranscript encoded;
    // One encoding serves the sharding test and the plain write.
    encoded.plain = encoder_->encode(bundle);
    if (encoded.plain.size() >= static_cast<std::size_t>(transcriptShardThresholdBytes)) {
        encoded.sharded = encodeShardedForm(bundle, summarizeTranscript(bundle), transcriptShardSize);
        encoded.plain.clear();
    }
    return encoded;
}

void QuotaSessionStore::writeEncodedTranscript(const EncodedTranscript& encoded, const TranscriptPaths& paths) const {
    if (encoded.sharded) {
        writeShardedForm(*encoded.sharded, paths);
        return;
    }
    ensureSourceDirectory(paths.container, paths.sourceDirectory);
    recoverSetAsideSessionFolder(paths);
    removeLeftoverStaging(paths);
    writeFile(paths.plainTranscript, encoded.plain);
    // An older sharded form would hide the new plain file from every load. It goes only
    // once the plain file is in place, and in one rename: deleted where it stands, it
    // could be cut short with its manifest still naming shards already gone. The rename
    // itself tells whether there is one: no look first that could fail for "none".
    const fs::path retired = newStagingPath(paths);
    try {
        platform::FileSystem::moveItem(paths.sessionDirectory, retired);
    } catch (const platform::FileError& error) {
        if (error.posixError() == ENOENT) return;
        throw;
    }
    removeLeftover(paths.container, retired);
}

void QuotaSessionStore::saveTranscriptSharded(const QuotaSessionTranscriptBundle& bundle,
                                              const std::optional<QuotaSessionTranscriptSummary>& summary,
                                              std::int64_t shardSize) const {
    const TranscriptPaths paths = transcriptPaths(containerURL(), bundle.sourceID, bundle.id);
    const ShardedForm form = encodeShardedForm(bundle, summary ? *summary : summarizeTranscript(bundle), shardSize);
    const platform::FolderLock hold = holdSourceFolderForWrite(paths);
    writeShardedForm(form, paths);
}

QuotaSessionStore::ShardedForm QuotaSessionStore::encodeShardedForm(const QuotaSessionTranscriptBundle& bundle,
                                                                    QuotaSessionTranscriptSummary summary,
                                                                    std::int64_t shardSize) const {
    const std::size_t chunkSize = static_cast<std::size_t>(std::max<std::int64_t>(shardSize, 1));
    const std::size_t messageCount = bundle.messages.size();
    const std::size_t chunkCount = messageCount / chunkSize + (messageCount % chunkSize != 0 ? 1 : 0);

    // Everything is encoded before the old form is removed: a bundle that cannot be
    // written (a date out of range, a non-finite cost) leaves the stored transcript whole.
    ShardedForm form;
    form.shards.reserve(chunkCount);
    for (std::size_t start = 0; start < messageCount; start += chunkSize) {
        const auto end = bundle.messages.begin() + static_cast<std::ptrdiff_t>(std::min(start + chunkSize, messageCount));
        const std::vector<QuotaSessionMessage> chunk(bundle.messages.begin() + static_cast<std::ptrdiff_t>(start), end);
        form.shards.push_back(encoder_->encode(chunk));
    }
    form.manifest =
        encoder_->encode(shardManifest(bundle, std::move(summary), static_cast<std::int64_t>(chunkCount)));
    return form;
}

void QuotaSessionStore::writeShardedForm(const ShardedForm& form, const TranscriptPaths& paths) const {
    // The new form is built whole beside the stored one and renamed into its place, so a
    // failure or a kill at any step leaves a load the old transcript or the new one.
    ensureSourceDirectory(paths.container, paths.sourceDirectory);
    recoverSetAsideSessionFolder(paths);
    removeLeftoverStaging(paths);
    TranscriptPaths staged = paths;
    // Held until it is in place, so another writer's clean-up leaves it alone.
    std::optional<platform::FolderLock> stageHold = makeHeldStage(paths, staged.sessionDirectory);
    staged.manifest = staged.sessionDirectory / transcriptManifestFilename;
    staged.shardDirectory = staged.sessionDirectory / transcriptShardDirectoryName;
    try {
        platform::FileSystem::createDirectory(staged.shardDirectory, false, transcriptFolderMode);
        for (std::size_t index = 0; index < form.shards.size(); ++index) {
            writeFile(staged.shard(static_cast<std::int64_t>(index) + 1), form.shards[index]);
        }
        writeFile(staged.manifest, form.manifest);
        putStagedInPlace(staged.sessionDirectory, paths);
    } catch (const std::exception&) {
        removeLeftover(paths.container, staged.sessionDirectory);
        throw;
    }
    stageHold.reset();
    // Last: a decodable manifest already hides the plain file from every load.
    removeIfPresent(paths.container, paths.plainTranscript);
}

// --- Removing one transcript ---

void QuotaSessionStore::removeTranscript(const std::string& sourceID, const std::string& sessionID) const {
    const TranscriptPaths paths = transcriptPaths(containerURL(), sourceID, sessionID);
    const auto sourceHold = holdSourceFolderIfPresent(paths.sourceDirectory);
    removeIfPresent(paths.container, paths.plainTranscript);
    removeIfPresent(paths.container, paths.sessionDirectory);
    // What a stopped write set aside holds the same messages, and the next write would put
    // it back; one a write still holds is that write's to deal with.
    const fs::path setAside = setAsidePath(paths);
    std::optional<platform::FolderLock> setAsideHold;
    if (isLeftBehind(setAside, setAsideHold)) removeIfPresent(paths.container, setAside);
    removeLeftoverStaging(paths);
}

} // namespace brinkvault
