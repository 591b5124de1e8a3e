/*
 * Turns a regular file's bytes into export text and back, checking only that the bytes are present
 * and are valid UTF-8.
 */
#include "sessions/QuotaTextExportDocument.h"

#include <utility>

#include "platform/FileError.h"
#include "platform/UnicodeScalar.h"
#include "sessions/QuotaSessionExportFormat.h"

namespace brinkvault {

namespace text_export_document {
namespace {

// Presence is checked before validity, so an item without regular-file contents fails before any
// copy; the bytes are copied into the string and validated there.
std::string utf8TextOfFile(const platform::FileWrapper& file) {
    const auto& contents = file.regularFileContents();
    if (!contents) throw platform::FileError(platform::FileErrorCode::fileReadCorruptFile);
    std::string text(contents->begin(), contents->end());
    if (!platform::isValidUTF8(text)) throw platform::FileError(platform::FileErrorCode::fileReadCorruptFile);
    return text;
}

} // namespace
} // namespace text_export_document

QuotaTextExportDocument::QuotaTextExportDocument(std::string text, std::string contentType)
    : text(std::move(text)), contentType(std::move(contentType)) {}

QuotaTextExportDocument::QuotaTextExportDocument(const ReadConfiguration& configuration)
    : text(text_export_document::utf8TextOfFile(configuration.file)), contentType(configuration.contentType) {}

// Ignores both the configuration and contentType: the same bytes are written whatever type the
// save asks for.
QuotaTextExportDocument::FileWrapper QuotaTextExportDocument::fileWrapper(const WriteConfiguration&) const {
    return FileWrapper::regularFile(platform::Data(text.begin(), text.end()));
}

std::vector<std::string> QuotaTextExportDocument::readableContentTypes() {
    return {std::string(platform::plainTextContentType), markdownExportContentType(),
            std::string(platform::htmlContentType), std::string(platform::jsonContentType)};
}

// Returns the same list as readableContentTypes, so any type that can be read can also be written.
std::vector<std::string> QuotaTextExportDocument::writableContentTypes() { return readableContentTypes(); }

} // namespace brinkvault
