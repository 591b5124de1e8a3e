#pragma once
// The Gregorian calendar in a time zone, through ICU: days, months and weeks as the
// zone's clocks show them, so a day may last 23 or 25 hours and may not start at 00:00.
// Copies share one ICU calendar behind a lock; any thread may use any copy.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Date.h"
#include "platform/TimeZone.h"

namespace brinkvault::platform {

// Fields of a local date and time. Months and days count from 1; weekday 1 is Sunday
// and 7 is Saturday. Empty fields are not set.
struct DateComponents {
    std::optional<int> year{};
    std::optional<int> month{};
    std::optional<int> day{};
    std::optional<int> hour{};
    std::optional<int> minute{};
    std::optional<int> second{};
    std::optional<int> nanosecond{};
    std::optional<int> weekday{};

    bool operator==(const DateComponents&) const = default;
};

enum class CalendarComponent { year, month, day, hour, minute, second, weekOfYear };

class Calendar {
public:
    // The current time zone and locale (read at this call); the locale decides the
    // first day of the week. Calendars for the same zone and locale are reused.
    static Calendar current();
    // An empty locale identifier means the current locale.
    explicit Calendar(const TimeZone& timeZone, std::string_view localeIdentifier = {});

    const TimeZone& timeZone() const;
    // 1 = Sunday … 7 = Saturday.
    int firstWeekday() const;
    // A copy whose weeks start on `weekday` (1 = Sunday … 7 = Saturday, clamped into that
    // range); this calendar is left as it is, since copies are shared values.
    Calendar withFirstWeekday(int weekday) const;

    // Every function below treats a non-finite date, or one beyond ICU's range of
    // about ±5.8 million years, as unusable: date results then echo the input and
    // optional results are empty.

    // The first instant of the local day containing `date`: 00:00, or the first valid
    // time when 00:00 does not exist (a daylight-saving change at midnight).
    Date startOfDay(Date date) const;
    Date startOfMonth(Date date) const;
    // Start of the day that begins the week (per firstWeekday()) containing `date`.
    Date startOfWeek(Date date) const;

    // All fields of the local time of `date`; years before 1 are astronomical (0 is 1 BC).
    DateComponents components(Date date) const;
    // Fields out of range carry over (day 32 of January is 1 February), as the platform
    // does; weekday is ignored; year defaults to 1 (as the platform reads a missing year),
    // month and day to 1 and the time fields to 0. A local time that the zone skips moves forward by the gap; one
    // that occurs twice means its first occurrence.
    std::optional<Date> date(const DateComponents& components) const;

    // The same local day as `date` with the clock set to hour:minute:second (fraction 0).
    // A time the zone skips gives the first instant after the gap (02:30 on a spring-
    // forward day gives 03:00, unlike date(components), which moves forward by the gap);
    // one that occurs twice gives its first occurrence. No value for fields out of range
    // (hour 0…23, minute and second 0…59) or an unusable date.
    std::optional<Date> dateBySettingHour(int hour, int minute, int second, Date date) const;
    // Calendar arithmetic, never 86,400-second steps: 31 January + 1 month is the last
    // day of February and 1 day after 00:00 before a daylight-saving change is 00:00
    // the next day. Hours, minutes and seconds are elapsed time. No value when the
    // amount does not fit ICU's 32-bit field.
    std::optional<Date> adding(CalendarComponent component, std::int64_t amount, Date date) const;

    // The number of days in the month containing `date`.
    int daysInMonth(Date date) const;
    bool isSameDay(Date first, Date second) const;
    bool isDateInToday(Date date) const; // against Clock::now()
    // Calendar days from the day containing `from` to the day containing `to`
    // (negative when `to` is earlier); the count changes at local midnight, not 24
    // hours after `from`.
    std::optional<std::int64_t> daysBetweenStartsOfDay(Date from, Date to) const;

    struct Shared;

private:
    explicit Calendar(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
};

} // namespace brinkvault::platform
