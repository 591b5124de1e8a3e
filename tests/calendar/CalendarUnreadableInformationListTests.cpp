#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "calendar/BrinkvaultQuotaWidget.h"
#include "calendar/CalendarHeatmapData.h"
#include "calendar/CalendarHeatmapMonthState.h"
#include "calendar/CalendarHeatmapTimelineProvider.h"
#include "core/QuotaSnapshot.h"
#include "core/QuotaSnapshotSource.h"
#include "core/QuotaSyncConfiguration.h"
#include "core/QuotaSyncDefaults.h"
#include "persistence/QuotaSnapshotStore.h"
#include "platform/Date.h"
#include "platform/KeyValueStore.h"
#include "platform/PropertyListValue.h"
#include "platform/UserDefaults.h"
#include "support/BuiltInGroupTraces.h"
#include "support/FreshProcess.h"
#include "support/TemporaryHome.h"
#include "widget/QuotaWidgetLayoutStyleIntent.h"

namespace calendar_unreadable_information_list_tests {

using namespace brinkvault;

const std::string configuredGroup = "group.test.calendar.configured";
const std::string configuredKind = "TestQuotaKind";

QuotaSyncConfiguration configured() {
    QuotaSyncConfiguration configuration;
    configuration.appGroupID = configuredGroup;
    return configuration;
}

std::string storedOffset() {
    return "offset " + std::to_string(platform::UserDefaults::suite(configuredGroup)->integer(
                           CalendarHeatmapMonthState::monthOffsetKey("hero")));
}

// A caller that stores under the configuration's names or keeps what it builds from it,
// its data put in this build's group (without the process configuration): what it gives,
// one line a call.
std::function<std::string()> preparedCaller(const std::string& name) {
    if (name == "quota widget") {
        return [] { return BrinkvaultQuotaWidget().kind; };
    }
    if (name == "month shift") {
        return [] {
            ShiftCalendarMonthIntent shift;
            shift.delta = 1;
            shift.widgetKey = std::string("hero");
            shift.perform();
            return storedOffset();
        };
    }
    if (name == "month write") {
        return [] {
            CalendarHeatmapMonthState::write(5, "hero");
            return storedOffset();
        };
    }
    if (name == "calendar month") {
        QuotaSnapshot published(1, platform::Date(900), QuotaSnapshotSource{"mac-1", "Studio", "studio.local", ""}, {});
        QuotaSnapshotStore(configured()).pushToUbiquitousStore(published, *platform::AccountKeyValueStore::defaultStore(),
                                                               "test");
        return [] {
            const CalendarHeatmapTimelineProvider hero(QuotaWidgetLayoutStyleIntent::calendarHero, "hero");
            return hero.loadData(false, "hero").hostLabel;
        };
    }
    throw std::invalid_argument("no caller " + name);
}

// Prints the answers of the caller named by its second argument across one failed read
// of the information list its first argument names.
int printStoringCaller(const std::vector<std::string>& arguments) {
    return testsupport::printAnswersAcrossOneFailedRead(arguments, preparedCaller);
}
const testsupport::FreshProcessRole storingCaller("CalendarUnreadableInformationListTests.storingCaller", printStoringCaller);

TEST(CalendarUnreadableInformationListTests, CalendarCallersUseNothingOfTheBuiltInGroupAndReadTheListAgain) {
    const struct {
        const char* caller;
        const char* whileUnreadable;
        std::string onceRead;
    } cases[] = {
        // The widget keeps its kind, and its provider the stores.
        {"quota widget", "unknown configuration", configuredKind},
        // A press fails rather than land in another group's defaults; a plain write is dropped.
        {"month shift", "unknown configuration", "offset 1"},
        {"month write", "offset 0", "offset 5"},
        // Nothing read, as if every read failed: the month of no Mac.
        {"calendar month", "Brinkvault", "studio.local"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.caller);
        const testsupport::TemporaryHome home;
        const auto infoPath = testsupport::writeInformationList(
            home.path(), configuredGroup, {{"QuotaWidgetKind", platform::PropertyListValue(configuredKind)}});
        testsupport::expectAnswersAcrossOneFailedRead(storingCaller, infoPath, testCase.caller, testCase.whileUnreadable,
                                                      testCase.onceRead);
    }
}

} // namespace calendar_unreadable_information_list_tests
