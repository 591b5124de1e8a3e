// The entry view's layout switch: which layout each family and configuration show, what
// each is given, and the host rendering the checked-in configurations.

#include <gtest/gtest.h>

#include <memory>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "calendar/BrinkvaultQuotaWidgetBundle.h"
#include "platform/Clock.h"
#include "platform/JSON.h"
#include "platform/Locale.h"
#include "platform/ui/Layout.h"
#include "platform/widgetkit/WidgetHost.h"
#include "support/TemporaryHome.h"
#include "widget/BrinkvaultQuotaWidgetEntryView.h"
#include "WidgetTestRecords.h"

namespace quota_widget_entry_layout_switch_tests {

using namespace brinkvault;
using namespace brinkvault::platform::ui;
using namespace brinkvault::widgettest;
using Layout = QuotaWidgetEntryLayout;
using Style = QuotaWidgetLayoutStyleIntent;
using Bottom = QuotaWidgetBottomStyleIntent;

// A fixed instant that the whole file works from: the fixture's manual clock is pinned to it, each
// entry is dated at it, and after(seconds) counts forward from it, so after(3600) is 13:00 UTC on
// the same day.
const platform::Date now = at("2025-03-10T12:00:00Z");
platform::Date after(double seconds) { return platform::Date(now.timeIntervalSinceReferenceDate() + seconds); }

// Starts from unsetConfiguration() and sets only the layout and bottom styles, so the tables below
// vary just those two fields; an empty optional leaves that style unset.
QuotaWidgetConfigurationIntent styled(std::optional<Style> style, std::optional<Bottom> bottom = std::nullopt) {
    QuotaWidgetConfigurationIntent configuration = unsetConfiguration();
    configuration.layoutStyle.value = style;
    configuration.bottomStyle.value = bottom;
    return configuration;
}

// Builds count providers with identities provider-a, provider-b, … and names Provider A, Provider
// B, …, each with one 5h window whose value is 10 × (index + 1): the first gets 10, the third 30.
// The "10%" the tests look for is the first provider's window.
std::vector<ProviderQuota> lettered(std::size_t count) {
    std::vector<ProviderQuota> providers;
    for (std::size_t index = 0; index < count; ++index) {
        const std::string id = "provider-" + std::string(1, char('a' + index));
        providers.push_back(provider(id, {window("5h", 10.0 * double(index + 1), 300, 0, after(3600))}, std::nullopt,
                                     "Provider " + std::string(1, char('A' + index))));
    }
    return providers;
}

// Shared, as the host hands entries to their views.
std::shared_ptr<const DialkiteQuotaEntry> entryWith(std::vector<ProviderQuota> providers,
                                                    QuotaWidgetConfigurationIntent configuration) {
    // English app language together with the fixture's en_US locale, so placeholder and label
    // texts such as "No Data" can be matched literally.
    QuotaUserPreferences preferences = QuotaUserPreferences::empty();
    preferences.appLanguage = QuotaLanguagePreference::english;
    // The entry is dated at now, while its snapshot was taken an hour earlier, at 11:00 UTC; the
    // providers are moved in unchanged and keep their order.
    return std::make_shared<const DialkiteQuotaEntry>(DialkiteQuotaEntry{
        now,
        snapshot(at("2025-03-10T11:00:00Z"), QuotaSnapshotSource{"s", "Studio", "studio", "macOS 15.3"},
                 std::move(providers)),
        {},
        preferences,
        std::move(configuration)});
}

// The entry view laid out as the host would for a family it forces.
LayoutResult laidOut(const std::shared_ptr<const DialkiteQuotaEntry>& entry, WidgetFamily family) {
    // Lays out the view's content at the family's size, in that family's widget environment, so
    // layouts chosen per family can be inspected node by node without going through the host.
    return layout(BrinkvaultQuotaWidgetEntryView::content(entry), familySize(family), Environment::forWidget(family));
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test gets a temporary home, an en_US locale in UTC and a clock stopped at now. The month
// that the calendar layout draws and the texts that are matched depend on these.
class QuotaWidgetEntryLayoutSwitchTests : public testing::Test {
protected:
    testsupport::TemporaryHome home_;
    platform::ScopedLocaleOverride english_{"en_US", "UTC", {"en-US"}};
    platform::ScopedManualClock clock_{now};
};

TEST_F(QuotaWidgetEntryLayoutSwitchTests, FamilyFirstThenStyle) {
    constexpr auto small = WidgetFamily::systemSmall;
    constexpr auto medium = WidgetFamily::systemMedium;
    constexpr auto large = WidgetFamily::systemLarge;
    constexpr auto circular = WidgetFamily::accessoryCircular;
    // One row per family, layout style and bottom style, with the layout the switch must pick. The
    // rows show that the small family keeps its own layout except for the minimal list and the two
    // ring styles, that calendar styles become the calendar only in medium, and that bottom styles
    // matter only to the circular family.
    const struct {
        WidgetFamily family;
        std::optional<Style> style;
        std::optional<Bottom> bottom;
        Layout expected;
    } cases[] = {
        {small, std::nullopt, std::nullopt, Layout::small},
        {small, Style::overview, std::nullopt, Layout::small},
        {small, Style::pagedList, std::nullopt, Layout::small},
        {small, Style::logoList, std::nullopt, Layout::small},
        {small, Style::calendarHero, std::nullopt, Layout::small},
        {small, Style::minimalList, std::nullopt, Layout::minimalList},
        {small, Style::ringStrip, std::nullopt, Layout::ringFocusCompact},
        {small, Style::ringFocus, std::nullopt, Layout::ringFocusCompact},
        {medium, std::nullopt, std::nullopt, Layout::overview},
        {large, Style::overview, std::nullopt, Layout::overview},
        {medium, Style::pagedList, std::nullopt, Layout::pagedList},
        {large, Style::minimalList, std::nullopt, Layout::minimalList},
        {medium, Style::logoList, std::nullopt, Layout::logoList},
        {large, Style::ringStrip, std::nullopt, Layout::ringStrip},
        {medium, Style::ringFocus, std::nullopt, Layout::ringFocus},
        {medium, Style::calendarHero, std::nullopt, Layout::calendar},
        {medium, Style::calendarCost, std::nullopt, Layout::calendar},
        {large, Style::calendarHero, std::nullopt, Layout::overview},
        {large, Style::calendarDonut, std::nullopt, Layout::overview},
        // A bottom style changes nothing outside the accessory circular family.
        {medium, Style::logoList, Bottom::activity3Arc, Layout::logoList},
        {small, std::nullopt, Bottom::numberXXL, Layout::small},
        // On the circular family the bottom style is read first.
        {circular, Style::pagedList, Bottom::logoRing, Layout::watchLogoRing},
        {circular, std::nullopt, Bottom::numberXXL, Layout::watchNumberXXL},
        {circular, Style::minimalList, Bottom::activity3Arc, Layout::watchActivity},
        {circular, std::nullopt, Bottom::daysRemaining, Layout::watchDaysRemaining},
        {circular, Style::pagedList, Bottom::classic, Layout::accessoryCircularStack},
        {circular, Style::minimalList, std::nullopt, Layout::accessoryCircularMinimal},
        {circular, Style::logoList, Bottom::classic, Layout::accessoryCircularLogo},
        {circular, Style::ringFocus, Bottom::classic, Layout::accessoryCircular},
        {circular, std::nullopt, std::nullopt, Layout::accessoryCircular},
        {WidgetFamily::accessoryRectangular, Style::ringFocus, Bottom::logoRing, Layout::accessoryRectangular},
        {WidgetFamily::accessoryInline, Style::pagedList, std::nullopt, Layout::accessoryInline},
        {WidgetFamily::systemExtraLarge, Style::logoList, std::nullopt, Layout::overview},
    };
    // Each row is checked twice, once as given and once with a middle style added, and the result
    // must not change.
    for (const auto& testCase : cases) {
        QuotaWidgetConfigurationIntent configuration = styled(testCase.style, testCase.bottom);
        // Names the row in failure messages, for example "systemMedium logoList unset".
        const std::string what = std::string(platform::widgetkit::toString(testCase.family)) + " " +
                                 std::string(testCase.style ? toString(*testCase.style) : "unset") + " " +
                                 std::string(testCase.bottom ? toString(*testCase.bottom) : "unset");
        // Compares the names rather than the enum values, so that a failure prints readable
        // layouts.
        EXPECT_EQ(toString(BrinkvaultQuotaWidgetEntryView::layoutFor(testCase.family, configuration)), toString(testCase.expected))
            << what;
        // The middle style is read nowhere.
        configuration.middleStyle.value = QuotaWidgetMiddleStyleIntent::dualCycleBar;
        // The same row with dualCycleBar as the middle style must still give the expected layout.
        EXPECT_EQ(BrinkvaultQuotaWidgetEntryView::layoutFor(testCase.family, configuration), testCase.expected) << what;
    }
}

// Each row of the switch reaches its view with the providers it takes; the accessory rows
// by laying the entry view out in a forced family.
TEST_F(QuotaWidgetEntryLayoutSwitchTests, LaidOutLayoutsGetTheirProviders) {
    // shown holds node identities that must be found, texts holds strings that must appear, and
    // absent holds identities that must not be laid out. Each row thereby gives both ends of how
    // many providers its layout takes.
    const struct {
        const char* what;
        WidgetFamily family;
        QuotaWidgetConfigurationIntent configuration;
        std::vector<std::string> shown;   // provider identities laid out
        std::vector<std::string> texts;   // texts that must appear
        std::vector<std::string> absent;  // identities that must not
    } cases[] = {
        {"small: the first two", WidgetFamily::systemSmall, styled(std::nullopt), {"provider-a", "provider-b"}, {}, {"provider-c"}},
        {"small minimal list: the first two", WidgetFamily::systemSmall, styled(Style::minimalList),
         {"provider-a", "provider-b"}, {}, {"provider-c"}},
        {"small ring strip: the compact focus on the first", WidgetFamily::systemSmall, styled(Style::ringStrip), {},
         {"Provider A", "10%"}, {"provider-b"}},
        {"medium logo list: three cards", WidgetFamily::systemMedium, styled(Style::logoList),
         {"provider-a", "provider-b", "provider-c"}, {}, {"provider-d"}},
        {"large ring strip: four columns", WidgetFamily::systemLarge, styled(Style::ringStrip),
         {"provider-a", "provider-b", "provider-c", "provider-d"}, {}, {"provider-e"}},
        {"rectangular", WidgetFamily::accessoryRectangular, styled(Style::pagedList), {}, {"Provider A", "10%"}, {}},
        {"circular stack: three rings", WidgetFamily::accessoryCircular, styled(Style::pagedList),
         {"ring-0", "ring-1", "ring-2"}, {}, {"ring-3"}},
        {"circular minimal", WidgetFamily::accessoryCircular, styled(Style::minimalList), {}, {"10%", "PA"}, {}},
        {"circular logo", WidgetFamily::accessoryCircular, styled(Style::logoList), {"icon"}, {}, {}},
        {"circular classic with ring focus", WidgetFamily::accessoryCircular, styled(Style::ringFocus, Bottom::classic),
         {}, {"PA", "10%"}, {}},
        {"watch activity: the first three ring providers", WidgetFamily::accessoryCircular,
         styled(std::nullopt, Bottom::activity3Arc), {"ring-0", "ring-1", "ring-2"}, {}, {"ring-3"}},
        {"watch number", WidgetFamily::accessoryCircular, styled(std::nullopt, Bottom::numberXXL), {"percent"}, {"10%"}, {}},
    };
    // Every row gets five providers. A layout taking three or four therefore has one to leave out:
    // a medium logo list lays out provider-a to provider-c, and provider-d must be missing.
    for (const auto& testCase : cases) {
        const LayoutResult result = laidOut(entryWith(lettered(5), testCase.configuration), testCase.family);
        // The tree dump is attached only to the positive checks, where the whole layout is needed
        // to see what was drawn instead.
        for (const std::string& id : testCase.shown) EXPECT_TRUE(result.root.find(id)) << testCase.what << " " << id << result.dump();
        for (const std::string& text : testCase.texts) EXPECT_TRUE(result.root.findText(text)) << testCase.what << " " << text << result.dump();
        for (const std::string& id : testCase.absent) EXPECT_FALSE(result.root.find(id)) << testCase.what << " " << id;
    }
    // The inline line names the first provider.
    const LayoutResult inlineLine = laidOut(entryWith(lettered(2), styled(std::nullopt)), WidgetFamily::accessoryInline);
    // Asserted first, so that front() below is never taken on an empty list.
    ASSERT_FALSE(inlineLine.root.findAll("Text").empty()) << inlineLine.dump();
    // The first Text of the inline layout must hold "PA 10%", which combines the first provider
    // with its 10 window value.
    EXPECT_TRUE(has(inlineLine.root.findAll("Text").front()->text, "PA 10%")) << inlineLine.dump();
}

// With no providers at all, each layout that shows a single provider must fall back to its
// placeholder, either a text or a named image.
TEST_F(QuotaWidgetEntryLayoutSwitchTests, NoSelectedProviderReachesTheSingleProviderViews) {
    const struct {
        WidgetFamily family;
        QuotaWidgetConfigurationIntent configuration;
        const char* shown; // a text, or the symbol of the placeholder
    } cases[] = {
        {WidgetFamily::systemSmall, styled(Style::ringFocus), "No Data"},
        {WidgetFamily::systemMedium, styled(Style::ringFocus), "No Data"},
        {WidgetFamily::accessoryRectangular, styled(std::nullopt), "No Data"},
        {WidgetFamily::accessoryCircular, styled(std::nullopt), "BV"},
        {WidgetFamily::accessoryCircular, styled(Style::logoList), "gauge.with.dots.needle.bottom.50percent"},
        {WidgetFamily::accessoryCircular, styled(std::nullopt, Bottom::logoRing), "gauge.with.dots.needle.bottom.50percent"},
    };
    for (const auto& testCase : cases) {
        // An empty provider list is the case under test.
        const LayoutResult result = laidOut(entryWith({}, testCase.configuration), testCase.family);
        const std::vector<const LayoutNode*> images = result.root.findAll("Image");
        // Passes if the text is found anywhere, or if the first image carries that name. One
        // column can therefore hold either kind of placeholder.
        EXPECT_TRUE(result.root.findText(testCase.shown) || (!images.empty() && images.front()->imageName == testCase.shown))
            << testCase.shown << result.dump();
    }
}

// The layout carries the render identity and, on its outside, the tap URL.
TEST_F(QuotaWidgetEntryLayoutSwitchTests, IdentityThenLink) {
    // Three families, one of them an accessory, each with a style that picks a different layout,
    // so that the check covers more than one branch of the switch.
    for (const auto& [family, style] : {std::pair{WidgetFamily::systemMedium, Style::logoList},
                                        std::pair{WidgetFamily::systemSmall, Style::ringFocus},
                                        std::pair{WidgetFamily::accessoryCircular, Style::pagedList}}) {
        const auto entry = entryWith(lettered(2), styled(style));
        // Built directly instead of laid out, so the modifiers applied by body() can be read from
        // its description.
        const BrinkvaultQuotaWidgetEntryView model{family, entry};
        const std::string tree = model.body().describe();
        const std::size_t link = tree.find(".widgetURL(");
        // The identity is searched for with the value renderIdentity() returns, so any change to
        // how that value is formed is still matched.
        const std::size_t identity = tree.find(".id(" + model.renderIdentity() + ")");
        ASSERT_NE(link, std::string::npos) << tree;
        ASSERT_NE(identity, std::string::npos) << tree;
        // The description lists modifiers from the outside in: the link wraps the identity.
        EXPECT_LT(link, identity) << tree;
        const LayoutResult result = laidOut(entry, family);
        // The laid-out result must carry as its tap URL exactly the deep link the model reports.
        EXPECT_EQ(result.widgetURL(), model.widgetDeepLink()->absoluteString());
    }
}

TEST_F(QuotaWidgetEntryLayoutSwitchTests, MediumCalendarStyleEmbedsTheCurrentMonth) {
    // One entry laid out in two families: calendarHero gives the calendar only in medium and falls
    // back to overview in large.
    const auto entry = entryWith(lettered(2), styled(Style::calendarHero));
    const LayoutResult medium = laidOut(entry, WidgetFamily::systemMedium);
    // March 2025 has 31 day cells, the clock's month.
    EXPECT_TRUE(medium.root.find("day-31")) << medium.dump();
    // The calendar layout shows no provider rows.
    EXPECT_FALSE(medium.root.find("provider-a"));
    const LayoutResult large = laidOut(entry, WidgetFamily::systemLarge);
    // Large gets the overview, with no day cells and with the providers back in place.
    EXPECT_FALSE(large.root.find("day-1"));
    EXPECT_TRUE(large.root.find("provider-a")) << large.dump();
}

TEST_F(QuotaWidgetEntryLayoutSwitchTests, BodyOffTheMainThreadIsReported) {
    const auto entry = entryWith(lettered(1), styled(std::nullopt));
    const BrinkvaultQuotaWidgetEntryView model{WidgetFamily::systemMedium, entry};
    // stderr is captured around a body() call made on a second thread. The join ensures the report
    // has been written before the capture is read.
    testing::internal::CaptureStderr();
    std::thread([&] { (void)model.body(); }).join();
    const std::string offMain = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(offMain, "BrinkvaultQuotaWidgetEntryView body evaluated off the main thread")) << offMain;
    // The same model evaluated on the test's own thread must print nothing, which ties the report
    // to the calling thread.
    testing::internal::CaptureStderr();
    (void)model.body();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The checked-in configurations, one per layout style, through the host: the timeline
// names the layout of each family, and the render draws it.
TEST_F(QuotaWidgetEntryLayoutSwitchTests, HostRendersEveryCheckedInConfiguration) {
    // Every file in the folder is taken as a configuration; each file's stem must name a layout
    // style.
    const std::string folder = std::string(BV_TEST_DATA_DIR) + "/quota-layouts/";
    std::size_t configurations = 0;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        const std::string path = file.path().string();
        Style style{};
        // A file whose name is not a style fails the test at once, so the folder can hold only
        // style-named configurations.
        ASSERT_TRUE(fromString(file.path().stem().string(), style)) << path;
        ++configurations;
        // Only the system families are rendered. In those families the bottom style changes
        // nothing, so comparing against styled(style) holds whatever bottom style a file sets.
        for (const WidgetFamily family : {WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge}) {
            const std::string familyName(platform::widgetkit::toString(family));
            platform::widgetkit::WidgetHost host(BrinkvaultQuotaWidgetBundle::body());
            std::ostringstream out;
            std::ostringstream err;
            // The timeline command must succeed first; its JSON output gives the layout of the
            // first entry.
            ASSERT_EQ(host.run({"timeline", "--kind", "BrinkvaultQuotaWidget", "--family", familyName, "--config", path}, out, err), 0)
                << err.str();
            const platform::JSONValue timeline = platform::JSONDecoder::parse(out.str());
            // The host's choice for the file has to equal the switch's choice for that file's
            // style in this family.
            EXPECT_EQ(timeline["entries"][0]["description"]["layout"].get<std::string>(),
                      toString(BrinkvaultQuotaWidgetEntryView::layoutFor(family, styled(style))))
                << path << " " << familyName << out.str();
            std::ostringstream renderOut;
            // The image is written inside the temporary home and overwritten by each family; only
            // the exit code is checked.
            const std::string png = (home_.path() / "render.png").string();
            EXPECT_EQ(host.run({"render", "--kind", "BrinkvaultQuotaWidget", "--family", familyName, "--config", path, "--out", png},
                               renderOut, err),
                      0)
                << path << " " << familyName << err.str();
        }
    }
    // The folder must hold exactly eleven configurations, so an added or removed file fails the
    // count.
    EXPECT_EQ(configurations, 11u);
}

}  // namespace quota_widget_entry_layout_switch_tests
