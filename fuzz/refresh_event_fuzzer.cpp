// Feeds arbitrary bytes to the refresh-event decoder in both date forms; every event that
// decodes must also give its identifier, its recovery merge and its envelope.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "SessionRecordFuzzing.h"
#include "notifications/QuotaRefreshEventDetector.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brinkvault;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    fuzzing::checkRecordRoundTrip<QuotaRefreshEvent>(input);
    try {
        const auto event = platform::JSONDecoder().decode<QuotaRefreshEvent>(input);
        if (event.envelopeID().empty()) __builtin_trap();
        const auto recoveries = QuotaRefreshEventDetector::providerRecoveryEvents({event, event});
        if (recoveries.size() != 1) __builtin_trap();
        for (const auto& candidate : {event, recoveries.front()}) {
            const auto envelope =
                candidate.makeNotificationEnvelope(QuotaLanguagePreference::english, platform::TimeZone::gmt(), {});
            if (envelope.id != candidate.envelopeID()) __builtin_trap();
        }
    } catch (const Error&) {
    }
    return 0;
}
