#pragma once
// One exported text (Markdown, HTML or JSON) as a file document: written as its UTF-8
// bytes, read back from any regular file that holds valid UTF-8. A plain value; any
// thread may use its own copy.

#include <string>
#include <vector>

#include "platform/FileDocument.h"

namespace brinkvault {

struct QuotaTextExportDocument {
    using FileWrapper = platform::FileWrapper;
    using ReadConfiguration = platform::FileDocumentReadConfiguration;
    using WriteConfiguration = platform::FileDocumentWriteConfiguration;

    std::string text;
    // What the text was made or read as; writing does not consult it.
    std::string contentType;

    QuotaTextExportDocument(std::string text, std::string contentType);

    // Throws platform::FileError fileReadCorruptFile (259), with no details, when the item
    // has no regular-file contents or they are not valid UTF-8. An empty file reads as
    // empty text.
    explicit QuotaTextExportDocument(const ReadConfiguration& configuration);

    // The UTF-8 bytes of `text`: no byte-order mark, no line feed added. Never throws.
    FileWrapper fileWrapper(const WriteConfiguration& configuration) const;

    // Plain text, Markdown (plain text again when the platform knows no "md" type), HTML,
    // JSON; read at each call, since the Markdown lookup may change.
    static std::vector<std::string> readableContentTypes();
    static std::vector<std::string> writableContentTypes();
};

} // namespace brinkvault
