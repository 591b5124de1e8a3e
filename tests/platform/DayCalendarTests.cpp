#include <gtest/gtest.h>

#include <vector>

#include "platform/DayCalendar.h"
#include "support/ZonedDates.h"

namespace day_calendar_tests {

using namespace brinkvault;
using platform::Date;
using platform::DayCalendar;
using testsupport::calendarIn;
using testsupport::localDate;

TEST(DayCalendarTest, NextDayStartsAreEachDaysOwnStart) {
    // Brazil's clocks went from 00:00 to 01:00 on 4 November 2018: that day starts at
    // 01:00 and the walk must come back to midnight the day after.
    const platform::Calendar saoPaulo = calendarIn("America/Sao_Paulo");
    const DayCalendar days(saoPaulo);
    std::vector<Date> walk{localDate(saoPaulo, 2018, 11, 2)};
    for (int step = 0; step < 4; ++step) walk.push_back(*days.startOfNextDay(walk.back()));
    const std::vector<Date> expected{localDate(saoPaulo, 2018, 11, 2), localDate(saoPaulo, 2018, 11, 3),
                                     localDate(saoPaulo, 2018, 11, 4, 1), localDate(saoPaulo, 2018, 11, 5),
                                     localDate(saoPaulo, 2018, 11, 6)};
    EXPECT_EQ(walk, expected);
    EXPECT_EQ(days.startOfDay(localDate(saoPaulo, 2018, 11, 4, 12)), localDate(saoPaulo, 2018, 11, 4, 1));
}

TEST(DayCalendarTest, NextDayAfterADayTheZoneSkipped) {
    // Samoa left out 30 December 2011 altogether.
    const platform::Calendar apia = calendarIn("Pacific/Apia");
    const DayCalendar days(apia);
    const auto next = days.startOfNextDay(localDate(apia, 2011, 12, 29));
    ASSERT_TRUE(next);
    EXPECT_GT(*next, localDate(apia, 2011, 12, 29));
    EXPECT_EQ(days.startOfDay(*next), *next);
}

}  // namespace day_calendar_tests
