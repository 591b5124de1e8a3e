// Feeds arbitrary bytes to the trend-data archive document; whatever reads must write
// back and read again to the same bytes, with no pairing token in them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/FileError.h"
#include "platform/JSON.h"
#include "sessions/QuotaTrendDataArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brinkvault;
    const platform::FileDocumentReadConfiguration configuration(
        platform::FileWrapper::regularFile(platform::Data(data, data + size)));
    std::optional<QuotaTrendDataArchiveDocument> document;
    try {
        document.emplace(configuration);
    } catch (const platform::DecodingError&) {
        return 0;
    }
    std::string written;
    try {
        written = platform::stringFromData(*document->fileWrapper({}).regularFileContents());
    } catch (const platform::EncodingError&) {
        return 0; // a date that reads but lies outside the years the encoder writes
    }
    const QuotaTrendDataArchiveDocument reread{platform::FileDocumentReadConfiguration(
        platform::FileWrapper::regularFile(platform::dataFromString(written)))};
    if (platform::stringFromData(*reread.fileWrapper({}).regularFileContents()) != written) std::abort();
    for (const auto& entry : reread.archive.sourceRegistry.entries) {
        if (entry.pairingToken) std::abort();
    }
    return 0;
}
