#pragma once
// Calendars pinned to a named zone and local wall-clock dates in them, for tests that
// must not depend on the machine's time zone.

#include "platform/Calendar.h"
#include "platform/Date.h"
#include "platform/TimeZone.h"

namespace brinkvault::testsupport {

inline platform::Calendar calendarIn(const char* zoneIdentifier) {
    return platform::Calendar(*platform::TimeZone::named(zoneIdentifier));
}

// The first instant of that local time (a skipped time moves forward by the gap).
inline platform::Date localDate(const platform::Calendar& calendar, int year, int month, int dayOfMonth,
                                int hourOfDay = 0, int minute = 0) {
    return *calendar.date(platform::DateComponents{
        .year = year, .month = month, .day = dayOfMonth, .hour = hourOfDay, .minute = minute});
}

} // namespace brinkvault::testsupport
