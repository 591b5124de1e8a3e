#include "usage/QuotaBillingConfigurationDocument.h"

#include <system_error>
#include <utility>

#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "platform/JSON.h"

namespace brinkvault {

using platform::FileError;
using platform::FileErrorCode;

// ---- File wrapper -----------------------------------------------------------------------

QuotaBillingConfigurationDocument::FileWrapper QuotaBillingConfigurationDocument::FileWrapper::regularFile(
    platform::Data contents) {
    return FileWrapper(std::move(contents));
}

QuotaBillingConfigurationDocument::FileWrapper QuotaBillingConfigurationDocument::FileWrapper::withoutContents() {
    return FileWrapper(std::nullopt);
}

QuotaBillingConfigurationDocument::FileWrapper QuotaBillingConfigurationDocument::FileWrapper::read(
    const std::filesystem::path& path) {
    std::error_code statusError;
    const auto status = std::filesystem::status(path, statusError);
    if (status.type() == std::filesystem::file_type::not_found) {
        throw FileError(FileErrorCode::fileReadNoSuchFile, path);
    }
    if (statusError) throw FileError::fromPOSIXError(statusError.value(), platform::FileOperation::read, path);
    // Reading a pipe or a device could block or never end; only regular files are read.
    if (status.type() != std::filesystem::file_type::regular) return withoutContents();
    return regularFile(platform::FileSystem::readFile(path, maximumReadBytes));
}

void QuotaBillingConfigurationDocument::FileWrapper::write(const std::filesystem::path& path) const {
    if (!contents_) throw FileError(FileErrorCode::fileWriteUnknown, path);
    platform::FileSystem::writeAtomically(path, *contents_);
}

// ---- Document ---------------------------------------------------------------------------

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
    encoder.sortedKeys = true;
    return FileWrapper::regularFile(encoder.encode(archive));
}

const std::vector<std::string>& QuotaBillingConfigurationDocument::readableContentTypes() {
    static const std::vector<std::string> types{std::string(jsonContentType)};
    return types;
}

const std::vector<std::string>& QuotaBillingConfigurationDocument::writableContentTypes() {
    return readableContentTypes();
}

} // namespace brinkvault
