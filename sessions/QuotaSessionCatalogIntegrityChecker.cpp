/*
 * Takes a census of the catalog through five separate store reads, times those reads, and hands
 * the figures to the injected recorder as one report event. A second, anomaly event follows only
 * when some message sessions have no descriptor. The checker keeps no record of past runs:
 * runIfNeeded decides from the last-run time the caller passes in, and then delegates to run.
 */
#include "sessions/QuotaSessionCatalogIntegrityChecker.h"

#include <cmath>
#include <limits>
#include <utility>

#include "platform/Clock.h"

namespace brinkvault {
namespace catalog_integrity_checker {
namespace {

// Whole milliseconds between two clock readings, truncated toward zero; a reading that
// is not a number, or a span beyond the 64-bit range, gives the nearest representable count.
std::int64_t elapsedMilliseconds(platform::Date start, platform::Date end) {
    // timeIntervalSince gives seconds, so 1.2345 s becomes trunc(1234.5) = 1234 ms, and -0.0009 s
    // truncates to 0.
    const double milliseconds = std::trunc(end.timeIntervalSince(start) * 1000.0);
    // A NaN reading from either clock value would otherwise go through every comparison below and
    // reach the cast.
    if (std::isnan(milliseconds)) return 0;
    constexpr double limit = 9223372036854775807.0; // 2^63, the first value beyond the range
    // Converting a double at or beyond 2^63 to int64 is undefined in C++, so the clamp must come
    // before the cast.
    if (milliseconds >= limit) return std::numeric_limits<std::int64_t>::max();
    // -2^63 itself is representable, so only values strictly below it are clamped.
    if (milliseconds < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(milliseconds);
}

std::string decimal(std::int64_t value) { return std::to_string(value); }

} // namespace
} // namespace catalog_integrity_checker

// configuration_ is declared before catalogStore_, so it is copied before the default store takes
// the moved-from parameter; reordering the members would leave configuration_ empty.
QuotaSessionCatalogIntegrityChecker::QuotaSessionCatalogIntegrityChecker(
    QuotaSyncConfiguration configuration, std::optional<QuotaSessionCatalogStore> catalogStore,
    ObservationRecorder recorder)
    : configuration_(configuration),
      catalogStore_(catalogStore ? std::move(*catalogStore) : QuotaSessionCatalogStore(std::move(configuration))),
      recorder_(std::move(recorder)) {}

QuotaSessionCatalogIntegrityChecker::Report QuotaSessionCatalogIntegrityChecker::run(const std::string& caller) const {
    using catalog_integrity_checker::decimal;
    const platform::Date start = platform::Clock::now();
    // Five separate reads, each failing to 0 (or an empty map) on its own.
    Report report;
    report.totalDescriptors = catalogStore_.totalCount(std::nullopt);
    report.totalMessageRows = catalogStore_.countSessionMessages(std::nullopt);
    report.distinctMessageSessions = catalogStore_.countDistinctMessageSessions();
    report.descriptorCountsBySource = catalogStore_.descriptorCountsBySourceID();
    report.orphanedMessageSessionCount = catalogStore_.countOrphanedMessageSessions();
    // This is a flag, not a count: 3 orphaned sessions still give 1.
    report.anomaliesFound = report.orphanedMessageSessionCount > 0 ? 1 : 0;
    // The time covers only the five reads, not the recording below.
    report.elapsedMillis = catalog_integrity_checker::elapsedMilliseconds(start, platform::Clock::now());

    const std::string component(observationComponent);
    // The units slot carries the descriptor count and bytes is left empty; source_count is the
    // number of distinct source_id values in the map.
    recorder_(configuration_, component, "catalog_integrity_report", caller, std::nullopt, report.totalDescriptors,
              platform::Clock::now(), std::nullopt, std::nullopt,
              {{"total_descriptors", decimal(report.totalDescriptors)},
               {"total_message_rows", decimal(report.totalMessageRows)},
               {"distinct_message_sessions", decimal(report.distinctMessageSessions)},
               {"orphaned_message_sessions", decimal(report.orphanedMessageSessionCount)},
               {"source_count", decimal(std::int64_t(report.descriptorCountsBySource.size()))},
               {"anomalies_found", decimal(report.anomaliesFound)},
               {"elapsed_ms", decimal(report.elapsedMillis)}});
    if (report.orphanedMessageSessionCount > 0) {
        // Here units carries the orphaned-session count instead of the descriptor count.
        recorder_(configuration_, component, "catalog_integrity_anomaly", caller, std::nullopt,
                  report.orphanedMessageSessionCount, platform::Clock::now(), std::nullopt, std::nullopt,
                  {{"kind", "orphaned_message_sessions"},
                   {"distinct_message_sessions", decimal(report.distinctMessageSessions)},
                   {"total_descriptors", decimal(report.totalDescriptors)},
                   {"orphaned_count", decimal(report.orphanedMessageSessionCount)}});
    }
    return report;
}

std::optional<QuotaSessionCatalogIntegrityChecker::Report> QuotaSessionCatalogIntegrityChecker::runIfNeeded(
    platform::Date now, std::optional<platform::Date> lastRunAt, const std::string& caller) const {
    // A last run in the future (a clock set back) also waits: now − lastRunAt is negative.
    if (lastRunAt && now.timeIntervalSince(*lastRunAt) < minimumRunInterval) return std::nullopt;
    // With no lastRunAt the census always runs. With lastRunAt 23 h back the gap is 82800 s, below
    // 86400, so nothing runs; a gap of exactly 86400 s runs.
    return run(caller);
}

} // namespace brinkvault
