#pragma once
// The sync observation counters of one moment, as records in report order, with the fixed
// views and short text lines of a diagnostics display. Immutable once built; any thread.
//
// Report order: the later lastObservedAt first (an absent one counts as the earliest date);
// then the larger count, the larger bytesTotal, component and action ascending.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/QuotaSessionImportSummary.h"
#include "core/QuotaSyncConfiguration.h"
#include "core/QuotaSyncObservationRecord.h"
#include "platform/Date.h"

namespace brinkvault {

class QuotaSyncObservationReport {
public:
    // Sorts the records into report order.
    QuotaSyncObservationReport(QuotaSyncConfiguration configuration, std::vector<QuotaSyncObservationRecord> records);

    const QuotaSyncConfiguration& configuration() const { return configuration_; }
    const std::vector<QuotaSyncObservationRecord>& records() const { return records_; }
    std::int64_t totalCount() const;
    std::int64_t totalBytes() const;

    // Views, each in report order.
    std::vector<QuotaSyncObservationRecord> noOpRecords() const;                  // action contains "skip"
    std::vector<QuotaSyncObservationRecord> hotFallbackRecords() const;           // cloudkit_pairing, "fallback"
    std::vector<QuotaSyncObservationRecord> cloudKitPairingRecords() const;       // cloudkit_pairing
    std::vector<QuotaSyncObservationRecord> snapshotKVSRecords() const;           // snapshot_kvs
    std::vector<QuotaSyncObservationRecord> preferencesKVSRecords() const;        // preferences_kvs
    std::vector<QuotaSyncObservationRecord> sessionCatalogKVSRecords() const;     // session_catalog_kvs
    std::vector<QuotaSyncObservationRecord> transcriptEnvelopeKVSRecords() const; // session_transcript_kvs
    std::vector<QuotaSyncObservationRecord> sessionImportRecords() const;         // session_import
    std::vector<QuotaSyncObservationRecord> checkpointHitRecords() const;
    std::vector<QuotaSyncObservationRecord> checkpointMissRecords() const;
    std::vector<QuotaSyncObservationRecord> incrementalMergeRecords() const;
    std::vector<QuotaSyncObservationRecord> incrementalFallbackRecords() const;
    std::vector<QuotaSyncObservationRecord> parseFullRecords() const;

    // None when there is no session_import record.
    std::optional<QuotaSessionImportSummary> sessionImportSummary() const;

    // The first record in report order of that pair.
    std::optional<QuotaSyncObservationRecord> record(std::string_view component, std::string_view action) const;

    // line(for:) of the first `limit` records.
    std::vector<std::string> summaryLines(std::size_t limit) const;
    // Five group lines and, when there was an incremental attempt, the efficiency line.
    std::vector<std::string> sessionImportSummaryLines() const;

    static bool isOrderedBefore(const QuotaSyncObservationRecord& lhs, const QuotaSyncObservationRecord& rhs);
    // "MM-dd HH:mm:ss", en_US_POSIX, the device's current time zone.
    static std::string shortTimestamp(platform::Date date);
    // rate × 100 rounded half away from zero, then "%".
    static std::string percentString(double rate);
    // "component.action count=…" and the parts that apply.
    static std::string line(const QuotaSyncObservationRecord& record);
    // "- label count=…" and the parts that apply to the group.
    static std::string groupLine(std::string_view label, const std::vector<QuotaSyncObservationRecord>& records,
                                 std::int64_t count);

private:
    QuotaSyncConfiguration configuration_;
    std::vector<QuotaSyncObservationRecord> records_;
};

} // namespace brinkvault
