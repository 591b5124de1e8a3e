/*
 * Checks Calendar, which splits instants into the local fields of one time zone and builds them
 * back, using parsed ISO 8601 instants. The helpers at and calendarIn build every input: at turns
 * text into a Date, and calendarIn pairs a named zone with a locale. The cases cover days whose
 * midnight a zone skipped or repeated, fields and amounts that overflow, and non-finite dates.
 * They also cover week starts that depend on the locale, and Calendar::current following a scoped
 * locale override and a manual clock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/Locale.h"

namespace calendar_tests {

using namespace brinkvault::platform;

// Bad text is recorded as a non-fatal failure naming the text, and a default Date is returned so
// the rest of the test still runs and reports its own mismatches.
Date at(const char* iso8601) {
    const auto date = ISO8601::parse(iso8601);
    EXPECT_TRUE(date.has_value()) << iso8601;
    return date.value_or(Date());
}

// zone must name a zone the platform knows, because the result of TimeZone::named is dereferenced
// directly. The en_US default starts weeks on Sunday, which is firstWeekday 1 in the week test.
Calendar calendarIn(const char* zone, const char* locale = "en_US") {
    return Calendar(*TimeZone::named(zone), locale);
}

// Each case pairs an instant with the first instant of its local day. When a zone jumps from
// 23:59:59 to 01:00, the day starts at 01:00. When it falls back across midnight, the day starts
// at the first, earlier-offset midnight: the Sao Paulo repeated-hour case expects 00:00 at -02:00,
// not -03:00.
TEST(CalendarTests, StartsTheDayAtItsFirstInstantEvenWhenMidnightIsSkippedOrRepeated) {
    struct Case { const char* zone; const char* date; const char* start; };
    const Case cases[] = {
        {"America/Sao_Paulo", "2018-11-04T12:00:00-02:00", "2018-11-04T01:00:00-02:00"}, // 00:00 skipped
        {"America/Havana", "2024-03-10T12:00:00-04:00", "2024-03-10T01:00:00-04:00"},    // 00:00 skipped
        {"America/Sao_Paulo", "2019-02-16T23:30:00-03:00", "2019-02-16T00:00:00-02:00"}, // in the repeated hour
        {"America/New_York", "2024-03-10T23:59:59-04:00", "2024-03-10T00:00:00-05:00"},  // 23-hour day
        {"Asia/Shanghai", "2024-01-01T00:00:00+08:00", "2024-01-01T00:00:00+08:00"},
        {"Asia/Kolkata", "2024-01-01T23:59:59+05:30", "2024-01-01T00:00:00+05:30"},
        {"UTC", "1969-12-31T12:00:00Z", "1969-12-31T00:00:00Z"},
    };
    for (const auto& testCase : cases) {
        // Both sides are formatted so that a mismatch prints readable text; a new Calendar is
        // built for each case, so each case sees only its own zone.
        EXPECT_EQ(ISO8601::format(calendarIn(testCase.zone).startOfDay(at(testCase.date))),
                  ISO8601::format(at(testCase.start)))
            << testCase.zone << " " << testCase.date;
    }
}

// Round-trips local fields in New York, then checks how date() normalises fields that are out of
// range, missing or too large.
TEST(CalendarTests, SplitsAndBuildsLocalDates) {
    const Calendar calendar = calendarIn("America/New_York");
    // 07:05:09Z falls after that morning's jump to -04:00, so it reads as 03:05:09 local. The
    // added quarter second must come back as 250,000,000 nanoseconds, and weekday 1 is Sunday.
    const Date date = at("2024-03-10T07:05:09Z").addingTimeInterval(0.25);
    const DateComponents expected{.year = 2024, .month = 3, .day = 10, .hour = 3, .minute = 5, .second = 9,
                                  .nanosecond = 250'000'000, .weekday = 1};
    EXPECT_EQ(calendar.components(date), expected);

    DateComponents built = expected;
    built.weekday = 7; // ignored when building
    // Building from the same fields must give back the exact instant, fraction included.
    EXPECT_EQ(calendar.date(built), date);

    // An empty expected value means date() must refuse the fields.
    struct Case { DateComponents components; std::optional<const char*> expected; };
    // Day 32 and month 13 carry into the next month or year, and a year alone means the 1st of
    // January at midnight. 02:30 on the spring day does not exist and moves forward one hour to
    // 03:30 at -04:00. 01:30 on the autumn day happens twice, and the first one, at -04:00, is
    // chosen. Extreme years or field values must give nullopt instead of wrapping.
    const Case cases[] = {
        {{.year = 2024, .month = 1, .day = 32}, "2024-02-01T00:00:00-05:00"},            // carries over
        {{.year = 2024, .month = 13, .day = 1}, "2025-01-01T00:00:00-05:00"},
        {{.year = 2024}, "2024-01-01T00:00:00-05:00"},
        {{.year = 2024, .month = 3, .day = 10, .hour = 2, .minute = 30}, "2024-03-10T03:30:00-04:00"}, // skipped: forward
        {{.year = 2024, .month = 11, .day = 3, .hour = 1, .minute = 30}, "2024-11-03T01:30:00-04:00"}, // repeated: first
        {{.year = std::numeric_limits<int>::max()}, std::nullopt},
        {{.year = std::numeric_limits<int>::min()}, std::nullopt},
        {{.year = 2024, .day = std::numeric_limits<int>::max()}, std::nullopt},
        {{.year = 2024, .month = std::numeric_limits<int>::min()}, std::nullopt},
    };
    // A missing year is year 1 (the zone's local mean time then, so only fields are compared).
    const auto withoutYear = calendar.date({.month = 2, .day = 10, .hour = 6});
    // ASSERT rather than EXPECT, because the next lines dereference the result.
    ASSERT_TRUE(withoutYear.has_value());
    const DateComponents yearOne{.year = 1, .month = 2, .day = 10, .hour = 6, .minute = 0, .second = 0,
                                 .nanosecond = 0, .weekday = calendar.components(*withoutYear).weekday};
    EXPECT_EQ(calendar.components(*withoutYear), yearOne);
    for (const auto& testCase : cases) {
        const auto built = calendar.date(testCase.components);
        // ASSERT ends this case before an empty result is dereferenced; value_or labels the
        // failure "none" when a refusal was expected.
        ASSERT_EQ(built.has_value(), testCase.expected.has_value()) << testCase.expected.value_or("none");
        if (built) {
            EXPECT_EQ(ISO8601::format(*built), ISO8601::format(at(*testCase.expected))) << *testCase.expected;
        }
    }
}

// Day-sized and larger units move local fields, while hour and second move elapsed time. For
// example, noon before New York's spring jump plus one day is noon at -04:00, only 23 hours later,
// but plus 24 hours lands at 13:00. The 31st plus one month clamps to February's last day, 29 or
// 28, and so does a leap day plus one year. A day added to the Sao Paulo midnight that was skipped
// lands on 01:00.
TEST(CalendarTests, AddsCalendarUnitsWithoutFixedLengthDays) {
    struct Case { const char* zone; const char* from; CalendarComponent component; std::int64_t amount; const char* expected; };
    const Case cases[] = {
        {"UTC", "2024-01-31T10:00:00Z", CalendarComponent::month, 1, "2024-02-29T10:00:00Z"},
        {"UTC", "2023-01-31T10:00:00Z", CalendarComponent::month, 1, "2023-02-28T10:00:00Z"},
        {"UTC", "2024-03-31T10:00:00Z", CalendarComponent::month, -1, "2024-02-29T10:00:00Z"},
        {"UTC", "2024-02-29T10:00:00Z", CalendarComponent::year, 1, "2025-02-28T10:00:00Z"},
        {"America/New_York", "2024-03-09T12:00:00-05:00", CalendarComponent::day, 1, "2024-03-10T12:00:00-04:00"},
        {"America/New_York", "2024-03-09T12:00:00-05:00", CalendarComponent::hour, 24, "2024-03-10T13:00:00-04:00"},
        {"America/New_York", "2024-11-02T00:00:00-04:00", CalendarComponent::day, 1, "2024-11-03T00:00:00-04:00"},
        {"America/New_York", "2024-11-03T00:00:00-04:00", CalendarComponent::day, 1, "2024-11-04T00:00:00-05:00"},
        {"America/Sao_Paulo", "2018-11-03T00:00:00-03:00", CalendarComponent::day, 1, "2018-11-04T01:00:00-02:00"},
        {"UTC", "2024-12-30T00:00:00Z", CalendarComponent::weekOfYear, 1, "2025-01-06T00:00:00Z"},
        {"UTC", "2024-01-01T00:00:00Z", CalendarComponent::second, -1, "2023-12-31T23:59:59Z"},
    };
    for (const auto& testCase : cases) {
        const auto result = calendarIn(testCase.zone).adding(testCase.component, testCase.amount, at(testCase.from));
        // ASSERT because the next line dereferences the result.
        ASSERT_TRUE(result.has_value()) << testCase.from;
        EXPECT_EQ(ISO8601::format(*result), ISO8601::format(at(testCase.expected))) << testCase.zone << " " << testCase.from;
    }
    const Calendar utc = calendarIn("UTC");
    // Date(0.125) is 0.125 s past the reference date, so one day adds exactly 86400 s and keeps
    // the 0.125.
    EXPECT_EQ(utc.adding(CalendarComponent::day, 1, Date(0.125)), Date(86400.125)); // the fraction survives
    for (const auto component : {CalendarComponent::year, CalendarComponent::month, CalendarComponent::day,
                                 CalendarComponent::weekOfYear}) {
        // Beyond what the calendar can hold, or what its field can take.
        EXPECT_EQ(utc.adding(component, std::numeric_limits<std::int32_t>::max(), Date(0)), std::nullopt);
        EXPECT_EQ(utc.adding(component, std::numeric_limits<std::int32_t>::min(), Date(0)), std::nullopt);
        // If 1 << 40 were narrowed to 32 bits it would become 0 and leave Date(0) unchanged, so
        // nullopt here shows the full 64-bit amount is checked.
        EXPECT_EQ(utc.adding(component, std::int64_t{1} << 40, Date(0)), std::nullopt);
    }
    // Seconds are plain elapsed time, so adding 2^31-1 seconds succeeds where the same amount of
    // days or months does not.
    EXPECT_EQ(utc.adding(CalendarComponent::second, std::numeric_limits<std::int32_t>::max(), Date(0)),
              Date(std::numeric_limits<std::int32_t>::max()));
}

// The count is the number of local midnights crossed, and its sign gives the direction. A 23-hour
// or 25-hour span across a clock change is one day, and so is one second across midnight. 23:59:59
// to the same evening's start is 0, Sao Paulo counts 30 across its change, and the UTC leap year
// gives 366.
TEST(CalendarTests, CountsCalendarDaysBetweenStartsOfDay) {
    struct Case { const char* zone; const char* from; const char* to; std::int64_t days; };
    const Case cases[] = {
        {"America/New_York", "2024-03-09T23:30:00-05:00", "2024-03-11T00:30:00-04:00", 2},
        {"America/New_York", "2024-03-10T00:00:00-05:00", "2024-03-11T00:00:00-04:00", 1}, // 23 hours apart
        {"America/New_York", "2024-03-11T00:00:00-04:00", "2024-03-10T00:00:00-05:00", -1},
        {"America/New_York", "2024-11-03T00:00:00-04:00", "2024-11-04T00:00:00-05:00", 1}, // 25 hours apart
        {"America/New_York", "2024-03-09T23:59:59-05:00", "2024-03-10T00:00:00-05:00", 1}, // one second, next day
        {"America/New_York", "2024-03-09T00:00:00-05:00", "2024-03-09T23:59:59-05:00", 0},
        {"America/Sao_Paulo", "2018-11-03T12:00:00-03:00", "2018-12-03T12:00:00-02:00", 30},
        {"UTC", "2024-01-01T00:00:00Z", "2025-01-01T00:00:00Z", 366},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(calendarIn(testCase.zone).daysBetweenStartsOfDay(at(testCase.from), at(testCase.to)), testCase.days)
            << testCase.zone << " " << testCase.from << " → " << testCase.to;
    }
}

// Month length comes from the month of the instant in the calendar's zone. Century years are leap
// years only when divisible by 400, so 1900 gives 28 and 2000 gives 29.
TEST(CalendarTests, KnowsMonthLengthsAndDayBoundariesOfItsZone) {
    struct Case { const char* date; int days; };
    const Case cases[] = {
        {"2024-02-10T00:00:00Z", 29}, {"2023-02-10T00:00:00Z", 28}, {"1900-02-10T00:00:00Z", 28},
        {"2000-02-10T00:00:00Z", 29}, {"2024-04-30T00:00:00Z", 30}, {"2024-12-31T23:59:59Z", 31},
    };
    const Calendar utc = calendarIn("UTC");
    for (const auto& testCase : cases) {
        EXPECT_EQ(utc.daysInMonth(at(testCase.date)), testCase.days) << testCase.date;
    }
    const Date late = at("2024-01-01T23:00:00Z");
    const Date early = at("2024-01-02T01:00:00Z");
    EXPECT_FALSE(utc.isSameDay(late, early));
    // 23:00Z and 01:00Z the next day are two UTC days, but at -05:00 they are 18:00 and 20:00 of
    // one New York day.
    EXPECT_TRUE(calendarIn("America/New_York").isSameDay(late, early));
    // 04:00Z on the 1st of March is still 23:00 on February's last day in New York, so the month
    // starts at February's local midnight, 05:00Z.
    EXPECT_EQ(ISO8601::format(calendarIn("America/New_York").startOfMonth(at("2024-03-01T04:00:00Z"))),
              "2024-02-01T05:00:00Z");
}

// startOfWeek goes back to the latest local midnight that falls on the locale's first weekday. The
// Wednesday goes back three days to Sunday for en_US, and two days to Monday for de_DE.
TEST(CalendarTests, StartsTheWeekOnTheLocalesFirstWeekday) {
    const Date wednesday = at("2024-03-13T12:00:00Z");
    EXPECT_EQ(calendarIn("UTC", "en_US").firstWeekday(), 1);
    EXPECT_EQ(ISO8601::format(calendarIn("UTC", "en_US").startOfWeek(wednesday)), "2024-03-10T00:00:00Z");
    EXPECT_EQ(calendarIn("UTC", "de_DE").firstWeekday(), 2);
    EXPECT_EQ(ISO8601::format(calendarIn("UTC", "de_DE").startOfWeek(wednesday)), "2024-03-11T00:00:00Z");
    // The week of a Sunday in Germany began six days earlier.
    EXPECT_EQ(ISO8601::format(calendarIn("UTC", "de_DE").startOfWeek(at("2024-03-17T12:00:00Z"))), "2024-03-11T00:00:00Z");
}

// NaN, infinity and 1e300 seconds have no calendar fields. components are empty, adding and day
// counts give nullopt, month length is 0, and a date is not even the same day as itself.
// startOfDay returns its input, and NaN is checked with isnan because NaN never equals itself.
TEST(CalendarTests, TreatsUnusableDatesWithoutFailing) {
    const Calendar calendar = calendarIn("Europe/Berlin");
    for (const double seconds : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300}) {
        const Date date(seconds);
        EXPECT_EQ(calendar.components(date), DateComponents{}) << seconds;
        EXPECT_EQ(calendar.adding(CalendarComponent::day, 1, date), std::nullopt) << seconds;
        EXPECT_EQ(calendar.daysBetweenStartsOfDay(date, Date(0)), std::nullopt) << seconds;
        EXPECT_EQ(calendar.daysInMonth(date), 0) << seconds;
        EXPECT_FALSE(calendar.isSameDay(date, date)) << seconds;
        const Date start = calendar.startOfDay(date);
        EXPECT_TRUE(start == date || (std::isnan(seconds) && std::isnan(start.timeIntervalSinceReferenceDate())));
    }
}

// Calendar::current is read while each override is live, so it takes the innermost
// ScopedLocaleOverride's zone and the manual clock's time for today. At 15:30Z, Tokyo (+09:00) is
// already 00:30 of the next day, so 23:30 Tokyo time the evening before is not today. In New York
// (-04:00) the same instant is 11:30, so 23:30 that evening is today.
TEST(CalendarTests, CurrentCalendarFollowsTheCurrentZoneAndTheClock) {
    ScopedManualClock clock(at("2024-03-10T15:30:00Z"));
    {
        // The inner block ends the Tokyo override before the New York one is installed.
        ScopedLocaleOverride locale(LocaleOverride{.localeIdentifier = "en_US", .timeZoneIdentifier = "Asia/Tokyo"});
        EXPECT_EQ(Calendar::current().timeZone().identifier(), "Asia/Tokyo");
        EXPECT_TRUE(Calendar::current().isDateInToday(at("2024-03-11T00:30:00+09:00")));
        EXPECT_FALSE(Calendar::current().isDateInToday(at("2024-03-10T23:30:00+09:00")));
    }
    ScopedLocaleOverride locale(LocaleOverride{.localeIdentifier = "en_US", .timeZoneIdentifier = "America/New_York"});
    EXPECT_EQ(Calendar::current().timeZone().identifier(), "America/New_York");
    EXPECT_TRUE(Calendar::current().isDateInToday(at("2024-03-10T23:30:00-04:00")));
}

}  // namespace calendar_tests
