#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <system_error>

#include "platform/DeviceHome.h"

namespace brinkvault::platform::FileSystem {
namespace {

namespace fs = std::filesystem;

// Closes a descriptor on every path out of a function.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and reports close's own error (the last chance to learn of a failed write).
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int fd_;
};

[[noreturn]] void throwPOSIX(int error, FileOperation operation, const fs::path& path) {
    throw FileError::fromPOSIXError(error, operation, path);
}

int openRetrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Writes everything or returns the errno that stopped it.
int writeAll(int fd, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (written == 0) return EIO;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return 0;
}

std::string randomSuffix() {
    std::uint64_t value = 0;
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
        static std::atomic<std::uint64_t> counter{0};
        value = (static_cast<std::uint64_t>(::getpid()) << 32) ^ ++counter ^
                static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&value));
    }
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(value));
    return buffer;
}

// Creates every missing level of `path` with `mode`; existing folders keep theirs.
// Returns 0 or the errno that stopped it.
int makeDirectories(const fs::path& path, unsigned mode) {
    fs::path partial;
    for (const auto& component : path) {
        partial /= component;
        if (component == partial.root_path() || component.empty()) continue;
        if (::mkdir(partial.c_str(), static_cast<mode_t>(mode)) == 0) {
            ::chmod(partial.c_str(), static_cast<mode_t>(mode)); // the umask must not widen or narrow it
            continue;
        }
        const int error = errno;
        struct stat status {};
        if (error == EEXIST && ::stat(partial.c_str(), &status) == 0) {
            if (S_ISDIR(status.st_mode)) continue;
            return EEXIST;
        }
        return error;
    }
    return 0;
}

fs::path privateDirectory(const fs::path& path) {
    makeDirectories(path, 0700);
    return path;
}

Data readOpenFile(int fd, const fs::path& path, std::optional<std::uint64_t> maximumBytes) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) throwPOSIX(errno, FileOperation::read, path);
    // A FIFO, a device or a socket could block or never end: only regular files are read.
    if (!S_ISREG(status.st_mode)) {
        throw FileError(FileErrorCode::fileReadCorruptFile, path, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    }
    if (maximumBytes && status.st_size > 0 && static_cast<std::uint64_t>(status.st_size) > *maximumBytes) {
        throw FileError(FileErrorCode::fileReadTooLarge, path, EFBIG);
    }
    Data contents;
    if (status.st_size > 0) contents.reserve(static_cast<std::size_t>(status.st_size));
    std::uint8_t buffer[65536];
    while (true) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            throwPOSIX(errno, FileOperation::read, path);
        }
        if (count == 0) break;
        contents.insert(contents.end(), buffer, buffer + count);
        // Files that grow while being read (or report no size) still honour the cap.
        if (maximumBytes && contents.size() > *maximumBytes) {
            throw FileError(FileErrorCode::fileReadTooLarge, path, EFBIG);
        }
    }
    return contents;
}

Data readFileCapped(const fs::path& path, std::optional<std::uint64_t> maximumBytes) {
    // Opening never blocks (a FIFO without a writer would wait forever); the check
    // for a regular file comes before the first read.
    Descriptor descriptor(openRetrying(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!descriptor.valid()) throwPOSIX(errno, FileOperation::read, path);
    return readOpenFile(descriptor.get(), path, maximumBytes);
}

// Whether `entry` is a name writeAtomically gives temporaries of the file `prefix` + ...:
// `prefix` (".<name>."), then 16 lower-case hex digits, then ".tmp".
bool isTemporaryName(const std::string& entry, const std::string& prefix) {
    constexpr std::size_t suffixDigits = 16;
    constexpr std::string_view extension = ".tmp";
    if (entry.size() != prefix.size() + suffixDigits + extension.size()) return false;
    if (entry.compare(0, prefix.size(), prefix) != 0) return false;
    if (entry.compare(prefix.size() + suffixDigits, extension.size(), extension) != 0) return false;
    return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                       entry.begin() + static_cast<std::ptrdiff_t>(prefix.size() + suffixDigits),
                       [](char character) {
                           return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f');
                       });
}

// Removes temporaries of this target that a killed writer left behind. Only regular files
// of our own naming older than staleTemporarySeconds go: a younger one may belong to a
// writer still at work. Best effort; a folder that cannot be listed changes nothing.
void removeStaleTemporaries(const fs::path& folder, const std::string& prefix) {
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) return;
    const int folderDescriptor = ::dirfd(directory);
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (!isTemporaryName(name, prefix)) continue;
        struct stat status {};
        if (::fstatat(folderDescriptor, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(status.st_mode) || now.tv_sec - status.st_mtim.tv_sec <= staleTemporarySeconds) continue;
        ::unlinkat(folderDescriptor, name.c_str(), 0);
    }
    ::closedir(directory);
}

} // namespace

std::optional<fs::path> appGroupContainer(const std::string& identifier) {
    if (!DeviceHome::isSafePathComponent(identifier)) return std::nullopt;
    return privateDirectory(DeviceHome::home() / "GroupContainers" / identifier);
}

fs::path applicationSupportDirectory() { return privateDirectory(DeviceHome::home() / "ApplicationSupport"); }

fs::path temporaryDirectory() { return privateDirectory(DeviceHome::home() / "tmp"); }

Data readFile(const fs::path& path) { return readFileCapped(path, std::nullopt); }

Data readFile(const fs::path& path, std::uint64_t maximumBytes) { return readFileCapped(path, maximumBytes); }

void writeAtomically(const fs::path& path, std::span<const std::uint8_t> bytes, unsigned mode, Flush flush) {
    const auto name = path.filename().string();
    if (name.empty() || name == "." || name == "..") {
        throw FileError(FileErrorCode::fileWriteInvalidFileName, path, EINVAL);
    }
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // Hidden, tied to the target's name, short enough for any file-name limit.
    const std::string temporaryPrefix = "." + name.substr(0, 200) + ".";
    const fs::path temporary = folder / (temporaryPrefix + randomSuffix() + ".tmp");
    removeStaleTemporaries(folder, temporaryPrefix);

    // Exclusive and without following links: a name planted in advance fails the write.
    Descriptor descriptor(
        openRetrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!descriptor.valid()) {
        const int error = errno;
        // A missing folder is reported for the target, as the caller knows it.
        throwPOSIX(error, FileOperation::write, path);
    }
    auto fail = [&](int error) {
        if (descriptor.valid()) descriptor.close();
        ::unlink(temporary.c_str());
        throwPOSIX(error, FileOperation::write, path);
    };
    if (::fchmod(descriptor.get(), static_cast<mode_t>(mode & 07777)) != 0) fail(errno);
    if (const int error = writeAll(descriptor.get(), bytes.data(), bytes.size())) fail(error);
    if (flush == Flush::toDisk && ::fsync(descriptor.get()) != 0) fail(errno);
    if (const int error = descriptor.close()) fail(error);
    if (::rename(temporary.c_str(), path.c_str()) != 0) fail(errno);
    if (flush == Flush::toDisk) {
        // Makes the rename itself durable; a folder that cannot be synced changes nothing.
        Descriptor folderDescriptor(openRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folderDescriptor.valid()) ::fsync(folderDescriptor.get());
    }
}

void appendToFile(const fs::path& path, const Data& bytes) {
    Descriptor descriptor(openRetrying(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (!descriptor.valid()) throwPOSIX(errno, FileOperation::write, path);
    if (const int error = writeAll(descriptor.get(), bytes.data(), bytes.size())) {
        throwPOSIX(error, FileOperation::write, path);
    }
    if (const int error = descriptor.close()) throwPOSIX(error, FileOperation::write, path);
}

void createDirectory(const fs::path& path, bool withIntermediateDirectories, unsigned mode) {
    if (withIntermediateDirectories) {
        if (const int error = makeDirectories(path, mode)) throwPOSIX(error, FileOperation::write, path);
        return;
    }
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) throwPOSIX(errno, FileOperation::write, path);
    ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

void removeItem(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) throwPOSIX(errno, FileOperation::write, path);
    if (S_ISDIR(status.st_mode)) {
        std::error_code error;
        fs::remove_all(path, error);
        if (error) throwPOSIX(error.value(), FileOperation::write, path);
        return;
    }
    if (::unlink(path.c_str()) != 0) throwPOSIX(errno, FileOperation::write, path);
}

void moveItem(const fs::path& source, const fs::path& destination) {
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // File systems without no-replace renames: check, then rename.
        struct stat status {};
        if (::lstat(destination.c_str(), &status) == 0) {
            error = EEXIST;
        } else if (::rename(source.c_str(), destination.c_str()) == 0) {
            return;
        } else {
            error = errno;
        }
    }
    throwPOSIX(error, FileOperation::write, error == EEXIST ? destination : source);
}

bool fileExists(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

bool isDirectory(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

FileAttributes attributesOfItem(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) throwPOSIX(errno, FileOperation::read, path);
    FileAttributes attributes;
    attributes.size = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    attributes.modificationDate = Date::fromTimeIntervalSince1970(
        static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) / 1e9);
    attributes.isDirectory = S_ISDIR(status.st_mode);
    attributes.isRegularFile = S_ISREG(status.st_mode);
    attributes.permissions = status.st_mode & 07777;
    return attributes;
}

std::uint64_t fileSize(const fs::path& path) { return attributesOfItem(path).size; }

void setModificationDate(const fs::path& path, Date date) {
    const double seconds = std::floor(date.timeIntervalSince1970());
    const double nanoseconds = std::floor((date.timeIntervalSince1970() - seconds) * 1e9);
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e15) {
        throw FileError(FileErrorCode::fileWriteUnknown, path, EINVAL);
    }
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {static_cast<time_t>(seconds), static_cast<long>(nanoseconds)}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throwPOSIX(errno, FileOperation::write, path);
    }
}

std::vector<std::string> contentsOfDirectory(const fs::path& path) {
    DIR* directory = ::opendir(path.c_str());
    if (directory == nullptr) throwPOSIX(errno, FileOperation::read, path);
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    const int error = errno;
    ::closedir(directory);
    if (error != 0) throwPOSIX(error, FileOperation::read, path);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace brinkvault::platform::FileSystem
