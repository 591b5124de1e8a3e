/*
 * Opens and saves the billing configuration archive as one whole JSON file. Opening goes through
 * archiveFromFile, which rejects items without regular-file contents and decodes the rest with a
 * default decoder. Saving encodes the held archive into a new regular file. Reader and writer both
 * keep the coder's default date form, so a file saved here opens here.
 */
#include "usage/QuotaBillingConfigurationDocument.h"

#include <utility>

#include "platform/FileError.h"
#include "platform/JSON.h"

namespace brinkvault {

using platform::FileError;
using platform::FileErrorCode;

QuotaBillingConfigurationDocument::QuotaBillingConfigurationDocument(QuotaBillingConfigurationArchive archive)
    : archive(std::move(archive)) {}

namespace {

QuotaBillingConfigurationArchive archiveFromFile(const QuotaBillingConfigurationDocument::FileWrapper& file) {
    const auto& contents = file.regularFileContents();
    // The platform's answer for an item without regular-file contents, with no details.
    if (!contents) throw FileError(FileErrorCode::fileReadCorruptFile);
    const platform::JSONDecoder decoder; // default settings: dates are seconds since 2001
    return decoder.decode<QuotaBillingConfigurationArchive>(*contents);
}

} // namespace

QuotaBillingConfigurationDocument::QuotaBillingConfigurationDocument(const ReadConfiguration& configuration)
    : archive(archiveFromFile(configuration.file)) {}

QuotaBillingConfigurationDocument::FileWrapper QuotaBillingConfigurationDocument::fileWrapper(
    const WriteConfiguration&) const {
    platform::JSONEncoder encoder;
    encoder.prettyPrinted = true;
    // Sorted keys make the bytes depend only on the archive, so saving the same archive twice
    // gives identical files.
    encoder.sortedKeys = true;
    return FileWrapper::regularFile(encoder.encode(archive));
}

const std::vector<std::string>& QuotaBillingConfigurationDocument::readableContentTypes() {
    // Built once on first use and shared; the writable list below returns this same vector.
    static const std::vector<std::string> types{std::string(jsonContentType)};
    return types;
}

const std::vector<std::string>& QuotaBillingConfigurationDocument::writableContentTypes() {
    return readableContentTypes();
}

} // namespace brinkvault
