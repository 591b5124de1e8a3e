/*
 * Builds the control views: each function fills a newly allocated node (a button's action and
 * label, a gauge's content, or a bare accessory background node) and wraps it in a View.
 */
#include "platform/ui/Controls.h"

#include "platform/ui/Node.h"

namespace brinkvault::platform::ui {

View Button(std::shared_ptr<const ButtonAction> action, View label) {
    auto node = std::make_shared<ButtonNode>();
    node->action = std::move(action);
    node->label = std::move(label);
    return View(node);
}

View Gauge(GaugeContent content) {
    auto node = std::make_shared<GaugeNode>();
    node->content = std::move(content);
    return View(node);
}

View AccessoryWidgetBackground() { return View(std::make_shared<AccessoryBackgroundNode>()); }

} // namespace brinkvault::platform::ui
