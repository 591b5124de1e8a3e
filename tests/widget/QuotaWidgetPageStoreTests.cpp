/*
 * Tests a store that keeps a widget's current page per key as an integer in an app-group defaults
 * suite. They also cover the functions that build those keys from a widget configuration and
 * family, and an intent that moves a page and then asks for widget reloads. The fixture opens the
 * same suite the store uses, then seeds and reads raw values under the "quota.widget.page." prefix
 * to check what the store actually persisted. Reads clamp a stored value into range without
 * rewriting it, while advancing wraps around the page count and writes only when that count is
 * positive. The intent tests expect two reloads per run: first the named widget kind, then a null
 * kind that stands for every widget.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "calendar/BrinkvaultQuotaWidgetBundle.h"
#include "core/QuotaSyncDefaults.h"
#include "platform/JSON.h"
#include "platform/UserDefaults.h"
#include "platform/widgetkit/WidgetCenter.h"
#include "platform/widgetkit/WidgetHost.h"
#include "support/TemporaryHome.h"
#include "widget/ChangeQuotaWidgetPageIntent.h"
#include "widget/QuotaWidgetPageStore.h"

namespace quota_widget_page_store_tests {

using namespace brinkvault;
using platform::UserDefaults;
using platform::widgetkit::WidgetCenter;
using platform::widgetkit::WidgetFamily;
using Direction = QuotaWidgetPageDirectionIntent;

class QuotaWidgetPageStoreTests : public testing::Test {
protected:
    // Resets the testing hooks after every test so that a suite refused by refuseSuiteForTesting
    // does not carry over into later tests.
    ~QuotaWidgetPageStoreTests() override { UserDefaults::resetTestingHooks(); }

    // Opens the suite by the store's own configured app group ID, so these helpers see exactly
    // what the store wrote.
    std::shared_ptr<UserDefaults> suite() const { return UserDefaults::suite(store_.configuration.appGroupID); }

    // Writes straight to the suite rather than through the store, so tests can seed values the
    // store would never write itself, such as 7 or -4.
    void storeRaw(const std::string& key, std::int64_t value) const {
        suite()->set(platform::PropertyListValue(value), "quota.widget.page." + key);
    }

    // Returns nullopt both for an absent key and for a non-integer value, which lets the cases
    // tell "never written" apart from a stored 0.
    std::optional<std::int64_t> storedRaw(const std::string& key) const {
        const auto value = suite()->object("quota.widget.page." + key);
        if (!value) return std::nullopt;
        const auto* integer = value->asInteger();
        return integer ? std::optional<std::int64_t>(*integer) : std::nullopt;
    }

    testsupport::TemporaryHome home_;
    // Declared after home_, so it is constructed after the temporary home and destroyed before it.
    QuotaWidgetPageStore store_{QuotaSyncDefaults::shared()};
};

// Traced examples: with nothing stored and 3 pages, the read gives 0 and previous gives (0 - 1 +
// 3) % 3 = 2, which is then stored. A stored 7 with 3 pages reads as 2, and next from 2 gives 0.
// With INT64_MAX pages, previous from 0 must give INT64_MAX - 1 without overflowing.
TEST_F(QuotaWidgetPageStoreTests, ReadsAndAdvancesWithinThePageCount) {
    const struct {
        const char* name;
        std::optional<std::int64_t> stored;
        std::int64_t pageCount;
        std::int64_t read;
        Direction direction;
        std::int64_t advanced;
        std::optional<std::int64_t> storedAfter;
    } cases[] = {
        {"nothing stored, next", std::nullopt, 3, 0, Direction::next, 1, 1},
        {"nothing stored, previous wraps", std::nullopt, 3, 0, Direction::previous, 2, 2},
        {"last page, next wraps", 2, 3, 2, Direction::next, 0, 0},
        {"beyond the end reads as the last page", 7, 3, 2, Direction::next, 0, 0},
        {"negative reads as the first page", -4, 3, 0, Direction::previous, 2, 2},
        {"one page stays on it", 5, 1, 0, Direction::next, 0, 0},
        {"no pages: nothing is read or written", 1, 0, 0, Direction::next, 0, 1},
        {"negative count: nothing is read or written", 1, -3, 0, Direction::previous, 0, 1},
        {"no pages and nothing stored", std::nullopt, 0, 0, Direction::next, 0, std::nullopt},
        {"huge page count does not overflow", std::nullopt, INT64_MAX, 0, Direction::previous, INT64_MAX - 1,
         INT64_MAX - 1},
    };
    // Each case gets its own key, "case.0", "case.1" and so on, so no case sees a value left over
    // from an earlier one.
    int index = 0;
    for (const auto& testCase : cases) {
        const std::string key = "case." + std::to_string(index++);
        if (testCase.stored) storeRaw(key, *testCase.stored);
        EXPECT_EQ(store_.page(key, testCase.pageCount), testCase.read) << testCase.name;
        EXPECT_EQ(store_.advancePage(key, testCase.direction, testCase.pageCount), testCase.advanced) << testCase.name;
        // With a page count of 0 or -3, the seeded 1 must survive and a key that was never seeded
        // must stay absent, which proves advancePage wrote nothing.
        EXPECT_EQ(storedRaw(key), testCase.storedAfter) << testCase.name;
    }
}

// A clamped read must not rewrite the stored value. When the count grows back to 10, the original
// page 7 reappears, so a page survives a temporary shrink in the page count.
TEST_F(QuotaWidgetPageStoreTests, ReadingLeavesAnOutOfRangeValueStored) {
    storeRaw("shrunk", 7);
    EXPECT_EQ(store_.page("shrunk", 3), 2);
    EXPECT_EQ(storedRaw("shrunk"), 7);
    EXPECT_EQ(store_.page("shrunk", 10), 7);
}

// A key made of path segments is only a suffix of a defaults key. It round-trips as page 1 and
// must not create any file or directory whose path contains "evil" under the temporary home.
TEST_F(QuotaWidgetPageStoreTests, KeysAreDataNeverPaths) {
    const std::string key = "../../evil/large.source.overview";
    EXPECT_EQ(store_.advancePage(key, Direction::next, 4), 1);
    EXPECT_EQ(store_.page(key, 4), 1);
    EXPECT_EQ(storedRaw(key), 1);
    // Only the suite's own files exist under the home.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.path())) {
        EXPECT_EQ(entry.path().string().find("evil"), std::string::npos) << entry.path();
    }
}

// While the suite is refused, the read ignores the stored 2 and returns 0. Previous from 0 with 3
// pages still returns 2 but is not written, so the 2 is back once the hooks are reset.
TEST_F(QuotaWidgetPageStoreTests, UnopenableSuiteReadsZeroAndStoresNothing) {
    storeRaw("locked", 2);
    UserDefaults::refuseSuiteForTesting(store_.configuration.appGroupID);
    EXPECT_EQ(store_.page("locked", 3), 0);
    EXPECT_EQ(store_.advancePage("locked", Direction::previous, 3), 2);
    UserDefaults::resetTestingHooks();
    EXPECT_EQ(storedRaw("locked"), 2);
}

// Pins the literal app group ID and key prefix. Next from nothing stored with 2 pages must store
// 1.
TEST_F(QuotaWidgetPageStoreTests, PagesLiveInTheAppGroupSuite) {
    store_.advancePage("large.source.overview.usedPercent.both.auto-provider", Direction::next, 2);
    const auto stored = UserDefaults::suite("group.com.example.brinkvault.shared")
                            ->integer("quota.widget.page.large.source.overview.usedPercent.both.auto-provider");
    EXPECT_EQ(stored, 1);
}

// Clears every parameter so that each case starts from the unset forms, such as "auto-provider",
// and sets only what it tests.
QuotaWidgetConfigurationIntent unsetConfiguration() {
    QuotaWidgetConfigurationIntent configuration;
    for (auto* parameter : configuration.parameters()) parameter->clear();
    return configuration;
}

// Keys read family.source.layout.metric.scope.providers. Large, small and medium shorten to one
// word, systemExtraLarge becomes "other", and accessory families keep their full names.
// "mac-1||claude" becomes "mac-1:claude", while a bare or empty-source provider gets "global:".
// Unset selections are skipped, duplicates are kept in parameter order, and targetSourceID never
// appears.
TEST(QuotaWidgetPagerKeyTests, SourcePagerKey) {
    const struct {
        const char* name;
        std::function<void(QuotaWidgetConfigurationIntent&)> configure;
        WidgetFamily family;
        std::string expected;
    } cases[] = {
        {"every option unset", [](auto&) {}, WidgetFamily::systemLarge,
         "large.source.overview.usedPercent.both.auto-provider"},
        {"the example of a small minimal list",
         [](auto& c) {
             c.layoutStyle = QuotaWidgetLayoutStyleIntent::minimalList;
             c.metricMode = QuotaWidgetMetricModeIntent::remainingPercent;
             c.windowScope = QuotaWidgetWindowScopeIntent::longCycle;
             c.targetProviderSelection = std::string("codex");
             c.targetProviderSelection2 = std::string("mac-1||claude");
         },
         WidgetFamily::systemSmall, "small.source.minimalList.remainingPercent.longCycle.global:codex,mac-1:claude"},
        {"the same provider twice, in parameter order",
         [](auto& c) {
             c.targetProviderSelection3 = std::string("claude");
             c.targetProviderSelection4 = std::string("claude");
         },
         WidgetFamily::systemMedium, "medium.source.overview.usedPercent.both.global:claude,global:claude"},
        {"the source lock is not part of it",
         [](auto& c) {
             c.targetSourceID = std::string("mac-9");
             c.metricMode = QuotaWidgetMetricModeIntent::usedPercent;
             c.windowScope = QuotaWidgetWindowScopeIntent::shortCycle;
         },
         WidgetFamily::accessoryRectangular,
         "accessoryRectangular.source.overview.usedPercent.shortCycle.auto-provider"},
        {"other families", [](auto& c) { c.layoutStyle = QuotaWidgetLayoutStyleIntent::calendarCost; },
         WidgetFamily::systemExtraLarge, "other.source.calendarCost.usedPercent.both.auto-provider"},
        {"accessory families", [](auto&) {}, WidgetFamily::accessoryCircular,
         "accessoryCircular.source.overview.usedPercent.both.auto-provider"},
        {"inline", [](auto&) {}, WidgetFamily::accessoryInline,
         "accessoryInline.source.overview.usedPercent.both.auto-provider"},
    };
    for (const auto& testCase : cases) {
        auto configuration = unsetConfiguration();
        testCase.configure(configuration);
        EXPECT_EQ(QuotaWidgetPageStore::sourcePagerKey(configuration, testCase.family), testCase.expected)
            << testCase.name;
    }
}

// Provider keys add the page size and the source lock between the scope and the providers. An
// unset lock becomes "auto-source", an empty lock leaves "..", the automatic-source sentinel is
// copied verbatim, and even a page size of -1 is written as given.
TEST(QuotaWidgetPagerKeyTests, ProviderPagerKey) {
    const struct {
        const char* name;
        std::function<void(QuotaWidgetConfigurationIntent&)> configure;
        WidgetFamily family;
        std::int64_t pageSize;
        std::string expected;
    } cases[] = {
        {"every option unset", [](auto&) {}, WidgetFamily::systemLarge, 5,
         "large.overview.usedPercent.both.5.auto-source.auto-provider"},
        {"an empty source lock stays empty", [](auto& c) { c.targetSourceID = std::string(""); },
         WidgetFamily::systemLarge, 5, "large.overview.usedPercent.both.5..auto-provider"},
        {"the automatic source value is kept as stored",
         [](auto& c) { c.targetSourceID = std::string("__brinkvault_auto_source__"); }, WidgetFamily::systemMedium, 3,
         "medium.overview.usedPercent.both.3.__brinkvault_auto_source__.auto-provider"},
        {"a full configuration",
         [](auto& c) {
             c.layoutStyle = QuotaWidgetLayoutStyleIntent::pagedList;
             c.metricMode = QuotaWidgetMetricModeIntent::remainingPercent;
             c.windowScope = QuotaWidgetWindowScopeIntent::shortCycle;
             c.targetSourceID = std::string("mac-1");
             c.targetProviderSelection2 = std::string("||codex");
             c.targetProviderSelection4 = std::string("mac-2||claude");
         },
         WidgetFamily::systemSmall, 4, "small.pagedList.remainingPercent.shortCycle.4.mac-1.global:codex,mac-2:claude"},
        {"page size is written as given", [](auto&) {}, WidgetFamily::accessoryInline, -1,
         "accessoryInline.overview.usedPercent.both.-1.auto-source.auto-provider"},
    };
    for (const auto& testCase : cases) {
        auto configuration = unsetConfiguration();
        testCase.configure(configuration);
        EXPECT_EQ(providerPagerKey(configuration, testCase.family, testCase.pageSize), testCase.expected)
            << testCase.name;
    }
}

class ChangeQuotaWidgetPageIntentTests : public testing::Test {
protected:
    // The reload log belongs to the shared WidgetCenter, so it is cleared for each test so that
    // every test counts only its own reloads.
    ChangeQuotaWidgetPageIntentTests() { WidgetCenter::shared().clearReloadLog(); }

    // A nullopt kind stands for a reload of every widget.
    static std::vector<std::optional<std::string>> reloadedKinds() {
        std::vector<std::optional<std::string>> kinds;
        for (const auto& request : WidgetCenter::shared().reloadLog()) kinds.push_back(request.kind);
        return kinds;
    }

    testsupport::TemporaryHome home_;
};

TEST_F(ChangeQuotaWidgetPageIntentTests, AdvancesThePageThenReloadsTheQuotaWidgetThenEverything) {
    ChangeQuotaWidgetPageIntent intent("large.source.overview.usedPercent.both.auto-provider", Direction::previous, 3);
    // Previous from nothing stored with 3 pages wraps to 2. The reloads must come in order: the
    // quota widget kind first, then all widgets.
    EXPECT_FALSE(intent.perform().value);
    const QuotaWidgetPageStore store{QuotaSyncDefaults::shared()};
    EXPECT_EQ(store.page("large.source.overview.usedPercent.both.auto-provider", 3), 2);
    EXPECT_EQ(reloadedKinds(), (std::vector<std::optional<std::string>>{"BrinkvaultQuotaWidget", std::nullopt}));
}

TEST_F(ChangeQuotaWidgetPageIntentTests, UnsetParametersMoveNoPageButStillReload) {
    ChangeQuotaWidgetPageIntent intent;
    // A default intent exposes three parameters, and pageCount uses a stepper control.
    EXPECT_EQ(intent.parameters().size(), 3u);
    EXPECT_EQ(intent.pageCount.controlStyle(), platform::intents::IntentParameterControlStyle::stepper);
    intent.widgetKey = std::string("k");
    intent.direction = Direction::next;
    // pageCount is left unset here, so the page under "k" must stay at 0 while both reloads are
    // still logged.
    intent.perform();
    const QuotaWidgetPageStore store{QuotaSyncDefaults::shared()};
    EXPECT_EQ(store.page("k", 3), 0);
    EXPECT_EQ(reloadedKinds().size(), 2u);
}

TEST_F(ChangeQuotaWidgetPageIntentTests, HostRunsTheIntentAndKeepsTheReloads) {
    // Drives the intent through the host's argument interface, the same path a widget button press
    // takes.
    platform::widgetkit::WidgetHost host(BrinkvaultQuotaWidgetBundle::body());
    const std::string key = "medium.source.overview.usedPercent.both.auto-provider";
    const QuotaWidgetPageStore store{QuotaSyncDefaults::shared()};
    std::vector<std::int64_t> pages;
    for (int press = 0; press < 3; ++press) {
        std::ostringstream out, err;
        const int code = host.run({"run-intent", "--intent", "ChangeQuotaWidgetPageIntent", "--param",
                                   "widgetKey=" + key, "--param", "direction=next", "--param", "pageCount=3"},
                                  out, err);
        ASSERT_EQ(code, 0) << err.str();
        const auto output = platform::JSONDecoder::parse(out.str());
        // The host reports the all-widgets reload as "*".
        EXPECT_EQ(output["reloads"], platform::JSONValue::parse(R"(["BrinkvaultQuotaWidget", "*"])"));
        EXPECT_EQ(output["parameters"]["direction"], "next");
        EXPECT_EQ(output["parameters"]["pageCount"], 3);
        pages.push_back(store.page(key, 3));
    }
    // Three presses of next with 3 pages give 1, 2, then wrap to 0.
    EXPECT_EQ(pages, (std::vector<std::int64_t>{1, 2, 0}));

    std::ostringstream out, err;
    // The separate "reloads" command must list the reloads from every run, two per press, six in
    // all.
    ASSERT_EQ(host.run({"reloads"}, out, err), 0) << err.str();
    const auto reloads = platform::JSONDecoder::parse(out.str());
    ASSERT_EQ(reloads.size(), 6u);
    for (std::size_t index = 0; index < reloads.size(); ++index) {
        // Even positions must hold the named kind and odd positions the null kind, so each press's
        // order is kept.
        if (index % 2 == 0) {
            EXPECT_EQ(reloads[index]["kind"], "BrinkvaultQuotaWidget") << index;
        } else {
            EXPECT_TRUE(reloads[index]["kind"].is_null()) << index;
        }
    }
}

}  // namespace quota_widget_page_store_tests
