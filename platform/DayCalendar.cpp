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

} // namespace brinkvault::platform
