/*
 * Checks the text helpers the calendar panel draws: dollar amounts, compact token counts, change
 * badges, usage percentages, UTC offsets, a dollars-and-cents split and weekday labels. Each test
 * runs a table of inputs and expected strings through one helper and prints the input on failure.
 * One test switches to a decimal-comma numeric locale, and skips when the machine has none.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "calendar/CalendarPanelText.h"
#include "platform/Calendar.h"
#include "platform/TimeZone.h"
#include "support/NumericLocale.h"

namespace brinkvault {
namespace calendar_panel_text_tests {

TEST(CalendarPanelTextTests, UsdTextIsTheCLDRCurrencyFormOfThePosixLocale) {
    // The locale's pattern puts a no-break space between the sign and the number.
    struct Case {
        double amount;
        bool cents;
        const char* expected;
    };
    // Whole dollars round half to even: 2.5 gives $ 2 and 3.5 gives $ 4. With cents, 1234.567
    // becomes 1234.57, and 0.125 becomes 0.12.
    const Case cases[] = {
        {1234.567, true, "$\u00A01234.57"}, {1234.567, false, "$\u00A01235"}, {0, true, "$\u00A00.00"},
        {0.8, true, "$\u00A00.80"},         {312.4, false, "$\u00A0312"},     {2.5, false, "$\u00A02"}, // ties to even
        {0.125, true, "$\u00A00.12"},       {3.5, false, "$\u00A04"},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(usdText(testCase.amount, testCase.cents), testCase.expected) << testCase.amount;
    }
}

TEST(CalendarPanelTextTests, CompactTokenCount) {
    // A decimal is kept while the scaled value is below 10. So 9999 is 9.999k and prints as 10.0k,
    // while 12345 prints as 12k. A count of 999999 stays 1000k rather than moving up to M.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0"},          {999, "999"},       {1000, "1.0k"},          {9999, "10.0k"},
        {12345, "12k"},    {999999, "1000k"},  {1000000, "1.0M"},       {1400000, "1.4M"},
        {25000000, "25M"}, {-1500, "-1.5k"}, {-999, "-999"},
        // Negatives always fall below 10: one decimal.
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854.8M"},
    };
    for (const auto& [count, expected] : cases) EXPECT_EQ(compactTokenCount(count), expected) << count;
}

TEST(CalendarPanelTextTests, DeltaBadgeText) {
    // The sign picks the arrow and the size is rounded to a whole percent, so 0.005 shows 1%. Zero
    // counts as up, NaN shows as down 0%, and 1e300 is clamped to the largest int64.
    const std::pair<double, const char*> cases[] = {
        {0.23, "\u2191 23%"}, {-0.054, "\u2193 5%"}, {0, "\u2191 0%"},     {-0.3, "\u2193 30%"},
        {0.005, "\u2191 1%"}, {1e300, "\u2191 9223372036854775807%"}, {NAN, "\u2193 0%"},
    };
    for (const auto& [ratio, expected] : cases) EXPECT_EQ(deltaBadgeText(ratio), expected) << ratio;
}

TEST(CalendarPanelTextTests, UsagePercentText) {
    // The tenth is dropped when it rounds to zero. 0.1204 is 12.04% and prints 12%, while 0.899
    // keeps its tenth as 89.9%. Values above one and below zero pass through.
    const std::pair<double, const char*> cases[] = {
        {0.6, "60%"},   {0.04, "4%"},     {1.0, "100%"},   {0.1204, "12%"}, {0.899, "89.9%"},
        {0.1234, "12.3%"}, {0.329, "32.9%"}, {0.33, "33%"}, {1.3, "130%"},  {-0.2, "-20%"},
    };
    for (const auto& [usage, expected] : cases) EXPECT_EQ(usagePercentText(usage), expected) << usage;
}

// The hero panel draws these beside cents that are always "."; a decimal-comma locale
// must not turn them into "1,4M" or "89,9%".
TEST(CalendarPanelTextTests, NumbersKeepTheirPointUnderADecimalCommaLocale) {
    testsupport::ScopedCommaDecimalNumericLocale numeric;
    // The skip keeps machines without such a locale from failing. The rest of the test needs the
    // swapped locale to be active.
    if (!numeric.active()) GTEST_SKIP() << "no locale with a decimal comma on this machine";
    const std::pair<std::string, const char*> cases[] = {
        {compactTokenCount(1000), "1.0k"},   {compactTokenCount(1400000), "1.4M"}, {compactTokenCount(-1500), "-1.5k"},
        {compactTokenCount(12345), "12k"},   {usagePercentText(0.899), "89.9%"},   {usagePercentText(0.6), "60%"},
        {usdText(1234.567, true), "$\u00A01234.57"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
}

TEST(CalendarPanelTextTests, UtcOffsetTextTruncatesToWholeHours) {
    // Seconds are truncated toward zero to whole hours. Kolkata's 19800 (5.5 h) reads UTC+5, and
    // anything under an hour either way reads plain UTC.
    const std::pair<int, const char*> cases[] = {
        {0, "UTC"},         {1800, "UTC"},       {3599, "UTC"},        {-3599, "UTC"},
        {3600, "UTC+1"},    {-3600, "UTC-1"},    {20700, "UTC+5"},     {-12600, "UTC-3"},
        {28800, "UTC+8"},   {19800, "UTC+5"},    {-18000, "UTC-5"},
    };
    for (const auto& [seconds, expected] : cases) EXPECT_EQ(utcOffsetText(seconds), expected) << seconds;
}

TEST(CalendarPanelTextTests, HeroDollarsAndCentsCarryAHundredCents) {
    // Cents are rounded, and 100 cents carry into a dollar, so 1.996 gives {2, 0}. Negative
    // amounts keep the sign on both parts. NaN and infinity give zero, and 1e300 clamps the
    // dollars.
    const std::pair<double, CalendarDollarsAndCents> cases[] = {
        {1.996, {2, 0}}, {48.2, {48, 20}}, {0.05, {0, 5}}, {0, {0, 0}}, {12.345, {12, 35}},
        {-1.996, {-2, 0}}, {-1.5, {-1, -50}}, {NAN, {0, 0}}, {INFINITY, {0, 0}},
        {1e300, {std::numeric_limits<std::int64_t>::max(), 0}},
    };
    for (const auto& [amount, expected] : cases) EXPECT_EQ(calendarDollarsAndCents(amount), expected) << amount;
}

TEST(CalendarPanelTextTests, WeekdayDayTextIsEnglishAndNotUpperCased) {
    // The calendar's locale is German, yet the expected label is English.
    const platform::Calendar calendar(platform::TimeZone::named("Asia/Tokyo").value(), "de_DE");
    // 2026-12-07T00:30:00+09:00 is still 6 December in UTC.
    const platform::Date date = platform::Date::fromTimeIntervalSince1970(1796571000);
    // The day is read in the calendar's Tokyo zone, so the label shows the 7th and its Monday.
    EXPECT_EQ(weekdayDayText(date, calendar), "Mon 07");
}

}  // namespace calendar_panel_text_tests
} // namespace brinkvault
