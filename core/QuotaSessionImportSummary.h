#pragma once
// The session-import records of an observation report, grouped by what each import did,
// with the counts and rates a diagnostics display shows. A plain value.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/QuotaSyncObservationRecord.h"

namespace brinkvault {

struct QuotaSessionImportSummary {
    std::vector<QuotaSyncObservationRecord> checkpointHitRecords;
    std::vector<QuotaSyncObservationRecord> checkpointMissRecords;
    std::vector<QuotaSyncObservationRecord> incrementalMergeRecords;
    std::vector<QuotaSyncObservationRecord> incrementalFallbackRecords;
    std::vector<QuotaSyncObservationRecord> parseFullRecords;

    // Sums of `count` over each list.
    std::int64_t checkpointHitCount() const;
    std::int64_t checkpointMissCount() const;
    std::int64_t incrementalMergeCount() const;
    std::int64_t incrementalFallbackCount() const;
    std::int64_t parseFullCount() const;
    // Merges, fallbacks and full parses together.
    std::int64_t incrementalAttemptCount() const;
    // Each count ÷ the attempt count; absent when there was no attempt.
    std::optional<double> incrementalSuccessRate() const;
    std::optional<double> fallbackRate() const;
    std::optional<double> fullParseRate() const;

    // The five lists joined in field order.
    std::vector<QuotaSyncObservationRecord> allRecords() const;
    std::int64_t totalUnits() const;
};

} // namespace brinkvault
