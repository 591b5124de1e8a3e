#pragma once
// The brand marks of the calendar side panels: a provider's (or a model's) tile, which
// becomes the bare symbol in the accented rendering mode, and a small square in the
// provider's tint. Stateless values; they ask the brand catalog afresh on every render.
// Bodies belong to the main thread, as every widget view body.

#include <optional>
#include <string>

#include "platform/ui/View.h"
#include "platform/widgetkit/WidgetFamily.h"
#include "widget/QuotaBrandStyle.h"

namespace brinkvault {

struct CalendarHeatmapBrandIcon {
    std::string providerID;
    std::string displayName;
    std::optional<std::string> modelID{};
    std::optional<std::string> modelDisplayName{};
    double size = 11;
    // Absent: max(size × 0.28, 8).
    std::optional<double> cornerRadius{};

    // The model's style when a non-empty model id has one, else the provider's. The
    // provider style is looked up either way.
    QuotaBrandStyle resolvedStyle() const;
    double resolvedCornerRadius() const;

    // The tile in full-colour and vibrant modes; the symbol alone in the accented mode.
    platform::ui::View body(platform::widgetkit::WidgetRenderingMode mode) const;
    // Reads the rendering mode from the environment it is laid out in.
    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); }  // NOLINT: a view wherever one is expected
};

struct CalendarHeatmapBrandSwatch {
    std::string providerID;
    std::string displayName;
    double size = 9;

    // Always the tint, never the tile background.
    platform::ui::Color color() const;
    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); }  // NOLINT
};

} // namespace brinkvault
