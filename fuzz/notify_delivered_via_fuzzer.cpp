// Feeds arbitrary bytes to the decoder of an inbox row's delivered_via column (an array of texts).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "SessionRecordFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    brinkvault::fuzzing::checkRecordRoundTrip<std::vector<std::string>>(
        std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
