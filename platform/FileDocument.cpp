#include "platform/FileDocument.h"

#include <system_error>

#include "platform/FileError.h"
#include "platform/FileSystem.h"

namespace brinkvault::platform {

FileWrapper FileWrapper::regularFile(Data contents) { return FileWrapper(std::move(contents)); }

FileWrapper FileWrapper::withoutContents() { return FileWrapper(std::nullopt); }

FileWrapper FileWrapper::read(const std::filesystem::path& path) {
    std::error_code statusError;
    const auto status = std::filesystem::status(path, statusError);
    if (status.type() == std::filesystem::file_type::not_found) {
        throw FileError(FileErrorCode::fileReadNoSuchFile, path);
    }
    if (statusError) throw FileError::fromPOSIXError(statusError.value(), FileOperation::read, path);
    // Reading a pipe or a device could block or never end; only regular files are read.
    if (status.type() != std::filesystem::file_type::regular) return withoutContents();
    return regularFile(FileSystem::readFile(path, maximumReadBytes));
}

void FileWrapper::write(const std::filesystem::path& path) const {
    if (!contents_) throw FileError(FileErrorCode::fileWriteUnknown, path);
    FileSystem::writeAtomically(path, *contents_);
}

} // namespace brinkvault::platform
