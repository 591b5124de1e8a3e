/*
 * Pins down how QuotaBillingEngine schedules subscription charges in a given time zone.
 * nextChargeDate, clampedDate and pastCharges are each fed profiles or components built by small
 * helpers. Their results are compared as "year-month-day hour:minute" text rendered through the
 * same Calendar. Table-driven cases cover the precedence of anchor date, start date and renewal
 * day/month, days past a month's end, leap years, lifetime and unpriced plans, and the
 * hundred-year cap on the past-charge walk. A final case covers a day whose midnight is skipped by
 * a clock change; every other expected date is a local midnight.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/Calendar.h"
#include "platform/TimeZone.h"
#include "usage/QuotaBillingEngine.h"

namespace billing_schedule_tests {

using namespace brinkvault;
using platform::Calendar;
using platform::Date;
using platform::DateComponents;

// Builds a calendar for a named zone with a fixed locale; the zone lookup is dereferenced, so the
// name must be one the platform knows.
Calendar calendarIn(const char* zone) {
    return Calendar(*platform::TimeZone::named(zone), "en_US");
}

// Resolves local wall-clock fields to an instant in the calendar's zone. Minute and second stay
// unset, and the result of calendar.date is dereferenced, so the fields must form a date the
// calendar accepts.
Date local(const Calendar& calendar, int year, int month, int day, int hour = 0) {
    DateComponents components;
    components.year = year;
    components.month = month;
    components.day = day;
    components.hour = hour;
    return *calendar.date(components);
}

// Sets only cycle and amount and leaves every other field at the profile's default, so each test
// adds just the anchor, start or renewal fields it exercises.
ProviderSubscriptionProfile profileWith(QuotaBillingCycle cycle, std::optional<double> amount = std::nullopt) {
    ProviderSubscriptionProfile profile;
    profile.billingCycle = cycle;
    profile.billingAmount = amount;
    return profile;
}

// Renders an optional date without zero padding, e.g. midnight on 28 February 2025 becomes
// "2025-2-28 0:0". Comparing text gives readable failures, and an absent date equals only another
// absent one ("none").
std::string describe(const Calendar& calendar, std::optional<Date> date) {
    if (!date) return "none";
    const auto c = calendar.components(*date);
    return std::to_string(*c.year) + "-" + std::to_string(*c.month) + "-" + std::to_string(*c.day) + " " +
           std::to_string(*c.hour) + ":" + std::to_string(*c.minute);
}

// One row of the next-charge table: anchor, renewal day and renewal month are optional so each
// precedence path can be reached, and an absent expected value means no next charge.
struct NextChargeCase {
    const char* name;
    QuotaBillingCycle cycle;
    std::optional<DateComponents> anchor; // billingAnchorDate
    // 64-bit so that the "huge renewal day" row can pass 4,000,000,000, which does not fit a
    // 32-bit int.
    std::optional<std::int64_t> renewalDay;
    std::optional<std::int64_t> renewalMonth;
    DateComponents now;
    std::optional<DateComponents> expected; // a midnight
};

// Same fields as local but left unresolved, so the table can hold them and pass them to
// calendar.date later.
DateComponents ymd(int year, int month, int day, int hour = 0) {
    DateComponents components;
    components.year = year;
    components.month = month;
    components.day = day;
    components.hour = hour;
    return components;
}

TEST(BillingSchedule, NextChargeDates) {
    const Calendar calendar = calendarIn("Europe/Berlin");
    using C = QuotaBillingCycle;
    // Anchored rows step from the anchor's day: the 31 January anchor clamps to 28 February, then
    // returns to 31 in March. Rows without an anchor use renewal day and month, and with neither
    // (or zeros) the charge is today. A charge due at today's midnight is still the next one at
    // 18:00 that day.
    const std::vector<NextChargeCase> cases{
        {"monthly 31st in February", C::monthly, ymd(2025, 1, 31, 15), {}, {}, ymd(2025, 2, 10, 10), ymd(2025, 2, 28)},
        {"charge due today is next", C::monthly, ymd(2025, 1, 31, 15), {}, {}, ymd(2025, 2, 28, 18), ymd(2025, 2, 28)},
        {"monthly after clamped day", C::monthly, ymd(2025, 1, 31, 15), {}, {}, ymd(2025, 3, 1), ymd(2025, 3, 31)},
        {"yearly leap day before", C::yearly, ymd(2024, 2, 29), {}, {}, ymd(2025, 1, 15), ymd(2025, 2, 28)},
        {"yearly leap day after", C::yearly, ymd(2024, 2, 29), {}, {}, ymd(2025, 3, 1), ymd(2026, 2, 28)},
        {"yearly into leap year", C::yearly, ymd(2024, 2, 29), {}, {}, ymd(2027, 6, 1), ymd(2028, 2, 29)},
        {"lifetime", C::lifetime, ymd(2024, 2, 29), {}, {}, ymd(2027, 6, 1), std::nullopt},
        {"renewal day ahead", C::monthly, {}, 15, {}, ymd(2025, 6, 10, 9), ymd(2025, 6, 15)},
        {"renewal day passed", C::monthly, {}, 15, {}, ymd(2025, 6, 20, 9), ymd(2025, 7, 15)},
        {"no renewal day monthly", C::monthly, {}, {}, {}, ymd(2025, 6, 20, 9), ymd(2025, 6, 20)},
        {"renewal day 0 monthly", C::monthly, {}, 0, {}, ymd(2025, 6, 20, 9), ymd(2025, 6, 20)},
        {"no renewal yearly", C::yearly, {}, {}, {}, ymd(2025, 6, 20, 9), ymd(2025, 6, 20)},
        {"renewal zeros yearly", C::yearly, {}, 0, 0, ymd(2025, 6, 20, 9), ymd(2025, 6, 20)},
        {"renewal 31 in April", C::monthly, {}, 31, {}, ymd(2025, 4, 10), ymd(2025, 4, 30)},
        {"renewal 31 after April 30", C::monthly, {}, 31, {}, ymd(2025, 5, 1, 8), ymd(2025, 5, 31)},
        {"yearly renewal March 31", C::yearly, {}, 31, 3, ymd(2025, 6, 20), ymd(2026, 3, 31)},
        {"huge renewal day clamps", C::monthly, {}, 4'000'000'000LL, {}, ymd(2025, 2, 3), ymd(2025, 2, 28)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Amount 10 keeps the plan priced, so only cycle and dates decide the result.
        auto profile = profileWith(c.cycle, 10);
        // The anchor is resolved in the same calendar; its hour (15:00) does not carry into the
        // expected midnight.
        if (c.anchor) profile.billingAnchorDate = calendar.date(*c.anchor);
        profile.renewalDay = c.renewalDay;
        profile.renewalMonth = c.renewalMonth;
        const auto result = QuotaBillingEngine::nextChargeDate(profile, *calendar.date(c.now), calendar);
        // An absent expected value stays absent instead of being resolved, so the lifetime row
        // compares "none" with "none".
        const std::optional<Date> expected = c.expected ? calendar.date(*c.expected) : std::nullopt;
        EXPECT_EQ(describe(calendar, result), describe(calendar, expected));
    }
}

// Renewal day 20 loses to the start date's day 12, which in turn loses to the anchor's day 8. With
// now at noon on 1 June, each winner's June date is still ahead, so the test shows which field was
// used.
TEST(BillingSchedule, AnchorWinsOverStartAndStartOverRenewalFields) {
    const Calendar calendar = calendarIn("Europe/Berlin");
    auto profile = profileWith(QuotaBillingCycle::monthly, 5);
    profile.renewalDay = 20;
    profile.startedAt = local(calendar, 2025, 1, 12);
    const Date now = local(calendar, 2025, 6, 1, 12);
    EXPECT_EQ(describe(calendar, QuotaBillingEngine::nextChargeDate(profile, now, calendar)), "2025-6-12 0:0");
    profile.billingAnchorDate = local(calendar, 2025, 1, 8);
    EXPECT_EQ(describe(calendar, QuotaBillingEngine::nextChargeDate(profile, now, calendar)), "2025-6-8 0:0");
}

TEST(BillingSchedule, ClampedDates) {
    const Calendar calendar = calendarIn("Europe/Berlin");
    struct Case {
        const char* name;
        DateComponents components;
        std::string expected;
    };
    // Left partly unset to show how clampedDate fills a missing day or a missing month.
    DateComponents noDay;
    noDay.year = 2025;
    noDay.month = 7;
    DateComponents noMonth;
    noMonth.year = 2025;
    noMonth.day = 40;
    DateComponents keepsHour = ymd(2025, 2, 31, 9);
    // Days past a month's end fall back to its last day (28, or 29 in a leap year), and day 0 or a
    // missing day becomes 1. A missing month reads as January, so day 40 becomes 31, and the hour
    // survives clamping.
    const std::vector<Case> cases{
        {"February 2025", ymd(2025, 2, 31), "2025-2-28 0:0"},
        {"February 2024", ymd(2024, 2, 31), "2024-2-29 0:0"},
        {"day 0", ymd(2025, 4, 0), "2025-4-1 0:0"},
        {"no day", noDay, "2025-7-1 0:0"},
        {"no month", noMonth, "2025-1-31 0:0"},
        {"other fields kept", keepsHour, "2025-2-28 9:0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(calendar, QuotaBillingEngine::clampedDate(c.components, calendar)), c.expected);
    }
    // Without a year the components go to the calendar unchanged, which reads the year as 1
    // and does not clamp the day.
    const std::vector<Case> withoutYear{
        {"no year", DateComponents{.month = 2, .day = 10}, "1-2-10 0:0"},
        {"no year, day not clamped", DateComponents{.month = 2, .day = 31}, "1-3-3 0:0"},
    };
    for (const auto& c : withoutYear) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(calendar, QuotaBillingEngine::clampedDate(c.components, calendar)), c.expected);
        // The no-year result must equal a direct calendar.date call; 31 February of year 1
        // overflows three days into 3 March.
        EXPECT_EQ(QuotaBillingEngine::clampedDate(c.components, calendar), calendar.date(c.components));
    }
}

TEST(BillingSchedule, PastCharges) {
    const Calendar calendar = calendarIn("Europe/Berlin");
    struct Case {
        const char* name;
        std::optional<DateComponents> startedAt;
        std::optional<DateComponents> anchor;
        DateComponents now;
        std::vector<std::string> expected;
    };
    // Monthly charges step from the start or anchor and include one due on now's day. Once clamped
    // to 28 February, the day stays 28. With both set, the walk begins at the anchor's day (the
    // 5th) after the 10 January start; with neither, the only charge is today's midnight.
    const std::vector<Case> cases{
        {"clamped day stays clamped", ymd(2025, 1, 31, 14), {}, ymd(2025, 5, 1, 12),
         {"2025-1-31 0:0", "2025-2-28 0:0", "2025-3-28 0:0", "2025-4-28 0:0"}},
        {"anchor alone", {}, ymd(2025, 3, 5), ymd(2025, 6, 20),
         {"2025-3-5 0:0", "2025-4-5 0:0", "2025-5-5 0:0", "2025-6-5 0:0"}},
        {"start before anchor day", ymd(2025, 1, 10), ymd(2025, 3, 5), ymd(2025, 4, 1),
         {"2025-2-5 0:0", "2025-3-5 0:0"}},
        {"neither: charged today", {}, {}, ymd(2025, 6, 20, 9), {"2025-6-20 0:0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto profile = profileWith(QuotaBillingCycle::monthly, 10);
        if (c.startedAt) profile.startedAt = calendar.date(*c.startedAt);
        if (c.anchor) profile.billingAnchorDate = calendar.date(*c.anchor);
        const auto charges = QuotaBillingEngine::pastCharges(profile, *calendar.date(c.now), calendar);
        std::vector<std::string> dates;
        for (const auto& charge : charges) {
            // Every charge carries the profile's amount unchanged.
            EXPECT_EQ(charge.amount, 10);
            dates.push_back(describe(calendar, charge.date));
        }
        EXPECT_EQ(dates, c.expected);
    }

    // A renewal day still ahead this month: nothing has fallen due yet.
    auto ahead = profileWith(QuotaBillingCycle::monthly, 10);
    ahead.renewalDay = 25;
    // With no start or anchor, renewal day 25 is the only reference, and 25 June is still after 20
    // June.
    EXPECT_TRUE(QuotaBillingEngine::pastCharges(ahead, local(calendar, 2025, 6, 20), calendar).empty());
}

TEST(BillingSchedule, NoChargesWithoutPositiveAmountOrForLifetime) {
    const Calendar calendar = calendarIn("Europe/Berlin");
    const Date now = local(calendar, 2025, 6, 20);
    // No amount, zero and a negative amount all mean nothing is billed, even with months elapsed
    // since January.
    for (const std::optional<double> amount : {std::optional<double>{}, std::optional<double>{0.0},
                                               std::optional<double>{-4.0}}) {
        auto profile = profileWith(QuotaBillingCycle::monthly, amount);
        profile.startedAt = local(calendar, 2025, 1, 1);
        EXPECT_TRUE(QuotaBillingEngine::pastCharges(profile, now, calendar).empty());
    }
    // A lifetime plan has neither past charges nor a next one, however long ago it started.
    auto lifetime = profileWith(QuotaBillingCycle::lifetime, 99);
    lifetime.startedAt = local(calendar, 2020, 1, 1);
    EXPECT_TRUE(QuotaBillingEngine::pastCharges(lifetime, now, calendar).empty());
    EXPECT_FALSE(QuotaBillingEngine::nextChargeDate(lifetime, now, calendar));
}

TEST(BillingSchedule, YearlyPastChargesStepByYear) {
    const Calendar calendar = calendarIn("Europe/Berlin");
    auto profile = profileWith(QuotaBillingCycle::yearly, 120);
    profile.startedAt = local(calendar, 2022, 8, 15);
    // Now is 06:00 on the anniversary, so that day's charge is included: 2022 through 2025 gives
    // four charges.
    const auto charges = QuotaBillingEngine::pastCharges(profile, local(calendar, 2025, 8, 15, 6), calendar);
    std::vector<std::string> dates;
    for (const auto& charge : charges) dates.push_back(describe(calendar, charge.date));
    EXPECT_EQ(dates, (std::vector<std::string>{"2022-8-15 0:0", "2023-8-15 0:0", "2024-8-15 0:0", "2025-8-15 0:0"}));
}

// A start date millennia ago must not make every render walk all the months since then.
TEST(BillingSchedule, PastChargeWalkIsBoundedToACentury) {
    const Calendar calendar = calendarIn("Europe/Berlin");
    auto profile = profileWith(QuotaBillingCycle::monthly, 1);
    // Year -40000 still resolves, but charges before the hundred-year window are dropped. That
    // leaves 1200 monthly charges, from 5 July 1925 to 5 June 2025.
    profile.startedAt = local(calendar, -40000, 1, 5);
    const Date now = local(calendar, 2025, 6, 20);
    const auto charges = QuotaBillingEngine::pastCharges(profile, now, calendar);
    ASSERT_EQ(charges.size(), 1200u);
    EXPECT_EQ(describe(calendar, charges.front().date), "1925-7-5 0:0");
    EXPECT_EQ(describe(calendar, charges.back().date), "2025-6-5 0:0");

    // A raw instant near the lower limit of a double cannot be turned into a realistic walk; the
    // bound must still hold, with the test allowing at most 1201 charges.
    profile.startedAt = Date(-1e300);
    EXPECT_LE(QuotaBillingEngine::pastCharges(profile, now, calendar).size(), 1201u);
}

// Santiago moved its clocks from 00:00 to 01:00 on 7 September 2025: that day starts at 01:00.
TEST(BillingSchedule, ChargeDayStartsAtFirstValidTimeWhenMidnightIsSkipped) {
    const Calendar calendar = calendarIn("America/Santiago");
    auto profile = profileWith(QuotaBillingCycle::monthly, 10);
    profile.startedAt = local(calendar, 2025, 7, 7, 12);
    const Date dstDay = local(calendar, 2025, 9, 7, 12);
    const auto next = QuotaBillingEngine::nextChargeDate(profile, dstDay, calendar);
    ASSERT_TRUE(next);
    // The next charge is the day's first valid instant as calendar.startOfDay reports it, rendered
    // as 1:0 rather than 0:0.
    EXPECT_EQ(*next, calendar.startOfDay(dstDay));
    EXPECT_EQ(describe(calendar, next), "2025-9-7 1:0");

    const auto charges = QuotaBillingEngine::pastCharges(profile, local(calendar, 2025, 10, 1), calendar);
    std::vector<std::string> dates;
    for (const auto& charge : charges) dates.push_back(describe(calendar, charge.date));
    // The July and August charges keep midnight; only the 7 September charge moves to 01:00.
    EXPECT_EQ(dates, (std::vector<std::string>{"2025-7-7 0:0", "2025-8-7 0:0", "2025-9-7 1:0"}));
}

}  // namespace billing_schedule_tests
