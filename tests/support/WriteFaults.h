#pragma once
// Two ways to make a store's write fail in one process after its read succeeded, which
// file permissions cannot do when the tests run as root:
// - RefusedFileWrites: while it lives, every write of this process into a file fails
//   (EFBIG: its file-size limit is 0 and SIGXFSZ is ignored). Opens, reads, renames and
//   writes into pipes still work, so a lock is taken and the file read before the write
//   fails. The limit is process-wide: use it in a fresh process (FreshProcess.h) only.
// - UnopenableLock: a FIFO stands in place of a lock file, which FileLock refuses without
//   blocking, until putBack() or the end of the object removes it.
// - WriteFault: one of the two by name, for a test's table of cases.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace brinkvault::testsupport {

class RefusedFileWrites {
public:
    RefusedFileWrites() {
        if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) throw std::runtime_error("no file-size limit to read");
        savedSignal_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit refused = saved_;
        refused.rlim_cur = 0;
        if (::setrlimit(RLIMIT_FSIZE, &refused) != 0) {
            ::signal(SIGXFSZ, savedSignal_);
            throw std::runtime_error("the file-size limit could not be lowered");
        }
    }
    ~RefusedFileWrites() { lift(); }
    RefusedFileWrites(const RefusedFileWrites&) = delete;
    RefusedFileWrites& operator=(const RefusedFileWrites&) = delete;

    void lift() {
        if (lifted_) return;
        lifted_ = true;
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, savedSignal_);
    }

private:
    rlimit saved_ {};
    sighandler_t savedSignal_ = SIG_DFL;
    bool lifted_ = false;
};

class UnopenableLock {
public:
    // Whatever is at `lockPath` (an existing lock file) is replaced; a missing lock file is
    // created again by the next lock taken after putBack().
    explicit UnopenableLock(std::filesystem::path lockPath) : path_(std::move(lockPath)) {
        std::filesystem::remove(path_);
        if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("no FIFO could be made at " + path_.string());
    }
    ~UnopenableLock() {
        try {
            putBack();
        } catch (...) {
        }
    }
    UnopenableLock(const UnopenableLock&) = delete;
    UnopenableLock& operator=(const UnopenableLock&) = delete;

    void putBack() {
        if (restored_) return;
        restored_ = true;
        std::filesystem::remove(path_);
    }

private:
    std::filesystem::path path_;
    bool restored_ = false;
};

class WriteFault {
public:
    static constexpr const char* refusedWrites = "refused writes";
    static constexpr const char* unopenableLock = "unopenable lock";

    // `kind` is one of the two names above; `lockPath` the lock file of the store.
    WriteFault(const std::string& kind, const std::filesystem::path& lockPath) {
        if (kind == refusedWrites) {
            refused_.emplace();
        } else if (kind == unopenableLock) {
            unopenable_.emplace(lockPath);
        } else {
            throw std::invalid_argument("no write fault is named " + kind);
        }
    }

    void lift() {
        refused_.reset();
        unopenable_.reset();
    }

private:
    std::optional<RefusedFileWrites> refused_;
    std::optional<UnopenableLock> unopenable_;
};

} // namespace brinkvault::testsupport
