/*
 * Renders the calendar brand marks. resolvedStyle prefers a model's catalog style over its
 * provider's. body() draws the bare symbol in the accented mode and the QuotaBrandIcon tile in any
 * other mode. The body() without arguments takes the mode from the environment. The swatch fills a
 * small rounded square with the provider tint.
 */
#include "calendar/CalendarHeatmapBrandIcon.h"

#include <algorithm>

#include "platform/ui/Image.h"
#include "platform/ui/Shapes.h"
#include "platform/ui/Stacks.h"
#include "widget/QuotaBrandCatalog.h"
#include "widget/QuotaBrandIcon.h"

namespace brinkvault {

using namespace platform::ui;

QuotaBrandStyle CalendarHeatmapBrandIcon::resolvedStyle() const {
    QuotaBrandStyle providerStyle = QuotaBrandCatalog::providerStyle(providerID, displayName);
    // The model lookup runs only for a present, non-empty id. It is given the model display name
    // when set and the provider display name otherwise.
    if (modelID && !modelID->empty()) {
        // A blank id passes here; the catalog trims it to nothing and answers none.
        if (auto modelStyle =
                QuotaBrandCatalog::modelStyle(modelID, modelDisplayName ? modelDisplayName : displayName)) {
            return *modelStyle;
        }
    }
    return providerStyle;
}

double CalendarHeatmapBrandIcon::resolvedCornerRadius() const {
    // Size 11 gives 3.08, raised to 8; size 40 gives 11.2.
    return cornerRadius ? *cornerRadius : std::max(size * 0.28, 8.0);
}

View CalendarHeatmapBrandIcon::body(platform::widgetkit::WidgetRenderingMode mode) const {
    const QuotaBrandStyle style = resolvedStyle();
    if (mode == platform::widgetkit::WidgetRenderingMode::accented) {
        // The symbol is drawn at 72% of the size: 11 points gives 7.92.
        return View(Image::systemName(style.symbolName))
            .font(Font::system(size * 0.72, FontWeight::semibold))
            .symbolRenderingMode(SymbolRenderingMode::monochrome)
            .frame(size, size);
    }
    return QuotaBrandIcon(style, std::nullopt, size, resolvedCornerRadius()).body();
}

View CalendarHeatmapBrandIcon::body() const {
    // The lambda holds its own copy of the icon, not a reference to this one.
    CalendarHeatmapBrandIcon icon = *this;
    return EnvironmentReader(
        [icon](const Environment& environment) { return icon.body(environment.widgetRenderingMode); });
}

Color CalendarHeatmapBrandSwatch::color() const {
    return Color::fromHex(QuotaBrandCatalog::providerStyle(providerID, displayName).tintHex);
}

View CalendarHeatmapBrandSwatch::body() const {
    return RoundedRectangle(2, RoundedCornerStyle::continuous).fill(color()).frame(size, size);
}

} // namespace brinkvault
