/*
 * Derives counts and rates from the five record lists on every call; nothing is cached. The rates
 * share one denominator, incrementalAttemptCount, which adds merges, fallbacks and full parses.
 * Checkpoint hits and misses take no part in the rates, though their units count in totalUnits.
 */
#include "core/QuotaSessionImportSummary.h"

#include <limits>

#include "core/SaturatingArithmetic.h"

namespace brinkvault {

namespace {

std::int64_t summedCount(const std::vector<QuotaSyncObservationRecord>& records) {
    std::int64_t sum = 0;
    // An empty list sums to 0.
    for (const auto& record : records) sum = saturatingAdd(sum, record.count);
    return sum;
}

} // namespace

std::int64_t QuotaSessionImportSummary::checkpointHitCount() const { return summedCount(checkpointHitRecords); }
std::int64_t QuotaSessionImportSummary::checkpointMissCount() const { return summedCount(checkpointMissRecords); }
std::int64_t QuotaSessionImportSummary::incrementalMergeCount() const { return summedCount(incrementalMergeRecords); }
std::int64_t QuotaSessionImportSummary::incrementalFallbackCount() const {
    return summedCount(incrementalFallbackRecords);
}
std::int64_t QuotaSessionImportSummary::parseFullCount() const { return summedCount(parseFullRecords); }

std::int64_t QuotaSessionImportSummary::incrementalAttemptCount() const {
    // For example, 6 merges, 3 fallbacks and 1 full parse give 10 attempts, so the success rate is
    // 0.6, the fallback rate 0.3 and the full-parse rate 0.1.
    return saturatingAdd(saturatingAdd(incrementalMergeCount(), incrementalFallbackCount()), parseFullCount());
}

namespace {

std::optional<double> rate(std::int64_t count, std::int64_t attempts) {
    // The check attempts < 1 also turns away a negative total, so the division never sees a zero
    // or negative denominator.
    if (attempts < 1) return std::nullopt;
    return static_cast<double>(count) / static_cast<double>(attempts);
}

} // namespace

std::optional<double> QuotaSessionImportSummary::incrementalSuccessRate() const {
    return rate(incrementalMergeCount(), incrementalAttemptCount());
}

std::optional<double> QuotaSessionImportSummary::fallbackRate() const {
    return rate(incrementalFallbackCount(), incrementalAttemptCount());
}

std::optional<double> QuotaSessionImportSummary::fullParseRate() const {
    return rate(parseFullCount(), incrementalAttemptCount());
}

// Copies every record of the five lists, so each call costs the lists' combined size.
std::vector<QuotaSyncObservationRecord> QuotaSessionImportSummary::allRecords() const {
    std::vector<QuotaSyncObservationRecord> all;
    for (const auto* list : {&checkpointHitRecords, &checkpointMissRecords, &incrementalMergeRecords,
                             &incrementalFallbackRecords, &parseFullRecords}) {
        all.insert(all.end(), list->begin(), list->end());
    }
    return all;
}

std::int64_t QuotaSessionImportSummary::totalUnits() const {
    std::int64_t sum = 0;
    // Units come from all five lists, including checkpoint records, unlike the attempt count.
    for (const auto& record : allRecords()) sum = saturatingAdd(sum, record.unitsTotal);
    return sum;
}

} // namespace brinkvault
