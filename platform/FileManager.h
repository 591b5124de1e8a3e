#pragma once
// The file operations of stores behind one object, so a test can hand a store a file
// manager that fails chosen operations or finds no app-group container (CI runs as
// root: permissions cannot make a file unwritable). The default manager goes straight
// to FileSystem; every member may be called from any thread, and failures throw
// FileError as FileSystem does.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/Data.h"
#include "platform/FileSystem.h"

namespace brinkvault::platform {

class FileManager {
public:
    virtual ~FileManager() = default;

    // The process's manager on the real file system.
    static std::shared_ptr<FileManager> defaultManager();

    // The shared container of the app group, or none (see FileSystem::appGroupContainer).
    virtual std::optional<std::filesystem::path> containerURL(const std::string& securityApplicationGroupIdentifier);
    // Lenient: false also when the look failed. Decide writes and removals on itemType.
    virtual bool fileExists(const std::filesystem::path& path);
    // The item itself (FileSystem::itemType): none only when nothing is there; a look that
    // failed throws.
    virtual FileSystem::ItemType itemType(const std::filesystem::path& path);
    // `mode` applies to the folders this call creates; existing ones keep theirs.
    virtual void createDirectory(const std::filesystem::path& path, bool withIntermediateDirectories,
                                 unsigned mode = 0755);
    // Regular files only, opened without blocking, at most `maximumBytes` (FileSystem::readFile).
    virtual Data contents(const std::filesystem::path& path, std::uint64_t maximumBytes);
    // Temporary file, flush, rename; the old file stays on failure.
    virtual void writeAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                 unsigned mode = 0644);
    virtual void moveItem(const std::filesystem::path& source, const std::filesystem::path& destination);
    virtual void removeItem(const std::filesystem::path& path);
    // Entry names of a folder, hidden ones included, sorted bytewise.
    virtual std::vector<std::string> contentsOfDirectory(const std::filesystem::path& path);
    // Every item below `path`, relative to it, in sorted order; hidden entries and the
    // insides of linked folders are skipped (a link itself is listed, never entered).
    virtual std::vector<std::filesystem::path> enumerator(const std::filesystem::path& path);
    // The item itself (a symbolic link is not followed); a missing item throws.
    virtual FileSystem::FileAttributes attributesOfItem(const std::filesystem::path& path);
    // The user's Application Support folder, first of the platform's list; none when the
    // platform gives none.
    virtual std::optional<std::filesystem::path> applicationSupportURL();

    // Deletes, recursive walks and size counts below `root` (the device home) that never
    // pass through a symbolic link at any component of the path (see FileSystem's
    // removeItemBelow, attributesOfItemBelow and itemsBelow). A folder link that the user
    // made inside the home is followed by reads and writes, never by these.
    //
    // Removes the item (a link itself, or a folder with all it holds); false, removing
    // nothing, when it is missing or out of reach behind a link.
    virtual bool removeItemBelow(const std::filesystem::path& root, const std::filesystem::path& path);
    // The item itself; none when it is missing or out of reach behind a link.
    virtual std::optional<FileSystem::FileAttributes> attributesOfItemBelow(const std::filesystem::path& root,
                                                                           const std::filesystem::path& path);
    // Every visible item below the folder `path` with its attributes, links listed but never
    // entered; empty when the folder is missing, is a link or lies behind one.
    virtual std::vector<FileSystem::ItemBelow> itemsBelow(const std::filesystem::path& root,
                                                           const std::filesystem::path& path);
};

// The operations a FailingFileManager can be told to fail.
// itemType fails with fileExists, removeItemBelow with removeItem, attributesOfItemBelow
// with attributesOfItem, and itemsBelow with enumerator or attributesOfItem.
enum class FileManagerOperation { containerURL, fileExists, createDirectory, contents, writeAtomically, moveItem,
                                  removeItem, contentsOfDirectory, enumerator, attributesOfItem };

// Test decorator: passes everything to an inner manager except the operations it was
// told to fail (they throw FileError fileWriteUnknown or fileReadUnknown, touching
// nothing) and, when told so, the container lookup (none, as for an unknown group).
class FailingFileManager final : public FileManager {
public:
    explicit FailingFileManager(std::shared_ptr<FileManager> inner = FileManager::defaultManager());

    void fail(FileManagerOperation operation, bool fails = true);
    void setHasNoContainer(bool noContainer = true);

    std::optional<std::filesystem::path> containerURL(const std::string& securityApplicationGroupIdentifier) override;
    bool fileExists(const std::filesystem::path& path) override;
    FileSystem::ItemType itemType(const std::filesystem::path& path) override;
    void createDirectory(const std::filesystem::path& path, bool withIntermediateDirectories,
                         unsigned mode = 0755) override;
    Data contents(const std::filesystem::path& path, std::uint64_t maximumBytes) override;
    void writeAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         unsigned mode = 0644) override;
    void moveItem(const std::filesystem::path& source, const std::filesystem::path& destination) override;
    void removeItem(const std::filesystem::path& path) override;
    std::vector<std::string> contentsOfDirectory(const std::filesystem::path& path) override;
    std::vector<std::filesystem::path> enumerator(const std::filesystem::path& path) override;
    FileSystem::FileAttributes attributesOfItem(const std::filesystem::path& path) override;
    std::optional<std::filesystem::path> applicationSupportURL() override;
    bool removeItemBelow(const std::filesystem::path& root, const std::filesystem::path& path) override;
    std::optional<FileSystem::FileAttributes> attributesOfItemBelow(const std::filesystem::path& root,
                                                                   const std::filesystem::path& path) override;
    std::vector<FileSystem::ItemBelow> itemsBelow(const std::filesystem::path& root,
                                                   const std::filesystem::path& path) override;

private:
    // Throws when `operation` is set to fail.
    void check(FileManagerOperation operation, const std::filesystem::path& path) const;

    std::shared_ptr<FileManager> inner_;
    mutable std::mutex mutex_;
    std::set<FileManagerOperation> failing_;
    bool noContainer_ = false;
};

} // namespace brinkvault::platform
