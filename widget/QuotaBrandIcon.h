#pragma once
// The brand tile of a provider or a model and the two identity views built from it.
// Views are values built for every render; they keep nothing. Their bodies belong to
// the main thread, as the widget renders there; the image lookups they make are safe
// anywhere.

#include <optional>
#include <string>

#include "core/ProviderQuota.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/View.h"
#include "preferences/QuotaCustomIcon.h"
#include "widget/QuotaBrandStyle.h"

namespace brinkvault {

// The radius of a tile given none: 0.28 of its side, at least 8.
double defaultBrandTileCornerRadius(double size);

// A rounded square in the brand colour with, on top, the user's emoji or picture, the
// mapped brand image, or the brand's symbol. The letter mark is never drawn.
struct QuotaBrandIcon {
    QuotaBrandStyle style;
    std::optional<QuotaCustomIcon> customIcon;
    double size;
    double cornerRadius;

    QuotaBrandIcon(QuotaBrandStyle style, std::optional<QuotaCustomIcon> customIcon, double size,
                   std::optional<double> cornerRadius = std::nullopt);

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); }  // NOLINT: a view wherever one is expected
};

// The provider's tile beside its name.
struct QuotaProviderTitleRow {
    std::string providerID;
    std::string displayName;
    std::optional<QuotaCustomIcon> customIcon;
    double iconSize;
    platform::ui::Font titleFont;
    platform::ui::Color titleColor;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); }  // NOLINT
};

// The provider's tile beside its name and, below the name, the current model with its
// own small tile.
struct QuotaIdentityHeader {
    ProviderQuota provider;
    std::optional<QuotaCustomIcon> customIcon;
    double iconSize;
    platform::ui::Font titleFont;
    platform::ui::Font subtitleFont;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); }  // NOLINT
};

} // namespace brinkvault
