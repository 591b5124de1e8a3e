// Feeds arbitrary bytes to the text export document: valid UTF-8 reads and writes back
// unchanged, anything else fails with the corrupt-file error and nothing else.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/FileError.h"
#include "platform/UnicodeScalar.h"
#include "sessions/QuotaTextExportDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brinkvault;
    const platform::Data bytes(data, data + size);
    const bool valid = platform::isValidUTF8(platform::stringFromData(bytes));
    try {
        const QuotaTextExportDocument document{
            platform::FileDocumentReadConfiguration(platform::FileWrapper::regularFile(bytes), "public.plain-text")};
        if (!valid || *document.fileWrapper({}).regularFileContents() != bytes) std::abort();
    } catch (const platform::FileError& error) {
        if (valid || error.code() != platform::FileErrorCode::fileReadCorruptFile) std::abort();
    }
    return 0;
}
