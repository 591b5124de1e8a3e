#pragma once
// The horizontal bar of a window's use: a grey capsule track across the whole width
// offered and, over it from the leading edge, a capsule of the band's colour. The caller
// fixes the height with a frame. A value built for every render; main thread.

#include "platform/ui/Color.h"
#include "platform/ui/View.h"

namespace brinkvault {

struct WidgetProgressBar {
    double progress; // 0 ... 1, as WidgetMetricPresentation gives it
    platform::ui::Color color;

    // The fill's width in a bar `width` points wide: width × progress, never under
    // 10 points so that an empty window still shows its colour.
    static double fillWidth(double width, double progress);

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); } // NOLINT: a view wherever one is expected
};

} // namespace brinkvault
