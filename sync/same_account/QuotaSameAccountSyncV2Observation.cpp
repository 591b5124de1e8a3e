/*
 * Routes same-account sync observations to the shared recorder and turns exceptions into the text
 * those observations carry.
 */
#include "sync/same_account/QuotaSameAccountSyncV2Observation.h"

#include "platform/Clock.h"
#include "platform/Error.h"

namespace brinkvault::QuotaSameAccountSyncV2 {

void recordObservation(const QuotaSyncConfiguration& configuration, std::string_view action,
                       const std::string& caller, const SyncObservationDetails& details,
                       std::optional<std::int64_t> units) {
    // Slots passed as nullopt stay empty, and the time is read here, at the call.
    recordSyncObservation(configuration, std::string(observationComponent), std::string(action), caller,
                          std::nullopt, units, platform::Clock::now(), std::nullopt, std::nullopt, details);
}

std::string errorText(const std::exception& error) {
    if (const auto* systemError = dynamic_cast<const Error*>(&error)) return systemError->textualDescription();
    return error.what();
}

std::string currentErrorText() {
    try {
        // Rethrows the exception being handled so the catch clauses below can sort it by type.
        throw;
    } catch (const std::exception& error) {
        return errorText(error);
    } catch (...) {
        return {};
    }
}

} // namespace brinkvault::QuotaSameAccountSyncV2
