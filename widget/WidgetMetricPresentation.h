#pragma once
// What one quota window shows as a figure in every layout: its percentage text, the
// fill of its bar or ring and the colour of its band, for used or remaining percentages.
// A plain value, computed anew on each render.

#include <string>

#include "core/QuotaWindow.h"
#include "platform/ui/Color.h"

namespace brinkvault {

struct WidgetMetricPresentation {
    std::string percentText;
    double progressValue = 0; // 0 ... 1
    platform::ui::Color color;

    // Used (metricMode false): green below 60, orange from 60, red from 85. Remaining
    // (metricMode true, remaining = 100 - used): red below 15 (a negative remaining shows
    // 0% with no fill), orange from 15, green from 40.
    WidgetMetricPresentation(const QuotaWindow& window, bool metricMode);
};

} // namespace brinkvault
