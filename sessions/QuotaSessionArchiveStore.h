#pragma once
// The session archive in the app-group container: per source and provider the archived
// transcripts, their cached Markdown and HTML renderings and the provider's render
// metadata, and one manifest per source for browsing.
//
//   quota-session-archive/<source>/manifest.json
//   quota-session-archive/<source>/providers/<provider>/transcripts/<session>.json
//   quota-session-archive/<source>/providers/<provider>/derived/rendering.json
//   quota-session-archive/<source>/providers/<provider>/derived/{markdown,html}/<session>.{md,html}
//
// Identifiers become path components with "/", ":" and " " replaced by "_"; an empty one
// adds no component. Identifiers come from other devices: writes refuse a source or
// provider component "." or "..", and any identifier holding NUL, with
// QuotaSessionStoreError::invalidIdentifier; reads treat them as not found.
//
// A plain value without locks: every file is replaced atomically and callers serialise
// the writers of one provider. Any thread. Reads never throw; writes throw the first
// container, coding or file-system error and roll nothing back.

#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/QuotaSnapshotSource.h"
#include "core/QuotaSyncConfiguration.h"
#include "platform/JSON.h"
#include "preferences/QuotaSessionConversationTheme.h"
#include "preferences/QuotaUserProfileSettings.h"
#include "sessions/QuotaSessionAggregateSnapshot.h"
#include "sessions/QuotaSessionArchiveManifest.h"
#include "sessions/QuotaSessionDescriptor.h"
#include "sessions/QuotaSessionMessage.h"
#include "sessions/QuotaSessionProviderIdentity.h"
#include "sessions/QuotaSessionSyncMode.h"
#include "sessions/QuotaSessionTranscriptBundle.h"

namespace brinkvault {

class QuotaSessionArchiveStore {
public:
    static constexpr std::string_view rootDirectoryName = "quota-session-archive";
    static constexpr std::string_view manifestFilename = "manifest.json";
    static constexpr std::string_view renderMetadataFilename = "rendering.json";
    // The manifest lists this many of the source's latest sessions.
    static constexpr std::size_t recentSessionLimit = 80;

    // Reads stop at these sizes: archive files may come from other programs, and a
    // larger one reads as missing.
    static constexpr std::uint64_t transcriptReadLimitBytes = 64ULL << 20;
    static constexpr std::uint64_t renderingReadLimitBytes = 64ULL << 20;
    static constexpr std::uint64_t manifestReadLimitBytes = 16ULL << 20;
    static constexpr std::uint64_t renderMetadataReadLimitBytes = 4ULL << 20;

    // `containerURLOverride`, when set, stands in for the app-group container.
    explicit QuotaSessionArchiveStore(QuotaSyncConfiguration configuration,
                                      std::optional<std::filesystem::path> containerURLOverride = std::nullopt);

    const QuotaSyncConfiguration& configuration() const { return configuration_; }
    void setConfiguration(QuotaSyncConfiguration configuration) { configuration_ = std::move(configuration); }
    const std::optional<std::filesystem::path>& containerURLOverride() const { return containerURLOverride_; }
    // Pretty-printed, sorted keys, ISO-8601 dates.
    const platform::JSONEncoder& encoder() const { return encoder_; }
    const platform::JSONDecoder& decoder() const { return decoder_; }

    // --- Layout ---

    // The override, else the app group's container; throws
    // QuotaSnapshotStoreError::missingAppGroupContainer.
    std::filesystem::path containerURL() const;
    // "/", ":" and " " become "_"; nothing else changes.
    static std::string sanitizedPathComponent(std::string_view identifier);
    // container / root / source / "providers" / provider, empty identifiers adding nothing.
    // Throws invalidIdentifier for a "." or ".." component or an identifier with NUL.
    std::filesystem::path providerDirectoryURL(const std::string& sourceID, const std::string& providerID) const;
    // The session's file in any provider folder of the source: <provider>/<folder>/<name>,
    // else <provider>/derived/<folder>/<name>, providers in listing order. Never throws.
    std::optional<std::filesystem::path> locateArchivedFile(const std::string& sourceID, const std::string& sessionID,
                                                            std::string_view folder,
                                                            std::string_view fileExtension) const;

    // --- Manifests ---

    std::optional<QuotaSessionArchiveSourceManifest> loadManifest(const std::string& sourceID) const;
    // Every "manifest.json" below the root that decodes, at any depth, newest updatedAt
    // first (stable).
    std::vector<QuotaSessionArchiveSourceManifest> loadAllManifests() const;

    // --- Writes ---

    // Makes the provider's folder hold exactly `transcripts`; an empty list removes the
    // folder and creates nothing. An empty provider identifier is refused: its folder
    // would be the source's whole "providers" folder.
    void replaceProviderArchive(const std::string& sourceID, const QuotaSessionProviderIdentity& provider,
                                const std::vector<QuotaSessionTranscriptBundle>& transcripts,
                                QuotaSessionConversationTheme theme, const QuotaUserProfileSettings& userProfile,
                                const std::string& fallbackUserName) const;
    // Adds or overwrites transcripts and keeps the others. The cached renderings of each
    // rewritten session go, and every cached HTML page of the provider goes when the
    // render metadata changes, so no stale rendering is served. An empty list does nothing.
    void upsertProviderArchiveTranscripts(const std::string& sourceID, const QuotaSessionProviderIdentity& provider,
                                          const std::vector<QuotaSessionTranscriptBundle>& transcripts,
                                          QuotaSessionConversationTheme theme,
                                          const QuotaUserProfileSettings& userProfile,
                                          const std::string& fallbackUserName) const;
    // Deletes the sessions' transcript files; missing ones are skipped; renderings stay.
    void removeProviderArchiveTranscripts(const std::string& sourceID, const std::string& providerID,
                                          const std::set<std::string>& sessionIDs) const;
    // Summarises the caller's descriptors and aggregates of the source into its manifest.
    void saveSourceManifest(const QuotaSnapshotSource& source, const std::vector<QuotaSessionDescriptor>& descriptors,
                            const std::vector<QuotaSessionAggregateSnapshot>& aggregates,
                            std::int64_t transcriptCount) const;
    void saveRenderMetadata(const QuotaSessionArchiveRenderMetadata& metadata, const std::string& sourceID,
                            const std::string& providerID) const;

    // The messages a sync mode admits, order kept.
    static std::vector<QuotaSessionMessage> filteredTranscriptMessages(const std::vector<QuotaSessionMessage>& messages,
                                                                       QuotaSessionSyncMode syncMode);

    // --- Reads ---

    // An empty provider identifier searches every provider of the source. Existence alone
    // counts: an undecodable file is still contained.
    bool containsTranscript(const std::string& sourceID, const std::string& providerID,
                            const std::string& sessionID) const;
    std::optional<QuotaSessionTranscriptBundle> loadTranscript(const std::string& sourceID,
                                                               const std::string& providerID,
                                                               const std::string& sessionID) const;
    // On a thread of its own, through a store made from this store's configuration: the
    // container override does not apply.
    std::future<std::optional<QuotaSessionTranscriptBundle>> loadTranscriptAsync(const std::string& sourceID,
                                                                                const std::string& providerID,
                                                                                const std::string& sessionID) const;
    static std::future<std::optional<QuotaSessionTranscriptBundle>> loadTranscriptAsync(
        const QuotaSyncConfiguration& configuration, const std::string& sourceID, const std::string& providerID,
        const std::string& sessionID);
    // From the cache while the cached file is not empty, else rendered and cached.
    std::optional<std::string> loadMarkdown(const std::string& sourceID, const std::string& providerID,
                                            const std::string& sessionID) const;
    // As loadMarkdown, drawn with the render metadata of the caller's provider folder.
    std::optional<std::string> loadHTML(const std::string& sourceID, const std::string& providerID,
                                        const std::string& sessionID) const;

private:
    enum class RenderingKind { markdown, html };

    std::filesystem::path sourceDirectoryURL(const std::filesystem::path& container, const std::string& sourceID) const;
    std::filesystem::path transcriptsDirectoryURL(const std::string& sourceID, const std::string& providerID) const;
    // Where a write may go: refuses an empty provider identifier (see replace).
    std::filesystem::path writableProviderDirectoryURL(const std::string& sourceID,
                                                       const std::string& providerID) const;
    // Throws FileError when the archive root or a folder below it on the way to `path`
    // (inclusive) is a symbolic link: writes and removals never reach outside the archive.
    void requireNoLinkedFolder(const std::filesystem::path& path) const;
    void writeTranscripts(const std::filesystem::path& providerDirectory,
                          const std::vector<QuotaSessionTranscriptBundle>& transcripts) const;
    void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) const;
    std::optional<QuotaSessionArchiveRenderMetadata> readRenderMetadata(
        const std::filesystem::path& providerDirectory) const;

    std::optional<std::filesystem::path> transcriptLocation(const std::string& sourceID, const std::string& providerID,
                                                            const std::string& sessionID) const;
    std::optional<std::filesystem::path> renderingLocation(const std::string& sourceID, const std::string& providerID,
                                                           const std::string& sessionID, RenderingKind kind) const;
    std::optional<std::string> loadRendering(const std::string& sourceID, const std::string& providerID,
                                             const std::string& sessionID, RenderingKind kind) const;

    QuotaSyncConfiguration configuration_;
    platform::JSONEncoder encoder_;
    platform::JSONDecoder decoder_;
    std::optional<std::filesystem::path> containerURLOverride_;
};

} // namespace brinkvault
