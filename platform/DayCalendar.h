#pragma once
// Day bounds of one calendar, remembering the last day it was asked about: dates that
// arrive in time order (history, descriptors of one period) mostly fall in that day, so
// its bounds answer without calendar arithmetic. Each day is the zone's own, so a day
// whose midnight a daylight-saving change skips starts at its first valid time and
// lasts 23 hours. One caller owns one instance; it is not shared between threads.

#include <cstdint>
#include <optional>

#include "platform/Calendar.h"
#include "platform/Date.h"

namespace brinkvault::platform {

class DayCalendar {
public:
    explicit DayCalendar(Calendar calendar) : calendar_(std::move(calendar)) {}

    // The start of the day holding `date`; nothing for a date no day holds (not finite).
    std::optional<Date> startOfDay(Date date) const;

    std::optional<Date> addingDays(std::int64_t days, Date date) const {
        return calendar_.adding(CalendarComponent::day, days, date);
    }
    // The start of the day after the one holding `dayStart`: one day is added, then that
    // day's own start is taken, so a walk that crosses a midnight the zone skips does not
    // stay at 01:00 for every later day. Nothing when the calendar cannot add the day.
    std::optional<Date> startOfNextDay(Date dayStart) const;

    bool isSameDay(Date first, Date second) const { return calendar_.isSameDay(first, second); }
    std::optional<int> hour(Date date) const { return calendar_.components(date).hour; }

private:
    Calendar calendar_;
    mutable std::optional<Date> cachedDayStart_;
    mutable Date cachedNextDayStart_;
};

} // namespace brinkvault::platform
