/*
 * Tests the watch complication faces laid out in the accessoryCircular family. These are the C1
 * logo ring, the C2 large percent, the C3 stacked activity rings and the C5 days-until-reset
 * countdown. Small helpers build providers with windows, configuration intents with an optional
 * scope and metric mode, and the description line of a ring's arc. Assertions either search a
 * face's `describe()` text for an expected substring or look up named nodes in the laid-out tree.
 * Faces that read the time are run under a manual clock fixed at `now`.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Shapes.h"
#include "widget/WatchComplicationVariants.h"
#include "WidgetTestRecords.h"

namespace watch_complication_variants_tests {

using namespace brinkvault;
using namespace brinkvault::platform::ui;
using namespace brinkvault::widgettest;

// Fixed reference instant. Every reset date in these tests is an offset from it, so the day counts
// are exact.
const platform::Date now = at("2025-03-10T12:00:00Z");

// Shifts `now` by seconds through the reference-date interval. Negative values give past dates.
platform::Date after(double seconds) { return platform::Date(now.timeIntervalSinceReferenceDate() + seconds); }

// The 72-point ring frames and the centre x of 36 asserted below depend on this family's size.
LayoutResult onWatch(const View& view) {
    const Environment environment = Environment::forWidget(WidgetFamily::accessoryCircular);
    return layout(view, familySize(WidgetFamily::accessoryCircular), environment);
}

// A `std::nullopt` argument leaves that intent value unset, which the faces treat as the default
// (first-window, used-percent) case.
QuotaWidgetConfigurationIntent scoped(std::optional<QuotaWidgetWindowScopeIntent> scope,
                                      std::optional<QuotaWidgetMetricModeIntent> mode = std::nullopt) {
    QuotaWidgetConfigurationIntent configuration;
    configuration.windowScope.value = scope;
    configuration.metricMode.value = mode;
    return configuration;
}

// A five-hour window at `shortUsed` and a weekly one at `longUsed`, weekly first in storage.
ProviderQuota twoWindows(std::string name, double shortUsed, double longUsed) {
    // Lengths are 10080 and 300, matching the weekly and five-hour windows. Because the weekly
    // window is stored first, the scope tests show that selection does not follow storage order.
    return provider("codex", {window("week", longUsed, 10080, 0), window("5h", shortUsed, 300, 0)}, std::nullopt,
                    std::move(name));
}

// The description line of the arc a ring draws to `fraction` in `color`.
std::string arcLine(double fraction, const Color& color, double lineWidth) {
    // Gives exactly the line a ring's arc contributes to a face's description, so `has` can find
    // it as a substring. A fraction of 0 still yields a trimmed circle.
    return View(Circle().trim(0, fraction).stroke(color, lineWidth)).describe();
}

// Substring test on description or dump text.
bool has(const std::string& tree, const std::string& line) { return tree.find(line) != std::string::npos; }

// Expected arcs are used/100 or remaining/100. Thirty percent is green and 90 is red. Remaining
// mode turns 30 used into 0.7 but keeps green. Zero use is raised to a 0.02 minimum arc. Over 100
// draws an untrimmed red circle. The initial is the display name's first letter in upper case,
// including "ä" becoming "Ä".
TEST(WatchBottomC1LogoRingTests, RingAroundTheInitialFollowsTheScopeAndMode) {
    const struct {
        const char* what;
        std::optional<ProviderQuota> provider;
        QuotaWidgetConfigurationIntent configuration;
        std::string arc;
        const char* initial;
    } cases[] = {
        {"unset scope: first window", twoWindows("codex", 30, 90), scoped(std::nullopt), arcLine(0.3, Color::green(), 3), "C"},
        {"short cycle", twoWindows("Codex", 30, 90), scoped(QuotaWidgetWindowScopeIntent::shortCycle),
         arcLine(0.3, Color::green(), 3), "C"},
        {"long cycle: last window", twoWindows("Codex", 30, 90), scoped(QuotaWidgetWindowScopeIntent::longCycle),
         arcLine(0.9, Color::red(), 3), "C"},
        {"remaining mode", twoWindows("Codex", 30, 90),
         scoped(std::nullopt, QuotaWidgetMetricModeIntent::remainingPercent), arcLine(0.7, Color::green(), 3), "C"},
        {"no use still shows the smallest arc", twoWindows("Codex", 0, 0), scoped(std::nullopt),
         arcLine(0.02, Color::green(), 3), "C"},
        {"over the limit is a full ring", twoWindows("Codex", 120, 0), scoped(std::nullopt),
         View(Circle().stroke(Color::red(), 3)).describe(), "C"},
        {"no windows: secondary colour", provider("codex", {}, std::nullopt, "ärger"), scoped(std::nullopt),
         arcLine(0.02, Color::secondary(), 3), "\u00c4"},
    };
    for (const auto& testCase : cases) {
        // `QuotaLanguagePreference::english` is passed to every face here, so the texts checked
        // are the English ones.
        const View face = WatchBottomC1LogoRing{testCase.provider, testCase.configuration, QuotaLanguagePreference::english};
        const std::string tree = face.describe();
        EXPECT_TRUE(has(tree, testCase.arc)) << testCase.what << "\n" << tree;
        EXPECT_TRUE(has(tree, "AccessoryWidgetBackground")) << testCase.what;
        const LayoutResult result = onWatch(face);
        const LayoutNode* initial = result.root.find("initial");
        ASSERT_NE(initial, nullptr) << testCase.what << "\n" << result.dump();
        EXPECT_EQ(initial->text, testCase.initial) << testCase.what;
    }
    // With an empty display name, the face lays out no "initial" node at all rather than an empty
    // text.
    ProviderQuota unnamed = provider("codex");
    unnamed.displayName.clear();
    EXPECT_EQ(onWatch(WatchBottomC1LogoRing{unnamed, scoped(std::nullopt), QuotaLanguagePreference::english})
                  .root.find("initial"),
              nullptr);
}

TEST(WatchBottomFacesTests, PlaceholdersWhenThereIsNothingToShow) {
    const QuotaWidgetConfigurationIntent configuration = scoped(std::nullopt);
    const auto english = QuotaLanguagePreference::english;
    // The C5 faces read the current time during layout, so the clock is pinned for the placeholder
    // cases too.
    const platform::ScopedManualClock clock(now);
    const struct {
        const char* what;
        View face;
        const char* symbol;
    } cases[] = {
        {"C1 without provider", WatchBottomC1LogoRing{std::nullopt, configuration, english},
         "gauge.with.dots.needle.bottom.50percent"},
        {"C2 without provider", WatchBottomC2NumberXXL{std::nullopt, configuration, english},
         "gauge.with.dots.needle.bottom.50percent"},
        {"C2 without windows", WatchBottomC2NumberXXL{provider("codex"), configuration, english},
         "gauge.with.dots.needle.bottom.50percent"},
        {"C3 without providers", WatchBottomC3Activity{{}, configuration, english},
         "gauge.with.dots.needle.bottom.50percent"},
        {"C5 without provider", WatchBottomC5DaysRemaining{std::nullopt, configuration, english}, "hourglass"},
        {"C5 without windows", WatchBottomC5DaysRemaining{provider("codex"), configuration, english}, "hourglass"},
        {"C5 without reset dates",
         WatchBottomC5DaysRemaining{provider("codex", {window("a", 10, 300, 0), window("b", 10, 10080, 1)}),
                                    configuration, english},
         "hourglass"},
    };
    // Every placeholder is a "placeholder" image node in bold system 22 and still gets a container
    // background. C5 uses an hourglass and the others a gauge symbol.
    for (const auto& testCase : cases) {
        const LayoutResult result = onWatch(testCase.face);
        const LayoutNode* symbol = result.root.find("placeholder");
        ASSERT_NE(symbol, nullptr) << testCase.what << "\n" << result.dump();
        EXPECT_EQ(symbol->imageName, testCase.symbol) << testCase.what;
        EXPECT_TRUE(has(testCase.face.describe(), ".font system(22, bold)")) << testCase.what;
        EXPECT_TRUE(result.containerBackground.has_value()) << testCase.what;
    }
}

// 45 percent of the first window shows as "45%" in rounded black 30 with monospaced digits. Its
// frame ends exactly where the name's begins, and it sits centred at x 36.
TEST(WatchBottomC2NumberXXLTests, PercentAboveTheName) {
    const View face = WatchBottomC2NumberXXL{twoWindows("Codex", 45, 90), scoped(std::nullopt),
                                             QuotaLanguagePreference::english};
    const LayoutResult result = onWatch(face);
    const LayoutNode* percent = result.root.find("percent");
    const LayoutNode* name = result.root.find("name");
    ASSERT_TRUE(percent && name) << result.dump();
    EXPECT_EQ(percent->text, "45%");
    EXPECT_EQ(name->text, "Codex");
    EXPECT_EQ(percent->frame.maxY(), name->frame.y);
    EXPECT_NEAR(percent->frame.midX(), 36, 1e-9);
    EXPECT_TRUE(has(face.describe(), "font=system(30, black, rounded).monospacedDigit"));
}

TEST(WatchBottomC3ActivityTests, AtMostThreeRingsEachSixPointsInside) {
    std::vector<ProviderQuota> five = {twoWindows("A", 0, 0), provider("empty"), twoWindows("C", 70, 0),
                                       twoWindows("D", 10, 0), twoWindows("E", 10, 0)};
    const WatchBottomC3Activity face{five, scoped(std::nullopt), QuotaLanguagePreference::english};
    const auto rings = face.resolvedRings();
    ASSERT_EQ(rings.size(), 3u);
    EXPECT_EQ(rings[0].color, Color::green());
    EXPECT_EQ(rings[0].progress, 0.02);
    EXPECT_EQ(rings[1].color, Color::gray());
    EXPECT_EQ(rings[1].progress, 0);
    EXPECT_EQ(rings[2].color, Color::orange());
    EXPECT_DOUBLE_EQ(rings[2].progress, 0.7);

    const LayoutResult result = onWatch(face);
    // Ring i's shapes sit inset 6·i points on each side of the 72-point square, so ring 2 is 60
    // points wide at (12, 12).
    for (int index = 0; index < 3; ++index) {
        const LayoutNode* ring = result.root.find("ring-" + std::to_string(index));
        ASSERT_NE(ring, nullptr) << result.dump();
        const double inset = 6.0 * index;
        for (const LayoutNode* shape : ring->findAll("Shape")) {
            EXPECT_EQ(shape->frame, (Rect{inset, inset, 72 - 2 * inset, 72 - 2 * inset})) << index;
        }
    }
    // No fourth ring node may exist, matching the three resolved rings.
    EXPECT_EQ(result.root.find("ring-3"), nullptr);
    // The ring without a window is its gray track and an empty arc.
    EXPECT_TRUE(has(View(face).describe(), arcLine(0, Color::gray(), 3.2)));
    // Each ring's track is a full gray circle at 0.22 opacity with the ring's 3.2-point line.
    EXPECT_TRUE(has(View(face).describe(), View(Circle().stroke(Color::gray().opacity(0.22), 3.2)).describe()));
}

TEST(WatchBottomC5DaysRemainingTests, DaysColourAndCycleArc) {
    const auto daysFace = [](std::vector<QuotaWindow> windows) {
        return WatchBottomC5DaysRemaining{provider("codex", std::move(windows)), scoped(std::nullopt),
                                          QuotaLanguagePreference::english};
    };
    // Seconds in a day, used to place reset dates whole days ahead.
    const double day = 86400;
    const struct {
        const char* what;
        std::vector<QuotaWindow> windows;
        std::int64_t days;
        std::int64_t cycle;
        double arc;
        Color color;
    } cases[] = {
        {"one second ahead", {window("w", 0, std::nullopt, 0, after(1))}, 1, 30, 29.0 / 30, Color::red()},
        {"36 hours ahead", {window("w", 0, std::nullopt, 0, after(36 * 3600))}, 2, 30, 28.0 / 30, Color::yellow()},
        {"in the past", {window("w", 0, 10080, 0, after(-60))}, 0, 7, 1, Color::red()},
        {"exactly now", {window("w", 0, 10080, 0, now)}, 0, 7, 1, Color::red()},
        {"four days", {window("w", 0, 10080, 0, after(4 * day))}, 4, 7, 3.0 / 7, Color::yellow()},
        {"five days", {window("w", 0, std::nullopt, 0, after(5 * day))}, 5, 30, 25.0 / 30, Color::cyan()},
        {"week with three days left", {window("w", 0, 10080, 0, after(3 * day))}, 3, 7, 4.0 / 7, Color::yellow()},
        {"five hours is a one-day cycle", {window("w", 0, 300, 0, after(3600))}, 1, 1, 0.02, Color::red()},
        {"2000 minutes is a one-day cycle", {window("w", 0, 2000, 0, after(3600))}, 1, 1, 0.02, Color::red()},
        {"no length is 30 days", {window("w", 0, 0, 0, after(15 * day))}, 15, 30, 0.5, Color::cyan()},
        {"more days than the cycle", {window("w", 0, 10080, 0, after(9 * day))}, 9, 7, 0.02, Color::cyan()},
        {"latest reset wins",
         {window("soon", 0, 300, 0, after(3 * 3600)), window("later", 0, 10080, 1, after(5 * day)),
          window("undated", 0, 43200, 2)},
         5, 7, 2.0 / 7, Color::cyan()},
        {"equal dates: the earlier window",
         {window("first", 0, 10080, 0, after(2 * day)), window("second", 0, 1440, 1, after(2 * day))}, 2, 7, 5.0 / 7,
         Color::yellow()},
        {"far future saturates",
         {window("w", 0, 10080, 0, platform::Date(std::numeric_limits<double>::max()))},
         std::numeric_limits<std::int64_t>::max(), 7, 0.02, Color::cyan()},
    };
    for (const auto& testCase : cases) {
        const auto shown = daysFace(testCase.windows).countdown(now);
        ASSERT_TRUE(shown.has_value()) << testCase.what;
        EXPECT_EQ(shown->daysRemaining, testCase.days) << testCase.what;
        EXPECT_EQ(shown->cycleDays, testCase.cycle) << testCase.what;
        EXPECT_NEAR(shown->arc, testCase.arc, 1e-12) << testCase.what;
        EXPECT_EQ(shown->color, testCase.color) << testCase.what;
    }
    // A NaN reset date yields no countdown at all.
    EXPECT_EQ(daysFace({window("w", 0, 300, 0, platform::Date(std::nan("")))}).countdown(now), std::nullopt);
}

// Unlike `countdown(now)`, layout reads the scoped clock, so advancing the clock must change the
// drawn count.
TEST(WatchBottomC5DaysRemainingTests, DrawsTheCountFromTheClock) {
    platform::ScopedManualClock clock(now);
    const WatchBottomC5DaysRemaining face{
        provider("codex", {window("w", 0, 10080, 0, after(36 * 3600))}), scoped(std::nullopt),
        QuotaLanguagePreference::chineseSimplified};
    LayoutResult result = onWatch(face);
    ASSERT_NE(result.root.find("days"), nullptr) << result.dump();
    // 36 hours round up to "2" days of a 7-day cycle. The label stays "DAYS" even under the
    // Simplified Chinese preference.
    EXPECT_EQ(result.root.find("days")->text, "2");
    EXPECT_EQ(result.root.find("label")->text, "DAYS");
    EXPECT_TRUE(has(View(face).describe(), arcLine(5.0 / 7, Color::yellow(), 3)));

    // Advancing 36 hours lands exactly on the reset: 0 days and a full red ring.
    clock.clock().advance(36 * 3600);
    result = onWatch(face);
    EXPECT_EQ(result.root.find("days")->text, "0");
    EXPECT_TRUE(has(View(face).describe(), View(Circle().stroke(Color::red(), 3)).describe()));
}

}  // namespace watch_complication_variants_tests
