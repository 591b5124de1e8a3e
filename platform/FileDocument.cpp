/*
 * Maps file-name extensions to content types, and reads or writes a file document's contents.
 * FileWrapper::read checks what the path is before it reads, so it reads only regular files, up to
 * maximumReadBytes. write needs contents and replaces the file atomically. Whether Markdown is
 * known is one process-wide atomic flag, so tests can switch it from any thread.
 */
#include "platform/FileDocument.h"

#include <atomic>
#include <system_error>

#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace brinkvault::platform {

namespace file_document {
namespace {
// Starts true; only setMarkdownContentTypeKnownForTesting changes it.
std::atomic<bool> markdownTypeKnown{true};
} // namespace
} // namespace file_document

std::optional<std::string> contentTypeForFilenameExtension(std::string_view filenameExtension) {
    // Lowercased first, so "JSON" and "Json" both give the JSON type.
    const std::string extension = lowercased(filenameExtension);
    if (extension == "json") return std::string(jsonContentType);
    if (extension == "txt" || extension == "text") return std::string(plainTextContentType);
    if (extension == "html" || extension == "htm") return std::string(htmlContentType);
    if ((extension == "md" || extension == "markdown") && file_document::markdownTypeKnown.load()) {
        return std::string(markdownContentType);
    }
    return std::nullopt;
}

void setMarkdownContentTypeKnownForTesting(bool known) { file_document::markdownTypeKnown.store(known); }

FileWrapper FileWrapper::regularFile(Data contents) { return FileWrapper(std::move(contents)); }

FileWrapper FileWrapper::withoutContents() { return FileWrapper(std::nullopt); }

FileWrapper FileWrapper::read(const std::filesystem::path& path) {
    std::error_code statusError;
    const auto status = std::filesystem::status(path, statusError);
    // A missing item is checked before statusError, so that case throws fileReadNoSuchFile (260)
    // and not the generic errno mapping.
    if (status.type() == std::filesystem::file_type::not_found) {
        throw FileError(FileErrorCode::fileReadNoSuchFile, path);
    }
    if (statusError) throw FileError::fromPOSIXError(statusError.value(), FileOperation::read, path);
    // Reading a pipe or a device could block or never end; only regular files are read.
    if (status.type() != std::filesystem::file_type::regular) return withoutContents();
    return regularFile(FileSystem::readFile(path, maximumReadBytes));
}

void FileWrapper::write(const std::filesystem::path& path) const {
    // A wrapper made by withoutContents cannot be written, and nothing on disk is touched.
    if (!contents_) throw FileError(FileErrorCode::fileWriteUnknown, path);
    FileSystem::writeAtomically(path, *contents_);
}

} // namespace brinkvault::platform
