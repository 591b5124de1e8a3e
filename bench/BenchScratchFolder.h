#pragma once
// A benchmark program's own folder under the temporary directory, made on first use and
// set as the device home (BRINKVAULT_HOME). Removed when the program ends, after the
// stores made later have closed their files.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace bench_support {

struct ScratchFolder {
    std::filesystem::path path;

    explicit ScratchFolder(const std::string& label)
        : path(std::filesystem::temp_directory_path() / (label + "-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path);
        ::setenv("BRINKVAULT_HOME", path.c_str(), 1);
    }
    ~ScratchFolder() {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

// The one scratch folder of this program; the label of the first call names it.
inline const std::filesystem::path& scratchFolder(const std::string& label) {
    static const ScratchFolder folder(label);
    return folder.path;
}

} // namespace bench_support
