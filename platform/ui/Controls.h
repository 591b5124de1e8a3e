#pragma once
// Controls: buttons that carry an action handle for the host to run, gauges, and the
// accessory widget background.

#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace brinkvault::platform::ui {

// What a button does when pressed. The view layer only stores and hands back this
// handle; the intents layer subclasses it (a page-change intent, a month shift) and the
// host runs it.
class ButtonAction {
public:
    virtual ~ButtonAction() = default;
    // A short description for tree dumps ("ChangeQuotaWidgetPageIntent(next)").
    virtual std::string describe() const = 0;
};

// A button drawn as its label (with the plain style exactly as the label).
View Button(std::shared_ptr<const ButtonAction> action, View label);

// A value in a range. The accessory linear capacity style draws a capsule bar filled to
// the value in the tint; the accessory circular style draws an open ring with the
// current-value label in its centre and the label in the gap at its bottom.
struct GaugeContent {
    double value = 0;
    double lowerBound = 0;
    double upperBound = 1;
    View label{};
    View currentValueLabel{};
    View minimumValueLabel{};
    View maximumValueLabel{};
};
View Gauge(GaugeContent content);

// The translucent plate of accessory widgets: a circle in the circular family, a
// rounded rectangle otherwise; it fills the space it is offered.
View AccessoryWidgetBackground();

} // namespace brinkvault::platform::ui
