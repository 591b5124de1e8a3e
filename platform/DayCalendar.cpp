#include "platform/DayCalendar.h"

#include <cmath>

namespace brinkvault::platform {

namespace {

bool isFinite(Date date) { return std::isfinite(date.timeIntervalSinceReferenceDate()); }

} // namespace

std::optional<Date> DayCalendar::startOfDay(Date date) const {
    if (!isFinite(date)) return std::nullopt;
    if (cachedDayStart_ && *cachedDayStart_ <= date && date < cachedNextDayStart_) return cachedDayStart_;
    const Date start = calendar_.startOfDay(date);
    if (!isFinite(start)) return std::nullopt;
    // The day ends where the next one starts (a day may last 23 or 25 hours).
    cachedDayStart_.reset();
    if (const auto following = calendar_.adding(CalendarComponent::day, 1, start)) {
        const Date nextStart = calendar_.startOfDay(*following);
        if (isFinite(nextStart) && start < nextStart && start <= date && date < nextStart) {
            cachedDayStart_ = start;
            cachedNextDayStart_ = nextStart;
        }
    }
    return start;
}

std::optional<Date> DayCalendar::startOfNextDay(Date dayStart) const {
    const std::optional<Date> following = addingDays(1, dayStart);
    if (!following) return std::nullopt;
    const std::optional<Date> start = startOfDay(*following);
    // A walk must move forward, even through a day the zone skipped altogether.
    if (!start || *start <= dayStart) return std::nullopt;
    return start;
}

} // namespace brinkvault::platform
