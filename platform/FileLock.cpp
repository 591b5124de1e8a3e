#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileError.h"

namespace brinkvault::platform {

FileLock::FileLock(const std::filesystem::path& lockPath) {
    int descriptor;
    do {
        // O_NONBLOCK: a FIFO planted in its place must not stall the open.
        descriptor = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        const int error = errno;
        if (error == ELOOP) throw FileError(FileErrorCode::fileLocking, lockPath, error);
        throw FileError::fromPOSIXError(error, FileOperation::write, lockPath);
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        throw FileError(FileErrorCode::fileLocking, lockPath, EINVAL);
    }
    int result;
    do {
        result = ::flock(descriptor, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(descriptor);
        throw FileError(FileErrorCode::fileLocking, lockPath, error);
    }
    descriptor_ = descriptor;
}

FileLock::~FileLock() {
    if (descriptor_ >= 0) ::close(descriptor_); // closing releases the lock
}

} // namespace brinkvault::platform
