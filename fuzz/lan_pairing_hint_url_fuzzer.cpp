// Link text through the pairing hint's URL reader and merger. A hint that is read has a
// name, a host or a port; merged into the link it came from, it reads back equal.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/URL.h"
#include "sync/lan/QuotaLANSyncPairingHint.h"

using namespace brinkvault;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto url = platform::URL::fromString(text);
    if (!url) return 0;
    const auto hint = QuotaLANSyncPairingHint::fromURL(*url);
    if (!hint) return 0;
    if (!hint->serviceName && !hint->fallbackHost && !hint->fallbackPort) __builtin_trap();
    (void)QuotaLANSyncPairingHint::stableServiceName(hint->serviceName, hint->fallbackHost);
    const auto merged = hint->appending(*url);
    const auto reread = QuotaLANSyncPairingHint::fromURL(merged);
    if (!reread || *reread != *hint) __builtin_trap();
    return 0;
}
