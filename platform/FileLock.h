#pragma once
// An exclusive lock shared by every process of the device: flock on a lock file beside
// what it guards. The lock file is created 0600 when missing; a symbolic link or anything
// but a regular file in its place is refused, never followed, so a planted link cannot
// make a store create or truncate a file elsewhere.
// One object is one hold of the lock; it is released when the object goes. Threads of one
// process must not share an object (each takes its own, or guards it with a mutex).

#include <filesystem>
#include <optional>

namespace brinkvault::platform {

class FileLock {
public:
    // Blocks until the lock is held. Throws FileError: the open's own code when the lock
    // file cannot be opened or created (a missing folder fileNoSuchFile, 4), fileLocking
    // (255) when a symbolic link or a non-regular file is in its place or flock fails.
    explicit FileLock(const std::filesystem::path& lockPath);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int descriptor_ = -1;
};

// A hold on a folder itself (flock on the folder, no lock file): how a writer marks a
// folder it is still filling, so that a clean-up in another process or thread leaves it
// alone. The lock dies with its process, so a folder a killed writer left is free at once.
// The folder is opened without following a link. Movable; released when the object goes.
class FolderLock {
public:
    // Blocks until held. Throws FileError: the open's own code (a missing folder 260, a
    // link or a file in its place 259), fileLocking (255) when flock fails.
    static FolderLock hold(const std::filesystem::path& folder);
    // Held only when nobody else holds it; none when another hold has it or nothing is
    // there. Other failures throw as hold does.
    static std::optional<FolderLock> tryHold(const std::filesystem::path& folder);

    // Whether `folder` still names the folder held: false once it was removed, moved or
    // replaced since (a hold may wait while a clean-up removes the folder). A look that
    // fails throws.
    bool isAt(const std::filesystem::path& folder) const;

    ~FolderLock();
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    explicit FolderLock(int descriptor) : descriptor_(descriptor) {}

    int descriptor_ = -1;
};

} // namespace brinkvault::platform
