#pragma once
// The billing configuration archive as a file document: opened from and saved to a JSON
// file (content type "public.json" only), in the manner of the platform's document
// framework, which hands a document the item being opened and takes back the file to save.
// A plain value; any thread may use its own copy.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Data.h"
#include "usage/QuotaBillingConfigurationArchive.h"

namespace brinkvault {

struct QuotaBillingConfigurationDocument {
    // The platform's uniform type identifier of JSON.
    static constexpr std::string_view jsonContentType = "public.json";

    // An item on disk as the document framework sees it: a regular file with its
    // contents, or something without regular-file contents (a folder, a device, a socket).
    class FileWrapper {
    public:
        static FileWrapper regularFile(platform::Data contents);
        // Anything that is not a regular file.
        static FileWrapper withoutContents();

        // The item at `path`, symbolic links followed. A regular file is read whole; one
        // above `maximumReadBytes` throws fileReadTooLarge (263) before it is read. A
        // missing item or an unreadable file throws the platform's FileError.
        static FileWrapper read(const std::filesystem::path& path);
        // Replaces `path` atomically with the contents; nothing is written for a wrapper
        // without contents (throws fileWriteUnknown, 512).
        void write(const std::filesystem::path& path) const;

        const std::optional<platform::Data>& regularFileContents() const { return contents_; }

        // Far above any preferences document; keeps a wrong pick from filling memory.
        static constexpr std::uint64_t maximumReadBytes = 64ull * 1024 * 1024;

    private:
        explicit FileWrapper(std::optional<platform::Data> contents) : contents_(std::move(contents)) {}
        std::optional<platform::Data> contents_;
    };

    struct ReadConfiguration {
        explicit ReadConfiguration(FileWrapper file, std::string contentType = std::string(jsonContentType))
            : contentType(std::move(contentType)), file(std::move(file)) {}

        std::string contentType;
        FileWrapper file;
    };

    struct WriteConfiguration {
        std::string contentType{jsonContentType};
        std::optional<FileWrapper> existingFile;
    };

    QuotaBillingConfigurationArchive archive;

    explicit QuotaBillingConfigurationDocument(QuotaBillingConfigurationArchive archive);

    // Decodes the archive from the file's contents, dates as seconds since 2001. Throws
    // platform::FileError fileReadCorruptFile (259) when the item has no regular-file
    // contents, and the decoder's platform::DecodingError, unchanged, when the contents
    // are not the archive's JSON form (an empty file included).
    explicit QuotaBillingConfigurationDocument(const ReadConfiguration& configuration);

    // The archive as pretty-printed JSON with sorted keys and dates as seconds since
    // 2001. An encoding failure (a non-finite number) throws platform::EncodingError.
    FileWrapper fileWrapper(const WriteConfiguration& configuration) const;

    static const std::vector<std::string>& readableContentTypes();
    static const std::vector<std::string>& writableContentTypes();
};

} // namespace brinkvault
