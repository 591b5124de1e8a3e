/*
 * Sorts the observation records once into report order, then answers every view, lookup and text
 * line from that sorted copy. Views filter by component, by component and action, or by an action
 * fragment, and they stay in report order because filtering copies in sequence. Sums go through
 * saturatingAdd rather than plain addition. Text lines render counts, averages rounded to whole
 * numbers, fixed-pattern timestamps and percentages. The session import groups are rebuilt from
 * five pair views on each call.
 */
#include "core/QuotaSyncObservationReport.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <utility>

#include "core/SaturatingArithmetic.h"
#include "platform/DateFormatting.h"
#include "platform/Locale.h"
#include "platform/Text.h"

namespace brinkvault {

namespace {

using Records = std::vector<QuotaSyncObservationRecord>;

Records selected(const Records& records, const std::function<bool(const QuotaSyncObservationRecord&)>& matches) {
    Records result;
    // copy_if keeps input order, which is what keeps every view in report order.
    std::copy_if(records.begin(), records.end(), std::back_inserter(result), matches);
    return result;
}

Records ofComponent(const Records& records, std::string_view component) {
    return selected(records, [&](const auto& record) { return record.component == component; });
}

Records ofPair(const Records& records, std::string_view component, std::string_view action) {
    return selected(records,
                    [&](const auto& record) { return record.component == component && record.action == action; });
}

Records ofComponentWithActionContaining(const Records& records, std::optional<std::string_view> component,
                                        std::string_view fragment) {
    return selected(records, [&](const auto& record) {
        // An absent component matches every record, and the action test is a plain substring
        // search, so "skip" also matches an action such as "cache_skip_write".
        return (!component || record.component == *component) &&
               record.action.find(fragment) != std::string::npos;
    });
}

std::int64_t countSum(const Records& records) {
    std::int64_t sum = 0;
    for (const auto& record : records) sum = saturatingAdd(sum, record.count);
    return sum;
}

// The nearest integer, halves away from zero, in plain digits ("-0" never appears).
std::string roundedText(double value) {
    // Adding 0.0 turns a rounded negative zero into positive zero: -0.4 rounds to -0.0, and -0.0 +
    // 0.0 is +0.0, so "%.0f" prints "0" rather than "-0".
    const double rounded = std::round(value) + 0.0;
    // Infinite and NaN values skip the whole-number pattern and are printed with "%f".
    if (!std::isfinite(rounded)) return platform::cFormat("%f", rounded);
    return platform::cFormat("%.0f", rounded);
}

std::string ratioText(std::int64_t total, std::int64_t samples) {
    // Callers first check that samples is at least 1: total 10 over samples 4 is 2.5, which rounds
    // to "3".
    return roundedText(static_cast<double>(total) / static_cast<double>(samples));
}

constexpr std::string_view sessionImportComponent = "session_import";

} // namespace

QuotaSyncObservationReport::QuotaSyncObservationReport(QuotaSyncConfiguration configuration, Records records)
    : configuration_(std::move(configuration)), records_(std::move(records)) {
    // stable_sort keeps input order among records that tie on every key; because the comparator
    // ends on component and action, only records with the same pair can tie.
    std::stable_sort(records_.begin(), records_.end(), &QuotaSyncObservationReport::isOrderedBefore);
}

std::int64_t QuotaSyncObservationReport::totalCount() const { return countSum(records_); }

std::int64_t QuotaSyncObservationReport::totalBytes() const {
    std::int64_t sum = 0;
    for (const auto& record : records_) sum = saturatingAdd(sum, record.bytesTotal);
    return sum;
}

Records QuotaSyncObservationReport::noOpRecords() const {
    // No component filter: an action containing "skip" in any component counts as a no-op.
    return ofComponentWithActionContaining(records_, std::nullopt, "skip");
}
Records QuotaSyncObservationReport::hotFallbackRecords() const {
    return ofComponentWithActionContaining(records_, "cloudkit_pairing", "fallback");
}
Records QuotaSyncObservationReport::cloudKitPairingRecords() const { return ofComponent(records_, "cloudkit_pairing"); }
Records QuotaSyncObservationReport::snapshotKVSRecords() const { return ofComponent(records_, "snapshot_kvs"); }
Records QuotaSyncObservationReport::preferencesKVSRecords() const { return ofComponent(records_, "preferences_kvs"); }
Records QuotaSyncObservationReport::sessionCatalogKVSRecords() const {
    return ofComponent(records_, "session_catalog_kvs");
}
Records QuotaSyncObservationReport::transcriptEnvelopeKVSRecords() const {
    return ofComponent(records_, "session_transcript_kvs");
}
Records QuotaSyncObservationReport::sessionImportRecords() const { return ofComponent(records_, sessionImportComponent); }
Records QuotaSyncObservationReport::checkpointHitRecords() const {
    return ofPair(records_, sessionImportComponent, "checkpoint_hit");
}
Records QuotaSyncObservationReport::checkpointMissRecords() const {
    return ofPair(records_, sessionImportComponent, "checkpoint_miss");
}
Records QuotaSyncObservationReport::incrementalMergeRecords() const {
    return ofPair(records_, sessionImportComponent, "incremental_merge");
}
Records QuotaSyncObservationReport::incrementalFallbackRecords() const {
    return ofPair(records_, sessionImportComponent, "incremental_fallback_full_parse");
}
Records QuotaSyncObservationReport::parseFullRecords() const {
    return ofPair(records_, sessionImportComponent, "parse_full");
}

std::optional<QuotaSessionImportSummary> QuotaSyncObservationReport::sessionImportSummary() const {
    // The whole component is checked, so a session_import record with some other action still
    // yields a summary, possibly with all five groups empty.
    if (sessionImportRecords().empty()) return std::nullopt;
    return QuotaSessionImportSummary{checkpointHitRecords(), checkpointMissRecords(), incrementalMergeRecords(),
                                     incrementalFallbackRecords(), parseFullRecords()};
}

std::optional<QuotaSyncObservationRecord> QuotaSyncObservationReport::record(std::string_view component,
                                                                             std::string_view action) const {
    // records_ is already in report order, so the first match is the pair's most recently observed
    // record, when dates are present.
    const auto found = std::find_if(records_.begin(), records_.end(), [&](const auto& record) {
        return record.component == component && record.action == action;
    });
    if (found == records_.end()) return std::nullopt;
    return *found;
}

std::vector<std::string> QuotaSyncObservationReport::summaryLines(std::size_t limit) const {
    std::vector<std::string> lines;
    // A limit of 0 gives no lines; a limit past the record count is clamped to it.
    const std::size_t shown = std::min(limit, records_.size());
    lines.reserve(shown);
    for (std::size_t index = 0; index < shown; ++index) lines.push_back(line(records_[index]));
    return lines;
}

std::vector<std::string> QuotaSyncObservationReport::sessionImportSummaryLines() const {
    if (sessionImportRecords().empty()) return {};
    // The same five pair views as sessionImportSummary(), built directly once the emptiness check
    // has passed.
    const QuotaSessionImportSummary summary{checkpointHitRecords(), checkpointMissRecords(),
                                            incrementalMergeRecords(), incrementalFallbackRecords(),
                                            parseFullRecords()};
    std::vector<std::string> lines{
        groupLine("checkpoint_hit", summary.checkpointHitRecords, summary.checkpointHitCount()),
        groupLine("checkpoint_miss", summary.checkpointMissRecords, summary.checkpointMissCount()),
        groupLine("incremental_merge", summary.incrementalMergeRecords, summary.incrementalMergeCount()),
        groupLine("incremental_fallback_full_parse", summary.incrementalFallbackRecords,
                  summary.incrementalFallbackCount()),
        groupLine("parse_full", summary.parseFullRecords, summary.parseFullCount()),
    };
    // The efficiency line appears only when the summary has a success rate, and the fallback and
    // full-parse parts are each added only when that rate exists.
    if (const auto successRate = summary.incrementalSuccessRate()) {
        std::string efficiency = "- incremental_efficiency merge_rate=" + percentString(*successRate);
        if (const auto fallback = summary.fallbackRate()) efficiency += " fallback_rate=" + percentString(*fallback);
        if (const auto full = summary.fullParseRate()) efficiency += " full_rate=" + percentString(*full);
        lines.push_back(std::move(efficiency));
    }
    return lines;
}

bool QuotaSyncObservationReport::isOrderedBefore(const QuotaSyncObservationRecord& lhs,
                                                 const QuotaSyncObservationRecord& rhs) {
    // An absent date against a present one puts the present one first; two absent dates, or two
    // equal ones, fall through to count.
    if (lhs.lastObservedAt != rhs.lastObservedAt) {
        if (!rhs.lastObservedAt) return true;
        if (!lhs.lastObservedAt) return false;
        // The later date comes first: an observation at 12:00 precedes one at 11:00.
        return *lhs.lastObservedAt > *rhs.lastObservedAt;
    }
    if (lhs.count != rhs.count) return lhs.count > rhs.count;
    if (lhs.bytesTotal != rhs.bytesTotal) return lhs.bytesTotal > rhs.bytesTotal;
    if (lhs.component != rhs.component) return lhs.component < rhs.component;
    return lhs.action < rhs.action;
}

std::string QuotaSyncObservationReport::shortTimestamp(platform::Date date) {
    // A function-local static, constructed on the first call and reused afterwards; the POSIX
    // locale keeps the pattern's digits independent of the user's region settings.
    static const platform::DateFormatter formatter =
        platform::DateFormatter::withPattern("MM-dd HH:mm:ss").locale(std::string(platform::posixLocaleIdentifier));
    return formatter.format(date);
}

// A rate of 0.125 becomes 12.5, which rounds away from zero to "13%".
std::string QuotaSyncObservationReport::percentString(double rate) { return roundedText(rate * 100.0) + "%"; }

std::string QuotaSyncObservationReport::line(const QuotaSyncObservationRecord& record) {
    std::string text = record.component + "." + record.action;
    text += " count=" + std::to_string(record.count);
    if (record.lastBytes) text += " last_bytes=" + std::to_string(*record.lastBytes);
    // Totals print only when at least 1, and the average only when count is also at least 1:
    // bytesTotal 1000 with count 3 adds " bytes_total=1000 avg_bytes=333".
    if (record.bytesTotal >= 1) {
        text += " bytes_total=" + std::to_string(record.bytesTotal);
        if (record.count >= 1) text += " avg_bytes=" + ratioText(record.bytesTotal, record.count);
    }
    if (record.lastUnits) text += " last_units=" + std::to_string(*record.lastUnits);
    if (record.unitsTotal >= 1) {
        text += " units_total=" + std::to_string(record.unitsTotal);
        if (record.count >= 1) text += " avg_units=" + ratioText(record.unitsTotal, record.count);
    }
    if (record.lastObservedAt) text += " last_seen=" + shortTimestamp(*record.lastObservedAt);
    if (record.lastSentAt) text += " sent_at=" + shortTimestamp(*record.lastSentAt);
    if (record.lastLatencyMilliseconds) text += " last_latency_ms=" + std::to_string(*record.lastLatencyMilliseconds);
    // Both the sample count and the total must be at least 1, the same test
    // averageLatencyMilliseconds applies.
    if (record.latencySampleCount >= 1 && record.latencyTotalMilliseconds >= 1) {
        text += " avg_latency_ms=" + ratioText(record.latencyTotalMilliseconds, record.latencySampleCount);
    }
    if (record.lastCaller) text += " caller=" + *record.lastCaller;
    // An empty detail adds nothing, so no trailing space is left.
    if (record.lastDetail && !record.lastDetail->empty()) text += " " + *record.lastDetail;
    return text;
}

std::string QuotaSyncObservationReport::groupLine(std::string_view label, const Records& records, std::int64_t count) {
    // count comes from the caller rather than from the records; avg_units divides by the records'
    // own summed counts instead.
    std::string text = "- " + std::string(label) + " count=" + std::to_string(count);
    std::int64_t unitsSum = 0;
    for (const auto& record : records) unitsSum = saturatingAdd(unitsSum, record.unitsTotal);
    const std::int64_t countOfRecords = countSum(records);
    if (unitsSum > 0) text += " units_total=" + std::to_string(unitsSum);
    // Average units per observation across the group: 30 units over summed counts of 4 gives 7.5,
    // shown as "8".
    if (countOfRecords >= 1 && unitsSum >= 1) text += " avg_units=" + ratioText(unitsSum, countOfRecords);

    std::optional<platform::Date> latestSeen;
    std::optional<std::int64_t> largestLatency;
    for (const auto& record : records) {
        // The latest lastObservedAt and the largest lastLatencyMilliseconds are taken across the
        // group; records without the value are skipped.
        if (record.lastObservedAt && (!latestSeen || *record.lastObservedAt > *latestSeen)) {
            latestSeen = record.lastObservedAt;
        }
        if (record.lastLatencyMilliseconds && (!largestLatency || *record.lastLatencyMilliseconds > *largestLatency)) {
            largestLatency = record.lastLatencyMilliseconds;
        }
    }
    if (latestSeen) text += " last_seen=" + shortTimestamp(*latestSeen);
    if (largestLatency) text += " max_latency_ms=" + std::to_string(*largestLatency);
    // Only the detail of the group's first record in report order is shown, and only when it is
    // not empty.
    if (!records.empty() && records.front().lastDetail && !records.front().lastDetail->empty()) {
        text += " " + *records.front().lastDetail;
    }
    return text;
}

} // namespace brinkvault
