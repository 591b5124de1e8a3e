// Feeds arbitrary bytes to the route-result and refresh-event decoders. A route result that
// decodes must encode to a fixed point and never carry a pairing token out of the process.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "SessionRecordFuzzing.h"
#include "notifications/QuotaNotificationRouterResult.h"
#include "notifications/QuotaRefreshEvent.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brinkvault;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    fuzzing::checkRecordRoundTrip<QuotaNotificationRouteResult>(input);
    fuzzing::checkRecordRoundTrip<QuotaRefreshEvent>(input);
    try {
        const auto result = platform::JSONDecoder().decode<QuotaNotificationRouteResult>(input);
        const std::string encoded = platform::JSONEncoder().encodeToString(result);
        const auto json = platform::JSONValue::parse(encoded);
        if (json.contains("pairingToken")) __builtin_trap();
        // A token of a few characters may occur anywhere by chance; a real one may not.
        if (result.pairingToken && result.pairingToken->size() >= 16 &&
            encoded.find(*result.pairingToken) != std::string::npos) {
            __builtin_trap();
        }
        if (result.mailboxRecordName.has_value() != json.contains("mailboxRecordName")) __builtin_trap();
    } catch (const Error&) {
    }
    return 0;
}
