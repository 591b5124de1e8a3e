#pragma once
// One private scratch folder per fuzzing process, for targets whose stores write files.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

namespace brinkvault::fuzzing {

// Made once, under the temporary directory, named "<prefix>-XXXXXX"; aborts when it cannot be made.
inline const std::filesystem::path& scratchFolder(std::string_view prefix) {
    static const std::filesystem::path folder = [&] {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        const char* made = ::mkdtemp(pattern.data());
        if (made == nullptr) std::abort();
        return std::filesystem::path(made);
    }();
    return folder;
}

} // namespace brinkvault::fuzzing
