#pragma once
// The product's identity and the data's age at the top of the list layouts: the full
// header (identity row with the generation time, optional title and subtitle lines),
// the one-row compact header, and the brand mark with or without the product name that
// both use. Both headers draw nothing in the accented rendering mode; the identity label
// by itself has no such rule. Values built for every render on the main thread.

#include <optional>
#include <string>

#include "platform/Date.h"
#include "platform/ui/View.h"
#include "platform/widgetkit/WidgetFamily.h"

namespace brinkvault {

struct WidgetAppIdentityLabel {
    bool compact;  // smaller mark, tighter spacing, smaller name font
    bool showName; // whether "Brinkvault" follows the mark

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); } // NOLINT: a view wherever one is expected
};

struct WidgetHeader {
    std::optional<std::string> title;        // no line when none or empty
    std::optional<platform::Date> generatedAt; // the time of day at the trailing end, when given
    std::optional<std::string> subtitle;     // no line when none or empty

    platform::ui::View body() const;
    platform::ui::View body(platform::widgetkit::WidgetRenderingMode mode) const;
    operator platform::ui::View() const { return body(); } // NOLINT
};

struct WidgetCompactBrandHeader {
    std::optional<platform::Date> generatedAt;

    platform::ui::View body() const;
    platform::ui::View body(platform::widgetkit::WidgetRenderingMode mode) const;
    operator platform::ui::View() const { return body(); } // NOLINT
};

} // namespace brinkvault
