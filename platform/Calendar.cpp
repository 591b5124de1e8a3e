/*
 * Wraps an ICU GregorianCalendar held in a Shared and guarded by its mutex. Each query turns a
 * Date into whole ICU milliseconds with millisecondsOf, locks, sets the calendar's time, reads or
 * sets fields, and converts back, re-adding the sub-millisecond fraction where the result keeps
 * it. current() caches Shared objects under a "zone|locale" key, so repeated calls share one
 * calendar; withFirstWeekday clones into a fresh Shared so the cached one is never altered. The
 * skipped-wall-time option is switched to NEXT_VALID only around getTime in startOfDay,
 * startOfMonth and dateBySettingHour, then restored to LAST, because the option persists on the
 * shared calendar.
 */
#include "platform/Calendar.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <unordered_map>

#include <unicode/gregocal.h>

#include "platform/Clock.h"
#include "platform/ICUSupport.h"
#include "platform/Locale.h"

namespace brinkvault::platform {

// Every copy of a Calendar points at one of these; every query calls setTime or set on the ICU
// calendar, so all access goes through mutex.
struct Calendar::Shared {
    explicit Shared(TimeZone zone) : timeZone(std::move(zone)) {}
    TimeZone timeZone;
    std::mutex mutex;
    std::unique_ptr<icu::Calendar> calendar; // guarded by mutex: ICU calendars keep state
};

namespace {

// ICU's calendar covers roughly ±1.8e17 ms (about 5.8 million years around 1970).
constexpr double icuMillisecondsLimit = 1.8e17;
// ICU does its year, month and day-number arithmetic in 32-bit integers without
// overflow checks, so fields are kept well inside what that arithmetic can hold.
constexpr std::int64_t yearLimit = 5'800'000;
// Only date() checks these. A million months is about 83,333 years and ten million days about
// 27,379 years, so carried-over fields stay far inside yearLimit.
constexpr std::int64_t monthFieldLimit = 1'000'000;
constexpr std::int64_t dayFieldLimit = 10'000'000;

// An instant split into whole milliseconds, which ICU's fields hold, and the rest,
// which is put back on results so no precision is lost.
struct Milliseconds {
    UDate whole;
    double fraction;
};

// Gives no value when toUDate gives none or the magnitude passes icuMillisecondsLimit; every
// public method below checks this first.
std::optional<Milliseconds> millisecondsOf(Date date) {
    const auto milliseconds = icusupport::toUDate(date);
    if (!milliseconds || std::fabs(*milliseconds) > icuMillisecondsLimit) {
        return std::nullopt;
    }
    // floor, not truncation, keeps fraction in [0, 1) for negative instants too: -1.25 ms splits
    // into whole -2 and fraction 0.75.
    const double whole = std::floor(*milliseconds);
    return Milliseconds{whole, *milliseconds - whole};
}

// `ofLocale` tells whether the calendar has the locale's rules or, ICU having failed to
// build those, the root locale's.
std::shared_ptr<Calendar::Shared> makeShared(const TimeZone& timeZone, const std::string& localeIdentifier,
                                             bool* ofLocale = nullptr) {
    auto shared = std::make_shared<Calendar::Shared>(timeZone);
    UErrorCode status = U_ZERO_ERROR;
    // The GregorianCalendar constructor that takes a zone pointer adopts it, so a clone is passed
    // and the TimeZone keeps its own object.
    auto calendar = std::make_unique<icu::GregorianCalendar>(timeZone.zone().zone->clone(),
                                                             icu::Locale(localeIdentifier.c_str()), status);
    // Reports only the first attempt; when that attempt fails, the calendar is rebuilt below with
    // the root locale.
    if (ofLocale != nullptr) *ofLocale = U_SUCCESS(status);
    if (U_FAILURE(status)) {
        // ICU calls do nothing when handed a status that already failed, so it is reset before the
        // second attempt.
        status = U_ZERO_ERROR;
        calendar = std::make_unique<icu::GregorianCalendar>(timeZone.zone().zone->clone(), icu::Locale::getRoot(),
                                                            status);
    }
    // A local time that happens twice means the first; one that is skipped moves
    // forward by the gap (the platform's choices).
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    // LAST is the stored setting; the methods that switch to NEXT_VALID for one getTime put LAST
    // back afterwards.
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
    shared->calendar = std::move(calendar);
    return shared;
}

// Months map to ICU's 0-based UCAL_MONTH with no offset, because add() only moves the field by an
// amount.
UCalendarDateFields fieldOf(CalendarComponent component) {
    switch (component) {
    case CalendarComponent::year: return UCAL_YEAR;
    case CalendarComponent::month: return UCAL_MONTH;
    case CalendarComponent::day: return UCAL_DATE;
    case CalendarComponent::hour: return UCAL_HOUR_OF_DAY;
    case CalendarComponent::minute: return UCAL_MINUTE;
    case CalendarComponent::second: return UCAL_SECOND;
    case CalendarComponent::weekOfYear: return UCAL_WEEK_OF_YEAR;
    }
    // Reached only by a value outside the listed enumerators; such a value is treated as days.
    return UCAL_DATE;
}

// Sets the calendar to local midnight of its current day, or to the first valid
// instant of that day when midnight is skipped.
void moveToStartOfDay(icu::Calendar& calendar) {
    // Only fields are set here; the instant is computed at the caller's getTime, so the
    // skipped-wall-time option in force then decides what happens when midnight does not exist.
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
}

} // namespace

Calendar Calendar::current() {
    static std::mutex mutex;
    static std::unordered_map<std::string, std::shared_ptr<Shared>> calendars;
    const TimeZone timeZone = TimeZone::current();
    const std::string localeIdentifier = currentLocaleIdentifier();
    // The zone and locale are read before the lock, so a change to either picks a different cache
    // entry on the next call.
    const std::string key = timeZone.identifier() + "|" + localeIdentifier;
    std::lock_guard lock(mutex);
    if (const auto found = calendars.find(key); found != calendars.end()) {
        return Calendar(found->second);
    }
    bool ofLocale = false;
    std::shared_ptr<Shared> made = makeShared(timeZone, localeIdentifier, &ofLocale);
    // A stand-in built because the locale's rules failed to load is not kept: the next
    // call builds the locale's calendar again.
    if (!ofLocale) return Calendar(std::move(made));
    // At 64 entries the whole cache is dropped rather than one entry evicted; Calendars already
    // handed out keep their Shared alive through shared_ptr.
    if (calendars.size() >= 64) {
        calendars.clear();
    }
    return Calendar(calendars.emplace(key, std::move(made)).first->second);
}

// Calendars built this way are never cached, so each has its own Shared and ICU calendar.
Calendar::Calendar(const TimeZone& timeZone, std::string_view localeIdentifier)
    : shared_(makeShared(timeZone, localeIdentifier.empty() ? currentLocaleIdentifier() : std::string(localeIdentifier))) {}

const TimeZone& Calendar::timeZone() const {
    return shared_->timeZone;
}

int Calendar::firstWeekday() const {
    std::lock_guard lock(shared_->mutex);
    UErrorCode status = U_ZERO_ERROR;
    const UCalendarDaysOfWeek weekday = shared_->calendar->getFirstDayOfWeek(status);
    // ICU numbers weekdays from UCAL_SUNDAY = 1, the same numbering as DateComponents; a failure
    // reads as Sunday.
    return U_SUCCESS(status) ? static_cast<int>(weekday) : 1;
}

Calendar Calendar::withFirstWeekday(int weekday) const {
    // Out-of-range values are clamped, not rejected: 0 becomes 1 (Sunday) and 9 becomes 7
    // (Saturday).
    const int clamped = weekday < 1 ? 1 : (weekday > 7 ? 7 : weekday);
    auto shared = std::make_shared<Shared>(shared_->timeZone);
    {
        // Only the source is locked while cloning; the new Shared is not yet visible to any other
        // thread, so setFirstDayOfWeek below needs no lock.
        std::lock_guard lock(shared_->mutex);
        shared->calendar.reset(shared_->calendar->clone());
    }
    shared->calendar->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(clamped));
    return Calendar(std::move(shared));
}

Date Calendar::startOfDay(Date date) const {
    const auto milliseconds = millisecondsOf(date);
    if (!milliseconds) {
        return date;
    }
    std::lock_guard lock(shared_->mutex);
    icu::Calendar& calendar = *shared_->calendar;
    UErrorCode status = U_ZERO_ERROR;
    // The fraction is dropped: the result is a whole-millisecond local midnight.
    calendar.setTime(milliseconds->whole, status);
    moveToStartOfDay(calendar);
    calendar.setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    const UDate start = calendar.getTime(status);
    calendar.setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
    return U_SUCCESS(status) ? icusupport::fromUDate(start) : date;
}

Date Calendar::startOfMonth(Date date) const {
    const auto milliseconds = millisecondsOf(date);
    if (!milliseconds) {
        return date;
    }
    std::lock_guard lock(shared_->mutex);
    icu::Calendar& calendar = *shared_->calendar;
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(milliseconds->whole, status);
    // Day 1 is set before the time fields; getTime then resolves both together under NEXT_VALID.
    calendar.set(UCAL_DATE, 1);
    moveToStartOfDay(calendar);
    calendar.setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    const UDate start = calendar.getTime(status);
    calendar.setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
    return U_SUCCESS(status) ? icusupport::fromUDate(start) : date;
}

Date Calendar::startOfWeek(Date date) const {
    const auto weekday = components(date).weekday;
    if (!weekday) {
        return date;
    }
    // Days back from the weekday to the week's first day: weekday 2 (Monday) with first weekday 1
    // gives 1; weekday 1 (Sunday) with first weekday 2 gives (1 - 2 + 7) % 7 = 6.
    const int daysBack = (*weekday - firstWeekday() + 7) % 7;
    const auto weekStart = adding(CalendarComponent::day, -daysBack, startOfDay(date));
    // startOfDay is applied again because adding days keeps the local clock time: if this day's
    // start was 01:00 after a skipped midnight, stepping back lands at 01:00 on a day that may
    // start at 00:00.
    return weekStart ? startOfDay(*weekStart) : date;
}

DateComponents Calendar::components(Date date) const {
    const auto milliseconds = millisecondsOf(date);
    if (!milliseconds) {
        return {};
    }
    std::lock_guard lock(shared_->mutex);
    icu::Calendar& calendar = *shared_->calendar;
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(milliseconds->whole, status);
    DateComponents components;
    // UCAL_EXTENDED_YEAR gives astronomical years, so 1 BC reads as 0 rather than ICU's
    // era-relative year 1.
    components.year = calendar.get(UCAL_EXTENDED_YEAR, status);
    components.month = calendar.get(UCAL_MONTH, status) + 1;
    components.day = calendar.get(UCAL_DATE, status);
    components.hour = calendar.get(UCAL_HOUR_OF_DAY, status);
    components.minute = calendar.get(UCAL_MINUTE, status);
    components.second = calendar.get(UCAL_SECOND, status);
    const double nanoseconds = std::round((calendar.get(UCAL_MILLISECOND, status) + milliseconds->fraction) * 1e6);
    // The cap is needed because rounding can reach a full second: 999 ms plus a fraction of
    // 0.9999996 gives 999,999,999.6, which rounds to 1,000,000,000.
    components.nanosecond = static_cast<int>(std::min(nanoseconds, 999'999'999.0));
    components.weekday = calendar.get(UCAL_DAY_OF_WEEK, status);
    // Each get() keeps the first failure in status, so one check after all reads rejects the whole
    // set.
    if (U_FAILURE(status)) {
        return {};
    }
    return components;
}

std::optional<Date> Calendar::date(const DateComponents& components) const {
    const auto withinLimit = [](std::optional<int> field, std::int64_t limit) {
        return !field || std::abs(static_cast<std::int64_t>(*field)) <= limit;
    };
    // Years are bounded at 5,000,000, inside yearLimit, so that months and days carried into them
    // by the two field limits still stay under yearLimit.
    if (!withinLimit(components.year, 5'000'000) || !withinLimit(components.month, monthFieldLimit) ||
        !withinLimit(components.day, dayFieldLimit)) {
        return std::nullopt;
    }
    std::lock_guard lock(shared_->mutex);
    icu::Calendar& calendar = *shared_->calendar;
    // clear() resets every field, including milliseconds and any day-of-week left by an earlier
    // query, so only the fields set below take part.
    calendar.clear();
    // The platform's Gregorian calendar reads a missing year as year 1.
    calendar.set(UCAL_EXTENDED_YEAR, components.year.value_or(1));
    // ICU months count from 0, hence the -1; lenient resolution carries overflow, so month 1 day
    // 32 resolves to 1 February.
    calendar.set(UCAL_MONTH, components.month.value_or(1) - 1);
    calendar.set(UCAL_DATE, components.day.value_or(1));
    calendar.set(UCAL_HOUR_OF_DAY, components.hour.value_or(0));
    calendar.set(UCAL_MINUTE, components.minute.value_or(0));
    calendar.set(UCAL_SECOND, components.second.value_or(0));
    UErrorCode status = U_ZERO_ERROR;
    // This runs under the stored LAST option, so a skipped local time moves forward by the gap
    // here, unlike dateBySettingHour.
    const UDate milliseconds = calendar.getTime(status);
    if (U_FAILURE(status) || !std::isfinite(milliseconds) || std::fabs(milliseconds) > icuMillisecondsLimit) {
        return std::nullopt;
    }
    // Nanoseconds become a millisecond fraction: 500,000,000 ns adds 500 ms.
    return icusupport::fromUDate(milliseconds + components.nanosecond.value_or(0) / 1e6);
}

std::optional<Date> Calendar::dateBySettingHour(int hour, int minute, int second, Date date) const {
    const auto milliseconds = millisecondsOf(date);
    if (!milliseconds || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        return std::nullopt;
    }
    std::lock_guard lock(shared_->mutex);
    icu::Calendar& calendar = *shared_->calendar;
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(milliseconds->whole, status);
    calendar.set(UCAL_HOUR_OF_DAY, hour);
    calendar.set(UCAL_MINUTE, minute);
    calendar.set(UCAL_SECOND, second);
    // Milliseconds are zeroed and the input's fraction is not re-added, so the result has no
    // sub-second part.
    calendar.set(UCAL_MILLISECOND, 0);
    // The platform matches the next time that exists, not the time shifted by the gap.
    calendar.setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    const UDate result = calendar.getTime(status);
    calendar.setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
    if (U_FAILURE(status) || !std::isfinite(result) || std::fabs(result) > icuMillisecondsLimit) {
        return std::nullopt;
    }
    return icusupport::fromUDate(result);
}

std::optional<Date> Calendar::adding(CalendarComponent component, std::int64_t amount, Date date) const {
    const auto milliseconds = millisecondsOf(date);
    // add() takes an int32_t, so larger amounts are refused before the cast below.
    if (!milliseconds || amount < std::numeric_limits<int32_t>::min() ||
        amount > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    std::lock_guard lock(shared_->mutex);
    icu::Calendar& calendar = *shared_->calendar;
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(milliseconds->whole, status);
    if (component == CalendarComponent::year || component == CalendarComponent::month) {
        // For months this check is approximate: amount / 12 truncates toward zero, so -25 months
        // counts as -2 years, and the remaining months can move the year by at most one more.
        const std::int64_t years = component == CalendarComponent::year ? amount : amount / 12;
        if (std::abs(calendar.get(UCAL_EXTENDED_YEAR, status) + years) > yearLimit) {
            return std::nullopt;
        }
    }
    // Hours, minutes and seconds get no year check first; a result beyond icuMillisecondsLimit is
    // caught after getTime.
    calendar.add(fieldOf(component), static_cast<int32_t>(amount), status);
    const UDate result = calendar.getTime(status);
    if (U_FAILURE(status) || std::fabs(result) > icuMillisecondsLimit) {
        return std::nullopt;
    }
    // The original fraction is put back, so adding one day to 10:00:00.0003 keeps the 0.3 ms.
    return icusupport::fromUDate(result + milliseconds->fraction);
}

int Calendar::daysInMonth(Date date) const {
    const auto milliseconds = millisecondsOf(date);
    if (!milliseconds) {
        return 0;
    }
    std::lock_guard lock(shared_->mutex);
    icu::Calendar& calendar = *shared_->calendar;
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(milliseconds->whole, status);
    // getActualMaximum uses the month and year of the set time, for example 29 in February 2024
    // and 28 in February 2023.
    const int32_t days = calendar.getActualMaximum(UCAL_DATE, status);
    return U_SUCCESS(status) ? days : 0;
}

namespace {
// Does not lock: callers hold shared_->mutex, so that both dates in a comparison are read under
// one lock.
std::optional<int32_t> localJulianDay(icu::Calendar& calendar, Date date) {
    const auto milliseconds = millisecondsOf(date);
    if (!milliseconds) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(milliseconds->whole, status);
    // UCAL_JULIAN_DAY is computed in the calendar's zone, so it numbers local days and two
    // instants compare equal exactly when they fall on the same local date.
    const int32_t day = calendar.get(UCAL_JULIAN_DAY, status);
    return U_SUCCESS(status) ? std::optional(day) : std::nullopt;
}
} // namespace

bool Calendar::isSameDay(Date first, Date second) const {
    std::lock_guard lock(shared_->mutex);
    const auto firstDay = localJulianDay(*shared_->calendar, first);
    // An unusable first date gives false; an unusable second one gives nullopt, which never equals
    // a value.
    return firstDay && firstDay == localJulianDay(*shared_->calendar, second);
}

bool Calendar::isDateInToday(Date date) const {
    return isSameDay(date, Clock::now());
}

std::optional<std::int64_t> Calendar::daysBetweenStartsOfDay(Date from, Date to) const {
    std::lock_guard lock(shared_->mutex);
    const auto fromDay = localJulianDay(*shared_->calendar, from);
    const auto toDay = localJulianDay(*shared_->calendar, to);
    if (!fromDay || !toDay) {
        return std::nullopt;
    }
    // Widened before subtracting so the difference cannot overflow int32_t; from 23:30 to 00:10
    // the next local day gives 1.
    return static_cast<std::int64_t>(*toDay) - *fromDay;
}

} // namespace brinkvault::platform
