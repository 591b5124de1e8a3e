/*
 * Builds and guards paths inside the session archive and reads its manifests. Each identifier
 * passes through sanitizedPathComponent and then appendingArchiveComponent, which throws
 * invalidIdentifier for ".", ".." or NUL. providerDirectoryURL adds a lexical check that the
 * result stays under the archive root, and requireNoLinkedFolder walks every folder from the root
 * down to a target, refusing symbolic links. locateArchivedFile and the manifest loaders catch
 * every exception and answer with nothing or an empty list.
 */
#include "sessions/QuotaSessionArchiveStore.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "sessions/QuotaSessionFileCoding.h"
#include "sessions/QuotaSessionStoreError.h"

namespace brinkvault {
namespace session_archive_store {
namespace {

constexpr std::string_view archiveProvidersDirectoryName = "providers";

// A component another device sent must not climb out of, or stand for, its folder.
bool isUsableArchiveComponent(std::string_view component) {
    // Checked after sanitizing, so "a/.." arrives as "a_.." and passes; only a whole component of
    // "." or "..", or one containing a NUL, is refused.
    return component != "." && component != ".." && component.find('\0') == std::string_view::npos;
}

// Lexical: "." and ".." components are already refused, this is the last guard.
bool liesInsideArchive(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const std::filesystem::path normalPath = path.lexically_normal();
    const std::filesystem::path normalFolder = folder.lexically_normal();
    // Walks both normalised paths part by part. With folder /c/quota-session-archive, the path
    // /c/quota-session-archive/s/providers/p matches every folder part and is inside, while
    // /c/other differs at "other" and is not.
    auto pathPart = normalPath.begin();
    for (auto folderPart = normalFolder.begin(); folderPart != normalFolder.end(); ++folderPart, ++pathPart) {
        if (folderPart->empty()) continue; // a trailing separator
        if (pathPart == normalPath.end() || *pathPart != *folderPart) return false;
    }
    return true;
}

// Appends the sanitized identifier; an empty one adds nothing.
std::filesystem::path appendingArchiveComponent(const std::filesystem::path& folder, const std::string& identifier) {
    const std::string component = QuotaSessionArchiveStore::sanitizedPathComponent(identifier);
    if (!isUsableArchiveComponent(component)) throw QuotaSessionStoreError::invalidIdentifier(identifier);
    // An empty identifier yields the folder itself; for example, an empty provider gives the
    // source's "providers" folder.
    return component.empty() ? folder : folder / component;
}

} // namespace
} // namespace session_archive_store

using namespace session_archive_store;

QuotaSessionArchiveStore::QuotaSessionArchiveStore(QuotaSyncConfiguration configuration,
                                                   std::optional<std::filesystem::path> containerURLOverride)
    : configuration_(std::move(configuration)), encoder_(sessionFileEncoder()), decoder_(sessionFileDecoder()),
      containerURLOverride_(std::move(containerURLOverride)) {}

std::filesystem::path QuotaSessionArchiveStore::containerURL() const {
    // Resolved on every call, so a setConfiguration call takes effect on the next path built.
    return sessionFileContainer(configuration_.appGroupID, containerURLOverride_);
}

std::string QuotaSessionArchiveStore::sanitizedPathComponent(std::string_view identifier) {
    std::string component(identifier);
    // For "host:a b/c" the result is "host_a_b_c"; "." and ".." pass unchanged and are checked by
    // the caller.
    std::replace(component.begin(), component.end(), '/', '_');
    std::replace(component.begin(), component.end(), ':', '_');
    std::replace(component.begin(), component.end(), ' ', '_');
    return component;
}

std::filesystem::path QuotaSessionArchiveStore::sourceDirectoryURL(const std::filesystem::path& container,
                                                                   const std::string& sourceID) const {
    return appendingArchiveComponent(container / rootDirectoryName, sourceID);
}

std::filesystem::path QuotaSessionArchiveStore::providerDirectoryURL(const std::string& sourceID,
                                                                     const std::string& providerID) const {
    const std::filesystem::path container = containerURL();
    // The source component is checked inside sourceDirectoryURL and the provider component here;
    // either one throws invalidIdentifier.
    std::filesystem::path folder =
        appendingArchiveComponent(sourceDirectoryURL(container, sourceID) / archiveProvidersDirectoryName, providerID);
    if (!liesInsideArchive(folder, container / rootDirectoryName)) {
        throw QuotaSessionStoreError::invalidIdentifier(providerID);
    }
    return folder;
}

void QuotaSessionArchiveStore::requireNoLinkedFolder(const std::filesystem::path& path) const {
    const std::filesystem::path root = (containerURL() / rootDirectoryName).lexically_normal();
    // For a target root/s/providers/p/derived/html, the relative part is
    // s/providers/p/derived/html, and root, root/s, root/s/providers and so on down to the target
    // itself are each checked in turn.
    const std::filesystem::path relative = path.lexically_normal().lexically_relative(root);
    std::filesystem::path step = root;
    // A look that fails throws too: the write would go through whatever is there.
    const auto refuseLink = [](const std::filesystem::path& item) {
        if (platform::FileSystem::itemType(item) == platform::FileSystem::ItemType::symbolicLink) {
            throw platform::FileError(platform::FileErrorCode::fileWriteInvalidFileName, item);
        }
    };
    refuseLink(step);
    for (const auto& component : relative) {
        // An empty part left by a trailing separator, or the "." that a path equal to the root
        // produces, names no further folder to check.
        if (component.empty() || component == ".") continue;
        step /= component;
        refuseLink(step);
    }
}

std::optional<std::filesystem::path> QuotaSessionArchiveStore::locateArchivedFile(const std::string& sourceID,
                                                                                  const std::string& sessionID,
                                                                                  std::string_view folder,
                                                                                  std::string_view fileExtension) const {
    try {
        const std::string sessionComponent = sanitizedPathComponent(sessionID);
        if (sessionComponent.find('\0') != std::string::npos) return std::nullopt;
        // sourceDirectoryURL throws for a refused source or a missing container; the catch turns
        // that into nothing found.
        const std::filesystem::path providers = sourceDirectoryURL(containerURL(), sourceID) / archiveProvidersDirectoryName;
        const std::string fileName = sessionComponent + "." + std::string(fileExtension);
        // The first provider in listing order that holds the file wins, so a session stored under
        // two providers is found in only one of them.
        for (const std::string& entry : platform::FileSystem::contentsOfDirectory(providers)) {
            const std::filesystem::path plain = providers / entry / folder / fileName;
            if (platform::FileSystem::fileExists(plain)) return plain;
            // Transcripts sit directly under the provider and renderings under "derived", so both
            // places are tried for one provider before moving to the next.
            const std::filesystem::path derived = providers / entry / "derived" / folder / fileName;
            if (platform::FileSystem::fileExists(derived)) return derived;
        }
    } catch (const std::exception&) {
        // No container, a refused identifier or no "providers" folder: nothing found.
    }
    return std::nullopt;
}

std::optional<QuotaSessionArchiveSourceManifest> QuotaSessionArchiveStore::loadManifest(
    const std::string& sourceID) const {
    try {
        // The path is <root>/<source>/manifest.json. Reading stops at manifestReadLimitBytes, and
        // any failure, including a failed decode, gives nullopt.
        const auto bytes = platform::FileSystem::readFile(sourceDirectoryURL(containerURL(), sourceID) /
                                                              manifestFilename,
                                                          manifestReadLimitBytes);
        return decoder_.decode<QuotaSessionArchiveSourceManifest>(bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<QuotaSessionArchiveSourceManifest> QuotaSessionArchiveStore::loadAllManifests() const {
    std::filesystem::path root;
    try {
        // No container means no archive, so the answer is an empty list, not an exception.
        root = containerURL() / rootDirectoryName;
    } catch (const std::exception&) {
        return {};
    }
    std::vector<QuotaSessionArchiveSourceManifest> manifests;
    std::error_code error;
    // Linked folders are not entered, so the walk stays inside the archive.
    std::filesystem::recursive_directory_iterator items(root, std::filesystem::directory_options::skip_permission_denied,
                                                        error);
    if (error) return {};
    // increment(error) reports failures through error instead of throwing; the first failure ends
    // the walk, and the manifests already read are kept.
    for (const std::filesystem::recursive_directory_iterator end; items != end; items.increment(error)) {
        if (error) break;
        if (items->path().filename() != manifestFilename) continue;
        try {
            const auto bytes = platform::FileSystem::readFile(items->path(), manifestReadLimitBytes);
            manifests.push_back(decoder_.decode<QuotaSessionArchiveSourceManifest>(bytes));
        } catch (const std::exception&) {
            // Another file of that name (a transcript whose session is "manifest"): skipped.
        }
    }
    // Sorted newest updatedAt first; stable_sort keeps walk order among manifests with equal
    // dates.
    std::stable_sort(manifests.begin(), manifests.end(),
                     [](const auto& left, const auto& right) { return left.updatedAt > right.updatedAt; });
    return manifests;
}

} // namespace brinkvault
