/*
 * Implements the default manager by passing each call to the matching FileSystem function, except
 * enumerator, which walks folders itself. Implements the test decorator, which checks a
 * mutex-guarded set of operations marked to fail before passing each call to its inner manager. A
 * marked call throws before the inner manager is reached, so nothing on disk changes. The
 * decorator never checks applicationSupportURL, and containerURL answers none first when the
 * no-container flag is set.
 */
#include "platform/FileManager.h"

#include <algorithm>
#include <system_error>

#include "platform/FileError.h"
#include "platform/FileSystem.h"

namespace brinkvault::platform {

std::shared_ptr<FileManager> FileManager::defaultManager() {
    // A function-local static is built once, on the first call, with thread-safe initialisation,
    // so every caller shares one instance for the life of the process.
    static const auto manager = std::make_shared<FileManager>();
    return manager;
}

std::optional<std::filesystem::path> FileManager::containerURL(const std::string& securityApplicationGroupIdentifier) {
    return FileSystem::appGroupContainer(securityApplicationGroupIdentifier);
}

bool FileManager::fileExists(const std::filesystem::path& path) { return FileSystem::fileExists(path); }

FileSystem::ItemType FileManager::itemType(const std::filesystem::path& path) { return FileSystem::itemType(path); }

void FileManager::createDirectory(const std::filesystem::path& path, bool withIntermediateDirectories,
                                  unsigned mode) {
    FileSystem::createDirectory(path, withIntermediateDirectories, mode);
}

Data FileManager::contents(const std::filesystem::path& path, std::uint64_t maximumBytes) {
    return FileSystem::readFile(path, maximumBytes);
}

void FileManager::writeAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                  unsigned mode) {
    FileSystem::writeAtomically(path, bytes, mode);
}

void FileManager::moveItem(const std::filesystem::path& source, const std::filesystem::path& destination) {
    FileSystem::moveItem(source, destination);
}

void FileManager::removeItem(const std::filesystem::path& path) { FileSystem::removeItem(path); }

std::vector<std::string> FileManager::contentsOfDirectory(const std::filesystem::path& path) {
    return FileSystem::contentsOfDirectory(path);
}

FileSystem::FileAttributes FileManager::attributesOfItem(const std::filesystem::path& path) {
    return FileSystem::attributesOfItem(path);
}

std::optional<std::filesystem::path> FileManager::applicationSupportURL() {
    return FileSystem::applicationSupportDirectory();
}

bool FileManager::removeItemBelow(const std::filesystem::path& root, const std::filesystem::path& path) {
    return FileSystem::removeItemBelow(root, path);
}

std::optional<FileSystem::FileAttributes> FileManager::attributesOfItemBelow(const std::filesystem::path& root,
                                                                            const std::filesystem::path& path) {
    return FileSystem::attributesOfItemBelow(root, path);
}

std::vector<FileSystem::ItemBelow> FileManager::itemsBelow(const std::filesystem::path& root,
                                                            const std::filesystem::path& path) {
    return FileSystem::itemsBelow(root, path);
}

std::vector<std::filesystem::path> FileManager::enumerator(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> items;
    // Walks by hand so a linked folder is listed but never entered, and a hidden
    // folder's insides are never visited.
    std::vector<std::filesystem::path> pending{std::filesystem::path()};
    // Depth-first with a stack of paths relative to `path`; the first entry is the empty path,
    // which stands for `path` itself.
    while (!pending.empty()) {
        const auto relative = pending.back();
        pending.pop_back();
        // contentsOfDirectory throws for a folder it cannot list, so one unreadable subfolder ends
        // the whole walk with that error.
        for (const auto& name : FileSystem::contentsOfDirectory(path / relative)) {
            // Skipping a hidden name here both leaves it out of the result and keeps a hidden
            // folder from being pushed, so nothing inside it is visited.
            if (name.empty() || name.front() == '.') continue;
            const auto child = relative / name;
            items.push_back(child);
            std::error_code error;
            // symlink_status does not follow a link, so a link to a folder reports as a link and
            // is listed without being pushed; a look that fails also lists the item without
            // entering it.
            const auto status = std::filesystem::symlink_status(path / child, error);
            if (!error && std::filesystem::is_directory(status)) pending.push_back(child);
        }
    }
    // Stack order is not sorted. Paths compare element by element, so "b", "a", "a/x" become "a",
    // "a/x", "b".
    std::sort(items.begin(), items.end());
    return items;
}

// The inner manager is shared, not copied; the header's default is the process's default manager.
FailingFileManager::FailingFileManager(std::shared_ptr<FileManager> inner) : inner_(std::move(inner)) {}

// A set, so marking an operation twice is the same as once, and a single call with false clears
// it.
void FailingFileManager::fail(FileManagerOperation operation, bool fails) {
    const std::lock_guard lock(mutex_);
    if (fails) {
        failing_.insert(operation);
    } else {
        failing_.erase(operation);
    }
}

void FailingFileManager::setHasNoContainer(bool noContainer) {
    const std::lock_guard lock(mutex_);
    noContainer_ = noContainer;
}

// Only the operation kind matters. `path` only names the item in the thrown error.
void FailingFileManager::check(FileManagerOperation operation, const std::filesystem::path& path) const {
    const std::lock_guard lock(mutex_);
    if (!failing_.contains(operation)) return;
    // Any operation not listed here throws fileWriteUnknown, containerURL included. For example, a
    // failing createDirectory gives fileWriteUnknown and a failing contents gives fileReadUnknown.
    const bool reads = operation == FileManagerOperation::contents || operation == FileManagerOperation::fileExists ||
                       operation == FileManagerOperation::contentsOfDirectory ||
                       operation == FileManagerOperation::enumerator ||
                       operation == FileManagerOperation::attributesOfItem;
    throw FileError(reads ? FileErrorCode::fileReadUnknown : FileErrorCode::fileWriteUnknown, path);
}

std::optional<std::filesystem::path> FailingFileManager::containerURL(const std::string& identifier) {
    {
        const std::lock_guard lock(mutex_);
        if (noContainer_) return std::nullopt;
    }
    // The group identifier is converted to a path only so the thrown error can name it.
    check(FileManagerOperation::containerURL, identifier);
    return inner_->containerURL(identifier);
}

bool FailingFileManager::fileExists(const std::filesystem::path& path) {
    check(FileManagerOperation::fileExists, path);
    return inner_->fileExists(path);
}

FileSystem::ItemType FailingFileManager::itemType(const std::filesystem::path& path) {
    // itemType has no operation of its own and fails whenever fileExists is marked.
    check(FileManagerOperation::fileExists, path);
    return inner_->itemType(path);
}

void FailingFileManager::createDirectory(const std::filesystem::path& path, bool withIntermediateDirectories,
                                         unsigned mode) {
    check(FileManagerOperation::createDirectory, path);
    inner_->createDirectory(path, withIntermediateDirectories, mode);
}

Data FailingFileManager::contents(const std::filesystem::path& path, std::uint64_t maximumBytes) {
    check(FileManagerOperation::contents, path);
    return inner_->contents(path, maximumBytes);
}

void FailingFileManager::writeAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                         unsigned mode) {
    check(FileManagerOperation::writeAtomically, path);
    inner_->writeAtomically(path, bytes, mode);
}

void FailingFileManager::moveItem(const std::filesystem::path& source, const std::filesystem::path& destination) {
    // Only the source is checked, and a thrown error names the source, not the destination.
    check(FileManagerOperation::moveItem, source);
    inner_->moveItem(source, destination);
}

void FailingFileManager::removeItem(const std::filesystem::path& path) {
    check(FileManagerOperation::removeItem, path);
    inner_->removeItem(path);
}

std::vector<std::string> FailingFileManager::contentsOfDirectory(const std::filesystem::path& path) {
    check(FileManagerOperation::contentsOfDirectory, path);
    return inner_->contentsOfDirectory(path);
}

std::vector<std::filesystem::path> FailingFileManager::enumerator(const std::filesystem::path& path) {
    check(FileManagerOperation::enumerator, path);
    return inner_->enumerator(path);
}

FileSystem::FileAttributes FailingFileManager::attributesOfItem(const std::filesystem::path& path) {
    check(FileManagerOperation::attributesOfItem, path);
    return inner_->attributesOfItem(path);
}

std::optional<std::filesystem::path> FailingFileManager::applicationSupportURL() {
    // Never checked: no FileManagerOperation stands for this call, so it always passes through.
    return inner_->applicationSupportURL();
}

bool FailingFileManager::removeItemBelow(const std::filesystem::path& root, const std::filesystem::path& path) {
    // Shares removeItem's switch. The error names `path`, and `root` plays no part in the check.
    check(FileManagerOperation::removeItem, path);
    return inner_->removeItemBelow(root, path);
}

std::optional<FileSystem::FileAttributes> FailingFileManager::attributesOfItemBelow(
    const std::filesystem::path& root, const std::filesystem::path& path) {
    check(FileManagerOperation::attributesOfItem, path);
    return inner_->attributesOfItemBelow(root, path);
}

std::vector<FileSystem::ItemBelow> FailingFileManager::itemsBelow(const std::filesystem::path& root,
                                                                   const std::filesystem::path& path) {
    // Fails when either enumerator or attributesOfItem is marked; both checks throw
    // fileReadUnknown for `path`, so their order does not change the error.
    check(FileManagerOperation::enumerator, path);
    check(FileManagerOperation::attributesOfItem, path);
    return inner_->itemsBelow(root, path);
}

} // namespace brinkvault::platform
