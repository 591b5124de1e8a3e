#pragma once
// Two ways to make a store's write fail in one process after its read succeeded, which
// file permissions cannot do when the tests run as root:
// - RefusedFileWrites: while it lives, every write of this process into a file fails
//   (EFBIG: its file-size limit is 0 and SIGXFSZ is ignored). Opens, reads, renames and
//   writes into pipes still work, so a lock is taken and the file read before the write
//   fails. The limit is process-wide: use it in a fresh process (FreshProcess.h) only.
// - An unopenable lock: UnreadableFile (UnreadableFile.h) on an existing lock file puts a
//   FIFO in its place, which FileLock refuses without blocking.
// - WriteFault: one of the two by name, for a test's table of cases; lifted when it goes.

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "support/UnreadableFile.h"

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
    ~RefusedFileWrites() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, savedSignal_);
    }
    RefusedFileWrites(const RefusedFileWrites&) = delete;
    RefusedFileWrites& operator=(const RefusedFileWrites&) = delete;

private:
    rlimit saved_ {};
    sighandler_t savedSignal_ = SIG_DFL;
};

class WriteFault {
public:
    static constexpr const char* refusedWrites = "refused writes";
    static constexpr const char* unopenableLock = "unopenable lock";

    // `kind` is one of the two names above; `lockPath` the store's lock file, which exists.
    WriteFault(const std::string& kind, const std::filesystem::path& lockPath) {
        if (kind == refusedWrites) {
            refused_.emplace();
        } else if (kind == unopenableLock) {
            unopenable_.emplace(lockPath);
        } else {
            throw std::invalid_argument("no write fault is named " + kind);
        }
    }

private:
    std::optional<RefusedFileWrites> refused_;
    std::optional<UnreadableFile> unopenable_;
};

} // namespace brinkvault::testsupport
