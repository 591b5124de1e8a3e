// Feeds arbitrary bytes to the decoder of an inbox row's cold_ext object in both date forms.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "SessionRecordFuzzing.h"
#include "notify/NotifyInboxColdExt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    brinkvault::fuzzing::checkRecordRoundTrip<brinkvault::NotifyInboxColdExt>(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
