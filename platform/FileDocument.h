#pragma once
// What the platform's document framework hands a file document: the item being opened
// and, on saving, the item to write back. Plain values; any thread may use its own copy.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Data.h"

namespace brinkvault::platform {

// The uniform type identifiers of JSON, plain text and HTML.
inline constexpr std::string_view jsonContentType = "public.json";
inline constexpr std::string_view plainTextContentType = "public.plain-text";
inline constexpr std::string_view htmlContentType = "public.html";
// The type that the platform declares for Markdown files.
inline constexpr std::string_view markdownContentType = "net.daringfireball.markdown";

// The declared type of a file-name extension (without the dot, any letter case) that
// conforms to generic data; no value for an extension the platform does not know.
std::optional<std::string> contentTypeForFilenameExtension(std::string_view filenameExtension);
// For tests: whether "md" is known, as on a system without a Markdown type. Process-wide.
void setMarkdownContentTypeKnownForTesting(bool known);

// An item on disk as the document framework sees it: a regular file with its contents,
// or something without regular-file contents (a folder, a device, a socket).
class FileWrapper {
public:
    static FileWrapper regularFile(Data contents);
    // Anything that is not a regular file.
    static FileWrapper withoutContents();

    // The item at `path`, symbolic links followed. A regular file is read whole; one above
    // `maximumReadBytes` throws fileReadTooLarge (263) before it is read. A missing item or
    // an unreadable file throws the platform's FileError.
    static FileWrapper read(const std::filesystem::path& path);
    // Replaces `path` atomically with the contents; nothing is written for a wrapper
    // without contents (throws fileWriteUnknown, 512).
    void write(const std::filesystem::path& path) const;

    const std::optional<Data>& regularFileContents() const { return contents_; }

    // Far above any document this system writes; keeps a wrong pick from filling memory.
    static constexpr std::uint64_t maximumReadBytes = 64ull * 1024 * 1024;

private:
    explicit FileWrapper(std::optional<Data> contents) : contents_(std::move(contents)) {}
    std::optional<Data> contents_;
};

struct FileDocumentReadConfiguration {
    explicit FileDocumentReadConfiguration(FileWrapper file, std::string contentType = std::string(jsonContentType))
        : contentType(std::move(contentType)), file(std::move(file)) {}

    std::string contentType;
    FileWrapper file;
};

struct FileDocumentWriteConfiguration {
    std::string contentType{jsonContentType};
    std::optional<FileWrapper> existingFile;
};

} // namespace brinkvault::platform
