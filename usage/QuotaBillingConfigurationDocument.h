#pragma once
// The billing configuration archive as a file document: opened from and saved to a JSON
// file (content type "public.json" only), in the manner of the platform's document
// framework, which hands a document the item being opened and takes back the file to save.
// A plain value; any thread may use its own copy.

#include <string>
#include <string_view>
#include <vector>

#include "platform/FileDocument.h"
#include "usage/QuotaBillingConfigurationArchive.h"

namespace brinkvault {

struct QuotaBillingConfigurationDocument {
    static constexpr std::string_view jsonContentType = platform::jsonContentType;

    using FileWrapper = platform::FileWrapper;
    using ReadConfiguration = platform::FileDocumentReadConfiguration;
    using WriteConfiguration = platform::FileDocumentWriteConfiguration;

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
