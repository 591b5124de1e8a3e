#pragma once
// The picture a quota notification carries: the provider's brand tile, optionally with
// the product's brandmark tile hanging past its bottom-trailing corner.
// A view value built on the main thread, like every view body.

#include <optional>
#include <string>

#include "platform/ui/View.h"
#include "widget/QuotaBrandStyle.h"

namespace brinkvault {

enum class QuotaNotificationIdentityBadgeMode {
    stacked,        // the provider's tile with the brandmark tile on its corner
    primaryOnly,    // the provider's tile alone
    brandmarkOnly,  // the brandmark tile alone, full size, without its border
};

struct QuotaNotificationIdentityBadge {
    QuotaBrandStyle style;
    // Replaces the provider's symbol when it holds an emoji; otherwise not drawn.
    std::optional<std::string> badgeText;
    QuotaNotificationIdentityBadgeMode mode;
    double size;
    double cornerRadius;
    // The brandmark tile's side, and how far it is pushed past the corner on each axis,
    // as fractions of `size`.
    double brandmarkSizeRatio;
    double brandmarkOffsetRatio;

    // Without a corner radius the tile takes 0.28 of `size`, at least 8.
    QuotaNotificationIdentityBadge(QuotaBrandStyle style, std::optional<std::string> badgeText,
                                   QuotaNotificationIdentityBadgeMode mode, double size,
                                   std::optional<double> cornerRadius, double brandmarkSizeRatio,
                                   double brandmarkOffsetRatio);

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); }  // NOLINT: a view wherever one is expected
};

} // namespace brinkvault
