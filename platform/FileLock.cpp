/*
 * Takes exclusive flock holds, either on a lock file (FileLock, created 0600 if missing) or on a
 * folder itself (FolderLock). Each opens its target without following a symbolic link, retries
 * each call that a signal interrupts (EINTR), and turns failures into FileError codes. A hold
 * lasts as long as its descriptor, which the destructor closes. A FolderLock move hands the
 * descriptor over and leaves -1 behind, so only one object closes it.
 */
#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/FileError.h"

namespace brinkvault::platform {

FileLock::FileLock(const std::filesystem::path& lockPath) {
    int descriptor;
    // O_NOFOLLOW makes a link in the lock file's place fail with ELOOP; O_CLOEXEC keeps the
    // descriptor from passing to programs this process executes.
    do {
        // O_NONBLOCK: a FIFO planted in its place must not stall the open.
        descriptor = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        const int error = errno;
        // A link in its place is reported as fileLocking (255); any other errno takes its
        // write-side mapping, e.g. ENOENT for a missing folder gives 4.
        if (error == ELOOP) throw FileError(FileErrorCode::fileLocking, lockPath, error);
        throw FileError::fromPOSIXError(error, FileOperation::write, lockPath);
    }
    struct stat status {};
    // The type is checked on the open descriptor, so what is checked is exactly what would be
    // locked; anything but a regular file is refused with EINVAL recorded.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        throw FileError(FileErrorCode::fileLocking, lockPath, EINVAL);
    }
    int result;
    do {
        // Blocks until no other process holds the lock.
        result = ::flock(descriptor, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(descriptor);
        throw FileError(FileErrorCode::fileLocking, lockPath, error);
    }
    // Stored only once flock succeeds; each failure above closes the descriptor itself, because a
    // throwing constructor runs no destructor.
    descriptor_ = descriptor;
}

FileLock::~FileLock() {
    if (descriptor_ >= 0) ::close(descriptor_); // closing releases the lock
}

namespace {

// The folder opened for a lock (flock needs more than an O_PATH descriptor); -1 and errno.
int openFolder(const std::filesystem::path& folder) {
    int descriptor;
    do {
        descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

int lockRetrying(int descriptor, int operation) {
    int result;
    do {
        result = ::flock(descriptor, operation);
    } while (result != 0 && errno == EINTR);
    // 0 on success, else the errno of the last attempt.
    return result == 0 ? 0 : errno;
}

[[noreturn]] void throwOpenError(int error, const std::filesystem::path& folder) {
    // O_NOFOLLOW | O_DIRECTORY: a link or a file in the folder's place.
    if (error == ELOOP || error == ENOTDIR) throw FileError(FileErrorCode::fileReadCorruptFile, folder, error);
    throw FileError::fromPOSIXError(error, FileOperation::read, folder);
}

} // namespace

FolderLock FolderLock::hold(const std::filesystem::path& folder) {
    const int descriptor = openFolder(folder);
    if (descriptor < 0) throwOpenError(errno, folder);
    // Wrapped before flock, so a failed lock still closes the descriptor when `held` is destroyed.
    FolderLock held(descriptor);
    if (const int error = lockRetrying(descriptor, LOCK_EX)) throw FileError(FileErrorCode::fileLocking, folder, error);
    return held;
}

std::optional<FolderLock> FolderLock::tryHold(const std::filesystem::path& folder) {
    const int descriptor = openFolder(folder);
    if (descriptor < 0) {
        // A missing folder is not an error here; there is nothing to hold.
        if (errno == ENOENT) return std::nullopt;
        throwOpenError(errno, folder);
    }
    FolderLock held(descriptor);
    if (const int error = lockRetrying(descriptor, LOCK_EX | LOCK_NB)) {
        // With LOCK_NB a hold elsewhere fails at once with EWOULDBLOCK instead of waiting.
        if (error == EWOULDBLOCK) return std::nullopt;
        throw FileError(FileErrorCode::fileLocking, folder, error);
    }
    return held;
}

bool FolderLock::isAt(const std::filesystem::path& folder) const {
    struct stat held {};
    struct stat named {};
    if (::fstat(descriptor_, &held) != 0) throw FileError::fromPOSIXError(errno, FileOperation::read, folder);
    // lstat, not stat: a link now at the path is not the held folder, even if it points there.
    if (::lstat(folder.c_str(), &named) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return false;
        throw FileError::fromPOSIXError(errno, FileOperation::read, folder);
    }
    // Equal device and inode numbers mean the name still resolves to the folder this descriptor
    // holds.
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

FolderLock::~FolderLock() {
    if (descriptor_ >= 0) ::close(descriptor_); // closing releases the lock
}

FolderLock::FolderLock(FolderLock&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        // Any lock this object already holds is released before it takes the other's descriptor.
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

} // namespace brinkvault::platform
