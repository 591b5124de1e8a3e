#pragma once
// The time of day at which subscription renewal reminders are due (document field
// "renewalReminderSchedule"). A plain value.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/JSON.h"

namespace brinkvault {

struct QuotaRenewalReminderSchedule {
    // Only the constructor clamps: decoding and assigning a field keep any integer.
    std::int64_t hour = 9;
    std::int64_t minute = 0;

    // Clamps the hour to 0…23 and the minute to 0…59.
    QuotaRenewalReminderSchedule(std::int64_t hour, std::int64_t minute);

    // 9:00.
    static const QuotaRenewalReminderSchedule& defaultValue();

    bool operator==(const QuotaRenewalReminderSchedule&) const = default;

    // Both keys are required; stored values are taken without clamping.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaRenewalReminderSchedule decode(const platform::JSONDecodingContainer& container);

private:
    struct Unclamped {};
    QuotaRenewalReminderSchedule(Unclamped, std::int64_t hour, std::int64_t minute) : hour(hour), minute(minute) {}
};

// Combines the hour, then the minute.
std::size_t hashValue(const QuotaRenewalReminderSchedule& schedule);

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaRenewalReminderSchedule> {
    std::size_t operator()(const brinkvault::QuotaRenewalReminderSchedule& schedule) const noexcept {
        return brinkvault::hashValue(schedule);
    }
};
