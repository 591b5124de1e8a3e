#pragma once
// The number and date texts of the calendar side panels. Fixed English forms whatever
// the user's language; pure functions except utcOffsetText, which reads the clock and
// the current time zone.

#include <cstdint>
#include <string>

#include "platform/Calendar.h"
#include "platform/Date.h"

namespace brinkvault {

// round(value) half away from zero as an integer; NaN gives 0 and values beyond the
// 64-bit range stop at its ends, so a panel never traps on a strange figure.
std::int64_t calendarRoundedInteger(double value);

// "↑ 23%" for 0.23, "↓ 5%" for -0.054, "↑ 0%" for 0.
std::string deltaBadgeText(double ratio);

// 999 → "999", 1000 → "1.0k", 12345 → "12k", 999999 → "1000k", 1400000 → "1.4M".
std::string compactTokenCount(std::int64_t count);

// The hero's figure: whole dollars truncated, cents rounded half away from zero, a
// hundred cents carried into the dollars (1.996 → 2 and 0).
struct CalendarDollarsAndCents {
    std::int64_t dollars = 0;
    int cents = 0;
    friend bool operator==(const CalendarDollarsAndCents&, const CalendarDollarsAndCents&) = default;
};
CalendarDollarsAndCents calendarDollarsAndCents(double amount);

// The CLDR currency form of "en_US_POSIX" for USD with two fraction digits (`cents`) or
// none, rounded half to even: "$ 1234.57", "$ 1235". "$" and the plain amount when the
// formatter gives nothing.
std::string usdText(double amount, bool cents);

// 0.6 → "60%", 0.899 → "89.9%": whole percent when within 0.05 of it, else one decimal.
std::string usagePercentText(double usage);

// "Mon 07": English three-letter weekday and two-digit day, in `calendar`'s time zone.
std::string weekdayDayText(platform::Date date, const platform::Calendar& calendar);

// "UTC" within an hour of GMT, else "UTC+5" / "UTC-3" with the hours truncated; the
// current zone's offset at the current instant.
std::string utcOffsetText();
// The same for a given offset in seconds.
std::string utcOffsetText(int secondsFromGMT);

} // namespace brinkvault
