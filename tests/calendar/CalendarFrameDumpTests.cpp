// Exact laid-out frames of the hero panel and the month grid for a fixed month, clock and
// zone, against the checked-in dumps in tests/data/calendar-frames/. Setting
// BV_WRITE_FRAME_DUMPS rewrites the dumps instead (review the difference before committing).

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "calendar/CalendarHeatmapCalendarView.h"
#include "calendar/CalendarHeatmapData.h"
#include "calendar/CalendarHeatmapWidgetView.h"
#include "calendar/CalendarHeroPanelView.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/Locale.h"
#include "platform/TimeZone.h"
#include "platform/ui/Layout.h"

namespace brinkvault {
namespace calendar_frame_dump_tests {

using namespace platform::ui;
using platform::widgetkit::WidgetFamily;

// One fixed instant serves as both the clock and the placeholder month's anchor, so "today" and
// the month grid are the same on every run.
const platform::Date frameNow = platform::Date::fromTimeIntervalSince1970(1796571000); // 2026-12-06T15:30:00Z

// The dump file is named after the test case and read from or written to the test data directory.
void expectFrames(const std::string& name, const LayoutResult& laidOut) {
    const std::string path = std::string(BV_TEST_DATA_DIR) + "/calendar-frames/" + name + ".txt";
    const std::string dump = laidOut.dump();
    // Only a set, non-empty value rewrites the dumps. A variable that is set but empty still
    // compares.
    if (const char* write = std::getenv("BV_WRITE_FRAME_DUMPS"); write && *write) {
        // The dump file is truncated and rewritten, and the test returns without comparing, so a
        // rewrite run always passes.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << dump;
        return;
    }
    std::ifstream file(path, std::ios::binary);
    // `ASSERT` stops the test when the dump file cannot be opened, with the path in the message.
    ASSERT_TRUE(file) << path;
    std::stringstream expected;
    expected << file.rdbuf();
    EXPECT_EQ(dump, expected.str()) << name;
}

class CalendarFrameDumpTests : public ::testing::Test {
protected:
    // Pins locale and zone so that text widths and day boundaries do not depend on the machine
    // running the tests.
    platform::ScopedLocaleOverride english_{"en_US", "UTC", {"en-US"}};
    platform::ScopedManualClock clock_{frameNow};
    const platform::Calendar utc_{platform::TimeZone::gmt(), "en_US"};
    // firstWeekday 1 starts weeks on Sunday, which fixes the column in which each day falls.
    const CalendarHeatmapData month_ = CalendarHeatmapData::makePlaceholder(frameNow, utc_.withFirstWeekday(1));
    const Environment medium_ = Environment::forWidget(WidgetFamily::systemMedium, ColorScheme::dark);
};

TEST_F(CalendarFrameDumpTests, HeroPanel) {
    // The panel's share of a medium widget: 364 − 28 padding − 163 grid − 14 spacing, 170 − 28.
    expectFrames("hero-panel", layout(View(CalendarHeroPanelView{month_}).frame(159, 142), {159, 142}, medium_));
}

TEST_F(CalendarFrameDumpTests, MonthGrid) {
    const CalendarHeatmapCalendarView grid{month_, "brinkvault.calendar.hero", CalendarHeatmapPalette::fillLine,
                                           utc_.withFirstWeekday(1)};
    // The width is fixed at the grid's 163 points, and the height is left to the view inside a 163
    // × 170 proposal.
    expectFrames("month-grid", layout(View(grid).frame(163, std::nullopt), {163, 170}, medium_));
}

// The whole medium widget, whose 364 × 170 size the hero panel's arithmetic divides up.
TEST_F(CalendarFrameDumpTests, ClassicGridInTheWholeWidget) {
    expectFrames("hero-widget-classic",
                 layout(CalendarHeatmapWidgetView{QuotaWidgetLayoutStyleIntent::calendarHero, month_,
                                                  "brinkvault.calendar.hero", CalendarHeatmapPalette::classic},
                        {364, 170}, medium_));
}

}  // namespace calendar_frame_dump_tests
} // namespace brinkvault
