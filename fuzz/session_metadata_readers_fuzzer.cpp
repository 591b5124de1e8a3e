// Feeds arbitrary JSON to the two message-metadata dictionary readers. Whatever they
// read must encode: no reader may let a non-finite number through.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sessions/QuotaSessionMessageMetadata.h"

using namespace brinkvault;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::JSONValue dictionary;
    try {
        dictionary = platform::JSONDecoder::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const Error&) {
        return 0;
    }
    for (const auto& metadata : {QuotaSessionMessageMetadata::kiroRequestMetadata(&dictionary),
                                 QuotaSessionMessageMetadata::factorySettingsMetadata(&dictionary)}) {
        if (!metadata) continue;
        try {
            (void)platform::JSONEncoder().encodeToString(*metadata);
            (void)platform::JSONEncoder{.dateEncodingStrategy = platform::DateCodingStrategy::iso8601}
                .encodeToString(*metadata);
        } catch (const platform::EncodingError&) {
            __builtin_trap();
        }
    }
    return 0;
}
