#pragma once
// Makes one file unreadable for a while: the file is moved aside and a FIFO stands at its
// path, which stores refuse to read (not a regular file) without blocking. putBack(), or
// the end of the object, puts the file back as it was. For tests of a read that fails
// once while later reads and writes succeed.

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace brinkvault::testsupport {

class UnreadableFile {
public:
    // `path` must name an existing file.
    explicit UnreadableFile(std::filesystem::path path) : path_(std::move(path)), aside_(path_.string() + ".aside") {
        std::filesystem::rename(path_, aside_);
        if (::mkfifo(path_.c_str(), 0600) != 0) {
            std::filesystem::rename(aside_, path_);
            throw std::runtime_error("no FIFO could be made at " + path_.string());
        }
    }
    ~UnreadableFile() {
        try {
            putBack();
        } catch (...) {
        }
    }
    UnreadableFile(const UnreadableFile&) = delete;
    UnreadableFile& operator=(const UnreadableFile&) = delete;

    void putBack() {
        if (restored_) return;
        restored_ = true;
        std::filesystem::remove(path_);
        std::filesystem::rename(aside_, path_);
    }

private:
    std::filesystem::path path_;
    std::filesystem::path aside_;
    bool restored_ = false;
};

} // namespace brinkvault::testsupport
