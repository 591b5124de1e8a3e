#pragma once
// The counters of one (component, action) pair as the sync observation recorder keeps them
// in the app group's user defaults. A plain value; no JSON form.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Date.h"

namespace brinkvault {

struct QuotaSyncObservationRecord {
    std::string component;
    std::string action;
    std::int64_t count = 0;
    std::optional<std::string> lastCaller;
    std::optional<std::int64_t> lastBytes;
    std::int64_t bytesTotal = 0;
    std::optional<std::int64_t> lastUnits;
    std::int64_t unitsTotal = 0;
    std::optional<platform::Date> firstObservedAt;
    std::optional<platform::Date> lastObservedAt;
    std::optional<platform::Date> lastSentAt;
    std::optional<std::int64_t> lastLatencyMilliseconds;
    std::int64_t latencyTotalMilliseconds = 0;
    std::int64_t latencySampleCount = 0;
    std::optional<std::string> lastDetail;

    // bytesTotal ÷ count when both are at least 1.
    std::optional<double> averageBytes() const;
    // unitsTotal ÷ count when both are at least 1.
    std::optional<double> averageUnits() const;
    // latencyTotalMilliseconds ÷ latencySampleCount when both are at least 1.
    std::optional<double> averageLatencyMilliseconds() const;

    bool operator==(const QuotaSyncObservationRecord&) const = default;
};

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaSyncObservationRecord> {
    std::size_t operator()(const brinkvault::QuotaSyncObservationRecord& record) const noexcept;
};
