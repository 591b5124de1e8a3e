/*
 * Turns one window's used percentage into the text, the fill and the colour the layouts draw. It
 * shows either the used percentage or, in metric mode, the remaining 100 - used.
 */
#include "widget/WidgetMetricPresentation.h"

#include <algorithm>
#include <cmath>

#include "core/QuotaFormatting.h"

namespace brinkvault {
namespace {

using platform::ui::Color;

// used / 100 (or remaining / 100) within 0 ... 1; a NaN fills nothing.
double clampedProgress(double percent) {
    const double fraction = percent / 100;
    // A negative fraction also gives 0. Anything above 1 is capped, so 130% used fills exactly the
    // whole bar.
    if (std::isnan(fraction) || fraction < 0) return 0;
    return std::min(fraction, 1.0);
}

} // namespace

WidgetMetricPresentation::WidgetMetricPresentation(const QuotaWindow& window, bool metricMode) {
    const double used = window.usedPercent;
    if (!metricMode) {
        percentText = QuotaFormatting::percent(used);
        progressValue = clampedProgress(used);
        color = used < 60 ? Color::green() : used < 85 ? Color::orange() : Color::red();
        return;
    }
    const double remaining = 100 - used;
    // Over-use, such as used 110 giving remaining -10, shows 0% in red.
    if (remaining < 0) {
        percentText = QuotaFormatting::percent(0);
        progressValue = 0;
        color = Color::red();
        return;
    }
    percentText = QuotaFormatting::percent(remaining);
    progressValue = clampedProgress(remaining);
    color = remaining < 15 ? Color::red() : remaining < 40 ? Color::orange() : Color::green();
}

} // namespace brinkvault
