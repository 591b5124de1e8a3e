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
#include <memory>
#include <mutex>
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

// The test hook: a flag read on every step, so steps cost nothing while no hook is set.
std::atomic<bool> writeStepHookSet{false};
std::mutex writeStepHookLock;
std::shared_ptr<const WriteStepHook> writeStepHook; // guarded by writeStepHookLock

// The errno the test hook gives this step; 0 to run it.
int injectedError(WriteStep step, const fs::path& path) {
    if (!writeStepHookSet.load(std::memory_order_acquire)) return 0;
    std::shared_ptr<const WriteStepHook> hook;
    {
        const std::lock_guard<std::mutex> lock(writeStepHookLock);
        hook = writeStepHook;
    }
    return hook ? (*hook)(step, path) : 0;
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

// Faults a test armed for one path: of the later calls for exactly that path, the first
// `skipped` go through and the `failing` after them fail.
class PathFaults {
public:
    void arm(const fs::path& path, int skipped, int failing) {
        std::lock_guard lock(mutex_);
        path_ = path;
        skipped_ = std::max(skipped, 0);
        failing_ = std::max(failing, 0);
        armed_.store(failing_ > 0, std::memory_order_release);
    }

    int pending() {
        std::lock_guard lock(mutex_);
        return failing_;
    }

    // Whether this call for `path` fails; only tests arm faults, other calls pay one
    // atomic load.
    bool fails(const fs::path& path) {
        if (!armed_.load(std::memory_order_acquire)) return false;
        std::lock_guard lock(mutex_);
        if (failing_ == 0 || path != path_) return false;
        if (skipped_ > 0) {
            --skipped_;
            return false;
        }
        --failing_;
        return true;
    }

private:
    std::atomic<bool> armed_{false};
    std::mutex mutex_;
    fs::path path_;
    int skipped_ = 0;
    int failing_ = 0;
};

PathFaults& readFaults() {
    static PathFaults* const faults = new PathFaults;
    return *faults;
}

PathFaults& statusFaults() {
    static PathFaults* const faults = new PathFaults;
    return *faults;
}

// stat or lstat, failing as an I/O error does when a test armed a fault for `path`.
int statusOf(const fs::path& path, struct stat& status, bool followLinks) {
    if (statusFaults().fails(path)) {
        errno = EIO;
        return -1;
    }
    return followLinks ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
}

// The item `name` in the open folder `parent`, itself; `path` names it for the test faults.
int statusAt(int parent, const std::string& name, const fs::path& path, struct stat& status) {
    if (statusFaults().fails(path)) {
        errno = EIO;
        return -1;
    }
    return ::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW);
}

Data readFileCapped(const fs::path& path, std::optional<std::uint64_t> maximumBytes) {
    if (readFaults().fails(path)) throwPOSIX(EIO, FileOperation::read, path);
    // Opening never blocks (a FIFO without a writer would wait forever); the check
    // for a regular file comes before the first read.
    Descriptor descriptor(openRetrying(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!descriptor.valid()) throwPOSIX(errno, FileOperation::read, path);
    return readOpenFile(descriptor.get(), path, maximumBytes);
}

// Whether `entry` is a name writeAtomically gives temporaries of the file `prefix` + ...:
// `prefix` (".<name>."), then 16 lower-case hex digits, then ".tmp".
bool isTemporaryName(const std::string& entry, const std::string& prefix) {
    return hasRandomNamePart(entry, prefix, 16, ".tmp");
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

// ---- Below a root, never through a link ----

// The names of `path`'s components below `root`, both taken as written with "." and ".."
// resolved lexically; none when `path` is not strictly below `root`.
std::optional<std::vector<std::string>> componentsBelow(const fs::path& root, const fs::path& path) {
    const auto parts = [](const fs::path& whole) {
        std::vector<std::string> names;
        for (const auto& part : whole.lexically_normal()) {
            const std::string name = part.string();
            if (!name.empty() && name != ".") names.push_back(name);
        }
        return names;
    };
    const std::vector<std::string> rootParts = parts(root);
    std::vector<std::string> pathParts = parts(path);
    if (root.is_absolute() != path.is_absolute() || pathParts.size() <= rootParts.size()) return std::nullopt;
    if (!std::equal(rootParts.begin(), rootParts.end(), pathParts.begin())) return std::nullopt;
    pathParts.erase(pathParts.begin(), pathParts.begin() + static_cast<std::ptrdiff_t>(rootParts.size()));
    if (std::find(pathParts.begin(), pathParts.end(), "..") != pathParts.end()) return std::nullopt;
    return pathParts;
}

int openAtRetrying(int folder, const char* name, int flags) {
    int fd;
    do {
        fd = ::openat(folder, name, flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Whether an errno of an O_NOFOLLOW | O_DIRECTORY open (or of the stat after it) means the
// item is out of reach: missing, a link, or no folder where one was needed.
bool isOutOfReach(int error) { return error == ENOENT || error == ELOOP || error == ENOTDIR; }

// Opens the folder made of the first `count` components below `root`: the root as it is,
// each component after it without following a link. -1 with `error` set on failure.
int openFolderBelow(const fs::path& root, const std::vector<std::string>& components, std::size_t count,
                    int finalFlags, int& error) {
    int current = openRetrying(root.c_str(), (count == 0 ? finalFlags : O_PATH) | O_DIRECTORY | O_CLOEXEC);
    fs::path reached = root;
    for (std::size_t index = 0; current >= 0 && index < count; ++index) {
        const int flags = (index + 1 == count ? finalFlags : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        const int next = openAtRetrying(current, components[index].c_str(), flags);
        int openError = errno;
        reached /= components[index];
        if (next < 0 && (openError == ENOTDIR || openError == ELOOP)) {
            // The open says ENOTDIR for a link as for a file: ELOOP tells a link apart. A
            // look that fails is that look's error: as ENOTDIR it would pass a link for
            // "nothing there" and leave what lies behind it in place.
            struct stat status {};
            if (statusAt(current, components[index], reached, status) == 0) {
                openError = S_ISLNK(status.st_mode) ? ELOOP : ENOTDIR;
            } else {
                openError = errno;
            }
        }
        ::close(current);
        current = next;
        errno = openError;
    }
    if (current < 0) error = errno;
    return current;
}

// Removes the folder `name` in `parent` with everything in it, walking by descriptors:
// each folder is opened without following a link, and links inside are unlinked as any
// file is. Returns 0 or the errno that stopped it (ENOENT for a folder already gone).
int removeTreeAt(int parent, const std::string& name) {
    struct Frame {
        DIR* directory;
        std::string name; // in the folder of the frame below it (or in `parent`)
        int rereads;
    };
    std::vector<Frame> frames;
    const auto closeAll = [&] {
        for (auto& frame : frames) ::closedir(frame.directory);
        frames.clear();
    };
    const auto enter = [&](int folder, const std::string& child) -> int {
        const int fd = openAtRetrying(folder, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return errno;
        DIR* directory = ::fdopendir(fd);
        if (directory == nullptr) {
            const int error = errno;
            ::close(fd);
            return error;
        }
        frames.push_back({directory, child, 0});
        return 0;
    };
    // An item that stopped being a folder since it was looked at is removed as it now is.
    const auto removeEntry = [&](int folder, const std::string& child) -> int {
        struct stat status {};
        if (::fstatat(folder, child.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
        if (S_ISDIR(status.st_mode)) {
            const int error = enter(folder, child);
            if (error == 0 || error == ENOENT) return 0;
            if (error != ELOOP && error != ENOTDIR) return error;
        }
        return ::unlinkat(folder, child.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
    };

    if (const int error = enter(parent, name)) {
        if (error != ELOOP && error != ENOTDIR) return error;
        return ::unlinkat(parent, name.c_str(), 0) == 0 ? 0 : errno;
    }
    while (!frames.empty()) {
        Frame& top = frames.back();
        const int folder = ::dirfd(top.directory);
        errno = 0;
        if (const dirent* entry = ::readdir(top.directory)) {
            const std::string child = entry->d_name;
            if (child == "." || child == "..") continue;
            if (const int error = removeEntry(folder, child)) {
                closeAll();
                return error;
            }
            continue;
        }
        if (errno != 0) {
            const int error = errno;
            closeAll();
            return error;
        }
        // Read to the end: the folder should be empty now.
        const int above = frames.size() > 1 ? ::dirfd(frames[frames.size() - 2].directory) : parent;
        if (::unlinkat(above, top.name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) {
            ::closedir(top.directory);
            frames.pop_back();
            continue;
        }
        const int error = errno;
        // Something was added meanwhile: read the folder again, a few times at most.
        if ((error == ENOTEMPTY || error == EEXIST) && top.rereads < 3) {
            ++top.rereads;
            ::rewinddir(top.directory);
            continue;
        }
        closeAll();
        return error;
    }
    return 0;
}

FileAttributes attributesOf(const struct stat& status) {
    FileAttributes attributes;
    attributes.size = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    attributes.modificationDate = Date::fromTimeIntervalSince1970(
        static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) / 1e9);
    attributes.isDirectory = S_ISDIR(status.st_mode);
    attributes.isRegularFile = S_ISREG(status.st_mode);
    attributes.permissions = status.st_mode & 07777;
    return attributes;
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

void failReadsForTesting(const fs::path& path, int skipped, int failing) { readFaults().arm(path, skipped, failing); }

int pendingReadFaultsForTesting() { return readFaults().pending(); }

void failStatusChecksForTesting(const fs::path& path, int skipped, int failing) {
    statusFaults().arm(path, skipped, failing);
}

int pendingStatusCheckFaultsForTesting() { return statusFaults().pending(); }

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

    if (const int injected = injectedError(WriteStep::createFile, path)) {
        throwPOSIX(injected, FileOperation::write, path);
    }
    // Exclusive and without following links: a name planted in advance fails the write.
    Descriptor descriptor(
        openRetrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // A missing folder is reported for the target, as the caller knows it.
    if (!descriptor.valid()) throwPOSIX(errno, FileOperation::write, path);
    auto fail = [&](int error) {
        if (descriptor.valid()) descriptor.close();
        ::unlink(temporary.c_str());
        throwPOSIX(error, FileOperation::write, path);
    };
    if (::fchmod(descriptor.get(), static_cast<mode_t>(mode & 07777)) != 0) fail(errno);
    if (const int injected = injectedError(WriteStep::writeFile, path)) fail(injected);
    if (const int error = writeAll(descriptor.get(), bytes.data(), bytes.size())) fail(error);
    if (flush == Flush::toDisk) {
        if (const int injected = injectedError(WriteStep::flushFile, path)) fail(injected);
        if (::fsync(descriptor.get()) != 0) fail(errno);
    }
    if (const int injected = injectedError(WriteStep::closeFile, path)) fail(injected);
    if (const int error = descriptor.close()) fail(error);
    if (const int injected = injectedError(WriteStep::renameFile, path)) fail(injected);
    if (::rename(temporary.c_str(), path.c_str()) != 0) fail(errno);
    if (flush == Flush::toDisk) {
        // Makes the rename itself durable; a folder that cannot be synced changes nothing.
        Descriptor folderDescriptor(openRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folderDescriptor.valid()) ::fsync(folderDescriptor.get());
    }
}

void appendToFile(const fs::path& path, const Data& bytes) {
    if (const int injected = injectedError(WriteStep::appendFile, path)) {
        throwPOSIX(injected, FileOperation::write, path);
    }
    Descriptor descriptor(openRetrying(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (!descriptor.valid()) throwPOSIX(errno, FileOperation::write, path);
    if (const int error = writeAll(descriptor.get(), bytes.data(), bytes.size())) {
        throwPOSIX(error, FileOperation::write, path);
    }
    if (const int error = descriptor.close()) throwPOSIX(error, FileOperation::write, path);
}

void createDirectory(const fs::path& path, bool withIntermediateDirectories, unsigned mode) {
    if (const int injected = injectedError(WriteStep::createFolder, path)) {
        throwPOSIX(injected, FileOperation::write, path);
    }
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
    if (const int injected = injectedError(WriteStep::removeItem, path)) {
        throwPOSIX(injected, FileOperation::write, path);
    }
    if (S_ISDIR(status.st_mode)) {
        std::error_code error;
        fs::remove_all(path, error);
        if (error) throwPOSIX(error.value(), FileOperation::write, path);
        return;
    }
    if (::unlink(path.c_str()) != 0) throwPOSIX(errno, FileOperation::write, path);
}

void moveItem(const fs::path& source, const fs::path& destination) {
    if (const int injected = injectedError(WriteStep::moveItem, source)) {
        throwPOSIX(injected, FileOperation::write, source);
    }
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // File systems without no-replace renames: check, then rename. Only "nothing there"
        // lets the rename go on: after a look that failed it could replace what is there.
        struct stat status {};
        if (::lstat(destination.c_str(), &status) == 0) {
            error = EEXIST;
        } else if (errno != ENOENT && errno != ENOTDIR) {
            throwPOSIX(errno, FileOperation::write, destination);
        } else if (::rename(source.c_str(), destination.c_str()) == 0) {
            return;
        } else {
            error = errno;
        }
    }
    throwPOSIX(error, FileOperation::write, error == EEXIST ? destination : source);
}

bool hasRandomNamePart(std::string_view name, std::string_view prefix, std::size_t hexDigits,
                       std::string_view suffix) {
    if (name.size() != prefix.size() + hexDigits + suffix.size()) return false;
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
    const std::string_view digits = name.substr(prefix.size(), hexDigits);
    return std::all_of(digits.begin(), digits.end(), [](char character) {
        return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f');
    });
}

bool exchangeItems(const fs::path& first, const fs::path& second) {
    int error = injectedError(WriteStep::exchangeItems, first);
    if (error == 0) {
        if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0) return true;
        error = errno;
    }
    // What the file system does not offer leaves both items as they were.
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) return false;
    throwPOSIX(error, FileOperation::write, first);
}

bool fileExists(const fs::path& path) {
    struct stat status {};
    return statusOf(path, status, true) == 0;
}

bool isDirectory(const fs::path& path) {
    struct stat status {};
    return statusOf(path, status, true) == 0 && S_ISDIR(status.st_mode);
}

ItemType itemType(const fs::path& path, FollowLinks followLinks) {
    struct stat status {};
    if (statusOf(path, status, followLinks == FollowLinks::yes) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return ItemType::none;
        throwPOSIX(errno, FileOperation::read, path);
    }
    if (S_ISREG(status.st_mode)) return ItemType::regularFile;
    if (S_ISDIR(status.st_mode)) return ItemType::directory;
    if (S_ISLNK(status.st_mode)) return ItemType::symbolicLink;
    return ItemType::other;
}

FileAttributes attributesOfItem(const fs::path& path) {
    struct stat status {};
    if (statusOf(path, status, false) != 0) throwPOSIX(errno, FileOperation::read, path);
    return attributesOf(status);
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
    if (readFaults().fails(path)) throwPOSIX(EIO, FileOperation::read, path);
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

namespace {

bool removeBelow(const fs::path& root, const fs::path& path, bool refuseLinkOnTheWay) {
    const auto components = componentsBelow(root, path);
    if (!components) throw FileError(FileErrorCode::fileWriteInvalidFileName, path, EINVAL);
    int error = 0;
    Descriptor parent(openFolderBelow(root, *components, components->size() - 1, O_PATH, error));
    if (!parent.valid()) {
        if (isOutOfReach(error) && !(refuseLinkOnTheWay && error == ELOOP)) return false;
        throwPOSIX(error, FileOperation::write, path);
    }
    const std::string& name = components->back();
    struct stat status {};
    if (statusAt(parent.get(), name, path, status) != 0) {
        if (errno == ENOENT) return false;
        throwPOSIX(errno, FileOperation::write, path);
    }
    if (const int injected = injectedError(WriteStep::removeItem, path)) {
        throwPOSIX(injected, FileOperation::write, path);
    }
    if (S_ISDIR(status.st_mode)) {
        if (const int removal = removeTreeAt(parent.get(), name)) {
            if (removal == ENOENT) return false;
            throwPOSIX(removal, FileOperation::write, path);
        }
        return true;
    }
    if (::unlinkat(parent.get(), name.c_str(), 0) != 0) {
        if (errno == ENOENT) return false;
        throwPOSIX(errno, FileOperation::write, path);
    }
    return true;
}

} // namespace

bool removeItemBelow(const fs::path& root, const fs::path& path) { return removeBelow(root, path, false); }

bool removeItemBelowIfPresent(const fs::path& root, const fs::path& path) { return removeBelow(root, path, true); }

std::optional<FileAttributes> attributesOfItemBelow(const fs::path& root, const fs::path& path) {
    const auto components = componentsBelow(root, path);
    if (!components) throw FileError(FileErrorCode::fileReadInvalidFileName, path, EINVAL);
    int error = 0;
    Descriptor parent(openFolderBelow(root, *components, components->size() - 1, O_PATH, error));
    if (!parent.valid()) {
        if (isOutOfReach(error)) return std::nullopt;
        throwPOSIX(error, FileOperation::read, path);
    }
    struct stat status {};
    if (statusAt(parent.get(), components->back(), path, status) != 0) {
        if (errno == ENOENT) return std::nullopt;
        throwPOSIX(errno, FileOperation::read, path);
    }
    return attributesOf(status);
}

std::vector<ItemBelow> itemsBelow(const fs::path& root, const fs::path& path) {
    const auto components = componentsBelow(root, path);
    if (!components) throw FileError(FileErrorCode::fileReadInvalidFileName, path, EINVAL);
    int error = 0;
    const int top = openFolderBelow(root, *components, components->size(), O_RDONLY, error);
    if (top < 0) {
        if (isOutOfReach(error)) return {};
        throwPOSIX(error, FileOperation::read, path);
    }
    struct Pending {
        int fd; // an open folder, owned until it is read
        fs::path relative;
    };
    std::vector<Pending> pending{{top, fs::path()}};
    std::vector<ItemBelow> items;
    const auto closePending = [&] {
        for (const auto& folder : pending) ::close(folder.fd);
    };
    while (!pending.empty()) {
        const Pending folder = pending.back();
        pending.pop_back();
        DIR* directory = ::fdopendir(folder.fd);
        if (directory == nullptr) {
            const int failure = errno;
            ::close(folder.fd);
            closePending();
            throwPOSIX(failure, FileOperation::read, path / folder.relative);
        }
        std::vector<std::string> names;
        errno = 0;
        while (const dirent* entry = ::readdir(directory)) {
            const std::string name = entry->d_name;
            if (!name.empty() && name.front() != '.') names.push_back(name);
        }
        const int readError = errno;
        const int fd = ::dirfd(directory);
        if (readError != 0) {
            ::closedir(directory);
            closePending();
            throwPOSIX(readError, FileOperation::read, path / folder.relative);
        }
        for (const auto& name : names) {
            struct stat status {};
            // Gone since the listing: nothing to count.
            if (::fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
            items.push_back({folder.relative / name, attributesOf(status)});
            if (!S_ISDIR(status.st_mode)) continue;
            const int child = openAtRetrying(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                pending.push_back({child, folder.relative / name});
            } else if (!isOutOfReach(errno)) {
                const int failure = errno;
                ::closedir(directory);
                closePending();
                throwPOSIX(failure, FileOperation::read, path / folder.relative / name);
            }
        }
        ::closedir(directory);
    }
    std::sort(items.begin(), items.end(),
              [](const ItemBelow& left, const ItemBelow& right) { return left.relativePath < right.relativePath; });
    return items;
}

void setWriteStepHookForTesting(WriteStepHook hook) {
    const std::lock_guard<std::mutex> lock(writeStepHookLock);
    writeStepHook = hook ? std::make_shared<const WriteStepHook>(std::move(hook)) : nullptr;
    writeStepHookSet.store(writeStepHook != nullptr, std::memory_order_release);
}

} // namespace brinkvault::platform::FileSystem
