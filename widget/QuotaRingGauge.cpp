/*
 * Draws the gauge as four stacked layers: the track, the coloured fill, the knob and the centred
 * percentage, all at the gauge's diameter. The fill's end fraction comes from one method used by
 * both the fill arc and the knob, so the two meet.
 */
#include "widget/QuotaRingGauge.h"

#include <cmath>
#include <numbers>

#include "platform/ui/Shapes.h"
#include "platform/ui/Stacks.h"
#include "platform/ui/Text.h"

namespace brinkvault {

using namespace platform::ui;

namespace {

// Round caps on both ends of every arc; a quarter turn back puts fraction 0 at 12 o'clock.
StrokeStyle ringStroke(double lineWidth) {
    return StrokeStyle{.lineWidth = lineWidth, .lineCap = LineCap::round, .lineJoin = LineJoin::miter, .miterLimit = 10};
}

} // namespace

// Maps progress onto the track's span: start 0.1, end 0.9 and progress 0.5 give 0.1 + 0.8 × 0.5 =
// 0.5.
double QuotaRingGauge::fillEndTrim() const { return startTrim + (endTrim - startTrim) * metric.progressValue; }

Point QuotaRingGauge::knobOffset() const {
    const double radius = (diameter - lineWidth) / 2;
    const double angle = fillEndTrim() * 2 * std::numbers::pi;
    return {radius * std::sin(angle), -radius * std::cos(angle)};
}

View QuotaRingGauge::body() const {
    const StrokeStyle stroke = ringStroke(lineWidth);
    const Point knob = knobOffset();
    // Both arcs turn back a quarter so that trim 0 sits at 12 o'clock, matching the angle
    // knobOffset uses. The knob is 2 points wider than the line, which covers the arc's round cap.
    return ZStack({
                      Circle()
                          .trim(startTrim, endTrim)
                          .stroke(Color::primary().opacity(0.12), stroke)
                          .rotationEffect(Angle::degrees(-90))
                          .id("track"),
                      Circle()
                          .trim(startTrim, fillEndTrim())
                          .stroke(metric.color, stroke)
                          .rotationEffect(Angle::degrees(-90))
                          .widgetAccentable()
                          .id("fill"),
                      Circle()
                          .fill(metric.color)
                          .frame(lineWidth + 2, lineWidth + 2)
                          .offset(knob.x, knob.y)
                          .widgetAccentable()
                          .id("knob"),
                      Text::verbatim(metric.percentText)
                          .font(Font::system(diameter * 0.26, FontWeight::bold, FontDesign::rounded).monospacedDigit())
                          .foregroundStyle(metric.color)
                          .widgetAccentable()
                          .id("percent"),
                  })
        .frame(diameter, diameter);
}

} // namespace brinkvault
