/*
 * Builds reminder times, clamping only in the public constructor, and encodes, decodes and hashes
 * them.
 */
#include "preferences/QuotaRenewalReminderSchedule.h"

#include <algorithm>

namespace brinkvault {

// std::clamp bounds each part on its own: (25, -5) gives 23:00, and (7, 90) gives 7:59.
QuotaRenewalReminderSchedule::QuotaRenewalReminderSchedule(std::int64_t hour, std::int64_t minute)
    : hour(std::clamp<std::int64_t>(hour, 0, 23)), minute(std::clamp<std::int64_t>(minute, 0, 59)) {}

const QuotaRenewalReminderSchedule& QuotaRenewalReminderSchedule::defaultValue() {
    static const QuotaRenewalReminderSchedule schedule(9, 0);
    return schedule;
}

void QuotaRenewalReminderSchedule::encode(platform::JSONEncodingContainer& container) const {
    container.encode("hour", hour);
    container.encode("minute", minute);
}

QuotaRenewalReminderSchedule QuotaRenewalReminderSchedule::decode(const platform::JSONDecodingContainer& container) {
    const auto hour = container.decode<std::int64_t>("hour");
    const auto minute = container.decode<std::int64_t>("minute");
    // The private tag constructor skips clamping, so a stored 30:75 decodes and re-encodes as
    // 30:75.
    return QuotaRenewalReminderSchedule(Unclamped{}, hour, minute);
}

std::size_t hashValue(const QuotaRenewalReminderSchedule& schedule) {
    std::size_t seed = std::hash<std::int64_t>{}(schedule.hour);
    // Mixes the minute's hash into the hour's seed, together with shifts of that seed.
    seed ^= std::hash<std::int64_t>{}(schedule.minute) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

} // namespace brinkvault
