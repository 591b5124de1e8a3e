// Feeds arbitrary text to the pairing link reader as a scanned QR code would: anything
// that forms a URL is read for its token, and a link built for a token must read back as
// that same token.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sync/pairing/QuotaCloudPairingService.h"

using namespace brinkvault;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    static const QuotaCloudPairingService service(QuotaSyncConfiguration{},
                                                  platform::cloudkit::ServiceEnvironment{"/nonexistent", std::nullopt});
    if (const auto url = platform::URL::fromString(input)) (void)service.pairingToken(*url);
    const std::string token(input);
    // Tokens are ASCII; other bytes may legitimately not survive a URL's UTF-8 rules.
    for (const char character : token) {
        if (static_cast<unsigned char>(character) >= 0x80) return 0;
    }
    if (const auto link = service.pairingURL(token)) {
        if (service.pairingToken(*link) != token) __builtin_trap();
    }
    return 0;
}
