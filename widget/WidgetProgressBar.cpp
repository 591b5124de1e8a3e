/*
 * Draws the bar as two capsules in a leading-aligned stack: a faint track across the offered
 * width, and a fill whose width fillWidth derives from the geometry reader's width and the
 * progress.
 */
#include "widget/WidgetProgressBar.h"

#include <cmath>

#include "platform/ui/Shapes.h"
#include "platform/ui/Stacks.h"

namespace brinkvault {

using namespace platform::ui;

// For a 200-point bar at progress 0.03, the product is 6, which is raised to 10.
double WidgetProgressBar::fillWidth(double width, double progress) {
    // fmax keeps the floor for a NaN product as well.
    return std::fmax(width * progress, 10);
}

View WidgetProgressBar::body() const {
    const double value = progress;
    const Color fill = color;
    return GeometryReader([value, fill](const GeometryProxy& proxy) {
               return ZStack({Capsule(RoundedCornerStyle::continuous).fill(Color::primary().opacity(0.12)).id("track"),
                              Capsule(RoundedCornerStyle::continuous)
                                  .fill(fill)
                                  .frame(fillWidth(proxy.size.width, value), std::nullopt)
                                  .widgetAccentable()
                                  .id("fill")},
                             Alignment::leading());
           })
        .frame(FrameLimits{.maxWidth = infinity});
}

} // namespace brinkvault
