#pragma once
// An open ring of a window's use: a grey track over part of the circle, an arc of the
// band's colour from the track's start covering the metric's fraction of it, a knob at
// the arc's end and the percentage in the centre. Fractions are of the full circle,
// clockwise from 12 o'clock. A value built for every render; main thread.

#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"
#include "widget/WidgetMetricPresentation.h"

namespace brinkvault {

struct QuotaRingGauge {
    WidgetMetricPresentation metric;
    double diameter;
    double lineWidth;
    double startTrim;
    double endTrim;

    // Where the fill ends, as a fraction of the full circle.
    double fillEndTrim() const;
    // The knob's centre relative to the gauge's centre: half a line inside the circle,
    // at the fill's end (y grows downwards).
    platform::ui::Point knobOffset() const;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); } // NOLINT: a view wherever one is expected
};

} // namespace brinkvault
