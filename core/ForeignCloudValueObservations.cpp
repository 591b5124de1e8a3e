/*
 * Connects the platform's foreign-cloud-value reports to sync observations. It installs a reporter
 * that records each report with the given configuration.
 */
#include "core/ForeignCloudValueObservations.h"

#include <string>

#include "core/SyncObservationRecorder.h"
#include "platform/ForeignCloudValue.h"

namespace brinkvault {

void observeForeignCloudValues(const QuotaSyncConfiguration& configuration) {
    // The configuration is captured by value, so the reporter keeps its own copy after the
    // caller's argument is gone.
    platform::ForeignCloudValues::setReporter([configuration](const platform::ForeignCloudValue& value) {
        const std::string store = platform::toString(value.store);
        SyncObservationDetails details{{"store", store}, {"limitBytes", std::to_string(value.limitBytes)}};
        // The name goes under a different detail key depending on the value's store.
        details[value.store == platform::ForeignCloudValue::Store::cloudKit ? "recordNameDigest" : "key"] = value.name;
        recordSyncObservation(configuration, foreignCloudValueComponent, foreignCloudValueAction, store,
                              value.storedBytes >= 0 ? std::optional<std::int64_t>(value.storedBytes) : std::nullopt,
                              std::nullopt, platform::Clock::now(), std::nullopt, std::nullopt, details);
    });
}

} // namespace brinkvault
