// The quota widget's small widget, overview and minimal list with their rows, tiles and
// cards, built from entries through the entry view's model.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "calendar/BrinkvaultQuotaWidgetBundle.h"
#include "core/QuotaSyncDefaults.h"
#include "platform/Clock.h"
#include "platform/Locale.h"
#include "platform/intents/IntentButton.h"
#include "platform/ui/Layout.h"
#include "platform/widgetkit/WidgetHost.h"
#include "preferences/QuotaMetadataCatalog.h"
#include "support/TemporaryHome.h"
#include "tests/widget/QuotaBrandViewTestSupport.h"
#include "widget/AccessoryQuotaWidget.h"
#include "widget/CompactQuotaRow.h"
#include "widget/LogoListQuotaWidget.h"
#include "widget/MinimalListQuotaWidget.h"
#include "widget/OverviewQuotaWidget.h"
#include "widget/PagedQuotaWidget.h"
#include "widget/QuotaWidgetLayoutInputs.h"
#include "widget/RingFocusQuotaWidget.h"
#include "widget/RingStripQuotaWidget.h"
#include "widget/SmallQuotaWidget.h"
#include "widget/WidgetFooters.h"
#include "widget/WidgetMetricPresentation.h"
#include "widget/WidgetViewHelpers.h"
#include "QuotaLayoutTestSupport.h"
#include "WidgetTestRecords.h"

namespace quota_widget_layouts_tests {

using namespace brinkvault;
using namespace brinkvault::platform::ui;
using namespace brinkvault::widgettest;
using testsupport::contains;
using testsupport::styleText;

// The layouts' clock: each test's manual clock is set to this instant, and every window's reset is
// an offset from it.
const platform::Date now = at("2025-03-10T12:00:00Z");
// after(4 * 86400) is 2025-03-14T12:00:00Z.
platform::Date after(double seconds) { return platform::Date(now.timeIntervalSinceReferenceDate() + seconds); }

// 42 % used, resetting at 14:00Z, which prints as "in 2h · 14:00" in UTC.
const QuotaWindow fiveHours = window("5h", 42, 300, 0, after(2 * 3600));
// 61 % used, resetting in four days; its label prints as "1w".
const QuotaWindow week = window("week", 61, 10080, 1, after(4 * 86400));
// 20 % used, resetting in twenty days.
const QuotaWindow month = window("month", 20, 43200, 2, after(20 * 86400));

// A provider with the given windows, no model and a display name.
ProviderQuota named(std::string id, std::string name, std::vector<QuotaWindow> windows) {
    return provider(std::move(id), std::move(windows), std::nullopt, std::move(name));
}

// A subscription with level, fee, cycle and optional renewal day; monthly and without a renewal
// day unless given.
ProviderSubscriptionProfile profile(std::string accountLevel, std::optional<double> amount,
                                    QuotaBillingCycle cycle = QuotaBillingCycle::monthly,
                                    std::optional<std::int64_t> renewalDay = std::nullopt) {
    ProviderSubscriptionProfile result;
    result.accountLevel = std::move(accountLevel);
    result.billingAmount = amount;
    result.billingCycle = cycle;
    result.renewalDay = renewalDay;
    result.currencyCode = "EUR"; // never read: the fee is in dollars
    return result;
}

// Starts from unsetConfiguration(), where each switch is unset, and applies the change, so a test
// states only what differs.
QuotaWidgetConfigurationIntent configured(const std::function<void(QuotaWidgetConfigurationIntent&)>& change) {
    QuotaWidgetConfigurationIntent configuration = unsetConfiguration();
    change(configuration);
    return configuration;
}

QuotaWidgetConfigurationIntent withScope(QuotaWidgetWindowScopeIntent scope) {
    return configured([scope](auto& configuration) { configuration.windowScope = scope; });
}

// Built once at static initialisation: remaining percent with everything else unset.
const QuotaWidgetConfigurationIntent remainingMode =
    configured([](auto& configuration) { configuration.metricMode = QuotaWidgetMetricModeIntent::remainingPercent; });

// English app language and only the given subscription profiles.
QuotaUserPreferences preferencesWith(std::map<std::string, ProviderSubscriptionProfile> profiles) {
    QuotaUserPreferences preferences = QuotaUserPreferences::empty();
    preferences.appLanguage = QuotaLanguagePreference::english;
    preferences.providerProfiles = std::move(profiles);
    return preferences;
}

// A snapshot taken at 09:30Z from the studio source; most tests pass no providers here and hand
// them to the widget directly.
QuotaSnapshot studioSnapshot(std::vector<ProviderQuota> providers) {
    return snapshot(at("2025-03-10T09:30:00Z"), QuotaSnapshotSource{"studio-id", "Studio", "studio", "macOS 15.3"},
                    std::move(providers));
}

// Lays a view out at its family's size in light mode; the rendering mode is full colour unless a
// test passes another.
LayoutResult laidOut(const View& view, WidgetFamily family, WidgetRenderingMode mode = WidgetRenderingMode::fullColor) {
    return layout(view, familySize(family), Environment::forWidget(family, ColorScheme::light, mode));
}

// The texts of the laid-out nodes with this identity, in tree order.
std::vector<std::string> textsOf(const LayoutNode& node, std::string_view identity) {
    std::vector<std::string> texts;
    // A std::function so the lambda can call itself.
    std::function<void(const LayoutNode&)> walk = [&](const LayoutNode& current) {
        if (current.id == identity) {
            // A Text node gives its own text; any other match gives the first Text under it, and a
            // match with no Text adds nothing.
            if (const LayoutNode* text = current.kind == "Text" ? &current : nullptr) {
                texts.push_back(text->text);
            } else if (auto all = current.findAll("Text"); !all.empty()) {
                texts.push_back(all.front()->text);
            }
        }
        // The walk continues below a match, so a nested node with the same identity adds a second
        // text.
        for (const LayoutNode& child : current.children) walk(child);
    };
    walk(node);
    return texts;
}

std::size_t countOf(const LayoutNode& node, std::string_view identity) {
    // Counts the node itself too, so the root's identity is included.
    std::size_t count = node.id == identity ? 1 : 0;
    for (const LayoutNode& child : node.children) count += countOf(child, identity);
    return count;
}

class QuotaWidgetLayoutsTests : public testing::Test {
protected:
    testsupport::TemporaryHome home_;
    platform::ScopedLocaleOverride english_{"en_US", "UTC", {"en-US"}};
    platform::ScopedManualClock clock_{now};
};

// ---- Tags of the compact row, the small tile and the minimal row ----

TEST_F(QuotaWidgetLayoutsTests, CompactRowTags) {
    // Renewal tag switched on, everything else unset.
    const auto renewalOn = configured([](auto& configuration) { configuration.showRenewalTag = true; });
    // Level and fee switched off; with the renewal tag left unset, no tag remains.
    const auto switchesOff = configured([](auto& configuration) {
        configuration.showAccountLevelTag = false;
        configuration.showMonthlyFeeTag = false;
    });
    const auto compact = WidgetRowDensity::compact;
    const auto comfortable = WidgetRowDensity::comfortable;
    const auto english = QuotaLanguagePreference::english;
    // Each case names a profile, switches, density and language with the tags expected in order.
    // The fee is a monthly amount rounded: yearly 240 / 12 = 20 gives $20, 19.6 gives $20, yearly
    // 30 / 12 = 2.5 gives $3; lifetime and zero amounts give none. Compact density keeps two of
    // the three tags.
    const struct {
        const char* what;
        ProviderSubscriptionProfile subscription;
        QuotaWidgetConfigurationIntent configuration;
        WidgetRowDensity density;
        QuotaLanguagePreference language;
        std::vector<std::string> expected;
    } cases[] = {
        {"all three, compact keeps two", profile("Pro", 20, QuotaBillingCycle::monthly, 15), renewalOn, compact, english,
         {"Pro", "$20"}},
        {"all three, comfortable", profile("Pro", 20, QuotaBillingCycle::monthly, 15), renewalOn, comfortable, english,
         {"Pro", "$20", "Renews on day 15"}},
        {"unset switches: no renewal", profile("Pro", 20, QuotaBillingCycle::monthly, 15), unsetConfiguration(), comfortable,
         english, {"Pro", "$20"}},
        {"yearly 240 is $20", profile("", 240, QuotaBillingCycle::yearly), unsetConfiguration(), compact, english, {"$20"}},
        {"19.6 rounds to $20", profile("", 19.6), unsetConfiguration(), compact, english, {"$20"}},
        {"2.5 rounds half away from zero", profile("", 30, QuotaBillingCycle::yearly), unsetConfiguration(), compact, english,
         {"$3"}},
        {"lifetime: no fee", profile("Max", 200, QuotaBillingCycle::lifetime), unsetConfiguration(), compact, english, {"Max"}},
        {"zero amount: no fee", profile("", 0), unsetConfiguration(), compact, english, {}},
        {"switches off", profile("Pro", 20, QuotaBillingCycle::monthly, 15), switchesOff, comfortable, english, {}},
        {"renewal in Chinese", profile("", std::nullopt, QuotaBillingCycle::monthly, 3), renewalOn, compact,
         QuotaLanguagePreference::chineseSimplified, {"\u7eed\u8d39 3\u53f7"}},
    };
    // Every case uses the same provider and window; only subscription, switches, density and
    // language change. Both the tag list and the drawn "tags" node are checked, the node's text
    // being the list joined with middle dots.
    for (const auto& testCase : cases) {
        const CompactQuotaRow row{named("codex", "Codex", {fiveHours}), fiveHours, testCase.subscription,
                                  testCase.configuration, testCase.density, false, testCase.language};
        EXPECT_EQ(row.tagTexts(), testCase.expected) << testCase.what;
        const LayoutResult result = laidOut(row, WidgetFamily::systemMedium);
        const LayoutNode* tags = result.root.find("tags");
        // No tags means no tags node at all, not an empty one.
        EXPECT_EQ(tags != nullptr, !testCase.expected.empty()) << testCase.what;
        if (tags) {
            EXPECT_EQ(tags->text, joinedWithMiddleDot(testCase.expected)) << testCase.what;
        }
    }
    // The system language counts when it resolves to Chinese.
    const platform::ScopedLocaleOverride chinese("zh_Hans_CN", "UTC", {"zh-Hans-CN"});
    // The system preference under the Chinese override gives the Chinese renewal tag. The override
    // lasts to the end of the test, but the views below pass English explicitly.
    const CompactQuotaRow system{named("codex", "Codex", {fiveHours}), fiveHours,
                                 profile("", std::nullopt, QuotaBillingCycle::monthly, 3), renewalOn, compact, false,
                                 QuotaLanguagePreference::system};
    EXPECT_EQ(system.tagTexts(), std::vector<std::string>{"\u7eed\u8d39 3\u53f7"});

    // The tile joins level and fee: yearly 240 again shows as $20.
    const SmallWidgetProviderTile tile{named("codex", "Codex", {fiveHours}), fiveHours, profile("Pro", 240, QuotaBillingCycle::yearly),
                                       unsetConfiguration(), false, english};
    EXPECT_EQ(tile.tagLine(), "Pro \u00b7 $20");
    ProviderQuota withModel = named("codex", "Codex", {fiveHours});
    withModel.modelDisplayName = "GPT-5";
    // With no level or fee the tile shows the model name.
    EXPECT_EQ((SmallWidgetProviderTile{withModel, fiveHours, profile("", std::nullopt), unsetConfiguration(), false, english}
                   .tagLine()),
              "GPT-5");
    // A level with a lifetime fee shows just the level, not the model.
    EXPECT_EQ((SmallWidgetProviderTile{withModel, fiveHours, profile("Max", 9, QuotaBillingCycle::lifetime), unsetConfiguration(),
                                       false, english}
                   .tagLine()),
              "Max");
    // Switches off and no windows leave an empty tag line.
    EXPECT_EQ((SmallWidgetProviderTile{named("codex", "Codex", {}), fiveHours, profile("Pro", 20), switchesOff, false, english}
                   .tagLine()),
              "");
    // The minimal row shows level and fee and not the model.
    EXPECT_EQ((MinimalWidgetQuotaRow{withModel, profile("Pro", 20), fiveHours, std::nullopt, std::nullopt, unsetConfiguration(),
                                     false, false, english}
                   .tagLine()),
              "Pro \u00b7 $20");
}

// ---- The compact row ----

TEST_F(QuotaWidgetLayoutsTests, CompactRowWindowsBarsAndSummary) {
    const ProviderQuota twoWindows = named("claude", "Claude", {fiveHours, week});
    const ProviderQuota oneWindow = named("gemini", "Gemini", {fiveHours});
    // second tells whether the row draws a second bar and a summary: only with the scope unset and
    // two distinct windows.
    const struct {
        const char* what;
        ProviderQuota provider;
        QuotaWidgetConfigurationIntent configuration;
        bool second;
    } cases[] = {
        {"unset scope, two windows", twoWindows, unsetConfiguration(), true},
        {"short cycle", twoWindows, withScope(QuotaWidgetWindowScopeIntent::shortCycle), false},
        {"long cycle", twoWindows, withScope(QuotaWidgetWindowScopeIntent::longCycle), false},
        {"one distinct window", oneWindow, unsetConfiguration(), false},
    };
    for (const auto& testCase : cases) {
        // The row's main window is the provider's first one.
        const CompactQuotaRow row{testCase.provider, testCase.provider.windows.front(), profile("", std::nullopt),
                                  testCase.configuration, WidgetRowDensity::compact, false, QuotaLanguagePreference::english};
        const LayoutResult result = laidOut(row, WidgetFamily::systemMedium);
        EXPECT_EQ(result.root.find("second-bar") != nullptr, testCase.second) << testCase.what;
        EXPECT_EQ(result.root.find("summary") != nullptr, testCase.second) << testCase.what;
    }
    // The true argument adds the bell: the same row with false has no bell node, checked at the
    // end.
    const CompactQuotaRow both{twoWindows, fiveHours, profile("", std::nullopt), unsetConfiguration(), WidgetRowDensity::compact,
                               true, QuotaLanguagePreference::english};
    const LayoutResult result = laidOut(both, WidgetFamily::systemMedium);
    // The summary holds the main window's label and figure; the second window's "1w 61%" is a
    // separate text, with a middle dot between them.
    EXPECT_EQ(textsOf(result.root, "summary"), std::vector<std::string>{"5h 42%"});
    ASSERT_TRUE(result.root.findText("1w 61%")) << result.dump();
    ASSERT_TRUE(result.root.findText("\u00b7"));
    // Reset captions give the relative time and the clock time: two hours from 12:00Z is 14:00 in
    // UTC.
    EXPECT_EQ(result.root.find("reset")->text, "in 2h \u00b7 14:00");
    EXPECT_EQ(result.root.find("window-label")->text, "5h");
    // The bell sits before the figure, which stays at the trailing edge.
    const LayoutNode* bell = result.root.find("bell");
    const LayoutNode* percent = result.root.find("percent");
    ASSERT_TRUE(bell && percent);
    EXPECT_LT(bell->frame.maxX(), percent->frame.x);
    // The figure's right edge is the row's right edge.
    EXPECT_DOUBLE_EQ(percent->frame.maxX(), result.root.frame.maxX());
    // The figure may take the accent colour in accented mode.
    EXPECT_TRUE(percent->accentable);
    const std::string tree = both.body().describe();
    // describe() prints the view tree before layout, so the bell's system image name can be
    // checked there.
    EXPECT_TRUE(contains(tree, "Image systemName \"bell.badge.fill\"")) << tree;
    EXPECT_FALSE(contains(laidOut(CompactQuotaRow{twoWindows, fiveHours, profile("", std::nullopt), unsetConfiguration(),
                                                  WidgetRowDensity::compact, false, QuotaLanguagePreference::english},
                                  WidgetFamily::systemMedium)
                              .dump(),
                          "id=bell"));
}

TEST_F(QuotaWidgetLayoutsTests, CompactRowDensities) {
    const ProviderQuota claude = named("claude", "Claude", {fiveHours, week});
    // Compact and comfortable rows differ in stack spacing, figure font, main bar height and icon
    // width; the second bar is 4 points in both.
    const struct {
        WidgetRowDensity density;
        const char* stack;
        const char* percentFont;
        double barHeight;
        double icon;
    } cases[] = {
        {WidgetRowDensity::compact, "VStack(alignment: leading, spacing: 4)", "system(16, semibold, rounded).monospacedDigit", 6, 22},
        {WidgetRowDensity::comfortable, "VStack(alignment: leading, spacing: 6)", "title3.semibold.monospacedDigit", 7, 26},
    };
    for (const auto& testCase : cases) {
        const CompactQuotaRow row{claude, fiveHours, profile("", std::nullopt), unsetConfiguration(), testCase.density, false,
                                  QuotaLanguagePreference::english};
        const std::string tree = row.body().describe();
        // The description starts with the row's outer stack, so the density's spacing shows in its
        // first line.
        EXPECT_TRUE(tree.starts_with(testCase.stack)) << tree;
        EXPECT_TRUE(contains(tree, std::string("Text \"42%\" font=") + testCase.percentFont)) << tree;
        // Both densities are laid out on the large canvas, so only density changes the frames.
        const LayoutResult result = laidOut(row, WidgetFamily::systemLarge);
        EXPECT_EQ(result.root.find("main-bar")->frame.height, testCase.barHeight);
        EXPECT_EQ(result.root.find("second-bar")->frame.height, 4);
        EXPECT_EQ(result.root.find("icon")->frame.width, testCase.icon);
    }
}

TEST_F(QuotaWidgetLayoutsTests, RemainingModeFollowsRemainingValues) {
    // 70 % and 90 % used, so remaining mode shows 30 % and 10 %; the week window has no reset
    // date.
    const ProviderQuota claude = named("claude", "Claude", {window("5h", 70, 300, 0, after(3600)), window("week", 90, 10080, 1)});
    const CompactQuotaRow row{claude, claude.windows[0], profile("", std::nullopt), remainingMode, WidgetRowDensity::compact,
                              false, QuotaLanguagePreference::english};
    const LayoutResult result = laidOut(row, WidgetFamily::systemMedium);
    EXPECT_EQ(result.root.find("percent")->text, "30%");
    EXPECT_TRUE(result.root.findText("5h 30%")) << result.dump();
    EXPECT_TRUE(result.root.findText("1w 10%")) << result.dump();
    const std::string tree = row.body().describe();
    // The presentation's second argument selects remaining mode, and 30 % left colours orange.
    const WidgetMetricPresentation main(claude.windows[0], true);
    EXPECT_EQ(styleText(main.color), styleText(Color::orange()));
    // The small tile follows the same mode.
    const SmallWidgetProviderTile tile{claude, claude.windows[0], profile("", std::nullopt), remainingMode, false,
                                       QuotaLanguagePreference::english};
    EXPECT_EQ(laidOut(tile, WidgetFamily::systemSmall).root.find("percent")->text, "30%");
}

// ---- The small widget ----

TEST_F(QuotaWidgetLayoutsTests, SmallWidgetTilesAndHeader) {
    const ProviderQuota claude = named("claude", "Claude", {fiveHours, week});
    const ProviderQuota codex = named("codex", "Codex", {window("5h", 10, 300, 0)});
    const QuotaUserPreferences preferences = preferencesWith({{"codex", profile("Plus", 20)}});
    // secondBars counts over all tiles: only claude has two windows. subtitle needs a snapshot
    // source with the host and version tags not both off.
    const struct {
        const char* what;
        std::vector<ProviderQuota> providers;
        QuotaWidgetConfigurationIntent configuration;
        QuotaSnapshot snapshot;
        std::vector<std::string> tiles;
        std::size_t secondBars;
        bool subtitle;
    } cases[] = {
        {"two providers", {claude, codex}, unsetConfiguration(), studioSnapshot({}), {"claude", "codex"}, 1, true},
        {"one provider", {codex}, unsetConfiguration(), studioSnapshot({}), {"codex"}, 0, true},
        {"long cycle: no second bar", {claude}, withScope(QuotaWidgetWindowScopeIntent::longCycle), studioSnapshot({}),
         {"claude"}, 0, true},
        {"source tags off", {claude},
         configured([](auto& configuration) {
             configuration.showSourceHostTag = false;
             configuration.showSourceVersionTag = false;
         }),
         studioSnapshot({}), {"claude"}, 1, false},
        {"no source", {claude}, unsetConfiguration(), snapshot(now), {"claude"}, 1, false},
    };
    for (const auto& testCase : cases) {
        const SmallQuotaWidget widget{testCase.snapshot, testCase.providers, preferences, testCase.configuration,
                                      QuotaLanguagePreference::english};
        const LayoutResult result = laidOut(widget, WidgetFamily::systemSmall);
        // Each provider shows as a tile with its id and one main bar.
        for (const std::string& id : testCase.tiles) EXPECT_TRUE(result.root.find(id)) << testCase.what;
        EXPECT_EQ(countOf(result.root, "main-bar"), testCase.tiles.size()) << testCase.what;
        EXPECT_EQ(countOf(result.root, "second-bar"), testCase.secondBars) << testCase.what;
        EXPECT_EQ(result.root.find("subtitle") != nullptr, testCase.subtitle) << testCase.what;
        EXPECT_FALSE(result.root.find("generated-at")) << "the small widget shows no update time";
    }
    // Long cycle shows the last distinct window.
    const LayoutResult longCycle = laidOut(
        SmallQuotaWidget{studioSnapshot({}), {claude}, preferences, withScope(QuotaWidgetWindowScopeIntent::longCycle),
                         QuotaLanguagePreference::english},
        WidgetFamily::systemSmall);
    // Long cycle picks the week window: 61 % with the label 1w.
    EXPECT_EQ(longCycle.root.find("percent")->text, "61%");
    EXPECT_EQ(longCycle.root.find("window-label")->text, "1w");
    // No reset date: "-" at the end of the bottom line; the bell only with alerts.
    const LayoutResult codexOnly =
        laidOut(SmallWidgetProviderTile{codex, codex.windows[0], profile("", std::nullopt), unsetConfiguration(), true,
                                        QuotaLanguagePreference::english},
                WidgetFamily::systemSmall);
    // The window has no reset date, so the caption is "-".
    EXPECT_EQ(codexOnly.root.find("reset")->text, "-");
    // The alert flag is true here, which adds the bell.
    EXPECT_TRUE(codexOnly.root.find("bell"));
    const std::string tile = SmallWidgetProviderTile{claude, fiveHours, profile("", std::nullopt), unsetConfiguration(), true,
                                                     QuotaLanguagePreference::english}
                                 .body()
                                 .describe();
    // The tile's padding, card fill at 5 % primary and fonts, read from the tree before layout.
    EXPECT_TRUE(contains(tile, ".padding(9, 10, 9, 10)")) << tile;
    EXPECT_TRUE(contains(tile, "RoundedRectangle(16) continuous fill " + styleText(Color::primary().opacity(0.05)))) << tile;
    EXPECT_TRUE(contains(tile, "Text \"42%\" font=system(18, bold, rounded) style=hierarchical(0)")) << tile;
    EXPECT_TRUE(contains(tile, "Text \"Claude\" font=system(14, semibold)")) << tile;
}

// ---- The overview ----

TEST_F(QuotaWidgetLayoutsTests, OverviewVisibleRows) {
    // Six providers with one window each, ids a to f, so row visibility can be checked by id.
    std::vector<ProviderQuota> six;
    for (const char* id : {"a", "b", "c", "d", "e", "f"}) six.push_back(named(id, id, {fiveHours}));
    // Sets the provider count only when one is given, leaving it unset otherwise.
    const auto count = [](std::optional<QuotaWidgetProviderCountIntent> value) {
        return configured([value](auto& configuration) {
            if (value) configuration.providerCount = *value;
        });
    };
    using Count = QuotaWidgetProviderCountIntent;
    // Rows shown by family and count: medium stops at 2 and large at 4 for four or six; one shows
    // 1; unset shows 2 in both families.
    const struct {
        std::optional<Count> providerCount;
        WidgetFamily family;
        std::size_t rows;
    } cases[] = {
        {Count::six, WidgetFamily::systemMedium, 2}, {Count::six, WidgetFamily::systemLarge, 4},
        {Count::four, WidgetFamily::systemMedium, 2}, {Count::four, WidgetFamily::systemLarge, 4},
        {Count::one, WidgetFamily::systemMedium, 1}, {Count::one, WidgetFamily::systemLarge, 1},
        {std::nullopt, WidgetFamily::systemMedium, 2}, {std::nullopt, WidgetFamily::systemLarge, 2},
    };
    for (const auto& testCase : cases) {
        const OverviewQuotaWidget widget{studioSnapshot({}), six, preferencesWith({}), count(testCase.providerCount),
                                         testCase.family, QuotaLanguagePreference::english, {}, std::nullopt, std::nullopt};
        // The visible count and the number of drawn main bars agree.
        EXPECT_EQ(widget.visibleProviderCount(), testCase.rows);
        const LayoutResult result = laidOut(widget, testCase.family);
        // int(family) prints the enumerator's value so a failing case can be told apart.
        EXPECT_EQ(countOf(result.root, "main-bar"), testCase.rows) << int(testCase.family);
        // The first ones in the given order, and never page controls.
        for (std::size_t index = 0; index < six.size(); ++index) {
            EXPECT_EQ(result.root.find(six[index].id) != nullptr, index < testCase.rows);
        }
        EXPECT_FALSE(result.root.find("page-footer"));
    }
}

TEST_F(QuotaWidgetLayoutsTests, OverviewFootersPaddingAndDensity) {
    // A three-page source pager on its first page.
    const WidgetSourcePagerState pager{"large.source.overview", 3, 0, "studio"};
    // What each footer input draws: the source pager beats the text, and an empty string still
    // gets its line.
    const struct {
        const char* what;
        std::optional<WidgetSourcePagerState> pager;
        std::optional<std::string> text;
        bool sourceFooter;
        bool textLine;
    } cases[] = {
        {"both: the source footer wins", pager, "$40/m", true, false},
        {"text only", std::nullopt, "$40/m", false, true},
        {"empty text still draws its line", std::nullopt, "", false, true},
        {"neither", std::nullopt, std::nullopt, false, false},
    };
    for (const auto& testCase : cases) {
        // Each case runs with no providers and with one, so the footer choice does not hinge on
        // rows; the header is always drawn and no status row appears.
        for (const std::vector<ProviderQuota>& providers : {std::vector<ProviderQuota>{}, {named("a", "A", {fiveHours})}}) {
            const OverviewQuotaWidget widget{studioSnapshot({}), providers, preferencesWith({}), unsetConfiguration(),
                                             WidgetFamily::systemLarge, QuotaLanguagePreference::english, {}, testCase.pager,
                                             testCase.text};
            const LayoutResult result = laidOut(widget, WidgetFamily::systemLarge);
            EXPECT_EQ(result.root.find("source-footer") != nullptr, testCase.sourceFooter) << testCase.what;
            EXPECT_EQ(result.root.find("footer-text") != nullptr, testCase.textLine) << testCase.what;
            EXPECT_TRUE(result.root.find("header")) << testCase.what;
            EXPECT_FALSE(contains(result.dump(), "status-row")) << testCase.what;
        }
    }
    // 16 points of padding, 10 of spacing and comfortable rows when large; 12, 8 and compact otherwise.
    const ProviderQuota a = named("a", "A", {fiveHours});
    // Family, horizontal padding and stack spacing.
    for (const auto& [family, padding, spacing] :
         {std::tuple{WidgetFamily::systemLarge, 16.0, 10.0}, std::tuple{WidgetFamily::systemMedium, 12.0, 8.0}}) {
        const OverviewQuotaWidget widget{studioSnapshot({}), {a}, preferencesWith({}), unsetConfiguration(), family,
                                         QuotaLanguagePreference::english, {}, std::nullopt, "$40/m"};
        const LayoutResult result = laidOut(widget, family);
        const LayoutNode* header = result.root.find("header");
        const LayoutNode* row = result.root.find("a");
        const LayoutNode* footer = result.root.find("footer-text");
        ASSERT_TRUE(header && row && footer) << result.dump();
        // The header starts at the padding.
        EXPECT_DOUBLE_EQ(header->frame.x, padding);
        // The gap between header and first row is the stack spacing.
        EXPECT_NEAR(row->frame.y - header->frame.maxY(), spacing, 1e-9);
        // The footer's own 8 points of top padding come on top of the stack spacing.
        EXPECT_NEAR(footer->frame.y - row->frame.maxY(), spacing + 8, 1e-9);
        // Large rows are comfortable with 7-point bars, medium rows compact with 6.
        EXPECT_EQ(result.root.find("main-bar")->frame.height, family == WidgetFamily::systemLarge ? 7 : 6);
    }
}

TEST_F(QuotaWidgetLayoutsTests, ProviderWithoutWindowsShowsItsStatus) {
    // No windows but 12 credits left: the row shows "Credits 12" as its status.
    ProviderQuota credits = named("kimi", "Kimi", {});
    credits.creditsRemaining = 12;
    const OverviewQuotaWidget overview{studioSnapshot({}), {credits}, preferencesWith({}), unsetConfiguration(),
                                       WidgetFamily::systemMedium, QuotaLanguagePreference::english, {}, std::nullopt, std::nullopt};
    const LayoutResult result = laidOut(overview, WidgetFamily::systemMedium);
    EXPECT_TRUE(result.root.findText("Kimi")) << result.dump();
    EXPECT_EQ(result.root.find("status")->text, "Credits 12");
    // A provider without windows or credits still gets a status node on the small widget.
    const LayoutResult small = laidOut(SmallQuotaWidget{studioSnapshot({}), {named("x", "X", {})}, preferencesWith({}),
                                                        unsetConfiguration(), QuotaLanguagePreference::english},
                                       WidgetFamily::systemSmall);
    EXPECT_TRUE(small.root.find("status")) << small.dump();
}

// ---- The minimal list ----

TEST_F(QuotaWidgetLayoutsTests, MinimalListPages) {
    // Seven providers a to g; listOf takes the first count of them.
    std::vector<ProviderQuota> seven;
    for (const char* id : {"a", "b", "c", "d", "e", "f", "g"}) seven.push_back(named(id, id, {fiveHours}));
    const auto listOf = [&](std::size_t count, WidgetFamily family, QuotaWidgetConfigurationIntent configuration) {
        return MinimalListQuotaWidget{studioSnapshot({}), std::vector<ProviderQuota>(seven.begin(), seven.begin() + count),
                                      preferencesWith({}), std::move(configuration), family, QuotaLanguagePreference::english,
                                      {}, std::nullopt, std::nullopt, QuotaWidgetPageStore{QuotaSyncDefaults::shared()}};
    };
    const auto sixProviders = configured([](auto& configuration) { configuration.providerCount = QuotaWidgetProviderCountIntent::six; });
    // Page size follows the family (2 small, 3 medium and large here) and the page count is
    // providers over page size, rounded up, never below 1: 7 at 3 gives 3, 0 gives 1.
    const struct {
        std::size_t providers;
        WidgetFamily family;
        QuotaWidgetConfigurationIntent configuration;
        std::int64_t pageSize;
        std::int64_t pages;
    } cases[] = {
        {0, WidgetFamily::systemSmall, unsetConfiguration(), 2, 1},
        {2, WidgetFamily::systemSmall, unsetConfiguration(), 2, 1},
        {3, WidgetFamily::systemSmall, sixProviders, 2, 2},
        {3, WidgetFamily::systemMedium, unsetConfiguration(), 3, 1},
        {7, WidgetFamily::systemLarge, sixProviders, 3, 3},
    };
    for (const auto& testCase : cases) {
        const MinimalListQuotaWidget list = listOf(testCase.providers, testCase.family, testCase.configuration);
        EXPECT_EQ(list.pageSize(), testCase.pageSize);
        EXPECT_EQ(list.pageCount(), testCase.pages);
        // The pager key is derived from configuration, family and page size.
        EXPECT_EQ(list.pagerKey(), providerPagerKey(testCase.configuration, testCase.family, testCase.pageSize));
        const LayoutResult result = laidOut(list, testCase.family);
        // A page footer only with two or more pages.
        EXPECT_EQ(result.root.find("page-footer") != nullptr, testCase.pages >= 2) << result.dump();
        // The sum counts entries whether they draw a main-bar or a line-1, so one check serves
        // every family; the page holds at most its size, so 7 providers at size 3 give 3.
        EXPECT_EQ(countOf(result.root, "main-bar") + countOf(result.root, "line-1"),
                  std::min<std::size_t>(testCase.providers, std::size_t(testCase.pageSize)));
        EXPECT_EQ(result.root.find("header") != nullptr, true);
    }
    // The small family's header is the compact one; its footer is compact too.
    const LayoutResult small = laidOut(listOf(3, WidgetFamily::systemSmall, unsetConfiguration()), WidgetFamily::systemSmall);
    // The compact header drops the Brinkvault title.
    EXPECT_FALSE(small.root.findText("Brinkvault")) << small.dump();
    // The compact footer's previous button is 18 points wide.
    EXPECT_EQ(small.root.find("previous")->frame.width, 18);
    // The counter is one-based: stored page 0 prints as 1/2.
    EXPECT_EQ(small.root.find("page-counter")->text, "1/2");
    // The stored page chooses the page's providers; the second page shows one card.
    const MinimalListQuotaWidget list = listOf(3, WidgetFamily::systemSmall, unsetConfiguration());
    // Storing page 1 of 2 moves the list, since the widget reads its page from the store and not
    // from itself.
    list.pageStore.advancePage(list.pagerKey(), QuotaWidgetPageDirectionIntent::next, 2);
    const LayoutResult second = laidOut(list, WidgetFamily::systemSmall);
    // Page two holds only c, the third provider.
    EXPECT_EQ(countOf(second.root, "main-bar"), 1u);
    EXPECT_TRUE(second.root.find("c"));
    EXPECT_EQ(second.root.find("page-counter")->text, "2/2");
    // No providers: the header, no entries and no page footer, then the footer text.
    const MinimalListQuotaWidget empty{studioSnapshot({}), {}, preferencesWith({}), unsetConfiguration(),
                                       WidgetFamily::systemMedium, QuotaLanguagePreference::english, {}, std::nullopt, "$40/m",
                                       QuotaWidgetPageStore{QuotaSyncDefaults::shared()}};
    const LayoutResult emptyList = laidOut(empty, WidgetFamily::systemMedium);
    // The footer text still shows.
    EXPECT_TRUE(emptyList.root.findText("$40/m"));
    EXPECT_FALSE(emptyList.root.find("page-footer"));
}

TEST_F(QuotaWidgetLayoutsTests, MinimalCardsAndRows) {
    // Three windows: 5h, week and month.
    const ProviderQuota three = named("claude", "Claude", {fiveHours, week, month});
    // lines counts rules on the medium list, one per window shown; secondBar is whether the small
    // card draws its second bar.
    const struct {
        const char* what;
        QuotaWidgetConfigurationIntent configuration;
        std::size_t lines;
        bool secondBar;
    } cases[] = {
        {"both: three lines", unsetConfiguration(), 3, true},
        {"short cycle", withScope(QuotaWidgetWindowScopeIntent::shortCycle), 1, false},
        {"long cycle", withScope(QuotaWidgetWindowScopeIntent::longCycle), 1, false},
    };
    for (const auto& testCase : cases) {
        const auto list = [&](WidgetFamily family) {
            return MinimalListQuotaWidget{studioSnapshot({}), {three}, preferencesWith({}), testCase.configuration, family,
                                          QuotaLanguagePreference::english, {}, std::nullopt, std::nullopt,
                                          QuotaWidgetPageStore{QuotaSyncDefaults::shared()}};
        };
        const LayoutResult medium = laidOut(list(WidgetFamily::systemMedium), WidgetFamily::systemMedium);
        EXPECT_EQ(countOf(medium.root, "rule"), testCase.lines) << testCase.what;
        const LayoutResult small = laidOut(list(WidgetFamily::systemSmall), WidgetFamily::systemSmall);
        EXPECT_EQ(small.root.find("second-bar") != nullptr, testCase.secondBar) << testCase.what;
    }
    // A compact card with the given main window and week as the second.
    const auto card = [](QuotaWindow primary, QuotaWidgetConfigurationIntent configuration) {
        return MinimalCompactQuotaCard{named("codex", "Codex", {primary, week}), primary, week, std::move(configuration),
                                       QuotaLanguagePreference::english};
    };
    // At 99.5 % used or more the compact reset caption replaces the figure, in both modes.
    const QuotaWindow full = window("5h", 99.5, 300, 0, after(90 * 60));
    // 90 minutes to reset prints as "in 2h"; remaining mode gives the same caption.
    for (const auto& configuration : {unsetConfiguration(), remainingMode}) {
        EXPECT_EQ(laidOut(card(full, configuration), WidgetFamily::systemSmall).root.find("value")->text, "in 2h");
    }
    // Just under the threshold the figure stays, with its decimal: 99.4%.
    EXPECT_EQ(laidOut(card(window("5h", 99.4, 300, 0, after(90 * 60)), unsetConfiguration()), WidgetFamily::systemSmall)
                  .root.find("value")->text,
              "99.4%");
    // The fills keep 10 and 8 points at 0 %.
    const LayoutResult empty = laidOut(
        MinimalCompactQuotaCard{named("codex", "Codex", {}), window("5h", 0, 300, 0), window("w", 0, 10080, 1),
                                unsetConfiguration(), QuotaLanguagePreference::english},
        WidgetFamily::systemSmall);
    // Even at 0 % the fills keep a width, so an empty bar still shows a stub.
    EXPECT_EQ(empty.root.find("main-bar")->find("fill")->frame.width, 10);
    EXPECT_EQ(empty.root.find("second-bar")->find("fill")->frame.width, 8);
    EXPECT_EQ(empty.root.find("main-bar")->frame.height, 2.5);
    EXPECT_EQ(empty.root.find("second-bar")->frame.height, 1.5);
    // The main bar spans the whole small canvas width.
    EXPECT_EQ(empty.root.find("main-bar")->frame.width, familySize(WidgetFamily::systemSmall).width);
    // The title joins provider name and window label.
    const std::string cardTree = card(fiveHours, unsetConfiguration()).body().describe();
    EXPECT_TRUE(contains(cardTree, "Text \"Codex 5h\" font=system(10, semibold, rounded) style=hierarchical(0)")) << cardTree;
    EXPECT_TRUE(contains(cardTree, "font=system(10.5, bold, rounded).monospacedDigit")) << cardTree;

    // A row: the lines' colours at 1, 0.95 and 0.85.
    const MinimalWidgetQuotaRow row{three, profile("Pro", 20), fiveHours, week, month, unsetConfiguration(), true, false,
                                    QuotaLanguagePreference::english};
    const std::string rowTree = row.body().describe();
    // 42 % draws its figure green; the other two lines' capsules are orange and green at the lower
    // opacities.
    EXPECT_TRUE(contains(rowTree, "Text \"42%\" font=system(17, bold, rounded) style=" + styleText(Color::green()))) << rowTree;
    EXPECT_TRUE(contains(rowTree, "Capsule continuous fill " + styleText(Color::orange().opacity(0.95)))) << rowTree;
    EXPECT_TRUE(contains(rowTree, "Capsule continuous fill " + styleText(Color::green().opacity(0.85)))) << rowTree;
    const LayoutResult rowLayout = laidOut(row, WidgetFamily::systemMedium);
    // One reset caption per line, in window order: two hours, four days and twenty days from
    // 12:00Z.
    EXPECT_EQ(textsOf(rowLayout.root, "line-reset"),
              (std::vector<std::string>{"in 2h \u00b7 14:00", "in 4d \u00b7 12:00", "in 20d \u00b7 12:00"}));
    // A line without a figure or a caption keeps its rule.
    const LayoutResult bare = laidOut(MinimalWidgetLine{"5h", "", "", Color::green(), false}, WidgetFamily::systemMedium);
    // Empty figure and caption strings leave their nodes out, but the rule stays 3 points high.
    EXPECT_FALSE(bare.root.find("line-percent"));
    EXPECT_FALSE(bare.root.find("line-reset"));
    EXPECT_EQ(bare.root.find("rule")->frame.height, 3);
}

// ---- Rendering modes, across the layouts ----

TEST_F(QuotaWidgetLayoutsTests, RenderingModesAcrossLayouts) {
    const ProviderQuota claude = named("claude", "Claude", {fiveHours, week});
    // codex's single window is at 90 % used.
    const ProviderQuota codex = named("codex", "Codex", {window("5h", 90, 300, 0, after(600))});
    const QuotaUserPreferences preferences = preferencesWith({});
    const QuotaWidgetPageStore pages{QuotaSyncDefaults::shared()};
    // The small builder ignores the family and always makes the small widget, which is then laid
    // out on all three canvases.
    const std::vector<std::pair<std::string, std::function<View(WidgetFamily)>>> layouts = {
        {"small", [&](WidgetFamily) {
             return View(SmallQuotaWidget{studioSnapshot({}), {claude, codex}, preferences, unsetConfiguration(),
                                          QuotaLanguagePreference::english});
         }},
        {"overview", [&](WidgetFamily family) {
             return View(OverviewQuotaWidget{studioSnapshot({}), {claude, codex}, preferences, unsetConfiguration(), family,
                                             QuotaLanguagePreference::english, {}, std::nullopt, std::nullopt});
         }},
        {"minimal", [&](WidgetFamily family) {
             return View(MinimalListQuotaWidget{studioSnapshot({}), {claude, codex}, preferences, unsetConfiguration(), family,
                                                QuotaLanguagePreference::english, {}, std::nullopt, std::nullopt, pages});
         }},
    };
    for (const auto& [name, build] : layouts) {
        for (const WidgetFamily family : {WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge}) {
            for (const WidgetRenderingMode mode :
                 {WidgetRenderingMode::fullColor, WidgetRenderingMode::vibrant, WidgetRenderingMode::accented}) {
                const bool accented = mode == WidgetRenderingMode::accented;
                // Each layout, family and mode combination, 27 in all.
                const LayoutResult result = laidOut(build(family), family, mode);
                const std::string what = name + " " + std::to_string(int(family)) + " " + std::to_string(int(mode));
                // Only the accented mode hides the header.
                EXPECT_EQ(result.root.find("header") == nullptr, accented) << what;
                // Every layout in every mode gives a container background.
                ASSERT_TRUE(result.containerBackground) << what;
                // Accented icons are plain symbols, full-colour icons brand tiles.
                const LayoutNode* icon = result.root.find("icon");
                if (icon) {
                    // A full-colour icon draws a brand tile of shapes; an accented one has none.
                    EXPECT_EQ(icon->findAll("Shape").empty(), accented) << what;
                }
                // The small family's minimal cards draw alike in every mode: their title is plain.
                if (name == "minimal" && family == WidgetFamily::systemSmall) {
                    // Minimal cards on the small family title themselves with name and window
                    // label.
                    ASSERT_TRUE(result.root.findText("Claude 5h")) << what;
                    EXPECT_FALSE(result.root.findText("Claude 5h")->accentable) << what;
                } else {
                    ASSERT_TRUE(result.root.findText("Claude")) << what;
                    EXPECT_TRUE(result.root.findText("Claude")->accentable) << what;
                    // The figure must be accentable except in the minimal list, where it is not
                    // checked.
                    EXPECT_TRUE(result.root.findText("42%")->accentable || name == "minimal") << what;
                }
            }
        }
    }
}

// ---- Chinese ----

TEST_F(QuotaWidgetLayoutsTests, ChineseTexts) {
    // Asia/Shanghai is UTC+8, so the 14:00Z reset prints as 22:00.
    const platform::ScopedLocaleOverride chinese("zh_Hans_CN", "Asia/Shanghai", {"zh-Hans-CN"});
    const auto zh = QuotaLanguagePreference::chineseSimplified;
    const ProviderQuota claude = named("claude", "Claude", {fiveHours, week});
    ProviderSubscriptionProfile renewing = profile("Pro", 20, QuotaBillingCycle::monthly, 3);
    const auto renewalOn = configured([](auto& configuration) { configuration.showRenewalTag = true; });
    const LayoutResult row = laidOut(CompactQuotaRow{claude, fiveHours, renewing, renewalOn, WidgetRowDensity::comfortable, false, zh},
                                     WidgetFamily::systemLarge);
    // The renewal tag is in Chinese while level and fee stay as they are.
    EXPECT_EQ(row.root.find("tags")->text, "Pro \u00b7 $20 \u00b7 \u7eed\u8d39 3\u53f7");
    EXPECT_EQ(row.root.find("reset")->text, "2 \u5c0f\u65f6\u540e \u00b7 22:00");
    const LayoutResult tile = laidOut(SmallWidgetProviderTile{claude, fiveHours, renewing, unsetConfiguration(), false, zh},
                                      WidgetFamily::systemSmall);
    EXPECT_EQ(tile.root.find("reset")->text, "2 \u5c0f\u65f6\u540e \u00b7 22:00");
    const LayoutResult line = laidOut(MinimalWidgetQuotaRow{claude, renewing, fiveHours, week, std::nullopt, unsetConfiguration(),
                                                            false, false, zh},
                                      WidgetFamily::systemMedium);
    EXPECT_EQ(textsOf(line.root, "line-reset").front(), "2 \u5c0f\u65f6\u540e \u00b7 22:00");
    // Data stays verbatim; the counter is a localizable key with two numbers.
    const LayoutResult footer = laidOut(WidgetPageFooter{"key", 3, 1, false}, WidgetFamily::systemMedium);
    EXPECT_EQ(footer.root.find("page-counter")->text, "2/3");
}

// ---- On the fixture device home ----

struct FixtureCase {
    // Name of the checked-in dump, without .txt.
    const char* file;
    WidgetFamily family;
    // Builds the view from the inputs taken from the entry view.
    std::function<View(const QuotaWidgetLayoutInputs&)> build;
};

std::string readFile(const std::string& path) {
    // An unreadable path yields an empty string, so a missing dump fails the comparison instead of
    // throwing.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Exact frames of four fixed cases; the expected dumps are checked in beside this test.
TEST_F(QuotaWidgetLayoutsTests, FixtureFrames) {
    // Brand images and the fixture home stay in place for the whole test.
    const testsupport::BrandImageResources resources;
    const layouttest::FixtureHome home;
    // Drop whatever an earlier test loaded: provider names come from the fixture alone.
    QuotaMetadataCatalog::reload();
    // The same instant as the host timeline tests.
    const platform::ScopedManualClock clock(at("2025-03-01T10:00:00Z"));
    const FixtureCase cases[] = {
        {"small-widget", WidgetFamily::systemSmall,
         [](const QuotaWidgetLayoutInputs& inputs) {
             return View(SmallQuotaWidget{inputs.snapshot, inputs.firstProviders(2), inputs.preferences, inputs.configuration,
                                          inputs.language});
         }},
        {"overview-medium", WidgetFamily::systemMedium,
         [](const QuotaWidgetLayoutInputs& inputs) {
             return View(OverviewQuotaWidget{inputs.snapshot, inputs.providers, inputs.preferences, inputs.configuration,
                                             inputs.family, inputs.language, inputs.sourceRecords, inputs.sourcePagerState,
                                             inputs.singleSourceFooterText});
         }},
        {"overview-large", WidgetFamily::systemLarge,
         [](const QuotaWidgetLayoutInputs& inputs) {
             return View(OverviewQuotaWidget{inputs.snapshot, inputs.providers, inputs.preferences, inputs.configuration,
                                             inputs.family, inputs.language, inputs.sourceRecords, inputs.sourcePagerState,
                                             inputs.singleSourceFooterText});
         }},
        {"minimal-list-small", WidgetFamily::systemSmall,
         [](const QuotaWidgetLayoutInputs& inputs) {
             return View(MinimalListQuotaWidget{inputs.snapshot, inputs.firstProviders(2), inputs.preferences,
                                                inputs.configuration, inputs.family, inputs.language, inputs.sourceRecords,
                                                inputs.sourcePagerState, inputs.singleSourceFooterText, inputs.pageStore});
         }},
    };
    // The dumps sit in the widget folder beside the test data folder.
    const std::string folder = std::string(BV_TEST_DATA_DIR) + "/../widget/layout-dumps/";
    for (const FixtureCase& testCase : cases) {
        QuotaWidgetConfigurationIntent configuration;
        // Only the minimal list case picks its layout style; the others keep the default.
        if (std::string(testCase.file).starts_with("minimal")) configuration.layoutStyle = QuotaWidgetLayoutStyleIntent::minimalList;
        // The fixture's timeline entry for this family and configuration.
        const auto entry = layouttest::timelineEntry(testCase.family, configuration);
        // The inputs come from the entry view built over that entry, so the dump is of what that
        // view hands its layout.
        const QuotaWidgetLayoutInputs inputs = QuotaWidgetLayoutInputs::of(BrinkvaultQuotaWidgetEntryView{testCase.family, entry});
        const std::string dump = layouttest::hostLayout(testCase.build(inputs), testCase.family).dump();
        const std::string path = folder + testCase.file + ".txt";
        // With BV_UPDATE_LAYOUT_DUMPS set the dump is written first, so the comparison after it
        // passes and the file holds the new frames.
        if (std::getenv("BV_UPDATE_LAYOUT_DUMPS")) std::ofstream(path, std::ios::binary) << dump;
        EXPECT_EQ(dump, readFile(path)) << testCase.file;
    }
}

// What the host draws for the quota widget is the small widget or the overview, with the
// render identity and deep link of the entry view's model.
TEST_F(QuotaWidgetLayoutsTests, HostDrawsTheSmallWidgetAndTheOverview) {
    const testsupport::BrandImageResources resources;
    const layouttest::FixtureHome home;
    // Drop whatever an earlier test loaded: provider names come from the fixture alone.
    QuotaMetadataCatalog::reload();
    const platform::ScopedManualClock clock(at("2025-03-01T10:00:00Z"));
    const std::string folder = std::string(BV_TEST_DATA_DIR) + "/../widget/layout-dumps/";
    // Each family's host render is compared with its dump: small with the small widget, medium and
    // large with the overviews.
    for (const auto& [family, file] : {std::pair{"small", "small-widget"}, std::pair{"medium", "overview-medium"},
                                       std::pair{"large", "overview-large"}}) {
        std::ostringstream out;
        std::ostringstream err;
        platform::widgetkit::WidgetHost host(BrinkvaultQuotaWidgetBundle::body());
        // --out writes a PNG into the home; only the printed tree is checked here.
        const std::string png = (home.path() / "render.png").string();
        ASSERT_EQ(host.run({"render", "--kind", "BrinkvaultQuotaWidget", "--family", family, "--out", png, "--dump"}, out, err),
                  0)
            << err.str();
        // The host prints JSON whose tree field is a dump in the same format.
        const auto result = platform::JSONDecoder::parse(out.str());
        const std::string tree = result["tree"].get<std::string>();
        // The host's tree is the checked-in one with the identity and the link on the layout's root.
        std::string expected = readFile(folder + file + ".txt");
        // The first line that begins with Padding is the layout's root line.
        const std::size_t firstLayoutLine = expected.find("\nPadding ");
        ASSERT_NE(firstLayoutLine, std::string::npos) << expected;
        const std::size_t lineEnd = expected.find('\n', firstLayoutLine + 1);
        // The host tree up to the end of its own root line, which carries the identity and the
        // link.
        const std::string withIdentity = tree.substr(0, tree.find('\n', tree.find("\nPadding ") + 1));
        // The identity begins with the family and overview, even for the small widget.
        EXPECT_TRUE(contains(withIdentity, " id=" + std::string(family) + "|overview|")) << tree;
        EXPECT_TRUE(contains(withIdentity, "url=brinkvault://quota")) << tree;
        // Past that line the host's tree and the dump match byte for byte.
        EXPECT_EQ(tree.substr(withIdentity.size()), expected.substr(lineEnd)) << family;
    }
}

// A footer button of the laid-out minimal list, run by the host, moves the stored page,
// and the rebuilt list shows the next page.
TEST_F(QuotaWidgetLayoutsTests, PageButtonRunThroughTheHostMovesThePage) {
    QuotaWidgetConfigurationIntent configuration;
    configuration.layoutStyle = QuotaWidgetLayoutStyleIntent::minimalList;
    // An entry built directly: three one-window providers and the minimal-list style.
    const auto entry = std::make_shared<const DialkiteQuotaEntry>(DialkiteQuotaEntry{
        now,
        studioSnapshot({named("a", "A", {fiveHours}), named("b", "B", {fiveHours}), named("c", "C", {fiveHours})}),
        {},
        preferencesWith({}),
        configuration});
    // Rebuilds the inputs on each call, so the second build reads the page the intent stored.
    const auto build = [&] {
        const QuotaWidgetLayoutInputs inputs =
            QuotaWidgetLayoutInputs::of(BrinkvaultQuotaWidgetEntryView{WidgetFamily::systemSmall, entry});
        return MinimalListQuotaWidget{inputs.snapshot,      inputs.providers,       inputs.preferences,
                                      inputs.configuration, inputs.family,          inputs.language,
                                      inputs.sourceRecords, inputs.sourcePagerState, inputs.singleSourceFooterText,
                                      inputs.pageStore};
    };
    const LayoutResult first = layouttest::hostLayout(build(), WidgetFamily::systemSmall);
    // Three providers at the small family's page size of 2 make two pages.
    EXPECT_EQ(first.root.find("page-counter")->text, "1/2");
    EXPECT_TRUE(first.root.find("a") && first.root.find("b"));
    // The next button must carry an action.
    const LayoutNode* next = first.root.find("next");
    ASSERT_TRUE(next && next->buttonAction) << first.dump();
    // The host finds the button under its point, as a press would.
    const LayoutNode* pressed = first.buttonAt({next->frame.x + next->frame.width / 2, next->frame.y + next->frame.height / 2});
    // Hit-testing at that point finds the next button itself, not a child or a neighbour.
    ASSERT_EQ(pressed, next);
    // A reference dynamic_cast throws std::bad_cast if the action is not an intent button.
    const auto& intent = dynamic_cast<const platform::intents::IntentButtonAction&>(*pressed->buttonAction).intent();
    const std::string parameters = (home_.path() / "params.json").string();
    // The intent's parameters go to a file that --params points the host at.
    std::ofstream(parameters) << intent.parameterValuesJSON().dump();

    std::ostringstream out;
    std::ostringstream err;
    platform::widgetkit::WidgetHost host(BrinkvaultQuotaWidgetBundle::body());
    // A separate host object runs the intent by its type name and stores the new page.
    ASSERT_EQ(host.run({"run-intent", "--intent", intent.typeName(), "--params", parameters}, out, err), 0) << err.str();

    // Page two holds only c.
    const LayoutResult second = layouttest::hostLayout(build(), WidgetFamily::systemSmall);
    EXPECT_EQ(second.root.find("page-counter")->text, "2/2");
    EXPECT_TRUE(second.root.find("c"));
    EXPECT_FALSE(second.root.find("a"));
    EXPECT_EQ(countOf(second.root, "main-bar"), 1u);
}

// ---- The paged list ----

std::vector<ProviderQuota> lettered(std::size_t count) {
    std::vector<ProviderQuota> providers;
    for (std::size_t index = 0; index < count; ++index) {
        // Ids are single letters from a; names are "Provider a" and so on.
        const std::string id(1, char('a' + index));
        providers.push_back(named(id, "Provider " + id, {fiveHours}));
    }
    return providers;
}

PagedQuotaWidget pagedList(std::vector<ProviderQuota> providers, WidgetFamily family,
                           QuotaWidgetConfigurationIntent configuration = unsetConfiguration(),
                           std::optional<std::string> footerText = std::nullopt,
                           std::optional<WidgetSourcePagerState> sourcePager = std::nullopt) {
    // No source records; the constructor takes the source pager before the footer text, the
    // reverse of this helper's order.
    return PagedQuotaWidget{studioSnapshot({}), {}, std::move(providers), preferencesWith({}), std::move(configuration), family,
                            QuotaLanguagePreference::english, std::move(sourcePager), std::move(footerText),
                            QuotaWidgetPageStore{QuotaSyncDefaults::shared()}};
}

QuotaWidgetConfigurationIntent withProviderCount(std::optional<QuotaWidgetProviderCountIntent> count) {
    // Assigns the optional itself, so nullopt leaves the count unset.
    return configured([count](auto& configuration) { configuration.providerCount.value = count; });
}

// The direct children of the rows' stack, in order: provider identities and "Divider".
std::vector<std::string> rowEntries(const LayoutResult& result) {
    std::vector<std::string> entries;
    // No rows node gives an empty list.
    const LayoutNode* rows = result.root.find("rows");
    if (!rows) return entries;
    // The stack may sit under its identity's wrapper; take the first node with several or one child stack.
    const LayoutNode* stack = rows;
    while (stack->kind != "VStack" && stack->children.size() == 1) stack = &stack->children[0];
    // Unnamed children such as dividers are listed by kind.
    for (const LayoutNode& child : stack->children) entries.push_back(child.id.empty() ? child.kind : child.id);
    return entries;
}

TEST_F(QuotaWidgetLayoutsTests, PagedListPageSizes) {
    using Count = QuotaWidgetProviderCountIntent;
    // Page size by family and count: medium 3, or 4 for four and six; large 5, or 6 for six; small
    // with six gives 4.
    const struct {
        std::optional<Count> count;
        WidgetFamily family;
        std::int64_t pageSize;
    } cases[] = {
        {Count::one, WidgetFamily::systemMedium, 3},  {Count::two, WidgetFamily::systemMedium, 3},
        {std::nullopt, WidgetFamily::systemMedium, 3}, {Count::four, WidgetFamily::systemMedium, 4},
        {Count::six, WidgetFamily::systemMedium, 4},  {Count::one, WidgetFamily::systemLarge, 5},
        {Count::two, WidgetFamily::systemLarge, 5},   {std::nullopt, WidgetFamily::systemLarge, 5},
        {Count::four, WidgetFamily::systemLarge, 5},  {Count::six, WidgetFamily::systemLarge, 6},
        {Count::six, WidgetFamily::systemSmall, 4},
    };
    for (const auto& testCase : cases) {
        // Seven providers for every case, so any of these sizes fills the first page.
        const PagedQuotaWidget list = pagedList(lettered(7), testCase.family, withProviderCount(testCase.count));
        const std::string what = std::to_string(int(testCase.family)) + " " + std::to_string(testCase.pageSize);
        EXPECT_EQ(list.pageSize(), testCase.pageSize) << what;
        // Another page size is another key, so each layout keeps its own stored page.
        EXPECT_EQ(list.pagerKey(), providerPagerKey(list.configuration, testCase.family, testCase.pageSize)) << what;
        const LayoutResult result = laidOut(list, testCase.family);
        // The badge counts cancel, so this checks that the rows stack holds a full page: n rows
        // and n - 1 dividers, 2n - 1 entries, for example 5 at size 3.
        EXPECT_EQ(countOf(result.root, "badge") + rowEntries(result).size(),
                  countOf(result.root, "badge") + std::size_t(2 * testCase.pageSize - 1))
            << what << result.dump();
    }
    // Another page size is another pager key, so each layout keeps its own page.
    EXPECT_NE(pagedList({}, WidgetFamily::systemMedium, withProviderCount(Count::four)).pagerKey(),
              pagedList({}, WidgetFamily::systemMedium, withProviderCount(Count::two)).pagerKey());
}

TEST_F(QuotaWidgetLayoutsTests, PagedListPagesAndControls) {
    // Medium family with the count unset, so three providers a page.
    const struct {
        std::size_t providers;
        std::int64_t storedPage; // moved to with the next button before laying out
        std::int64_t pages;
        std::vector<std::string> entries;
        const char* label; // none without controls
    } cases[] = {
        {0, 0, 1, {}, nullptr},
        {3, 0, 1, {"a", "Divider", "b", "Divider", "c"}, nullptr},
        {4, 0, 2, {"a", "Divider", "b", "Divider", "c"}, "1/2"},
        {4, 1, 2, {"d"}, "2/2"},
        {7, 2, 3, {"g"}, "3/3"},
    };
    for (const auto& testCase : cases) {
        const PagedQuotaWidget list = pagedList(lettered(testCase.providers), WidgetFamily::systemMedium);
        // Moves forward storedPage times from page 0.
        for (std::int64_t step = 0; step < testCase.storedPage; ++step) {
            list.pageStore.advancePage(list.pagerKey(), QuotaWidgetPageDirectionIntent::next, list.pageCount());
        }
        const std::string what = std::to_string(testCase.providers) + " providers, page " + std::to_string(testCase.storedPage);
        EXPECT_EQ(list.pageCount(), testCase.pages) << what;
        EXPECT_EQ(list.currentPage(), testCase.storedPage) << what;
        const LayoutResult result = laidOut(list, WidgetFamily::systemMedium);
        EXPECT_EQ(rowEntries(result), testCase.entries) << what << result.dump();
        // Controls only with more than one page.
        EXPECT_EQ(result.root.find("page-controls") != nullptr, testCase.label != nullptr) << what;
        if (testCase.label) {
            EXPECT_EQ(result.root.find("page-label")->text, testCase.label) << what;
        }
        // Clear the stored page for the next case.
        while (list.currentPage() != 0) {
            list.pageStore.advancePage(list.pagerKey(), QuotaWidgetPageDirectionIntent::next, list.pageCount());
        }
    }
}

TEST_F(QuotaWidgetLayoutsTests, PagedListControlsByRenderingMode) {
    // Four providers make two pages, so the controls are drawn.
    const PagedQuotaWidget list = pagedList(lettered(4), WidgetFamily::systemMedium);
    for (const WidgetRenderingMode mode :
         {WidgetRenderingMode::fullColor, WidgetRenderingMode::vibrant, WidgetRenderingMode::accented}) {
        const bool accented = mode == WidgetRenderingMode::accented;
        const LayoutResult result = laidOut(list, WidgetFamily::systemMedium, mode);
        const std::string what = std::to_string(int(mode));
        // Accented drops the divider above the controls and the button labels.
        EXPECT_EQ(result.root.find("controls-divider") == nullptr, accented) << what;
        const LayoutNode* previous = result.root.find("previous");
        ASSERT_TRUE(previous && previous->buttonAction) << what;
        // findText on the button searches only its own subtree.
        EXPECT_EQ(previous->findText("Previous") == nullptr, accented) << what;
        EXPECT_EQ(result.root.find("next")->findText("Next") == nullptr, accented) << what;
        if (accented) {
            // An accented button is a 22-point square; otherwise it is 26 high.
            EXPECT_EQ(previous->frame.width, 22) << what;
            EXPECT_EQ(previous->frame.height, 22) << what;
        } else {
            EXPECT_EQ(previous->frame.height, 26) << what;
        }
        EXPECT_EQ(result.root.find("page-label")->text, "1/2") << what;
    }
    const platform::ScopedLocaleOverride chinese("zh_Hans_CN", "Asia/Shanghai", {"zh-Hans-CN"});
    PagedQuotaWidget chineseList = pagedList(lettered(4), WidgetFamily::systemMedium);
    // Language set on a copy after construction; the button labels follow it.
    chineseList.language = QuotaLanguagePreference::chineseSimplified;
    const LayoutResult result = laidOut(chineseList, WidgetFamily::systemMedium);
    EXPECT_TRUE(result.root.findText("\u4E0A\u4E00\u9875")) << result.dump();
    EXPECT_TRUE(result.root.findText("\u4E0B\u4E00\u9875"));
}

TEST_F(QuotaWidgetLayoutsTests, PagedListFooters) {
    // A source pager, used by two of the cases.
    const WidgetSourcePagerState pager{"source-key", 2, 1, "Studio"};
    // Cost text only on one page without a source pager; a source pager brings its footer and
    // divider whatever the page count.
    const struct {
        const char* what;
        std::size_t providers;
        std::optional<std::string> footerText;
        std::optional<WidgetSourcePagerState> sourcePager;
        bool costText;
        bool sourceFooter;
    } cases[] = {
        {"one page, cost", 3, "$40/m", std::nullopt, true, false},
        {"several pages, no cost", 4, "$40/m", std::nullopt, false, false},
        {"source pager, one page", 2, "$40/m", pager, false, true},
        {"source pager, several pages", 4, std::nullopt, pager, false, true},
        {"nothing", 0, std::nullopt, std::nullopt, false, false},
    };
    for (const auto& testCase : cases) {
        const PagedQuotaWidget list = pagedList(lettered(testCase.providers), WidgetFamily::systemMedium, unsetConfiguration(),
                                                testCase.footerText, testCase.sourcePager);
        const LayoutResult result = laidOut(list, WidgetFamily::systemMedium);
        // The cost text shows only in the one-page case without a source pager.
        EXPECT_EQ(result.root.find("footer-text") != nullptr, testCase.costText) << testCase.what;
        EXPECT_EQ(result.root.find("source-footer") != nullptr, testCase.sourceFooter) << testCase.what;
        EXPECT_EQ(result.root.find("source-divider") != nullptr, testCase.sourceFooter) << testCase.what;
        if (testCase.costText) {
            // Size 9, smaller than the caption2 of the other lists' footer text.
            EXPECT_LT(result.root.findText("$40/m")->frame.height, 12) << result.dump();
        }
    }
}

TEST_F(QuotaWidgetLayoutsTests, PagedListRowsFollowTheScopeOnly) {
    ProviderQuota claude = named("claude", "Claude", {fiveHours, week});
    ProviderSubscriptionProfile pro = profile("Pro", 20);
    QuotaUserPreferences preferences = preferencesWith({{"claude", pro}});
    // A stored preference for claude's week window, which the paged list does not follow.
    preferences.widgetPreferredWindows = {{"claude", "week"}};
    // Short cycle and both show the 5h window at 42 %; long cycle shows the week at 61 %.
    for (const auto& [scope, expected] : {std::pair{QuotaWidgetWindowScopeIntent::shortCycle, "42%"},
                                          std::pair{QuotaWidgetWindowScopeIntent::longCycle, "61%"},
                                          std::pair{QuotaWidgetWindowScopeIntent::both, "42%"}}) {
        // Preferences set on the copy after construction, to add the stored window.
        PagedQuotaWidget list = pagedList({claude}, WidgetFamily::systemMedium, withScope(scope));
        list.preferences = preferences;
        const LayoutResult result = laidOut(list, WidgetFamily::systemMedium);
        EXPECT_TRUE(result.root.findText(expected)) << int(scope) << result.dump();
        // The Pro profile's $20 fee shows in every scope.
        EXPECT_TRUE(contains(result.dump(), "$20")) << result.dump();
    }
    // A provider without windows keeps its place with its status.
    const LayoutResult bare = laidOut(pagedList({named("empty", "Empty", {})}, WidgetFamily::systemMedium),
                                      WidgetFamily::systemMedium);
    EXPECT_TRUE(bare.root.find("empty")) << bare.dump();
    EXPECT_TRUE(bare.root.findText("Empty"));
}

// Exact frames of the paged list (the fixture's entry on a medium widget, and the third
// page of seven providers) and of the ring strip on the fixture's entry. The expected dumps are checked in beside
// this test.
TEST_F(QuotaWidgetLayoutsTests, PagedListAndRingStripFrames) {
    const testsupport::BrandImageResources resources;
    const layouttest::FixtureHome home;
    // Drop whatever an earlier test loaded: names come from the fixture alone.
    QuotaMetadataCatalog::reload();
    const platform::ScopedManualClock clock(at("2025-03-01T10:00:00Z"));
    const std::string folder = std::string(BV_TEST_DATA_DIR) + "/../widget/layout-dumps/";
    QuotaWidgetConfigurationIntent configuration;
    configuration.layoutStyle = QuotaWidgetLayoutStyleIntent::pagedList;
    const auto entry = layouttest::timelineEntry(WidgetFamily::systemMedium, configuration);
    const QuotaWidgetLayoutInputs inputs = QuotaWidgetLayoutInputs::of(BrinkvaultQuotaWidgetEntryView{WidgetFamily::systemMedium, entry});
    // The paged list on the fixture's medium entry.
    PagedQuotaWidget fixtureList{inputs.snapshot,      inputs.sourceRecords,    inputs.providers,
                                 inputs.preferences,   inputs.configuration,    inputs.family,
                                 inputs.language,      inputs.sourcePagerState, inputs.singleSourceFooterText,
                                 inputs.pageStore};
    // A copy with seven lettered providers: at page size 3 that is three pages.
    PagedQuotaWidget thirdPage = fixtureList;
    thirdPage.providers = lettered(7);
    // Previous from the first page wraps to the last, index 2 of three; the assert checks it.
    thirdPage.pageStore.advancePage(thirdPage.pagerKey(), QuotaWidgetPageDirectionIntent::previous, 3);
    ASSERT_EQ(thirdPage.currentPage(), 2);
    // The ring strip takes the same providers and configuration.
    const RingStripQuotaWidget ringStrip{inputs.providers, inputs.configuration, inputs.family, inputs.language};
    // Each view is laid out at the medium size and compared with its dump.
    for (const auto& [file, view] : {std::pair{"paged-list-medium", View(fixtureList)},
                                     std::pair{"paged-list-medium-third-page", View(thirdPage)},
                                     std::pair{"ring-strip-medium", View(ringStrip)}}) {
        const std::string dump = layouttest::hostLayout(view, WidgetFamily::systemMedium).dump();
        const std::string path = folder + file + ".txt";
        if (std::getenv("BV_UPDATE_LAYOUT_DUMPS")) std::ofstream(path, std::ios::binary) << dump;
        EXPECT_EQ(dump, readFile(path)) << file;
    }
}

// Exact frames of the large logo list, the compact ring focus on the small family and the
// accessory rectangular view, each on the fixture's entry for its family.
TEST_F(QuotaWidgetLayoutsTests, LogoListRingFocusAndRectangularFrames) {
    const testsupport::BrandImageResources resources;
    const layouttest::FixtureHome home;
    QuotaMetadataCatalog::reload();
    const platform::ScopedManualClock clock(at("2025-03-01T10:00:00Z"));
    const std::string folder = std::string(BV_TEST_DATA_DIR) + "/../widget/layout-dumps/";
    // Sets layoutStyle through .value, so nullopt leaves the style unset.
    const auto inputsFor = [](WidgetFamily family, std::optional<QuotaWidgetLayoutStyleIntent> style) {
        QuotaWidgetConfigurationIntent configuration;
        configuration.layoutStyle.value = style;
        const auto entry = layouttest::timelineEntry(family, configuration);
        return QuotaWidgetLayoutInputs::of(BrinkvaultQuotaWidgetEntryView{family, entry});
    };
    const auto firstOf = [](const QuotaWidgetLayoutInputs& inputs) {
        // The first provider, or none when the entry has none.
        return inputs.providers.empty() ? std::nullopt : std::optional<ProviderQuota>(inputs.providers.front());
    };
    const QuotaWidgetLayoutInputs large = inputsFor(WidgetFamily::systemLarge, QuotaWidgetLayoutStyleIntent::logoList);
    const QuotaWidgetLayoutInputs small = inputsFor(WidgetFamily::systemSmall, QuotaWidgetLayoutStyleIntent::ringFocus);
    // The quota widget offers no accessory family, so its timeline is asked for the small one.
    const QuotaWidgetLayoutInputs accessory = inputsFor(WidgetFamily::systemSmall, std::nullopt);
    const struct {
        const char* file;
        WidgetFamily family;
        View view;
    } cases[] = {
        {"logo-list-large", WidgetFamily::systemLarge,
         LogoListQuotaWidget{large.snapshot, large.providers, large.preferences, large.configuration, large.family,
                             large.language, large.sourceRecords, large.sourcePagerState, large.singleSourceFooterText}},
        {"ring-focus-small", WidgetFamily::systemSmall,
         RingFocusQuotaWidget{firstOf(small), small.configuration, true, small.language}},
        {"accessory-rectangular", WidgetFamily::accessoryRectangular,
         AccessoryQuotaWidget{firstOf(accessory), accessory.configuration, accessory.language}},
    };
    for (const auto& testCase : cases) {
        const std::string dump = layouttest::hostLayout(testCase.view, testCase.family).dump();
        const std::string path = folder + testCase.file + ".txt";
        if (std::getenv("BV_UPDATE_LAYOUT_DUMPS")) std::ofstream(path, std::ios::binary) << dump;
        EXPECT_EQ(dump, readFile(path)) << testCase.file;
    }
}

// The next button on the last page, run by the host, stores the first page again.
TEST_F(QuotaWidgetLayoutsTests, PagedListNextOnTheLastPageWrapsThroughTheHost) {
    // Four providers at medium page size 3 make two pages.
    const PagedQuotaWidget list = pagedList(lettered(4), WidgetFamily::systemMedium);
    // Stores page 1, the last.
    list.pageStore.advancePage(list.pagerKey(), QuotaWidgetPageDirectionIntent::next, 2);
    const LayoutResult last = layouttest::hostLayout(list, WidgetFamily::systemMedium);
    ASSERT_EQ(last.root.find("page-label")->text, "2/2");
    const LayoutNode* next = last.root.find("next");
    ASSERT_TRUE(next && next->buttonAction) << last.dump();
    const auto& intent = dynamic_cast<const platform::intents::IntentButtonAction&>(*next->buttonAction).intent();
    const std::string parameters = (home_.path() / "params.json").string();
    std::ofstream(parameters) << intent.parameterValuesJSON().dump();
    std::ostringstream out;
    std::ostringstream err;
    platform::widgetkit::WidgetHost host(BrinkvaultQuotaWidgetBundle::body());
    ASSERT_EQ(host.run({"run-intent", "--intent", intent.typeName(), "--params", parameters}, out, err), 0) << err.str();
    // The list reads its page from the store, so it reports page 0 without being rebuilt.
    EXPECT_EQ(list.currentPage(), 0);
    EXPECT_EQ(layouttest::hostLayout(list, WidgetFamily::systemMedium).root.find("page-label")->text, "1/2");
}

// ---- The ring strip ----

TEST_F(QuotaWidgetLayoutsTests, RingStripColumns) {
    std::vector<ProviderQuota> five = lettered(5);
    const auto sixProviders = withProviderCount(QuotaWidgetProviderCountIntent::six);
    // columns are the rings drawn and spacing the gap between them: medium draws up to 3 even with
    // six asked, large 4 even with one, with 14 and 18 points between.
    const struct {
        std::size_t providers;
        WidgetFamily family;
        QuotaWidgetConfigurationIntent configuration;
        std::vector<std::string> columns;
        double spacing;
    } cases[] = {
        {0, WidgetFamily::systemMedium, unsetConfiguration(), {}, 14},
        {2, WidgetFamily::systemMedium, unsetConfiguration(), {"a", "b"}, 14},
        {5, WidgetFamily::systemMedium, sixProviders, {"a", "b", "c"}, 14},
        {5, WidgetFamily::systemLarge, withProviderCount(QuotaWidgetProviderCountIntent::one), {"a", "b", "c", "d"}, 18},
    };
    for (const auto& testCase : cases) {
        // The first count of the five lettered providers.
        const RingStripQuotaWidget strip{std::vector<ProviderQuota>(five.begin(), five.begin() + testCase.providers),
                                         testCase.configuration, testCase.family, QuotaLanguagePreference::english};
        const LayoutResult result = laidOut(strip, testCase.family);
        const std::string what = std::to_string(testCase.providers) + " " + std::to_string(int(testCase.family));
        // One ring per shown column.
        EXPECT_EQ(countOf(result.root, "ring"), testCase.columns.size()) << what;
        for (const std::string& id : testCase.columns) EXPECT_TRUE(result.root.find(id)) << what;
        // No header, no footer, and nothing in place of an empty strip.
        EXPECT_FALSE(result.root.find("header")) << what;
        // An empty strip draws no text at all.
        EXPECT_TRUE(result.root.findAll("Text").empty() == testCase.columns.empty()) << what;
        if (testCase.columns.size() >= 2) {
            const LayoutNode* first = result.root.find("a");
            const LayoutNode* second = result.root.find("b");
            EXPECT_NEAR(second->frame.x - first->frame.maxX(), testCase.spacing, 1e-9) << what;
        }
    }
}

TEST_F(QuotaWidgetLayoutsTests, RingStripItemTexts) {
    const ProviderQuota claude = named("claude", "Claude", {fiveHours, week});
    // Remaining mode shows 100 - 42 = 58 % for the 5h window.
    const struct {
        const char* what;
        QuotaWidgetConfigurationIntent configuration;
        const char* percent;
        const char* label;
        const char* reset;
    } cases[] = {
        {"unset", unsetConfiguration(), "42%", "5h", "2h"},
        {"short", withScope(QuotaWidgetWindowScopeIntent::shortCycle), "42%", "5h", "2h"},
        {"long", withScope(QuotaWidgetWindowScopeIntent::longCycle), "61%", "1w", "4d"},
        {"remaining", remainingMode, "58%", "5h", "2h"},
    };
    for (const auto& testCase : cases) {
        const LayoutResult result =
            laidOut(RingStripQuotaWidget{{claude}, testCase.configuration, WidgetFamily::systemMedium, QuotaLanguagePreference::english},
                    WidgetFamily::systemMedium);
        EXPECT_TRUE(result.root.findText(testCase.percent)) << testCase.what << result.dump();
        EXPECT_EQ(result.root.find("window-label")->text, testCase.label) << testCase.what;
        // The reset caption need only contain the relative part.
        EXPECT_TRUE(contains(result.root.find("reset")->text, testCase.reset)) << testCase.what << result.root.find("reset")->text;
        EXPECT_TRUE(result.root.findText("Claude")->accentable) << testCase.what;
    }
    // Remaining mode colours what is left: 90 % used shows 10 % in red.
    const QuotaWindow nearlyUsed = window("5h", 90, 300, 0, after(600));
    const WidgetMetricPresentation remaining(nearlyUsed, true);
    // 90 % used leaves 10 %.
    EXPECT_EQ(remaining.percentText, "10%");
    EXPECT_EQ(styleText(remaining.color), styleText(Color::red()));
    // The item itself shows 10% in remaining mode.
    EXPECT_TRUE(laidOut(RingStripItem{named("codex", "Codex", {nearlyUsed}), nearlyUsed, remainingMode, QuotaLanguagePreference::english},
                        WidgetFamily::systemMedium)
                    .root.findText("10%"));
    // Without a reset date the caption is "-"; a long name stays on one line, shrinking first.
    const QuotaWindow noReset = window("5h", 10, 300, 0);
    const LayoutResult bare = laidOut(RingStripItem{named("x", "An Extraordinarily Long Provider Name", {noReset}), noReset,
                                                    unsetConfiguration(), QuotaLanguagePreference::english},
                                      WidgetFamily::systemMedium);
    EXPECT_EQ(bare.root.find("reset")->text, "-");
    // The name may shrink to no less than 70 % of its size and stays under 20 points high.
    EXPECT_GE(bare.root.find("name")->textScale, 0.7);
    EXPECT_LT(bare.root.find("name")->frame.height, 20);
    // A provider without windows keeps its column with its status.
    const LayoutResult status = laidOut(
        RingStripQuotaWidget{{named("empty", "Empty", {}), claude}, unsetConfiguration(), WidgetFamily::systemMedium,
                             QuotaLanguagePreference::english},
        WidgetFamily::systemMedium);
    EXPECT_TRUE(status.root.find("empty")->find("status")) << status.dump();
    // Only claude draws a ring; the windowless provider shows its status instead.
    EXPECT_EQ(countOf(status.root, "ring"), 1u);
}

}  // namespace quota_widget_layouts_tests
