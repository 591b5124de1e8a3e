// The quota widget's accessory rectangular and circular views.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Locale.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Shapes.h"
#include "widget/AccessoryCircularQuotaWidget.h"
#include "widget/AccessoryQuotaWidget.h"
#include "WidgetTestRecords.h"

namespace accessory_quota_widgets_tests {

using namespace brinkvault;
using namespace brinkvault::platform::ui;
using namespace brinkvault::widgettest;

// Fixed instant used both by the manual clock and as the base of every reset date below, so
// relative texts such as "in 2h" come out the same on every run.
const platform::Date now = at("2025-03-10T12:00:00Z");
// Adds seconds to now's reference-date interval, so after(2 * 3600) is two hours past now and
// after(4 * 86400) is four days past it.
platform::Date after(double seconds) { return platform::Date(now.timeIntervalSinceReferenceDate() + seconds); }

// Window at 70 used that resets two hours after now; the rectangular cases expect "70%" used,
// "30%" remaining and "in 2h" from it.
const QuotaWindow fiveHours = window("5h", 70, 300, 0, after(2 * 3600));
// Second window at 42 used, resetting four days after now; the long-cycle case expects "42%", a
// 0.42 gauge and "in 4d" from it.
const QuotaWindow week = window("week", 42, 10080, 1, after(4 * 86400));

// Lays the view out at the family's own size and in that family's widget environment, so text
// fitting and truncation match that slot.
LayoutResult onFamily(const View& view, WidgetFamily family) {
    return layout(view, familySize(family), Environment::forWidget(family));
}

// Gathers the text of every Text node in the order findAll returns them, so one comparison checks
// both the wording and its order.
std::vector<std::string> textsOf(const LayoutResult& result) {
    std::vector<std::string> texts;
    for (const LayoutNode* text : result.root.findAll("Text")) texts.push_back(text->text);
    return texts;
}

// Plain substring search; the tests look for fragments of a describe() dump rather than matching
// the whole dump.
bool has(const std::string& tree, const std::string& part) { return tree.find(part) != std::string::npos; }

// The description line of the arc a ring draws to `fraction` in `color`.
std::string arcLine(double fraction, const Color& color, double lineWidth) {
    // Describes the same shape the widgets are expected to draw, a circle trimmed from 0 to
    // fraction and stroked with round caps, so one substring match pins the fraction, the color
    // and the line width together.
    return View(Circle().trim(0, fraction).stroke(color, StrokeStyle{.lineWidth = lineWidth, .lineCap = LineCap::round}))
        .describe();
}

// Provider with both windows; with no scope set, the first window drives the percentage, as the
// 70% cases show.
const ProviderQuota twoWindows = provider("claude", {fiveHours, week}, std::nullopt, "Claude");
// Provider with no windows; the cases expect it to read as "API" with no gauge or ring.
const ProviderQuota noWindows = provider("api", {}, std::nullopt, "Open Router");

// Every test runs under an en_US locale in UTC with the clock held at now, so formatted
// percentages and relative reset times are stable.
class AccessoryQuotaWidgetsTests : public testing::Test {
protected:
    platform::ScopedLocaleOverride english_{"en_US", "UTC", {"en-US"}};
    platform::ScopedManualClock clock_{now};
};

// ---- Rectangular ----

TEST_F(AccessoryQuotaWidgetsTests, RectangularContentStates) {
    // One row per rectangular state: the optional provider, the window scope and remaining flag
    // passed to scopedConfiguration, the language, the texts expected in layout order, and the
    // gauge value if a gauge should appear.
    const struct {
        const char* what;
        std::optional<ProviderQuota> provider;
        QuotaWidgetConfigurationIntent configuration;
        QuotaLanguagePreference language;
        std::vector<std::string> texts;
        std::optional<double> gauge; // none: no gauge
    } cases[] = {
        {"no provider", std::nullopt, scopedConfiguration(std::nullopt), QuotaLanguagePreference::english, {"No Data"}, std::nullopt},
        {"no provider, Chinese", std::nullopt, scopedConfiguration(std::nullopt), QuotaLanguagePreference::chineseSimplified,
         {"\u6682\u65e0\u6570\u636e"}, std::nullopt},
        {"no windows", noWindows, scopedConfiguration(std::nullopt), QuotaLanguagePreference::english,
         {"Open Router", "API", "Billed per use"}, std::nullopt},
        {"no windows, Chinese: API stays", noWindows, scopedConfiguration(std::nullopt), QuotaLanguagePreference::chineseSimplified,
         {"Open Router", "API", "\u6309\u91cf\u8ba1\u8d39"}, std::nullopt},
        {"both: the windows line", twoWindows, scopedConfiguration(std::nullopt), QuotaLanguagePreference::english,
         {"Claude", "70%", "in 2h", "5h / 1w"}, 0.7},
        {"short cycle: no windows line", twoWindows, scopedConfiguration(QuotaWidgetWindowScopeIntent::shortCycle),
         QuotaLanguagePreference::english, {"Claude", "70%", "in 2h"}, 0.7},
        {"long cycle", twoWindows, scopedConfiguration(QuotaWidgetWindowScopeIntent::longCycle), QuotaLanguagePreference::english,
         {"Claude", "42%", "in 4d"}, 0.42},
        {"remaining", twoWindows, scopedConfiguration(std::nullopt, true), QuotaLanguagePreference::english,
         {"Claude", "30%", "in 2h", "5h / 1w"}, 0.3},
        {"no reset date", provider("codex", {window("5h", 10, 300, 0)}, std::nullopt, "Codex"), scopedConfiguration(std::nullopt),
         QuotaLanguagePreference::english, {"Codex", "10%", "-"}, 0.1},
    };
    // Texts are checked on the laid-out tree, while the background and gauge are checked on the
    // view's description, which holds modifiers such as the gauge style.
    for (const auto& testCase : cases) {
        const View view = AccessoryQuotaWidget{testCase.provider, testCase.configuration, testCase.language};
        const LayoutResult result = onFamily(view, WidgetFamily::accessoryRectangular);
        EXPECT_EQ(textsOf(result), testCase.texts) << testCase.what << "\n" << result.dump();
        const std::string tree = view.describe();
        EXPECT_TRUE(has(tree, "AccessoryWidgetBackground")) << testCase.what;
        // A gauge must appear exactly when the row gives a value; the no-provider and no-window
        // rows must have none.
        EXPECT_EQ(has(tree, "Gauge("), testCase.gauge.has_value()) << testCase.what;
        if (testCase.gauge) {
            std::ostringstream value;
            // Prints the value with default stream formatting, so 0.7 gives "Gauge(value: 0.7,";
            // the trailing comma keeps 0.7 from also matching a longer value such as 0.75.
            value << "Gauge(value: " << *testCase.gauge << ",";
            EXPECT_TRUE(has(tree, value.str())) << testCase.what << tree;
            EXPECT_TRUE(has(tree, ".gaugeStyle")) << testCase.what << tree;
        }
        // Nothing of the view's own is accentable (the gauge's fill is the platform's).
        for (const LayoutNode* text : result.root.findAll("Text")) EXPECT_FALSE(text->accentable) << testCase.what;
    }
    // A long name keeps to one line.
    const LayoutResult longName = onFamily(
        AccessoryQuotaWidget{provider("x", {fiveHours}, std::nullopt, "A Remarkably Long Provider Name For One Line"),
                             scopedConfiguration(std::nullopt), QuotaLanguagePreference::english},
        WidgetFamily::accessoryRectangular);
    // The node with id "name" must take exactly one line even though this name is far wider than
    // the rectangular slot.
    EXPECT_EQ(longName.root.find("name")->textLineCount, 1);
}

// ---- Circular ----

TEST_F(AccessoryQuotaWidgetsTests, CircularGaugeStates) {
    // One row per circular gauge state: the optional provider, its configuration, the expected
    // text of the "label" node, the expected text of the "value" node or null when a symbol
    // replaces it, and the gauge value expected in the description.
    const struct {
        const char* what;
        std::optional<ProviderQuota> provider;
        QuotaWidgetConfigurationIntent configuration;
        const char* label;
        const char* value; // the current-value text; none for the symbol
        double gauge;
    } cases[] = {
        {"no provider", std::nullopt, scopedConfiguration(std::nullopt), "BV", nullptr, 0},
        {"metric", twoWindows, scopedConfiguration(std::nullopt), "Claud", "70%", 0.7},
        {"remaining", twoWindows, scopedConfiguration(std::nullopt, true), "Claud", "30%", 0.3},
        {"unused: the gauge keeps 0", provider("codex", {window("5h", 0, 300, 0)}, std::nullopt, "Codex"),
         scopedConfiguration(std::nullopt), "Codex", "0%", 0},
        {"no windows", noWindows, scopedConfiguration(std::nullopt), "OR", "API", 0},
    };
    for (const auto& testCase : cases) {
        const AccessoryCircularQuotaWidget widget{testCase.provider, testCase.configuration, QuotaLanguagePreference::english};
        const std::string tree = View(widget).describe();
        std::ostringstream value;
        // A gauge of 0 prints as "Gauge(value: 0,", so the unused and no-window rows both expect
        // an empty gauge.
        value << "Gauge(value: " << testCase.gauge << ",";
        EXPECT_TRUE(has(tree, value.str())) << testCase.what << tree;
        const LayoutResult result = onFamily(widget, WidgetFamily::accessoryCircular);
        EXPECT_EQ(result.root.find("label")->text, testCase.label) << testCase.what << result.dump();
        if (testCase.value) {
            EXPECT_EQ(result.root.find("value")->text, testCase.value) << testCase.what;
        } else {
            // Without a provider the value slot holds this named symbol image instead of text.
            EXPECT_EQ(result.root.find("value")->imageName, "gauge.with.dots.needle.bottom.50percent") << testCase.what;
        }
        // A metric must exist only when a percentage is shown: the null-value row and the "API"
        // row have none, while the unused window still has one at "0%".
        EXPECT_EQ(widget.metric().has_value(), testCase.value && std::string(testCase.value) != "API") << testCase.what;
    }
}

TEST_F(AccessoryQuotaWidgetsTests, CircularMinimalAndLogoStates) {
    // Rows for the minimal and logo variants; the unused row expects a green arc of 0.02 rather
    // than an empty one, while the 70% used and 30% remaining rows both expect an orange arc of
    // width 3.
    const struct {
        const char* what;
        std::optional<ProviderQuota> provider;
        QuotaWidgetConfigurationIntent configuration;
        std::vector<std::string> minimalTexts; // empty: the symbol alone
        std::optional<std::string> logoArc;    // none: no ring
    } cases[] = {
        {"no provider", std::nullopt, scopedConfiguration(std::nullopt), {}, std::nullopt},
        {"metric", twoWindows, scopedConfiguration(std::nullopt), {"70%", "Claud"}, arcLine(0.7, Color::orange(), 3)},
        {"remaining", twoWindows, scopedConfiguration(std::nullopt, true), {"30%", "Claud"}, arcLine(0.3, Color::orange(), 3)},
        {"unused: the smallest arc", provider("codex", {window("5h", 0, 300, 0)}, std::nullopt, "Codex"),
         scopedConfiguration(std::nullopt), {"0%", "Codex"}, arcLine(0.02, Color::green(), 3)},
        {"no windows", noWindows, scopedConfiguration(std::nullopt), {"API", "OR"}, std::nullopt},
    };
    for (const auto& testCase : cases) {
        const View minimal = AccessoryCircularMinimalWidget{testCase.provider, testCase.configuration, QuotaLanguagePreference::english};
        const LayoutResult minimalResult = onFamily(minimal, WidgetFamily::accessoryCircular);
        EXPECT_EQ(textsOf(minimalResult), testCase.minimalTexts) << testCase.what << minimalResult.dump();
        // The minimal variant shows a node with id "placeholder" exactly when there is no
        // provider.
        EXPECT_EQ(minimalResult.root.find("placeholder") != nullptr, !testCase.provider) << testCase.what;

        const View logo = AccessoryCircularLogoWidget{testCase.provider, testCase.configuration, QuotaLanguagePreference::english};
        const std::string tree = logo.describe();
        // The logo ring is drawn only when the row gives an arc; the no-provider and no-window
        // rows must have no Circle in their description.
        EXPECT_EQ(has(tree, "Circle"), testCase.logoArc.has_value()) << testCase.what << tree;
        if (testCase.logoArc) {
            EXPECT_TRUE(has(tree, *testCase.logoArc)) << testCase.what << tree;
        }
        const LayoutResult logoResult = onFamily(logo, WidgetFamily::accessoryCircular);
        EXPECT_EQ(logoResult.root.find("icon") != nullptr, testCase.provider.has_value()) << testCase.what;
        EXPECT_EQ(logoResult.root.find("placeholder") != nullptr, !testCase.provider) << testCase.what;
        if (testCase.provider) {
            // With a provider the logo's "icon" node must be laid out 28 points wide.
            EXPECT_EQ(logoResult.root.find("icon")->frame.width, 28) << testCase.what;
        }
    }
}

TEST_F(AccessoryQuotaWidgetsTests, CircularStackRings) {
    // One provider at 50 used and one at 0 used; their rings are expected as green arcs of 0.5 and
    // 0.02.
    const ProviderQuota used = provider("a", {window("5h", 50, 300, 0)}, std::nullopt, "A");
    const ProviderQuota unused = provider("b", {window("5h", 0, 300, 0)}, std::nullopt, "B");
    // Rows list the expected arc description of each ring, outermost first; the third row expects
    // gray for the windowless provider in the middle, and the fourth shows five providers
    // resolving to three rings.
    const struct {
        const char* what;
        std::vector<ProviderQuota> providers;
        std::vector<std::string> arcs; // per ring, outermost first
    } cases[] = {
        {"none: the symbol", {}, {}},
        {"one: outermost", {used}, {arcLine(0.5, Color::green(), 4)}},
        {"a provider without windows keeps its gray place", {used, noWindows, unused},
         {arcLine(0.5, Color::green(), 4), arcLine(0.02, Color::gray(), 4), arcLine(0.02, Color::green(), 4)}},
        {"five give three", {used, used, used, used, used},
         {arcLine(0.5, Color::green(), 4), arcLine(0.5, Color::green(), 4), arcLine(0.5, Color::green(), 4)}},
    };
    for (const auto& testCase : cases) {
        const AccessoryCircularStackWidget stack{testCase.providers, scopedConfiguration(std::nullopt), QuotaLanguagePreference::english};
        // The number of resolved rings must equal the number of expected arcs: none for an empty
        // list, and three when five are given.
        EXPECT_EQ(stack.resolvedRings().size(), testCase.arcs.size()) << testCase.what;
        const LayoutResult result = onFamily(stack, WidgetFamily::accessoryCircular);
        EXPECT_EQ(result.root.find("placeholder") != nullptr, testCase.arcs.empty()) << testCase.what;
        // Rings are found by ids "ring-0", "ring-1" and so on, with index 0 the outermost.
        for (std::size_t index = 0; index < testCase.arcs.size(); ++index) {
            const std::string ringID = "ring-" + std::to_string(index);
            const LayoutNode* ring = result.root.find(ringID);
            // Stops the row before a missing ring's shape is read; for ring 2 the shape's x must
            // then lie 14 points right of ring-0's frame x.
            ASSERT_NE(ring, nullptr) << testCase.what << result.dump();
            // Each ring steps 7 points inwards.
            EXPECT_NEAR(ring->findAll("Shape").front()->frame.x - result.root.find("ring-0")->frame.x, 7.0 * index, 1e-9)
                << testCase.what;
        }
        const std::string tree = View(stack).describe();
        // Each expected arc must appear somewhere in the description; which ring holds which arc
        // is left to the count and offset checks above.
        for (const std::string& arc : testCase.arcs) EXPECT_TRUE(has(tree, arc)) << testCase.what << tree;
        // The stack draws rings only, with no text in any state.
        EXPECT_TRUE(result.root.findAll("Text").empty()) << testCase.what;
    }
    // Remaining mode turns every ring to what is left.
    const AccessoryCircularStackWidget remaining{{used}, scopedConfiguration(std::nullopt, true), QuotaLanguagePreference::english};
    // In remaining mode a provider at 50 used reports "50%" left.
    EXPECT_EQ(remaining.resolvedRings().front().metric->percentText, "50%");
    // A provider at 90 used reports its color as red even though remaining mode shows only what is
    // left of it.
    EXPECT_EQ(AccessoryCircularStackWidget({{provider("c", {window("5h", 90, 300, 0)}, std::nullopt, "C")},
                                            scopedConfiguration(std::nullopt, true), QuotaLanguagePreference::english})
                  .resolvedRings()
                  .front()
                  .metric->color,
              Color::red());
}

}  // namespace accessory_quota_widgets_tests
