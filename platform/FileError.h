#pragma once
// The error of a failed file operation, carrying the platform's file error codes
// (callers branch on them: a missing file is 4 or 260, no permission to read 257).

#include <filesystem>
#include <optional>
#include <string>

#include "platform/Error.h"

namespace brinkvault::platform {

// The platform's numbering, kept so logs and callers match it.
enum class FileErrorCode : int {
    fileNoSuchFile = 4,
    fileLocking = 255,
    fileReadUnknown = 256,
    fileReadNoPermission = 257,
    fileReadInvalidFileName = 258,
    fileReadCorruptFile = 259,
    fileReadNoSuchFile = 260,
    fileReadTooLarge = 263,
    fileWriteUnknown = 512,
    fileWriteNoPermission = 513,
    fileWriteInvalidFileName = 514,
    fileWriteFileExists = 516,
    fileWriteOutOfSpace = 640,
    fileWriteVolumeReadOnly = 642,
};

// Which side of an operation failed; decides how an errno maps to a code.
enum class FileOperation { read, write };

class FileError : public brinkvault::Error {
public:
    // `path` is the item concerned, if there is one; `posixError` the errno behind it (0: none).
    explicit FileError(FileErrorCode code, std::optional<std::filesystem::path> path = std::nullopt,
                       int posixError = 0);

    // The code the platform gives for `posixError` during an operation of that kind.
    static FileError fromPOSIXError(int posixError, FileOperation operation, const std::filesystem::path& path);

    FileErrorCode code() const { return code_; }
    int codeValue() const { return static_cast<int>(code_); }
    const std::optional<std::filesystem::path>& path() const { return path_; }
    int posixError() const { return posixError_; }

    // True for both missing-file codes (4 and 260).
    bool isNoSuchFile() const {
        return code_ == FileErrorCode::fileNoSuchFile || code_ == FileErrorCode::fileReadNoSuchFile;
    }

    // True for a failed read that says what the item is (missing, not a regular file, too
    // large, a name that cannot be one), false for one that may pass (an I/O error, no
    // permission, no descriptor or memory left): an answer worth keeping is never built
    // from the second kind.
    bool isLastingReadFailure() const {
        return isNoSuchFile() || code_ == FileErrorCode::fileReadCorruptFile ||
               code_ == FileErrorCode::fileReadTooLarge || code_ == FileErrorCode::fileReadInvalidFileName;
    }

private:
    FileErrorCode code_;
    std::optional<std::filesystem::path> path_;
    int posixError_;
};

} // namespace brinkvault::platform
