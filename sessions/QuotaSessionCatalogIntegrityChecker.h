#pragma once
// Takes a census of the session catalog database (descriptors, message rows, message
// sessions, descriptors per source, and message sessions without a descriptor) and
// reports it to the sync observation log. It reads only and repairs nothing.
// Holds no state between runs: the time of the last run is the caller's to keep. Runs
// may happen on several threads at once; they share only the store's connection.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/QuotaSyncConfiguration.h"
#include "core/SyncObservationRecorder.h"
#include "platform/Date.h"
#include "sessions/QuotaSessionCatalogStore.h"

namespace brinkvault {

class QuotaSessionCatalogIntegrityChecker {
public:
    static constexpr std::string_view observationComponent = "session_catalog_integrity";
    static constexpr double minimumRunInterval = 86400; // seconds

    struct Report {
        std::int64_t totalDescriptors = 0;
        std::int64_t totalMessageRows = 0;
        std::int64_t distinctMessageSessions = 0;
        // Message sessions with no descriptor of the same source and identifier.
        std::int64_t orphanedMessageSessionCount = 0;
        std::map<std::string, std::int64_t> descriptorCountsBySource;
        std::int64_t anomaliesFound = 0; // 1 when any session is orphaned
        std::int64_t elapsedMillis = 0;

        bool operator==(const Report&) const = default;
    };

    // The signature of recordSyncObservation, so tests can record the events instead.
    using ObservationRecorder = std::function<void(
        const QuotaSyncConfiguration& configuration, const std::string& component, const std::string& action,
        const std::string& caller, std::optional<std::int64_t> bytes, std::optional<std::int64_t> units,
        platform::Date observedAt, std::optional<platform::Date> sentAt,
        std::optional<std::int64_t> latencyMilliseconds, const SyncObservationDetails& details)>;

    // Without a store the checker opens its own: the configuration's default location,
    // with a connection of its own.
    explicit QuotaSessionCatalogIntegrityChecker(QuotaSyncConfiguration configuration,
                                                 std::optional<QuotaSessionCatalogStore> catalogStore = std::nullopt,
                                                 ObservationRecorder recorder = recordSyncObservation);

    // Counts and records the report event, and an anomaly event when sessions are
    // orphaned. A figure that cannot be read is 0. Never throws.
    Report run(const std::string& caller) const;
    // Nothing (and nothing read or recorded) when the last run was less than a day
    // before `now`, or is later than `now`.
    std::optional<Report> runIfNeeded(platform::Date now, std::optional<platform::Date> lastRunAt,
                                      const std::string& caller) const;

    const QuotaSyncConfiguration& configuration() const { return configuration_; }
    const QuotaSessionCatalogStore& catalogStore() const { return catalogStore_; }

private:
    QuotaSyncConfiguration configuration_;
    QuotaSessionCatalogStore catalogStore_;
    ObservationRecorder recorder_;
};

} // namespace brinkvault
