// Feeds arbitrary bytes to the notify inbox document decoder in both date forms.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "SessionRecordFuzzing.h"
#include "notify/QuotaNotifyInbox.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    brinkvault::fuzzing::checkRecordRoundTrip<brinkvault::QuotaNotifyInbox>(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
