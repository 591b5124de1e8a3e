#pragma once
// An exclusive lock shared by every process of the device: flock on a lock file beside
// what it guards. The lock file is created 0600 when missing; a symbolic link or anything
// but a regular file in its place is refused, never followed, so a planted link cannot
// make a store create or truncate a file elsewhere.
// One object is one hold of the lock; it is released when the object goes. Threads of one
// process must not share an object (each takes its own, or guards it with a mutex).

#include <filesystem>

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

} // namespace brinkvault::platform
