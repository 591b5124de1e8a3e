#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/QuotaSyncConfiguration.h"
#include "core/QuotaSyncDefaults.h"
#include "persistence/QuotaSnapshotStore.h"
#include "persistence/QuotaSourceSnapshotStore.h"
#include "platform/Date.h"
#include "platform/KeyValueStore.h"
#include "platform/widgetkit/WidgetFamily.h"
#include "support/BuiltInGroupTraces.h"
#include "support/FreshProcess.h"
#include "support/TemporaryHome.h"
#include "widget/ChangeQuotaWidgetPageIntent.h"
#include "widget/DialkiteQuotaProvider.h"
#include "widget/QuotaWidgetConfigurationIntent.h"
#include "widget/QuotaWidgetPageDirectionIntent.h"
#include "widget/QuotaWidgetPageStore.h"
#include "widget/QuotaWidgetProviderOptionsProvider.h"
#include "widget/QuotaWidgetSourceOptionsProvider.h"
#include "widget/QuotaWidgetStateLoader.h"
#include "WidgetTestRecords.h"

namespace unreadable_information_list_tests {

using namespace brinkvault;
using namespace brinkvault::widgettest;

const std::string configuredGroup = "group.test.widget.configured";

QuotaSyncConfiguration configured() {
    QuotaSyncConfiguration configuration;
    configuration.appGroupID = configuredGroup;
    return configuration;
}

// The values of the choices of `collection` that name a Mac (those past the fixed ones),
// joined by ",".
template <typename Collection>
std::string macChoices(const Collection& collection, std::size_t fixedChoices) {
    const auto& items = collection.sections.at(0).items;
    std::string joined;
    for (std::size_t index = fixedChoices; index < items.size(); ++index) {
        joined += (joined.empty() ? "" : ",") + items[index].value;
    }
    return joined.empty() ? "no Macs" : joined;
}

// A caller that stores under the configuration's names or keeps what it builds from it,
// its data put in this build's group (without the process configuration): what it gives,
// one line a call.
std::function<std::string()> preparedCaller(const std::string& name) {
    const auto saveMac = [] {
        QuotaSourceSnapshotStore(configured())
            .save({1, {Record().id("row").sourceID("mac-1").hostName("studio.local").providers({provider("claude")})}});
    };
    if (name == "source options") {
        saveMac();
        // One provider for both calls: it keeps its store.
        auto options = std::make_shared<const QuotaWidgetSourceOptionsProvider>();
        return [options] { return macChoices(options->results(), 1); };
    }
    if (name == "provider options") {
        saveMac();
        auto options =
            std::make_shared<const QuotaWidgetProviderOptionsProvider>(QuotaWidgetConfigurationIntent::staticProviders());
        const std::size_t fixed = QuotaWidgetConfigurationIntent::staticProviders().size() + 1;
        return [options, fixed] { return macChoices(options->results(), fixed); };
    }
    if (name == "page advance") {
        return [] {
            ChangeQuotaWidgetPageIntent("pager", QuotaWidgetPageDirectionIntent::next, 3).perform();
            return "page " + std::to_string(QuotaWidgetPageStore{configured()}.page("pager", 3));
        };
    }
    if (name == "placeholder") {
        QuotaSnapshotStore(configured())
            .pushToUbiquitousStore(snapshot(platform::Date(900), std::nullopt, {provider("cloud")}),
                                   *platform::AccountKeyValueStore::defaultStore(), "test");
        return [] {
            const DialkiteQuotaEntry entry = DialkiteQuotaProvider(QuotaWidgetStateLoader{}).placeholder(
                platform::widgetkit::TimelineProviderContext::make(platform::widgetkit::WidgetFamily::systemSmall));
            return entry.snapshot.providers.size() == 1 ? entry.snapshot.providers.front().id : "samples";
        };
    }
    throw std::invalid_argument("no caller " + name);
}

// Prints the answers of the caller named by its second argument across one failed read
// of the information list its first argument names.
int printStoringCaller(const std::vector<std::string>& arguments) {
    return testsupport::printAnswersAcrossOneFailedRead(arguments, preparedCaller);
}
const testsupport::FreshProcessRole storingCaller("UnreadableInformationListTests.storingCaller", printStoringCaller);

TEST(UnreadableInformationListTests, WidgetCallersUseNothingOfTheBuiltInGroupAndReadTheListAgain) {
    const struct {
        const char* caller;
        const char* whileUnreadable;
        const char* onceRead;
    } cases[] = {
        // The choices never fail: no Macs that once, and the kept store is this build's.
        {"source options", "no Macs", "mac-1"},
        {"provider options", "no Macs", "mac-1||claude"},
        // A press fails rather than land in another group's defaults.
        {"page advance", "unknown configuration", "page 1"},
        // The placeholder never fails: it reads nothing, as if every read failed.
        {"placeholder", "samples", "cloud"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.caller);
        const testsupport::TemporaryHome home;
        const auto infoPath = testsupport::writeInformationList(home.path(), configuredGroup);
        testsupport::expectAnswersAcrossOneFailedRead(storingCaller, infoPath, testCase.caller, testCase.whileUnreadable,
                                                      testCase.onceRead);
    }
}

} // namespace unreadable_information_list_tests
