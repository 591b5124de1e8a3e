/*
 * Renders widget building blocks in every appearance and pins the exact layout of three of them.
 * Each RenderCase pairs a name and canvas with a builder that makes a fresh View. renderCases
 * lists three parts on the 364 x 170 canvas and a set of watch faces on the accessoryCircular
 * canvas. laidOut picks the widget family from the canvas size, then lays out the built view in an
 * environment for one appearance. Both tests hold a manual clock at `now`, so countdowns and reset
 * dates stay the same on every run.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/Locale.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Stacks.h"
#include "widget/QuotaBrandCatalog.h"
#include "tests/widget/QuotaBrandViewTestSupport.h"
#include "widget/PagedQuotaRow.h"
#include "widget/QuotaAdaptiveChrome.h"
#include "widget/QuotaRingGauge.h"
#include "widget/WatchComplicationVariants.h"
#include "widget/WidgetProgressBar.h"
#include "WidgetRenderOutput.h"
#include "WidgetTestRecords.h"

namespace quota_widget_parts_render_tests {

using namespace brinkvault;
using namespace brinkvault::platform::ui;
using namespace brinkvault::testsupport;
using namespace brinkvault::widgettest;

// Every reset date in this file is an offset from this instant. The tests also install it as the
// manual clock, so the faces measure time left against the same moment.
const platform::Date now = at("2025-03-10T12:00:00Z");

// Works from the constant `now`, not from the running clock. For example, after(3 * 3600) is 15:00
// on the same day whatever the clock says.
platform::Date after(double seconds) { return platform::Date(now.timeIntervalSinceReferenceDate() + seconds); }

// One render to produce: its output file name, a builder, and the canvas it is laid out on.
struct RenderCase {
    std::string name;
    std::function<View()> build; // built inside each appearance, after the clock is set
    // Also selects the family in laidOut: only a size equal to the accessoryCircular size gets
    // that family.
    Size canvas;
};

// A single 300-minute window with no reset date, so the ring cases differ only in the used
// percentage.
WidgetMetricPresentation usedMetric(double usedPercent) {
    return WidgetMetricPresentation(window("w", usedPercent, 300, 0), false);
}

// The first argument fills a five-hour window that resets three hours after `now`. The second
// fills a week window that resets five days after `now`.
ProviderQuota codex(double shortUsed, double longUsed) {
    return provider("codex",
                    {window("5h", shortUsed, 300, 0, after(3 * 3600)), window("week", longUsed, 10080, 0, after(5 * 86400))},
                    std::nullopt, "Codex");
}

// Three bar rows at progress 0, 0.5 and 1, each pairing a 200-point bar with an 8-point one. Below
// them, three rings at 0, 50 and 100 percent used.
View barsAndRings() {
    std::vector<View> bars;
    for (double progress : {0.0, 0.5, 1.0}) {
        bars.push_back(HStack({View(WidgetProgressBar{progress, Color::green()}).frame(200, 6),
                               View(WidgetProgressBar{progress, Color::orange()}).frame(8, 6)},
                              VerticalAlignment::center, 20));
    }
    std::vector<View> rings;
    // Each ring takes the same arguments except its metric, so only the fill and the label change
    // between them.
    for (double used : {0.0, 50.0, 100.0}) rings.push_back(QuotaRingGauge{usedMetric(used), 82, 8, 0.12, 0.88});
    return VStack({VStack(std::move(bars), HorizontalAlignment::leading, 10), HStack(std::move(rings), VerticalAlignment::center, 16)},
                  HorizontalAlignment::leading, 16)
        .padding(16)
        .containerBackground(ShapeStyle::background(2));
}

// Four Claude icons at three sizes, where the last passes 0.0 instead of nullopt. Then identity
// headers with a model (Claude, Codex) and without one (Gemini), at different sizes and fonts.
View chrome() {
    const QuotaBrandStyle claude = QuotaBrandCatalog::providerStyle("claude", "Claude");
    return QuotaAdaptiveWidgetBackground().body(
        VStack({HStack({QuotaAdaptiveBrandIcon{claude, 20, std::nullopt}, QuotaAdaptiveBrandIcon{claude, 36, std::nullopt},
                        QuotaAdaptiveBrandIcon{claude, 40, std::nullopt}, QuotaAdaptiveBrandIcon{claude, 36, 0.0}},
                       VerticalAlignment::center, 10),
                QuotaAdaptiveIdentityHeader{providerWithModel("claude", "Claude", "claude-sonnet-4", "Sonnet 4", {}), 40,
                                            Font::headline(), Font::caption()},
                QuotaAdaptiveIdentityHeader{providerWithModel("codex", "Codex", "gpt-5", "GPT-5", {}), 22,
                                            Font::system(14, FontWeight::semibold), Font::system(9)},
                QuotaAdaptiveIdentityHeader{providerWithModel("gemini", "Gemini", std::nullopt, std::nullopt, {}), 24,
                                            Font::system(14, FontWeight::semibold), Font::system(9)}},
               HorizontalAlignment::leading, 10)
            .padding(14));
}

// Three paged rows with the renewal tag turned on. They use a monthly profile with renewal day 15,
// a yearly profile, and a default profile, and they alternate the bool and the language between
// English and simplified Chinese.
View pagedRows() {
    QuotaWidgetConfigurationIntent configuration;
    configuration.showRenewalTag = true;
    ProviderSubscriptionProfile pro;
    pro.accountLevel = "Pro";
    pro.billingAmount = 20;
    pro.renewalDay = 15;
    ProviderSubscriptionProfile yearly;
    yearly.accountLevel = "Max";
    yearly.billingAmount = 1200;
    yearly.billingCycle = QuotaBillingCycle::yearly;
    const ProviderQuota claude = providerWithModel("claude", "Claude", "claude-sonnet-4", "Sonnet 4",
                                           {window("5h", 42, 300, 0, after(2 * 3600)), window("week", 61, 10080, 0, after(4 * 86400))});
    const ProviderQuota codex = providerWithModel("codex", "Codex", std::nullopt, std::nullopt,
                                          {window("5h", 91, 300, 0, after(1800)), window("week", 30, 10080, 0)});
    const ProviderQuota gemini = providerWithModel("gemini", "Gemini", std::nullopt, std::nullopt, {window("day", 65, 1440, 0)});
    const auto english = QuotaLanguagePreference::english;
    return QuotaAdaptiveWidgetBackground().body(
        VStack({PagedQuotaRow{claude, claude.windows[0], pro, configuration, true, english},
                PagedQuotaRow{codex, codex.windows[0], yearly, configuration, false, QuotaLanguagePreference::chineseSimplified},
                PagedQuotaRow{gemini, gemini.windows[0], ProviderSubscriptionProfile(), configuration, true, english}},
               HorizontalAlignment::leading, 12)
            .padding(14));
}

// The three medium parts come first. Each watch case after them wraps its face in a lambda that
// captures the configuration and language by value, so the face is only built later, when laidOut
// calls it.
std::vector<RenderCase> renderCases() {
    // laidOut compares each case's canvas against this size to choose accessoryCircular.
    const Size watch = familySize(WidgetFamily::accessoryCircular);
    const QuotaWidgetConfigurationIntent configuration;
    const auto english = QuotaLanguagePreference::english;
    std::vector<RenderCase> cases = {{"bars-and-rings", barsAndRings, {364, 170}},
                                     {"chrome", chrome, {364, 170}},
                                     {"paged-rows", pagedRows, {364, 170}}};
    // Prefixes "watch-" to the name and fixes the canvas to the watch size, so every case added
    // through it is laid out as accessoryCircular.
    const auto addWatch = [&](std::string name, std::function<View()> build) {
        cases.push_back({"watch-" + std::move(name), std::move(build), watch});
    };
    addWatch("c1-used-30", [=] { return WatchBottomC1LogoRing{codex(30, 90), configuration, english}; });
    // A provider with no windows at all, next to the nullopt provider in the following case.
    addWatch("c1-no-windows", [=] { return WatchBottomC1LogoRing{provider("gemini", {}, std::nullopt, "gemini"), configuration, english}; });
    addWatch("c1-placeholder", [=] { return WatchBottomC1LogoRing{std::nullopt, configuration, english}; });
    addWatch("c2-used-45", [=] { return WatchBottomC2NumberXXL{codex(45, 90), configuration, english}; });
    addWatch("c2-used-87-5", [=] { return WatchBottomC2NumberXXL{codex(87.5, 90), configuration, english}; });
    addWatch("c2-placeholder", [=] { return WatchBottomC2NumberXXL{provider("codex"), configuration, english}; });
    // Five providers, one of them with no windows. Every week window is 0 percent used, so only
    // the five-hour values vary.
    addWatch("c3-five-providers", [=] {
        return WatchBottomC3Activity{{codex(20, 0), provider("empty"), codex(70, 0), codex(95, 0), codex(5, 0)},
                                     configuration, english};
    });
    addWatch("c3-placeholder", [=] { return WatchBottomC3Activity{{}, configuration, english}; });
    // Resets one second, 36 hours and five days ahead of `now`, plus one 60 seconds in the past.
    for (const auto& [name, seconds] : {std::pair{"c5-1s", 1.0}, std::pair{"c5-36h", 36 * 3600.0},
                                        std::pair{"c5-past", -60.0}, std::pair{"c5-5d", 5 * 86400.0}}) {
        // Named capture: clang before 16 cannot capture a structured binding itself.
        addWatch(name, [=, secondsAhead = seconds] {
            return WatchBottomC5DaysRemaining{provider("codex", {window("w", 0, 10080, 0, after(secondsAhead))}),
                                              configuration, english};
        });
    }
    addWatch("c5-placeholder", [=] { return WatchBottomC5DaysRemaining{provider("codex"), configuration, english}; });
    return cases;
}

// Calls the builder again for every appearance, so no View is shared between renders.
LayoutResult laidOut(const RenderCase& renderCase, const RenderAppearance& appearance) {
    const WidgetFamily family =
        renderCase.canvas == familySize(WidgetFamily::accessoryCircular) ? WidgetFamily::accessoryCircular : WidgetFamily::systemMedium;
    return layout(renderCase.build(), renderCase.canvas, Environment::forWidget(family, appearance.scheme, appearance.mode));
}

TEST(QuotaWidgetPartsRenderTests, EveryCaseInEveryAppearance) {
    const testsupport::BrandImageResources resources;
    // The clock and the locale must be in scope before renderCases runs, because the builders are
    // only called inside the loop.
    const platform::ScopedManualClock clock(now);
    const platform::ScopedLocaleOverride english("en_US", "UTC", {"en-US"});
    const auto directory = renderOutputDirectory("bv-widget-parts-render");
    for (const RenderCase& renderCase : renderCases()) {
        for (const RenderAppearance& appearance : renderAppearances) {
            // Each write must report a nonzero result. The case name is streamed so a failure
            // shows which render it was.
            EXPECT_GT(writeRender(directory, renderCase.name, laidOut(renderCase, appearance), appearance), 0u)
                << renderCase.name;
        }
    }
}

// A ring at diameter 82 half used (knob at 6 o'clock, 37 points below the centre), a
// 200-point bar at 0.5 and the days face 36 hours before its reset.
TEST(QuotaWidgetPartsRenderTests, PinnedFrames) {
    // Layout is centred on the canvas here: 141 = (364 - 82) / 2 and 44 = (170 - 82) / 2.
    const platform::ScopedManualClock clock(now);
    const Environment medium = Environment::forWidget(WidgetFamily::systemMedium);
    // The knob's 10 x 10 frame sits at (177, 80), centred on the ring centre (182, 85). The offset
    // moves it down 37 points to y = 117.
    EXPECT_EQ(layout(View(QuotaRingGauge{usedMetric(50), 82, 8, 0.12, 0.88}), {364, 170}, medium).dump(),
              R"(Frame (141, 44, 82 x 82)
  ZStack (141, 44, 82 x 82)
    Rotation (141, 44, 82 x 82) id=track
      Shape (141, 44, 82 x 82) [Circle]
    Rotation (141, 44, 82 x 82) id=fill
      Shape (141, 44, 82 x 82) [Circle] accentable
    Offset (177, 80, 10 x 10) id=knob
      Frame (177, 117, 10 x 10)
        Shape (177, 117, 10 x 10) [Circle] accentable
    Text (160.09, 72.11, 43.81 x 25.77) id=percent "50%" accentable
)");
    // 82 = (364 - 200) / 2 horizontally and (170 - 6) / 2 vertically. The fill is 100 wide, which
    // is 0.5 x 200.
    EXPECT_EQ(layout(View(WidgetProgressBar{0.5, Color::green()}).frame(200, 6), {364, 170}, medium).dump(),
              R"(Frame (82, 82, 200 x 6)
  Frame (82, 82, 200 x 6)
    GeometryReader (82, 82, 200 x 6)
      ZStack (82, 82, 200 x 6)
        Shape (82, 82, 200 x 6) id=track [Capsule]
        Frame (82, 82, 100 x 6) id=fill
          Shape (82, 82, 100 x 6) [Capsule] accentable
)");
    // 36 hours ahead is 1.5 days, and the face shows "2" with the label "DAYS" on the 72 x 72
    // watch canvas.
    const View c5 = WatchBottomC5DaysRemaining{provider("codex", {window("w", 0, 10080, 0, after(36 * 3600))}),
                                               QuotaWidgetConfigurationIntent(), QuotaLanguagePreference::english};
    EXPECT_EQ(layout(c5, familySize(WidgetFamily::accessoryCircular),
                     Environment::forWidget(WidgetFamily::accessoryCircular))
                  .dump(),
              R"(containerBackground
  Shape (0, 0, 72 x 72) [Circle]
ZStack (0, 0, 72 x 72)
  ZStack (0, 0, 72 x 72)
    Shape (0, 0, 72 x 72) id=track [Circle]
    Rotation (0, 0, 72 x 72) id=arc
      Shape (0, 0, 72 x 72) [Circle]
  VStack (23.04, 14.73, 25.92 x 42.53)
    Text (26.92, 14.73, 18.16 x 33.85) id=days "2"
    Text (23.04, 47.58, 25.92 x 9.68) id=label "DAYS"
)");
}

}  // namespace quota_widget_parts_render_tests
