// The logo list with its cards and bar rows, and the ring focus in its compact and full
// forms.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Locale.h"
#include "platform/ui/Layout.h"
#include "tests/widget/QuotaBrandViewTestSupport.h"
#include "widget/LogoListQuotaWidget.h"
#include "widget/RingFocusQuotaWidget.h"
#include "widget/WidgetMetricPresentation.h"
#include "WidgetTestRecords.h"

namespace logo_list_and_ring_focus_tests {

using namespace brinkvault;
using namespace brinkvault::platform::ui;
using namespace brinkvault::widgettest;
using testsupport::contains;

// A fixed instant shared by the fixture's manual clock and the window reset dates, so every
// countdown and clock time in the expected texts is measured from it; fiveHours resets two hours
// later, which the compact ring shows as "refresh in 2h · 14:00".
const platform::Date now = at("2025-03-10T12:00:00Z");
// Adds seconds to the reference-date interval of now, so windows can be placed relative to the
// pinned clock without spelling out timestamps.
platform::Date after(double seconds) { return platform::Date(now.timeIntervalSinceReferenceDate() + seconds); }

// The second argument is the used percentage the expected figures show (70%, 42%, 20%), the third
// the length in minutes that becomes the bar title (300 is "5h", 10080 "1w", 43200 "30d"), and the
// last the reset date.
const QuotaWindow fiveHours = window("5h", 70, 300, 0, after(2 * 3600));
const QuotaWindow week = window("week", 42, 10080, 1, after(4 * 86400));
const QuotaWindow month = window("month", 20, 43200, 2, after(20 * 86400));

// With count 6 the ids run "a" to "f", matching the ids the card test probes; each provider holds
// only the five-hour window and is named "Provider " plus its id.
std::vector<ProviderQuota> lettered(std::size_t count) {
    std::vector<ProviderQuota> providers;
    for (std::size_t index = 0; index < count; ++index) {
        const std::string id(1, char('a' + index));
        providers.push_back(provider(id, {fiveHours}, std::nullopt, "Provider " + id));
    }
    return providers;
}

// Builds a logo list with English app language and a fixed snapshot; leaving configuration out
// gives the unset configuration, and the trailing empty arguments leave every footer and pager
// field unset until a test assigns them.
LogoListQuotaWidget logoList(std::vector<ProviderQuota> providers, WidgetFamily family,
                             QuotaWidgetConfigurationIntent configuration = unsetConfiguration()) {
    QuotaUserPreferences preferences = QuotaUserPreferences::empty();
    preferences.appLanguage = QuotaLanguagePreference::english;
    return LogoListQuotaWidget{snapshot(at("2025-03-10T09:30:00Z"), QuotaSnapshotSource{"s", "Studio", "studio", "macOS 15.3"},
                                        {}),
                               std::move(providers), preferences, std::move(configuration), family,
                               QuotaLanguagePreference::english, {}, std::nullopt, std::nullopt};
}

// Lays a view out at its family's size and in that family's widget environment, so frames match
// what the widget itself would get.
LayoutResult laidOut(const View& view, WidgetFamily family) {
    return layout(view, familySize(family), Environment::forWidget(family));
}

// Returns, in depth-first order, a label for each node whose id equals identity: the node's own
// text, or, when that is empty and it has children, the first Text below it (empty if there is
// none). This way bar titles match whether they are plain text nodes or containers.
std::vector<std::string> idsOf(const LayoutNode& node, std::string_view identity) {
    std::vector<std::string> found;
    std::function<void(const LayoutNode&)> walk = [&](const LayoutNode& current) {
        if (current.id == identity) found.push_back(current.text.empty() && !current.children.empty()
                                                        ? current.findAll("Text").empty() ? "" : current.findAll("Text").front()->text
                                                        : current.text);
        // Children are walked after their parent is recorded, so labels come out in tree order;
        // the bar lists are compared in that order.
        for (const LayoutNode& child : current.children) walk(child);
    };
    walk(node);
    return found;
}

// Each test runs with a US English locale in UTC and the clock held at now, which keeps "%"
// formatting, 24-hour and 12-hour times and countdowns stable.
class LogoListAndRingFocusTests : public testing::Test {
protected:
    platform::ScopedLocaleOverride english_{"en_US", "UTC", {"en-US"}};
    platform::ScopedManualClock clock_{now};
};

// ---- The logo list ----

TEST_F(LogoListAndRingFocusTests, LogoListCardsByFamilyWhateverTheProviderCount) {
    // Asks for one provider; the cases show the card count still follows the family (three on
    // medium, four on large), not this setting.
    QuotaWidgetConfigurationIntent one = unsetConfiguration();
    one.providerCount = QuotaWidgetProviderCountIntent::one;
    // Each case gives the number of lettered providers, the family, the configuration, the ids
    // expected to get a card in order, and the expected x of the header, which is the list's inset
    // for that family.
    const struct {
        std::size_t providers;
        WidgetFamily family;
        QuotaWidgetConfigurationIntent configuration;
        std::vector<std::string> cards;
        double padding;
    } cases[] = {
        {0, WidgetFamily::systemMedium, unsetConfiguration(), {}, 14},
        {6, WidgetFamily::systemMedium, one, {"a", "b", "c"}, 14},
        {6, WidgetFamily::systemLarge, one, {"a", "b", "c", "d"}, 16},
        {2, WidgetFamily::systemLarge, unsetConfiguration(), {"a", "b"}, 16},
    };
    for (const auto& testCase : cases) {
        const LogoListQuotaWidget list = logoList(lettered(testCase.providers), testCase.family, testCase.configuration);
        const LayoutResult result = laidOut(list, testCase.family);
        // Failure label made of the provider count and the family's numeric value.
        const std::string what = std::to_string(testCase.providers) + " " + std::to_string(int(testCase.family));
        std::vector<std::string> shown;
        // Probes every id that lettered(6) can produce, so an extra card would show up as a
        // mismatch.
        for (const char* id : {"a", "b", "c", "d", "e", "f"}) {
            if (result.root.find(id)) shown.push_back(id);
        }
        EXPECT_EQ(shown, testCase.cards) << what;
        // The header is there even with no card, and no placeholder text stands in.
        EXPECT_TRUE(result.root.find("header")) << what << result.dump();
        EXPECT_EQ(result.root.find("header")->frame.x, testCase.padding) << what;
        // Cards are stacked with a 10-point gap: b's top sits 10 points below a's bottom.
        if (testCase.cards.size() >= 2) {
            EXPECT_NEAR(result.root.find("b")->frame.y - result.root.find("a")->frame.maxY(), 10, 1e-9) << what;
        }
    }
}

TEST_F(LogoListAndRingFocusTests, LogoListCardFiguresAndBars) {
    // Three windows plus a model, so scope cases can drop windows from either end.
    const ProviderQuota three = providerWithModel("claude", "Claude", std::nullopt, "Sonnet 4", {fiveHours, week, month});
    // With both scopes all three bars show and the small figure is the second window's used share
    // (42%); short cycle keeps only the first window and long cycle only the last (month, 20%); a
    // provider with no windows gets neither a metric column nor bars.
    const struct {
        const char* what;
        ProviderQuota provider;
        QuotaWidgetConfigurationIntent configuration;
        bool alert;
        const char* percent; // none: no metric column
        std::vector<std::string> bars;
        std::optional<std::string> secondPercent;
    } cases[] = {
        {"both, three windows", three, scopedConfiguration(std::nullopt), true, "70%", {"5h", "1w", "30d"}, "42%"},
        {"short cycle", three, scopedConfiguration(QuotaWidgetWindowScopeIntent::shortCycle), false, "70%", {"5h"}, std::nullopt},
        {"long cycle", three, scopedConfiguration(QuotaWidgetWindowScopeIntent::longCycle), false, "20%", {"30d"}, std::nullopt},
        // What remains on the figure and bars; the small figure stays the used share.
        {"remaining", three, scopedConfiguration(QuotaWidgetWindowScopeIntent::both, true), false, "30%", {"5h", "1w", "30d"}, "42%"},
        {"no windows", provider("bare", {}, std::nullopt, "Bare"), scopedConfiguration(std::nullopt), true, nullptr, {}, std::nullopt},
    };
    for (const auto& testCase : cases) {
        // The row is laid out on its own at medium size, with the alert flag taken from the case.
        const LogoListQuotaRow row{testCase.provider, testCase.configuration, testCase.alert};
        const LayoutResult result = laidOut(row, WidgetFamily::systemMedium);
        const LayoutNode* metric = result.root.find("metric");
        // The metric column exists exactly when a big figure is expected.
        EXPECT_EQ(metric != nullptr, testCase.percent != nullptr) << testCase.what << result.dump();
        if (testCase.percent) {
            EXPECT_EQ(result.root.find("percent")->text, testCase.percent) << testCase.what;
            EXPECT_TRUE(result.root.find("percent")->accentable) << testCase.what;
            EXPECT_EQ(result.root.find("bell") != nullptr, testCase.alert) << testCase.what;
            // With no bell present, the percent is the first Text inside the metric column.
            if (!testCase.alert) {
                EXPECT_EQ(metric->findAll("Text").front()->id, "percent") << testCase.what;
            }
        }
        EXPECT_EQ(idsOf(result.root, "bar-title"), testCase.bars) << testCase.what;
        EXPECT_EQ(result.root.find("second-percent") ? std::optional<std::string>(result.root.find("second-percent")->text)
                                                     : std::nullopt,
                  testCase.secondPercent)
            << testCase.what;
        // The provider name is accentable in every case, with or without windows.
        EXPECT_TRUE(result.root.find("name")->accentable) << testCase.what;
    }
    // Remaining mode: 70 % used shows 30 % in orange, with a bar at 0.3.
    const WidgetMetricPresentation remaining(fiveHours, true);
    EXPECT_EQ(remaining.percentText, "30%");
    EXPECT_EQ(remaining.color, Color::orange());
}

TEST_F(LogoListAndRingFocusTests, LogoListModelLineAndBarRow) {
    // A model string, even an empty one, gives a second line; only a missing model leaves the
    // single name line.
    for (const auto& [model, lines] : {std::pair{std::optional<std::string>("Sonnet 4"), 2u},
                                       std::pair{std::optional<std::string>(""), 2u},
                                       std::pair{std::optional<std::string>(), 1u}}) {
        const LayoutResult result = laidOut(
            LogoListQuotaRow{providerWithModel("claude", "Claude", std::nullopt, model, {fiveHours}), unsetConfiguration(), false},
            WidgetFamily::systemMedium);
        EXPECT_EQ(result.root.find("model") != nullptr, lines == 2u) << model.value_or("none");
    }
    // The title is 28 points wide and the bar takes the rest of the line at 6 points high.
    const LayoutResult bar = layout(WindowMetricBarRow{"5h", WidgetMetricPresentation(fiveHours, false)}, {200, 20},
                                    Environment::forWidget(WidgetFamily::systemMedium));
    const LayoutNode* title = bar.root.find("bar-title");
    const LayoutNode* fill = bar.root.find("bar");
    EXPECT_EQ(title->frame.width, 28);
    EXPECT_EQ(fill->frame.height, 6);
    // The gap between title and bar is 8 points and the bar reaches the 200-point edge, so its
    // width is 200 − 28 − 8 = 164.
    EXPECT_NEAR(fill->frame.x - title->frame.maxX(), 8, 1e-9);
    EXPECT_NEAR(fill->frame.maxX(), 200, 1e-9);
}

TEST_F(LogoListAndRingFocusTests, LogoListFooters) {
    // The case list shows that the pager, when set, replaces the cost text, and that an empty cost
    // text still takes a footer line.
    const WidgetSourcePagerState pager{"source-key", 2, 1, "Studio"};
    const struct {
        const char* what;
        std::optional<WidgetSourcePagerState> pager;
        std::optional<std::string> text;
        bool sourceFooter;
        bool footerText;
    } cases[] = {
        {"both: only the pager", pager, "$40/m", true, false},
        {"cost text", std::nullopt, "$40/m", false, true},
        {"an empty text keeps its line", std::nullopt, "", false, true},
        {"nothing", std::nullopt, std::nullopt, false, false},
    };
    for (const auto& testCase : cases) {
        // A fresh one-card list per case; the footer fields are assigned after construction
        // because logoList passes none.
        LogoListQuotaWidget list = logoList(lettered(1), WidgetFamily::systemLarge);
        list.sourcePagerState = testCase.pager;
        list.singleSourceFooterText = testCase.text;
        const LayoutResult result = laidOut(list, WidgetFamily::systemLarge);
        EXPECT_EQ(result.root.find("source-footer") != nullptr, testCase.sourceFooter) << testCase.what;
        EXPECT_EQ(result.root.find("footer-text") != nullptr, testCase.footerText) << testCase.what << result.dump();
        if (testCase.footerText) {
            // The footer text sits 18 points below the only card: the 10-point card gap plus 8
            // more.
            EXPECT_NEAR(result.root.find("footer-text")->frame.y - result.root.find("a")->frame.maxY(), 10 + 8, 1e-9)
                << testCase.what;
        }
    }
}

// ---- The ring focus ----

TEST_F(LogoListAndRingFocusTests, RingFocusContentStates) {
    // Two windows, so the long line has a second window to report.
    const ProviderQuota two = providerWithModel("claude", "Claude", std::nullopt, "Sonnet 4", {fiveHours, week});
    const struct {
        const char* what;
        std::optional<ProviderQuota> provider;
        QuotaWidgetConfigurationIntent configuration;
        QuotaLanguagePreference language;
        // Without a provider only a placeholder shows, in the case's language; the "both" scope
        // shows ring figure, name, window title, the long window's used share and the reset; long
        // cycle rings the week window, whose reset four days on lands at the same 12:00; a window
        // without a reset date shows "-"; with no windows the name, model and billing label show,
        // and an empty model drops its line.
        std::vector<std::string> texts; // the shown texts, in order
    } cases[] = {
        {"no provider", std::nullopt, unsetConfiguration(), QuotaLanguagePreference::english, {"No Data"}},
        {"no provider, Chinese", std::nullopt, unsetConfiguration(), QuotaLanguagePreference::chineseSimplified,
         {"\u6682\u65e0\u6570\u636e"}},
        {"both", two, scopedConfiguration(std::nullopt), QuotaLanguagePreference::english,
         {"70%", "Claude", "5h", "Long 42%", "refresh in 2h \u00b7 14:00"}},
        // The ring shows what remains; the long line the used share.
        {"remaining", two, scopedConfiguration(std::nullopt, true), QuotaLanguagePreference::english,
         {"30%", "Claude", "5h", "Long 42%", "refresh in 2h \u00b7 14:00"}},
        {"long cycle rings the last window", two, scopedConfiguration(QuotaWidgetWindowScopeIntent::longCycle),
         QuotaLanguagePreference::english, {"42%", "Claude", "1w", "refresh in 4d \u00b7 12:00"}},
        {"short cycle", two, scopedConfiguration(QuotaWidgetWindowScopeIntent::shortCycle), QuotaLanguagePreference::english,
         {"70%", "Claude", "5h", "refresh in 2h \u00b7 14:00"}},
        {"one window", provider("codex", {window("5h", 10, 300, 0)}, std::nullopt, "Codex"), scopedConfiguration(std::nullopt),
         QuotaLanguagePreference::english, {"10%", "Codex", "5h", "-"}},
        {"no windows: billing", providerWithModel("api", "API Co", std::nullopt, "Model X", {}),
         scopedConfiguration(QuotaWidgetWindowScopeIntent::longCycle), QuotaLanguagePreference::english,
         {"API Co", "Model X", "API billed"}},
        {"an empty model gives no line", providerWithModel("api", "API Co", std::nullopt, "", {}), scopedConfiguration(std::nullopt),
         QuotaLanguagePreference::chineseSimplified, {"API Co", "\u6309\u91cf\u8ba1\u8d39"}},
    };
    for (const auto& testCase : cases) {
        // Every case uses the compact form at small size, so the reset line carries only the
        // 24-hour time.
        const LayoutResult result =
            laidOut(RingFocusQuotaWidget{testCase.provider, testCase.configuration, true, testCase.language},
                    WidgetFamily::systemSmall);
        std::vector<std::string> texts;
        for (const LayoutNode* text : result.root.findAll("Text")) texts.push_back(text->text);
        EXPECT_EQ(texts, testCase.texts) << testCase.what << "\n" << result.dump();
    }
    // Non-compact at medium size with no windows: the billing label must still be accentable.
    const LayoutResult billing = laidOut(RingFocusQuotaWidget{provider("api", {}, std::nullopt, "API Co"), unsetConfiguration(),
                                                              false, QuotaLanguagePreference::english},
                                         WidgetFamily::systemMedium);
    EXPECT_TRUE(billing.root.find("billing")->accentable);
}

TEST_F(LogoListAndRingFocusTests, RingFocusForms) {
    // The full form differs from the compact one in ring diameter (138 against 116), ring line
    // width (14 against 12), icon width (28 against 24) and the reset line, which adds a month/day
    // date and a 12-hour US time; medium and large match, so these follow the compact flag, not
    // the family.
    const ProviderQuota claude = provider("claude", {fiveHours}, std::nullopt, "Claude");
    const struct {
        bool compact;
        WidgetFamily family;
        double ring;
        const char* reset;
    } cases[] = {
        {true, WidgetFamily::systemSmall, 116, "refresh in 2h \u00b7 14:00"},
        {false, WidgetFamily::systemMedium, 138, "refresh in 2h \u00b7 3/10, 2:00\u202fPM"},
        {false, WidgetFamily::systemLarge, 138, "refresh in 2h \u00b7 3/10, 2:00\u202fPM"},
    };
    for (const auto& testCase : cases) {
        const RingFocusQuotaWidget view{claude, unsetConfiguration(), testCase.compact, QuotaLanguagePreference::english};
        const LayoutResult result = laidOut(view, testCase.family);
        EXPECT_EQ(result.root.find("ring")->frame.width, testCase.ring) << testCase.compact;
        EXPECT_EQ(result.root.find("reset")->text, testCase.reset) << testCase.compact;
        // Line width is read from the view's metrics rather than from the layout.
        const RingFocusQuotaWidget::Metrics sizes = view.metrics();
        EXPECT_EQ(sizes.ringLineWidth, testCase.compact ? 12 : 14);
        EXPECT_EQ(result.root.find("icon")->frame.width, testCase.compact ? 24 : 28);
        EXPECT_TRUE(result.root.find("name")->accentable);
    }
}

TEST_F(LogoListAndRingFocusTests, SystemChineseShowsTheChineseForms) {
    // Overrides the fixture's English for this test only; with the system language preference,
    // each content state (two windows, no windows, no provider) must show its text in this
    // locale's forms.
    const platform::ScopedLocaleOverride chinese("zh_Hans_CN", "UTC", {"zh-Hans-CN"});
    const ProviderQuota two = provider("claude", {fiveHours, week}, std::nullopt, "Claude");
    for (const auto& [shown, expected] :
         {std::pair{std::optional<ProviderQuota>(two), "\u957f\u5468\u671f 42%"},
          std::pair{std::optional<ProviderQuota>(provider("api", {}, std::nullopt, "API")), "\u6309\u91cf\u8ba1\u8d39"},
          std::pair{std::optional<ProviderQuota>(), "\u6682\u65e0\u6570\u636e"}}) {
        const LayoutResult result = laidOut(RingFocusQuotaWidget{shown, unsetConfiguration(), true, QuotaLanguagePreference::system},
                                            WidgetFamily::systemSmall);
        EXPECT_TRUE(result.root.findText(expected)) << expected << result.dump();
    }
}

}  // namespace logo_list_and_ring_focus_tests
