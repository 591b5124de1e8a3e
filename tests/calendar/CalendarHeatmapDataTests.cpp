/*
 * Checks CalendarHeatmapData: the week-start arithmetic it takes from Calendar, the blank cells
 * before day 1, the English upper-case labels that change with whether the month is the current
 * one, the equality and hashing rules of its row types, and the sample month built by
 * makePlaceholder. Helpers build dates from ISO 8601 text, calendars from a zone and a locale
 * name, and bare month values with only an anchor and a current-month flag, so each test sets just
 * the fields it checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

#include "calendar/CalendarHeatmapData.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/Date.h"
#include "platform/Locale.h"
#include "platform/TimeZone.h"

namespace brinkvault {
namespace calendar_heatmap_data_tests {

using platform::Calendar;
using platform::Date;

Date at(const char* iso8601) {
    const auto date = platform::ISO8601::parse(iso8601);
    // A bad string records a failure naming the input but does not stop the test; value_or then
    // hands back a default Date.
    EXPECT_TRUE(date.has_value()) << iso8601;
    return date.value_or(Date());
}

Calendar calendarIn(const char* zone, const char* locale = "en_US") {
    return Calendar(*platform::TimeZone::named(zone), locale);
}

// Only the anchor and the flag are set, so every other field keeps its default, including the cost
// feed overflow the labels below read.
CalendarHeatmapData monthOf(const char* anchor, bool isCurrentMonth) {
    CalendarHeatmapData data;
    data.monthAnchor = at(anchor);
    data.isCurrentMonth = isCurrentMonth;
    return data;
}

TEST(CalendarHeatmapDataTests, WithFirstWeekdayCopiesWithoutChangingTheOriginal) {
    const Calendar monday = calendarIn("UTC", "de_DE");
    // withFirstWeekday returns a new calendar; the de_DE one keeps Monday, which is 2 in the
    // Sunday-is-1 numbering, as its first weekday.
    const Calendar sunday = monday.withFirstWeekday(1);
    EXPECT_EQ(monday.firstWeekday(), 2);
    EXPECT_EQ(sunday.firstWeekday(), 1);
    // Wednesday 2026-12-16: its week starts on Sunday the 13th, or Monday the 14th.
    EXPECT_EQ(sunday.startOfWeek(at("2026-12-16T12:00:00Z")), at("2026-12-13T00:00:00Z"));
    EXPECT_EQ(monday.startOfWeek(at("2026-12-16T12:00:00Z")), at("2026-12-14T00:00:00Z"));
    // Values outside 1 to 7 are clamped: 0 becomes 1 and 9 becomes 7.
    EXPECT_EQ(monday.withFirstWeekday(0).firstWeekday(), 1);
    EXPECT_EQ(monday.withFirstWeekday(9).firstWeekday(), 7);
}

TEST(CalendarHeatmapDataTests, LeadingBlankDaysCountFromSundayWhateverTheCalendarSays) {
    struct Case {
        const char* anchor;
        int blanks;
    };
    // November 2026 starts on a Sunday, August 2026 on a Saturday, December 2026 on a Tuesday.
    const Case cases[] = {{"2026-11-01T00:00:00Z", 0}, {"2026-08-01T00:00:00Z", 6}, {"2026-12-01T00:00:00Z", 2}};
    // The same counts under de_DE, whose weeks start on Monday, show that blanks are measured from
    // Sunday: a Tuesday first day gets two blanks (Sunday, Monday) and a Saturday gets six.
    for (const char* locale : {"en_US", "de_DE"}) {
        for (const auto& testCase : cases) {
            EXPECT_EQ(monthOf(testCase.anchor, false).leadingBlankDays(calendarIn("UTC", locale)), testCase.blanks)
                << testCase.anchor << " " << locale;
        }
    }
}

TEST(CalendarHeatmapDataTests, LabelsAreEnglishUpperCaseAndFollowTheMonthKind) {
    // The process locale is German, yet every label below stays English and upper case.
    platform::ScopedLocaleOverride locale(platform::LocaleOverride{.localeIdentifier = "de_DE",
                                                                  .timeZoneIdentifier = "UTC"});
    platform::ScopedManualClock clock(at("2026-12-05T10:00:00Z")); // a Saturday

    const auto current = monthOf("2026-12-01T00:00:00Z", true);
    EXPECT_EQ(current.monthTitle(), "DEC 2026");
    EXPECT_EQ(current.previousMonthTitle(), "NOV 2026");
    // todayLabel and the day form of the cost title come from the manual clock, not the anchor;
    // the day is zero-padded in the title (05) but not in todayLabel (5).
    EXPECT_EQ(current.todayLabel(), "SAT 5");
    EXPECT_EQ(current.costFeedTitle(), "COST \u00B7 DEC 05");
    // The overflow label says "today" for the current month and "this month" otherwise, and it is
    // produced even when the count is zero.
    EXPECT_EQ(current.costFeedOverflowLabel(), "0 more today");

    auto january = monthOf("2026-01-01T00:00:00Z", false);
    january.costFeedOverflow = 3;
    EXPECT_EQ(january.monthTitle(), "JAN 2026");
    // previousMonthTitle steps back across the year boundary, from January 2026 to December 2025.
    EXPECT_EQ(january.previousMonthTitle(), "DEC 2025");
    // A month that is not the current one has no today, so its label is empty.
    EXPECT_EQ(january.todayLabel(), "");
    EXPECT_EQ(january.costFeedTitle(), "COST \u00B7 JAN 2026");
    EXPECT_EQ(january.costFeedOverflowLabel(), "3 more this month");
}

TEST(CalendarHeatmapDataTests, RowsCompareOverEveryFieldAndCostEntriesByTheirFreshIds) {
    using Data = CalendarHeatmapData;
    const Data::CostEntry first("m", "M", "p", 1.0);
    const Data::CostEntry second("m", "M", "p", 1.0);
    // Each CostEntry construction gets a new id and equality compares ids, so two entries with
    // identical fields differ while a copy keeps its id and compares equal.
    EXPECT_NE(first, second);
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first, Data::CostEntry(first));

    const Data::PeakDay small{5, at("2026-12-05T00:00:00Z"), 1.0, 0.5};
    const Data::PeakDay big{5, at("2026-12-05T00:00:00Z"), 9.0, 1.0};
    // identity() depends on the day and date only, while == also compares spend and bar ratio.
    EXPECT_EQ(small.identity(), big.identity());
    EXPECT_NE(small, big);

    const Data::ProviderRow positive{"claude", "Claude", 0.0};
    const Data::ProviderRow negative{"claude", "Claude", -0.0};
    // 0.0 and -0.0 compare equal, and their hashes must match too for rows to work as set or map
    // keys.
    EXPECT_EQ(positive, negative);
    EXPECT_EQ(std::hash<Data::ProviderRow>{}(positive), std::hash<Data::ProviderRow>{}(negative));
    // The two exact duplicates collapse into one element; the third differs only in its last field
    // and is kept, leaving 2.
    std::unordered_set<Data::ModelSegment> segments{{"a", "A", 0.5, "p"}, {"a", "A", 0.5, "p"}, {"a", "A", 0.5, "q"}};
    EXPECT_EQ(segments.size(), 2u);
}

TEST(CalendarHeatmapDataTests, PlaceholderFitsTheMonthOfItsFirstUse) {
    struct Case {
        const char* now;
        std::size_t days;
        std::vector<int> peakDays;
    };
    // Month lengths are 28 for February 2026, 29 for leap-year February 2028 and 31 for December;
    // the peak days are the same in each.
    const Case cases[] = {
        {"2026-02-10T12:00:00Z", 28, {17, 14, 7}},
        {"2028-02-10T12:00:00Z", 29, {17, 14, 7}},
        {"2026-12-05T12:00:00Z", 31, {17, 14, 7}},
    };
    const Calendar calendar = calendarIn("UTC", "en_US_POSIX");
    for (const auto& testCase : cases) {
        const auto sample = CalendarHeatmapData::makePlaceholder(at(testCase.now), calendar);
        ASSERT_EQ(sample.heatLevels.size(), testCase.days) << testCase.now;
        // Whatever the month length, the last day is level 0 and index 16, which is day 17, is
        // level 4.
        EXPECT_EQ(sample.heatLevels.back(), 0) << testCase.now;
        EXPECT_EQ(sample.heatLevels[16], 4);
        std::vector<int> days;
        for (const auto& peak : sample.peakDays) days.push_back(peak.dayOfMonth);
        EXPECT_EQ(days, testCase.peakDays);
        ASSERT_EQ(sample.peakDays.size(), 3u);
        // Both values are compared exactly, so the sample's numbers must equal these literals.
        EXPECT_EQ(sample.peakDays[0].spend, 312);
        EXPECT_EQ(sample.peakDays[2].barRatio, 0.63);
        // The top peak's date is day 17 of the month containing now, built through the same
        // calendar.
        EXPECT_EQ(sample.peakDays[0].date, calendar.date({.year = calendar.components(at(testCase.now)).year,
                                                          .month = calendar.components(at(testCase.now)).month,
                                                          .day = 17}));
        EXPECT_EQ(sample.monthAnchor, calendar.startOfMonth(at(testCase.now)));
        EXPECT_EQ(sample.todayDayOfMonth, calendar.components(at(testCase.now)).day);
        EXPECT_EQ(sample.providersPageCount, 3);
        EXPECT_EQ(sample.costFeed.size(), 4u);
        EXPECT_EQ(sample.costFeedOverflow, 47);
    }
    // A moment the calendar cannot place keeps the 30 sample days and has no peaks.
    const auto unplaced = CalendarHeatmapData::makePlaceholder(Date(std::nan("")), calendar);
    EXPECT_EQ(unplaced.heatLevels.size(), 30u);
    EXPECT_TRUE(unplaced.peakDays.empty());
    EXPECT_EQ(unplaced.todayDayOfMonth, std::nullopt);

    // The shared sample is made once: its month and ids stay the same on every use.
    const auto& once = CalendarHeatmapData::placeholder();
    const auto& again = CalendarHeatmapData::placeholder();
    // Equal addresses show both calls return one shared object; the equal cost feeds then follow
    // because CostEntry equality compares ids, which a second construction would renew.
    EXPECT_EQ(&once, &again);
    EXPECT_EQ(once.costFeed, again.costFeed);
}

}  // namespace calendar_heatmap_data_tests
} // namespace brinkvault
