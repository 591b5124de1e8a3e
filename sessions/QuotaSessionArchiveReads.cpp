/*
 * Serves the archive's reads: where a session's transcript or cached rendering lives, loading a
 * transcript directly or on a worker thread, and producing Markdown or HTML text.
 * transcriptLocation and renderingLocation build the path inside the named provider folder, or,
 * for an empty provider, search the source's providers through locateArchivedFile. loadRendering
 * returns a cached file first; otherwise it loads the transcript, renders it, and writes the
 * result back to the cache as a best effort after refusing linked folders. Failures become nullopt
 * rather than exceptions.
 */
#include <exception>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/UnicodeScalar.h"
#include "sessions/QuotaSessionArchiveStore.h"
#include "sessions/QuotaSessionTranscriptRenderer.h"

namespace brinkvault {
namespace session_archive_reads {
namespace {

// Names the folder under a provider's "derived" folder where one rendering kind is kept, and the
// extension its files take.
struct ArchiveRenderingFiles {
    std::string_view folder;
    std::string_view fileExtension;
};

constexpr ArchiveRenderingFiles archiveMarkdownFiles{"markdown", "md"};
constexpr ArchiveRenderingFiles archiveHTMLFiles{"html", "html"};

// The cached text, or nothing for a missing, empty, oversized or non-UTF-8 file.
std::optional<std::string> cachedArchiveRendering(const std::filesystem::path& path) {
    try {
        // Reading is capped at renderingReadLimitBytes (64 MiB); any read that throws is treated
        // as a cache miss, not an error.
        std::string text = platform::stringFromData(
            platform::FileSystem::readFile(path, QuotaSessionArchiveStore::renderingReadLimitBytes));
        // An empty cache file, or one that is not valid UTF-8, counts as a miss, so loadRendering
        // renders the session again and overwrites the file.
        if (text.empty() || !platform::isValidUTF8(text)) return std::nullopt;
        return text;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Storing is best effort: the rendered text is the answer either way.
void storeArchiveRendering(const std::filesystem::path& path, const std::string& text) {
    try {
        // Creates the parent folder (owner-only, 0700) before the atomic write, so the first
        // rendering cached for a provider still has somewhere to go.
        platform::FileSystem::createDirectory(path.parent_path(), true, 0700);
        platform::FileSystem::writeAtomically(path, platform::dataFromString(text), 0600);
    } catch (const std::exception&) {
    }
}

} // namespace
} // namespace session_archive_reads

using namespace session_archive_reads;

std::optional<std::filesystem::path> QuotaSessionArchiveStore::transcriptLocation(const std::string& sourceID,
                                                                                  const std::string& providerID,
                                                                                  const std::string& sessionID) const {
    // With an empty provider, the provider folder would be the whole "providers" folder, so a
    // search across the source's providers is used instead.
    if (providerID.empty()) return locateArchivedFile(sourceID, sessionID, "transcripts", "json");
    try {
        const std::string name = sanitizedPathComponent(sessionID);
        // Sanitizing replaces only "/", ":" and " ", so a NUL survives it and is refused here as
        // not found.
        if (name.find('\0') != std::string::npos) return std::nullopt;
        // For session "a b:c" the path is <provider>/transcripts/a_b_c.json. A refused source or
        // provider identifier, or a missing container, throws and becomes nullopt.
        return providerDirectoryURL(sourceID, providerID) / "transcripts" / (name + ".json");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::filesystem::path> QuotaSessionArchiveStore::renderingLocation(const std::string& sourceID,
                                                                                 const std::string& providerID,
                                                                                 const std::string& sessionID,
                                                                                 RenderingKind kind) const {
    const ArchiveRenderingFiles files = kind == RenderingKind::markdown ? archiveMarkdownFiles : archiveHTMLFiles;
    // Without a provider only a file that already exists is found.
    if (providerID.empty()) return locateArchivedFile(sourceID, sessionID, files.folder, files.fileExtension);
    try {
        const std::string name = sanitizedPathComponent(sessionID);
        if (name.find('\0') != std::string::npos) return std::nullopt;
        // For markdown the path is <provider>/derived/markdown/<name>.md; for html it is
        // <provider>/derived/html/<name>.html.
        return providerDirectoryURL(sourceID, providerID) / "derived" / files.folder /
               (name + "." + std::string(files.fileExtension));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool QuotaSessionArchiveStore::containsTranscript(const std::string& sourceID, const std::string& providerID,
                                                  const std::string& sessionID) const {
    const auto location = transcriptLocation(sourceID, providerID, sessionID);
    return location && platform::FileSystem::fileExists(*location);
}

std::optional<QuotaSessionTranscriptBundle> QuotaSessionArchiveStore::loadTranscript(
    const std::string& sourceID, const std::string& providerID, const std::string& sessionID) const {
    const auto location = transcriptLocation(sourceID, providerID, sessionID);
    if (!location) return std::nullopt;
    try {
        // Reading is capped at transcriptReadLimitBytes; a failed read or decode returns nullopt
        // instead of throwing.
        const auto bytes = platform::FileSystem::readFile(*location, transcriptReadLimitBytes);
        // As stored: neither filtered nor re-sorted.
        return decoder_.decode<QuotaSessionTranscriptBundle>(bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::future<std::optional<QuotaSessionTranscriptBundle>> QuotaSessionArchiveStore::loadTranscriptAsync(
    const std::string& sourceID, const std::string& providerID, const std::string& sessionID) const {
    // A store of the configuration alone reads: the override stays with this store.
    return loadTranscriptAsync(configuration_, sourceID, providerID, sessionID);
}

std::future<std::optional<QuotaSessionTranscriptBundle>> QuotaSessionArchiveStore::loadTranscriptAsync(
    const QuotaSyncConfiguration& configuration, const std::string& sourceID, const std::string& providerID,
    const std::string& sessionID) {
    // The lambda captures copies of the configuration and the identifiers, so the caller's strings
    // may go away before the task runs. The future comes from std::async, so its destructor blocks
    // until the load ends.
    return std::async(std::launch::async, [configuration, sourceID, providerID, sessionID] {
        // Each call builds a fresh store with no container override on the worker thread and reads
        // through it.
        return QuotaSessionArchiveStore(configuration).loadTranscript(sourceID, providerID, sessionID);
    });
}

std::optional<std::string> QuotaSessionArchiveStore::loadRendering(const std::string& sourceID,
                                                                   const std::string& providerID,
                                                                   const std::string& sessionID,
                                                                   RenderingKind kind) const {
    // A readable cached file wins and the transcript is not consulted, so a cached rendering stays
    // current only if writers delete it when its transcript changes.
    if (const auto cachedLocation = renderingLocation(sourceID, providerID, sessionID, kind)) {
        if (auto cached = cachedArchiveRendering(*cachedLocation)) return cached;
    }
    // If there is no transcript, there is no rendering: nothing is cached and the caller gets
    // nullopt.
    const auto transcript = loadTranscript(sourceID, providerID, sessionID);
    if (!transcript) return std::nullopt;

    std::string text;
    if (kind == RenderingKind::markdown) {
        text = QuotaSessionTranscriptRenderer::markdown(*transcript);
    } else {
        // The caller's provider folder, not the one the transcript was found in.
        QuotaSessionArchiveRenderMetadata metadata;
        metadata.fallbackUserName = "You";
        // If rendering.json is missing or unreadable, or the provider identifier is refused, the
        // bubble theme, the default profile and "You" are used.
        try {
            if (auto stored = readRenderMetadata(providerDirectoryURL(sourceID, providerID))) metadata = *stored;
        } catch (const std::exception&) {
        }
        text = QuotaSessionTranscriptRenderer::styledHTML(*transcript, metadata.theme, metadata.userProfile,
                                                          metadata.fallbackUserName);
    }

    // With an empty provider, a location exists only if a cached file was already found, so newly
    // rendered text is returned but not stored.
    if (const auto target = renderingLocation(sourceID, providerID, sessionID, kind)) {
        try {
            // Checked first so that the write cannot follow a linked folder out of the archive; a
            // link, or a failed check, skips caching.
            requireNoLinkedFolder(target->parent_path());
            storeArchiveRendering(*target, text);
        } catch (const std::exception&) {
            // A cache that cannot be written is only a cache miss next time.
        }
    }
    return text;
}

std::optional<std::string> QuotaSessionArchiveStore::loadMarkdown(const std::string& sourceID,
                                                                  const std::string& providerID,
                                                                  const std::string& sessionID) const {
    return loadRendering(sourceID, providerID, sessionID, RenderingKind::markdown);
}

std::optional<std::string> QuotaSessionArchiveStore::loadHTML(const std::string& sourceID,
                                                              const std::string& providerID,
                                                              const std::string& sessionID) const {
    return loadRendering(sourceID, providerID, sessionID, RenderingKind::html);
}

} // namespace brinkvault
