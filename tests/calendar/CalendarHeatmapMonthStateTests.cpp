/*
 * Checks CalendarHeatmapMonthState, which stores each widget's month offset and providers page as
 * integers in a user-defaults suite, and the three intents that change those values and ask
 * widgets to reload. Values live in the app-group suite unless an override suite is set. The
 * fixture clears the reload log before each test and drops the override and testing hooks
 * afterwards, so no test leaks a suite choice into the next. Further tests drive the intents
 * through WidgetHost's command line, check that a press fails when the suite file cannot be read,
 * and press from many threads at once.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "calendar/BrinkvaultQuotaWidgetBundle.h"
#include "calendar/CalendarHeatmapMonthState.h"
#include "core/QuotaSyncDefaults.h"
#include "platform/Clock.h"
#include "platform/JSON.h"
#include "platform/UserDefaults.h"
#include "platform/widgetkit/WidgetCenter.h"
#include "platform/widgetkit/WidgetHost.h"
#include "support/TemporaryHome.h"

namespace brinkvault {
namespace calendar_heatmap_month_state_tests {

namespace State = CalendarHeatmapMonthState;
// The widget key every test passes; it is appended to the stored prefixes as plain text.
constexpr const char* heroKey = "brinkvault.calendar.hero";

class CalendarHeatmapMonthStateTests : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared first so each test counts only the reloads its own intents ask for.
        platform::widgetkit::WidgetCenter::shared().clearReloadLog();
    }
    void TearDown() override {
        // Restores the default suite choice and undoes refuseSuiteForTesting, so one test cannot
        // leave the next writing to a scratch or refused suite.
        State::setDefaultsOverride(nullptr);
        platform::UserDefaults::resetTestingHooks();
    }

    std::shared_ptr<platform::UserDefaults> groupSuite() const {
        // The suite State writes to when no override is set, opened directly to inspect the raw
        // keys.
        return platform::UserDefaults::suite(QuotaSyncDefaults::shared().appGroupID);
    }

    testsupport::TemporaryHome home_;
};

TEST_F(CalendarHeatmapMonthStateTests, EntriesLiveUnderThePrefixedWidgetKeyInTheGroupSuite) {
    // A key with nothing stored reads as 0.
    EXPECT_EQ(State::read(heroKey), 0);
    State::write(-3, heroKey);
    State::writeProvidersPage(2, heroKey);
    // Stored keys are "brinkvault.calendar.monthOffset.v2." or
    // "brinkvault.calendar.providersPage.v2." followed by the widget key unchanged.
    EXPECT_EQ(groupSuite()->integer("brinkvault.calendar.monthOffset.v2.brinkvault.calendar.hero"), -3);
    EXPECT_EQ(groupSuite()->integer("brinkvault.calendar.providersPage.v2.brinkvault.calendar.hero"), 2);
    EXPECT_EQ(State::read(heroKey), -3);
    EXPECT_EQ(State::readProvidersPage(heroKey), 2);

    // An empty key uses the bare prefixes; a key that looks like a path stays a key.
    State::write(5, "");
    State::writeProvidersPage(1, "");
    EXPECT_EQ(groupSuite()->integer("brinkvault.calendar.monthOffset.v2."), 5);
    EXPECT_EQ(groupSuite()->integer("brinkvault.calendar.providersPage.v2."), 1);
    State::write(7, "../../etc/x");
    // Slashes and dots stay in the key, and the value reads back unchanged.
    EXPECT_EQ(State::read("../../etc/x"), 7);

    State::reset(heroKey);
    State::resetProvidersPage(heroKey);
    EXPECT_EQ(State::read(heroKey), 0);
    EXPECT_EQ(State::readProvidersPage(heroKey), 0);
    // reset removes the entry instead of writing 0, so no object remains.
    EXPECT_FALSE(groupSuite()->object(State::monthOffsetKey(heroKey)).has_value());
    // Resetting the hero key leaves the empty-key entry of 5 untouched.
    EXPECT_EQ(State::read(""), 5);
}

TEST_F(CalendarHeatmapMonthStateTests, OverrideWinsAndAnUnopenableSuiteReadsZeroAndDropsWrites) {
    const auto scratch = platform::UserDefaults::suite("calendar-state-scratch");
    // While it is set, the override receives every read and write in place of the group suite.
    State::setDefaultsOverride(scratch);
    State::write(4, heroKey);
    EXPECT_EQ(scratch->integer(State::monthOffsetKey(heroKey)), 4);
    EXPECT_FALSE(groupSuite()->object(State::monthOffsetKey(heroKey)).has_value());
    State::setDefaultsOverride(nullptr);

    // With the group suite refused, the write is dropped and the read falls back to 0.
    platform::UserDefaults::refuseSuiteForTesting(QuotaSyncDefaults::shared().appGroupID);
    State::write(9, heroKey);
    EXPECT_EQ(State::read(heroKey), 0);
    ShiftCalendarMonthIntent shift;
    shift.delta = 1;
    shift.widgetKey = std::string(heroKey);
    // The intent still asks for one reload even though its write went nowhere.
    shift.perform();
    EXPECT_EQ(platform::widgetkit::WidgetCenter::shared().reloadLog().size(), 1u);
    platform::UserDefaults::resetTestingHooks();
    // Lifting the refusal shows that the dropped write never reached the group suite.
    EXPECT_FALSE(groupSuite()->object(State::monthOffsetKey(heroKey)).has_value());
}

TEST_F(CalendarHeatmapMonthStateTests, ProviderPagesWrapBothWaysAndSumsSaturate) {
    constexpr auto maximum = std::numeric_limits<std::int64_t>::max();
    constexpr auto minimum = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::int64_t stored, delta, count, page;
    };
    // Pages wrap with a non-negative modulo: (2+1) mod 3 = 0, (0-1) mod 3 = 2, (9+1) mod 4 = 2 and
    // -9 mod 4 = 3. A count of 1, 0 or below gives page 0. Sums saturate instead of overflowing:
    // max + 1 stays max and max mod 10 = 7, while min - 1 stays min, which gives 2.
    const Case cases[] = {
        {2, 1, 3, 0},  {0, -1, 3, 2}, {0, 1, 0, 0},       {5, 1, 1, 0},       {3, 2, -4, 0},
        {9, 1, 4, 2},  {0, -9, 4, 3}, {maximum, 1, 10, 7}, {minimum, -1, 10, 2},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(State::steppedProvidersPage(testCase.stored, testCase.delta, testCase.count), testCase.page)
            << testCase.stored << " " << testCase.delta << " " << testCase.count;
    }

    // The month offset saturates the same way, so shifting past the largest value keeps it there.
    State::write(maximum, heroKey);
    ShiftCalendarMonthIntent shift;
    shift.delta = 1;
    shift.widgetKey = std::string(heroKey);
    shift.perform();
    EXPECT_EQ(State::read(heroKey), maximum);
}

TEST_F(CalendarHeatmapMonthStateTests, IntentsStartFromTheirDefaultsAndReloadEveryTimeline) {
    ShiftCalendarMonthIntent shift;
    EXPECT_EQ(shift.title().key(), "Shift Calendar Month");
    // Parameter defaults are delta 0, an empty widgetKey and pageCount 1.
    EXPECT_EQ(shift.parameterValuesJSON(), (platform::JSONValue{{"delta", 0}, {"widgetKey", ""}}));
    ShiftProvidersPageIntent page;
    EXPECT_EQ(page.parameterValuesJSON(), (platform::JSONValue{{"delta", 0}, {"pageCount", 1}, {"widgetKey", ""}}));
    EXPECT_EQ(ResetCalendarMonthIntent().parameterValuesJSON(), (platform::JSONValue{{"widgetKey", ""}}));

    shift.widgetKey = std::string(heroKey);
    shift.delta = 1;
    shift.perform();
    shift.perform();
    // Each perform adds delta to the stored offset, so two presses of +1 from 0 give 2.
    EXPECT_EQ(State::read(heroKey), 2);
    ResetCalendarMonthIntent reset;
    reset.widgetKey = std::string(heroKey);
    reset.perform();
    EXPECT_EQ(State::read(heroKey), 0);

    page.widgetKey = std::string(heroKey);
    page.pageCount = 4;
    page.delta = 1;
    State::writeProvidersPage(9, heroKey);
    // (9 + 1) mod 4 = 2: a stored page above the count is still wrapped.
    page.perform();
    EXPECT_EQ(State::readProvidersPage(heroKey), 2);

    const auto log = platform::widgetkit::WidgetCenter::shared().reloadLog();
    // Two shifts, one reset and one page press each ask for one reload, and none of the requests
    // names a kind.
    ASSERT_EQ(log.size(), 4u);
    for (const auto& request : log) EXPECT_FALSE(request.kind.has_value());
}

TEST_F(CalendarHeatmapMonthStateTests, HostRunsTheRegisteredIntents) {
    platform::ScopedManualClock clock(platform::Date(800'000'000));
    platform::widgetkit::WidgetHost host(BrinkvaultQuotaWidgetBundle::body());
    // Each call runs one host command, requires exit code 0 (showing stderr otherwise) and parses
    // stdout as JSON.
    const auto run = [&](std::vector<std::string> arguments) {
        std::ostringstream out;
        std::ostringstream err;
        const int code = host.run(arguments, out, err);
        EXPECT_EQ(code, 0) << err.str();
        return platform::JSONDecoder::parse(out.str());
    };
    const auto shifted = run({"run-intent", "--intent", "ShiftCalendarMonthIntent", "--param", "delta=-1", "--param",
                              "widgetKey=brinkvault.calendar.hero"});
    // The host reports the press's single reload request as "*".
    EXPECT_EQ(shifted["reloads"], platform::JSONValue::array({"*"}));
    EXPECT_EQ(groupSuite()->integer("brinkvault.calendar.monthOffset.v2.brinkvault.calendar.hero"), -1);
    // The host's reloads command lists the one reload made so far.
    EXPECT_EQ(run({"reloads"}).size(), 1u);

    const auto paged = run({"run-intent", "--intent", "ShiftProvidersPageIntent", "--param", "delta=-1", "--param",
                            "pageCount=3", "--param", "widgetKey=brinkvault.calendar.hero"});
    EXPECT_EQ(paged["reloads"], platform::JSONValue::array({"*"}));
    // From page 0, a step of -1 over 3 pages wraps to 2.
    EXPECT_EQ(State::readProvidersPage(heroKey), 2);
    run({"run-intent", "--intent", "ResetCalendarMonthIntent", "--param", "widgetKey=brinkvault.calendar.hero"});
    EXPECT_EQ(State::read(heroKey), 0);
}

TEST_F(CalendarHeatmapMonthStateTests, HostFailsAPressItCannotStoreAndWritesNothing) {
    const auto suite = groupSuite();
    // A directory where the suite file belongs cannot be read as a defaults file, so every attempt
    // to store fails.
    std::filesystem::create_directories(suite->filePath()); // a folder where the file belongs: unreadable
    platform::widgetkit::WidgetHost host(BrinkvaultQuotaWidgetBundle::body());
    const std::vector<std::string> presses[] = {
        {"run-intent", "--intent", "ShiftCalendarMonthIntent", "--param", "delta=1", "--param", "widgetKey=hero"},
        {"run-intent", "--intent", "ShiftProvidersPageIntent", "--param", "delta=1", "--param", "pageCount=3",
         "--param", "widgetKey=hero"},
        {"run-intent", "--intent", "ResetCalendarMonthIntent", "--param", "widgetKey=hero"},
    };
    for (const auto& press : presses) {
        std::ostringstream out, err;
        // Each press exits non-zero, prints nothing on stdout, and names the failure and the suite
        // path on stderr.
        EXPECT_NE(host.run(press, out, err), 0) << press[2];
        EXPECT_EQ(out.str(), "") << press[2];
        EXPECT_NE(err.str().find("The calendar was not changed"), std::string::npos) << err.str();
        EXPECT_NE(err.str().find(suite->filePath().string()), std::string::npos) << err.str();
    }
    // A failed press asks for no reload and writes nothing inside the directory.
    EXPECT_TRUE(platform::widgetkit::WidgetCenter::shared().reloadLog().empty());
    EXPECT_TRUE(std::filesystem::is_empty(suite->filePath()));
}

TEST_F(CalendarHeatmapMonthStateTests, PressesFromManyThreadsAllCount) {
    constexpr int threads = 8;
    constexpr int pressesEach = 25;
    std::vector<std::thread> pressing;
    for (int thread = 0; thread < threads; ++thread) {
        // 8 threads press 25 times each; the total of 200 holds only if each read, add and write
        // runs as one step, since interleaved reads would lose presses.
        pressing.emplace_back([] {
            for (int press = 0; press < pressesEach; ++press) {
                ShiftCalendarMonthIntent shift;
                shift.delta = 1;
                shift.widgetKey = std::string(heroKey);
                shift.perform();
            }
        });
    }
    for (std::thread& thread : pressing) thread.join();
    EXPECT_EQ(State::read(heroKey), threads * pressesEach);
}

}  // namespace calendar_heatmap_month_state_tests
} // namespace brinkvault
