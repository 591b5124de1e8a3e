/*
 * Writes a source's session archive to disk: one JSON file per transcript under each provider's
 * folder, render metadata under that folder's "derived" folder, and a manifest for the whole
 * source. Each public writer resolves the provider folder through writableProviderDirectoryURL and
 * checks every session identifier before it changes anything on disk. It also calls
 * requireNoLinkedFolder on each folder before creating or writing into it, and every file goes
 * through FileSystem::writeAtomically with mode 0600. Replacing deletes the provider folder and
 * rebuilds it. Upserting keeps existing transcripts but drops renderings that the new transcripts
 * or changed render metadata outdate.
 */
#include <algorithm>
#include <exception>
#include <utility>

#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "sessions/QuotaSessionAnalyticsEngine.h"
#include "sessions/QuotaSessionArchiveStore.h"
#include "sessions/QuotaSessionCatalog.h"
#include "sessions/QuotaSessionPresentation.h"
#include "sessions/QuotaSessionStoreError.h"

namespace brinkvault {
namespace session_archive_writes {
namespace {

// Subfolder of a provider folder that holds one "<sanitized id>.json" file per session transcript.
constexpr std::string_view archiveTranscriptsFolder = "transcripts";
// Subfolder of a provider folder that holds the render metadata and, under it, cached "markdown"
// and "html" renderings.
constexpr std::string_view archiveDerivedFolder = "derived";
// Archive files hold what users typed: this user alone reads them.
constexpr unsigned archiveFileMode = 0600;
// Folders get read, write and search permission for the owner only, matching the owner-only file
// mode above.
constexpr unsigned archiveFolderMode = 0700;

// A look that fails throws: taken for "nothing there", the removal would return without
// its effect.
void removeArchiveItemIfPresent(const std::filesystem::path& path) {
    const auto item = platform::FileSystem::itemType(path, platform::FileSystem::FollowLinks::yes);
    // An absent item is not an error, so callers can clear paths that may never have been written.
    if (item != platform::FileSystem::ItemType::none) platform::FileSystem::removeItem(path);
}

// Refused before anything on disk changes, so a bad identifier late in a list costs
// nothing already written.
void requireUsableSessionIdentifier(const std::string& sessionID) {
    // Only an embedded NUL is refused here; every other character is left to
    // sanitizedPathComponent when the file name is built.
    if (sessionID.find('\0') != std::string::npos) throw QuotaSessionStoreError::invalidIdentifier(sessionID);
}

// Provider groups carry no detail line; the token figure is the provider's total across all token
// kinds.
QuotaSessionArchiveGroupManifest archiveProviderGroup(const QuotaSessionProviderBreakdown& provider) {
    return {provider.id, provider.displayName, std::nullopt, provider.sessionCount, provider.tokenUsage.totalTokens()};
}

// Example: a project with id "/work/app" gets "/work/app" as its detail, while the id "unknown"
// gets no detail at all.
QuotaSessionArchiveGroupManifest archiveProjectGroup(const QuotaSessionProjectBreakdown& project) {
    // Sessions without a project path gather under "unknown", which has no path to show.
    std::optional<std::string> detail;
    if (project.id != "unknown") detail = project.id;
    return {project.id, project.title, std::move(detail), project.sessionCount, project.tokenUsage.totalTokens()};
}

// Builds one manifest entry per recent session, copying the identifiers, the counts and the end
// date, plus a total in place of the full token usage.
QuotaSessionArchiveRecentManifest archiveRecentSession(const QuotaSessionDescriptor& descriptor) {
    QuotaSessionArchiveRecentManifest recent;
    recent.id = descriptor.id;
    recent.sourceID = descriptor.sourceID;
    recent.providerID = descriptor.provider.id;
    recent.providerName = descriptor.provider.displayName;
    recent.title = QuotaSessionPresentation::readableTitle(descriptor.title, nullptr);
    recent.projectPath = descriptor.projectPath;
    recent.endedAt = descriptor.endedAt;
    recent.promptCount = descriptor.promptCount;
    recent.messageCount = descriptor.messageCount;
    recent.totalTokens = descriptor.tokenUsage.totalTokens();
    return recent;
}

} // namespace
} // namespace session_archive_writes

using namespace session_archive_writes;

// Throws invalidIdentifier before any disk change when the provider ID sanitizes to an empty name.
std::filesystem::path QuotaSessionArchiveStore::writableProviderDirectoryURL(const std::string& sourceID,
                                                                             const std::string& providerID) const {
    // An empty provider would make the source's whole "providers" folder the target.
    if (sanitizedPathComponent(providerID).empty()) throw QuotaSessionStoreError::invalidIdentifier(providerID);
    std::filesystem::path folder = providerDirectoryURL(sourceID, providerID);
    // The provider folder itself may be a link: replacing removes the link, not its target.
    requireNoLinkedFolder(folder.parent_path());
    return folder;
}

// The parent folder is checked again on every write, so a folder that became a link after it was
// created still stops the write.
void QuotaSessionArchiveStore::writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) const {
    requireNoLinkedFolder(path.parent_path());
    platform::FileSystem::writeAtomically(path, bytes, archiveFileMode);
}

// Writes one file per bundle in list order and does not create the folder, so callers create it
// first. If an encode or a write fails partway, the files already written stay. Two bundles whose
// ids sanitize to the same name leave only the later one on disk.
void QuotaSessionArchiveStore::writeTranscripts(const std::filesystem::path& providerDirectory,
                                                const std::vector<QuotaSessionTranscriptBundle>& transcripts) const {
    const std::filesystem::path folder = providerDirectory / archiveTranscriptsFolder;
    for (const auto& bundle : transcripts) {
        const platform::Data bytes = encoder_.encode(bundle);
        writeFile(folder / (sanitizedPathComponent(bundle.id) + ".json"), bytes);
    }
}

// Every failure, whether a missing file, a file over renderMetadataReadLimitBytes or undecodable
// JSON, becomes nullopt. Nullopt compares unequal to any metadata, so an unreadable file counts as
// changed.
std::optional<QuotaSessionArchiveRenderMetadata> QuotaSessionArchiveStore::readRenderMetadata(
    const std::filesystem::path& providerDirectory) const {
    try {
        const auto bytes = platform::FileSystem::readFile(providerDirectory / archiveDerivedFolder / renderMetadataFilename,
                                                          renderMetadataReadLimitBytes);
        return decoder_.decode<QuotaSessionArchiveRenderMetadata>(bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Resolves the folder through providerDirectoryURL without the provider check. The callers in this
// file have already passed that provider through writableProviderDirectoryURL.
void QuotaSessionArchiveStore::saveRenderMetadata(const QuotaSessionArchiveRenderMetadata& metadata,
                                                  const std::string& sourceID, const std::string& providerID) const {
    // Encoding happens before any folder is created, so an encoding failure leaves the disk
    // untouched.
    const platform::Data bytes = encoder_.encode(metadata);
    const std::filesystem::path derived = providerDirectoryURL(sourceID, providerID) / archiveDerivedFolder;
    requireNoLinkedFolder(derived);
    platform::FileSystem::createDirectory(derived, true, archiveFolderMode);
    writeFile(derived / renderMetadataFilename, bytes);
}

// Replaces a provider's whole archive with the given transcripts; the order of steps is check
// identifiers, delete the old folder, then write the new contents.
void QuotaSessionArchiveStore::replaceProviderArchive(const std::string& sourceID,
                                                      const QuotaSessionProviderIdentity& provider,
                                                      const std::vector<QuotaSessionTranscriptBundle>& transcripts,
                                                      QuotaSessionConversationTheme theme,
                                                      const QuotaUserProfileSettings& userProfile,
                                                      const std::string& fallbackUserName) const {
    const std::filesystem::path providerDirectory = writableProviderDirectoryURL(sourceID, provider.id);
    // All identifiers are checked before the removal below, so one bad identifier throws with the
    // old archive still intact.
    for (const auto& bundle : transcripts) requireUsableSessionIdentifier(bundle.id);

    // Removes the transcripts, the render metadata and every cached rendering of this provider
    // together.
    removeArchiveItemIfPresent(providerDirectory);
    // An empty list leaves the provider with no folder at all, not an empty one.
    if (transcripts.empty()) return;

    requireNoLinkedFolder(providerDirectory / archiveTranscriptsFolder);
    platform::FileSystem::createDirectory(providerDirectory / archiveTranscriptsFolder, true, archiveFolderMode);
    // The metadata goes in before the transcripts, so any transcript on disk already has settings
    // to be drawn with.
    saveRenderMetadata({theme, userProfile, fallbackUserName}, sourceID, provider.id);
    writeTranscripts(providerDirectory, transcripts);
}

// Adds or overwrites the given transcripts and leaves every other transcript of the provider in
// place.
void QuotaSessionArchiveStore::upsertProviderArchiveTranscripts(
    const std::string& sourceID, const QuotaSessionProviderIdentity& provider,
    const std::vector<QuotaSessionTranscriptBundle>& transcripts, QuotaSessionConversationTheme theme,
    const QuotaUserProfileSettings& userProfile, const std::string& fallbackUserName) const {
    // Returns before any check, so an unusable provider ID with an empty list throws nothing.
    if (transcripts.empty()) return;
    const std::filesystem::path providerDirectory = writableProviderDirectoryURL(sourceID, provider.id);
    for (const auto& bundle : transcripts) requireUsableSessionIdentifier(bundle.id);

    requireNoLinkedFolder(providerDirectory / archiveTranscriptsFolder);
    platform::FileSystem::createDirectory(providerDirectory / archiveTranscriptsFolder, true, archiveFolderMode);
    const QuotaSessionArchiveRenderMetadata metadata{theme, userProfile, fallbackUserName};
    // Read before the save below; reversing the two would always compare the new metadata with
    // itself and never clear the cache.
    const std::optional<QuotaSessionArchiveRenderMetadata> storedMetadata = readRenderMetadata(providerDirectory);
    saveRenderMetadata(metadata, sourceID, provider.id);
    // Cached pages are never checked against the metadata when served: drawn with other
    // settings, they go now.
    if (storedMetadata != metadata) removeArchiveItemIfPresent(providerDirectory / archiveDerivedFolder / "html");

    // A rewritten transcript outdates its renderings; they go before the new transcript
    // lands, so a failure in between leaves at worst a cache miss.
    for (const auto& bundle : transcripts) {
        const std::string name = sanitizedPathComponent(bundle.id);
        // Renderings may sit under either the "derived" folder or the provider folder itself, so
        // both places are cleared.
        for (const std::filesystem::path& folder : {providerDirectory / archiveDerivedFolder, providerDirectory}) {
            requireNoLinkedFolder(folder / "markdown");
            requireNoLinkedFolder(folder / "html");
            removeArchiveItemIfPresent(folder / "markdown" / (name + ".md"));
            removeArchiveItemIfPresent(folder / "html" / (name + ".html"));
        }
    }
    writeTranscripts(providerDirectory, transcripts);
}

// Deletes only the listed transcript files; the render metadata and any cached renderings stay.
void QuotaSessionArchiveStore::removeProviderArchiveTranscripts(const std::string& sourceID,
                                                                const std::string& providerID,
                                                                const std::set<std::string>& sessionIDs) const {
    // An empty set returns before any check, as in the upsert.
    if (sessionIDs.empty()) return;
    const std::filesystem::path providerDirectory = writableProviderDirectoryURL(sourceID, providerID);
    for (const auto& sessionID : sessionIDs) requireUsableSessionIdentifier(sessionID);
    requireNoLinkedFolder(providerDirectory / archiveTranscriptsFolder);
    for (const auto& sessionID : sessionIDs) {
        // Ids with no file on disk are skipped silently.
        removeArchiveItemIfPresent(providerDirectory / archiveTranscriptsFolder / (sanitizedPathComponent(sessionID) + ".json"));
    }
}

// Builds the source manifest from a freshly sorted catalog and its analytics summary, then writes
// it to the source folder.
void QuotaSessionArchiveStore::saveSourceManifest(const QuotaSnapshotSource& source,
                                                  const std::vector<QuotaSessionDescriptor>& descriptors,
                                                  const std::vector<QuotaSessionAggregateSnapshot>& aggregates,
                                                  std::int64_t transcriptCount) const {
    // One timestamp feeds the catalog, the summary and updatedAt, so all three agree.
    const platform::Date now = platform::Clock::now();
    // The catalog sorts both lists stably, latest first, undated last.
    const QuotaSessionCatalog catalog(1, descriptors, aggregates, now);
    const QuotaSessionAnalyticsSummary summary =
        QuotaSessionAnalyticsEngine::summarize(catalog, source.sourceID, now, platform::Calendar::current());

    QuotaSessionArchiveSourceManifest manifest;
    manifest.sourceID = source.sourceID;
    manifest.sourceName = source.sourceName;
    manifest.hostName = source.hostName;
    manifest.updatedAt = now;
    // These counts are the sizes of the inputs; transcriptCount is taken as the caller gives it.
    manifest.descriptorCount = static_cast<std::int64_t>(descriptors.size());
    manifest.aggregateCount = static_cast<std::int64_t>(aggregates.size());
    manifest.transcriptCount = transcriptCount;
    for (const auto& provider : summary.topProviders) manifest.providerGroups.push_back(archiveProviderGroup(provider));
    for (const auto& project : summary.topProjects) manifest.projectGroups.push_back(archiveProjectGroup(project));
    // Recent sessions are the first entries of the catalog's sorted descriptors. Example: with a
    // limit of 10 and 3 descriptors, the manifest lists all 3.
    const std::size_t recentCount = std::min(catalog.descriptors.size(), recentSessionLimit);
    manifest.recentSessions.reserve(recentCount);
    for (std::size_t index = 0; index < recentCount; ++index) {
        manifest.recentSessions.push_back(archiveRecentSession(catalog.descriptors[index]));
    }

    // Encoded before the disk is touched: a failure leaves the old manifest in place.
    const platform::Data bytes = encoder_.encode(manifest);
    const std::filesystem::path sourceDirectory = sourceDirectoryURL(containerURL(), source.sourceID);
    requireNoLinkedFolder(sourceDirectory);
    platform::FileSystem::createDirectory(sourceDirectory, true, archiveFolderMode);
    writeFile(sourceDirectory / manifestFilename, bytes);
}

// Keeps the messages a sync mode allows, in their original order: lite keeps none, promptsOnly
// keeps user messages, promptsAndAnswers keeps user and assistant messages, and fullTranscript
// keeps all.
std::vector<QuotaSessionMessage> QuotaSessionArchiveStore::filteredTranscriptMessages(
    const std::vector<QuotaSessionMessage>& messages, QuotaSessionSyncMode syncMode) {
    std::vector<QuotaSessionMessage> kept;
    switch (syncMode) {
    case QuotaSessionSyncMode::lite:
        return kept;
    case QuotaSessionSyncMode::promptsOnly:
        std::copy_if(messages.begin(), messages.end(), std::back_inserter(kept),
                     [](const auto& message) { return message.role == QuotaSessionRole::user; });
        return kept;
    case QuotaSessionSyncMode::promptsAndAnswers:
        std::copy_if(messages.begin(), messages.end(), std::back_inserter(kept), [](const auto& message) {
            return message.role == QuotaSessionRole::user || message.role == QuotaSessionRole::assistant;
        });
        return kept;
    case QuotaSessionSyncMode::fullTranscript:
        return messages;
    }
    // A value outside the listed modes keeps every message.
    return messages;
}

} // namespace brinkvault
