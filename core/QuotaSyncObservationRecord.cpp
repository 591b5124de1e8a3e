/*
 * Derives the averages of one observation record and gives the record a hash to go with its
 * defaulted equality. The three averages share one helper, which yields none unless both the total
 * and the sample count are at least 1. The hash folds every field into one seed, in declaration
 * order. Each optional first adds whether it is present and then its value, so an absent field and
 * a present zero hash differently.
 */
#include "core/QuotaSyncObservationRecord.h"

#include <functional>

namespace brinkvault {

namespace {

std::optional<double> ratio(std::int64_t total, std::int64_t samples) {
    // A zero or negative total also gives none, not 0: count 4 with bytesTotal 0 has no average
    // bytes.
    if (samples < 1 || total < 1) return std::nullopt;
    return static_cast<double>(total) / static_cast<double>(samples);
}

} // namespace

std::optional<double> QuotaSyncObservationRecord::averageBytes() const { return ratio(bytesTotal, count); }

std::optional<double> QuotaSyncObservationRecord::averageUnits() const { return ratio(unitsTotal, count); }

std::optional<double> QuotaSyncObservationRecord::averageLatencyMilliseconds() const {
    return ratio(latencyTotalMilliseconds, latencySampleCount);
}

} // namespace brinkvault

namespace {

template <typename T>
void combine(std::size_t& seed, const T& value) {
    // Each step mixes the new hash with shifted copies of the seed, so the result depends on the
    // order in which fields are combined.
    seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <typename T>
void combineOptional(std::size_t& seed, const std::optional<T>& value) {
    combine(seed, value.has_value());
    if (value) combine(seed, *value);
}

void combineOptionalDate(std::size_t& seed, const std::optional<brinkvault::platform::Date>& date) {
    combine(seed, date.has_value());
    // Dates enter the hash through their interval since the reference date, as a double.
    if (date) combine(seed, date->timeIntervalSinceReferenceDate());
}

} // namespace

std::size_t std::hash<brinkvault::QuotaSyncObservationRecord>::operator()(
    const brinkvault::QuotaSyncObservationRecord& record) const noexcept {
    std::size_t seed = 0;
    combine(seed, record.component);
    combine(seed, record.action);
    combine(seed, record.count);
    combineOptional(seed, record.lastCaller);
    combineOptional(seed, record.lastBytes);
    combine(seed, record.bytesTotal);
    combineOptional(seed, record.lastUnits);
    combine(seed, record.unitsTotal);
    combineOptionalDate(seed, record.firstObservedAt);
    combineOptionalDate(seed, record.lastObservedAt);
    combineOptionalDate(seed, record.lastSentAt);
    combineOptional(seed, record.lastLatencyMilliseconds);
    combine(seed, record.latencyTotalMilliseconds);
    combine(seed, record.latencySampleCount);
    combineOptional(seed, record.lastDetail);
    return seed;
}
