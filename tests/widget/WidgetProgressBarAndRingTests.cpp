/*
 * Checks the progress bar and the ring gauge by laying them out in a large widget and finding
 * nodes by their identity. found and drawn locate an identified node and the first shape or text
 * beneath it. clockAngle turns the knob's offset from the gauge centre into a clockwise angle from
 * 12 o'clock, so knob positions compare in degrees. Stroke and font checks search the view's
 * describe() text for the string of an expected shape.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "platform/ui/Layout.h"
#include "platform/ui/Shapes.h"
#include "platform/ui/Stacks.h"
#include "widget/QuotaRingGauge.h"
#include "widget/WidgetProgressBar.h"
#include "WidgetTestRecords.h"

namespace widget_progress_bar_and_ring_tests {

using namespace brinkvault;
using namespace brinkvault::platform::ui;

// Light full-colour by default; the accent tests pass the accented mode to check which parts join
// the accent group.
Environment largeWidget(WidgetRenderingMode mode = WidgetRenderingMode::fullColor) {
    return Environment::forWidget(WidgetFamily::systemLarge, ColorScheme::light, mode);
}

// Throws with the whole layout dump, so a missing identity shows the tree that was actually built.
const LayoutNode& found(const LayoutResult& result, const std::string& identity) {
    const LayoutNode* node = result.root.find(identity);
    if (!node) throw std::runtime_error("no node " + identity + "\n" + result.dump());
    return *node;
}

// The drawn shape (or text) below an identified node.
const LayoutNode& drawn(const LayoutResult& result, const std::string& identity) {
    // Shapes are searched before text, and the first match under the node is returned.
    const LayoutNode& node = found(result, identity);
    for (const char* kind : {"Shape", "Text"}) {
        if (auto all = node.findAll(kind); !all.empty()) return *all.front();
    }
    throw std::runtime_error("nothing drawn under " + identity);
}

WidgetMetricPresentation metricAt(double usedPercent) {
    return WidgetMetricPresentation(widgettest::window("w", usedPercent, 300, 0), false);
}

// An 82-point ring with an 8-point line whose track runs from trim 0.12 to 0.88, leaving the gap
// at the bottom.
QuotaRingGauge gauge82(double usedPercent) { return QuotaRingGauge{metricAt(usedPercent), 82, 8, 0.12, 0.88}; }

// Clockwise from 12 o'clock, in degrees.
double clockAngle(Point offset) {
    // Screen y grows downward, so -y points up. An offset of (0, -37) gives 0°, (37, 0) gives 90°,
    // and negative results are shifted by 360.
    const double degrees = std::atan2(offset.x, -offset.y) * 180 / std::numbers::pi;
    return degrees < 0 ? degrees + 360 : degrees;
}

std::string shapeLine(const View& shape) { return shape.describe(); }

// The fill is width × progress but at least 10 points. So a 200-point bar at 0.5 fills 100, an
// 8-point bar fills 10 at any progress, and a NaN progress also gives 10.
TEST(WidgetProgressBarTests, FillIsTheWidthTimesProgressButNeverUnderTenPoints) {
    const struct {
        double width;
        double progress;
        double fill;
    } cases[] = {
        {200, 0, 10}, {200, 0.5, 100}, {200, 1, 200}, {8, 0, 10}, {8, 0.5, 10}, {8, 1, 10}, {200, std::nan(""), 10},
    };
    for (const auto& testCase : cases) {
        const View bar = View(WidgetProgressBar{testCase.progress, Color::green()}).frame(testCase.width, 6);
        const LayoutResult result = layout(bar, {364, 170}, largeWidget());
        const Rect track = found(result, "track").frame;
        const Rect fill = found(result, "fill").frame;
        const std::string what = std::to_string(testCase.width) + " @ " + std::to_string(testCase.progress);
        EXPECT_EQ(track.width, testCase.width) << what;
        EXPECT_EQ(track.height, 6) << what;
        // The fill starts at the track's left edge and grows rightward.
        EXPECT_EQ(fill.x, track.x) << what << "\n" << result.dump();
        EXPECT_EQ(fill.height, 6) << what;
        EXPECT_DOUBLE_EQ(fill.width, testCase.fill) << what;
    }
}

// A bar framed without a width takes the 300 points offered, so 0.25 progress fills 75. In
// accented mode only the capsule fill joins the accent group.
TEST(WidgetProgressBarTests, TakesTheWholeWidthOfferedAndOnlyTheFillIsAccentable) {
    const View row = VStack({View(WidgetProgressBar{0.25, Color::orange()}).frame(std::nullopt, 6).id("bar")});
    const LayoutResult result = layout(row.frame(300, std::nullopt), {364, 170},
                                       largeWidget(WidgetRenderingMode::accented));
    EXPECT_EQ(found(result, "bar").frame.width, 300);
    EXPECT_EQ(found(result, "fill").frame.width, 75);
    EXPECT_FALSE(drawn(result, "track").accentable);
    EXPECT_TRUE(drawn(result, "fill").accentable);
    EXPECT_EQ(drawn(result, "fill").imageName, "Capsule");
}

// The fill ends at 0.12 + progress × 0.76 along the circle (50% → 0.5), and the knob sits at that
// end, so 0.12 × 360 = 43.2° and 0.88 × 360 = 316.8°.
TEST(QuotaRingGaugeTests, FillAndKnobEndWhereTheProgressPutsThem) {
    const struct {
        double usedPercent;
        double fillEnd;
        double knobDegrees;
    } cases[] = {{0, 0.12, 43.2}, {50, 0.5, 180}, {100, 0.88, 316.8}};
    for (const auto& testCase : cases) {
        const QuotaRingGauge ring = gauge82(testCase.usedPercent);
        EXPECT_NEAR(ring.fillEndTrim(), testCase.fillEnd, 1e-12);
        const std::string tree = View(ring).describe();
        EXPECT_NE(tree.find(shapeLine(Circle().trim(0.12, testCase.fillEnd).stroke(ring.metric.color, 8))),
                  std::string::npos)
            << tree;

        // The knob sits half a line inside the circle at the fill's end.
        const LayoutResult result = layout(View(ring), {364, 170}, largeWidget());
        const Rect gauge = result.root.frame;
        const Rect knob = drawn(result, "knob").frame;
        EXPECT_EQ(knob.width, 10);
        const Point offset{knob.midX() - gauge.midX(), knob.midY() - gauge.midY()};
        EXPECT_NEAR(clockAngle(offset), testCase.knobDegrees, 1e-9) << result.dump();
        // The knob sits on the stroke's centre line: 82 / 2 − 8 / 2 = 37 points from the centre.
        EXPECT_NEAR(std::hypot(offset.x, offset.y), 37, 1e-9);
    }
    // The grey track always spans the whole gap-less part.
    EXPECT_NE(View(gauge82(0)).describe().find(shapeLine(Circle().trim(0.12, 0.88).stroke(Color::primary().opacity(0.12), 8))),
              std::string::npos);
}

// The percent font is 0.26 × diameter (82 → 21.32, 100 → 26). The gauge's frame equals its
// diameter. The fill, knob and percent text are accentable while the track is not, and "45%" fits
// without truncation.
TEST(QuotaRingGaugeTests, TextScalesWithTheDiameterAndTheTrackStaysOutOfTheAccentGroup) {
    for (const auto& [diameter, fontText] : {std::pair{82.0, "system(21.32, bold, rounded).monospacedDigit"},
                                             std::pair{100.0, "system(26, bold, rounded).monospacedDigit"}}) {
        const QuotaRingGauge ring{metricAt(45), diameter, 8, 0.12, 0.88};
        EXPECT_NE(View(ring).describe().find(std::string("\"45%\" font=") + fontText), std::string::npos)
            << View(ring).describe();
        const LayoutResult result = layout(View(ring), {364, 170}, largeWidget(WidgetRenderingMode::accented));
        EXPECT_EQ(result.root.frame.width, diameter);
        EXPECT_EQ(result.root.frame.height, diameter);
        EXPECT_FALSE(drawn(result, "track").accentable);
        EXPECT_TRUE(drawn(result, "fill").accentable);
        EXPECT_TRUE(drawn(result, "knob").accentable);
        EXPECT_TRUE(drawn(result, "percent").accentable);
        EXPECT_FALSE(drawn(result, "percent").textTruncated);
    }
}

}  // namespace widget_progress_bar_and_ring_tests
