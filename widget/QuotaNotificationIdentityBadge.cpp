/*
 * Builds the notification badge as a view tree: either the brandmark tile alone, or the provider's
 * brand icon with, in stacked mode, a smaller bordered brandmark tile laid over its
 * bottom-trailing corner and pushed outwards. The private tile type draws the product mark on a
 * dark rounded square and is used both at full size without a border and at a reduced size with
 * one. The badge keeps only its inputs, and each call to body() builds the layers again.
 */
#include "widget/QuotaNotificationIdentityBadge.h"

#include <algorithm>

#include "platform/ui/Image.h"
#include "platform/ui/Shapes.h"
#include "platform/ui/Stacks.h"
#include "widget/QuotaBrandCatalog.h"
#include "widget/QuotaBrandIcon.h"
#include "widget/QuotaBrandImageCatalog.h"

namespace brinkvault {
namespace {

using namespace platform::ui;

// The product's own mark on its dark tile, with an optional dark border.
struct QuotaBrandMarkTile {
    double size;
    double cornerRadius;
    double strokeWidth;  // 0 draws no border

    View body() const {
        const Shape outline = RoundedRectangle(cornerRadius, RoundedCornerStyle::continuous);
        View mark;
        // Without the catalog image the tile falls back to a system symbol at 0.44 of the side, so
        // a 64-point tile gets a 28.16-point glyph.
        if (const auto brandMark = QuotaBrandImageCatalog::platformImage("BrandMark")) {
            mark = brandMark->image().resizable().scaledToFit().clipShape(outline);
        } else {
            mark = Image::systemName("app.fill")
                       .font(Font::system(size * 0.44, FontWeight::semibold))
                       .foregroundStyle(Color::fromHex("#9FEA57"));
        }
        StrokeStyle border;
        border.lineWidth = strokeWidth;
        border.lineCap = LineCap::butt;
        border.lineJoin = LineJoin::miter;
        // The border overlay is always added; with a zero width its colour's opacity is zero as
        // well, so nothing shows.
        return ZStack({outline.fill(Color::fromHex("#111827")), mark})
            .frame(size, size)
            .overlay(outline.stroke(Color::black().opacity(strokeWidth > 0 ? 0.88 : 0), border));
    }
};

} // namespace

QuotaNotificationIdentityBadge::QuotaNotificationIdentityBadge(QuotaBrandStyle style, std::optional<std::string> badgeText,
                                                               QuotaNotificationIdentityBadgeMode mode, double size,
                                                               std::optional<double> cornerRadius,
                                                               double brandmarkSizeRatio, double brandmarkOffsetRatio)
    : style(std::move(style)), badgeText(std::move(badgeText)), mode(mode), size(size),
      cornerRadius(cornerRadius.value_or(defaultBrandTileCornerRadius(size))), brandmarkSizeRatio(brandmarkSizeRatio),
      brandmarkOffsetRatio(brandmarkOffsetRatio) {}

View QuotaNotificationIdentityBadge::body() const {
    std::vector<View> layers;
    if (mode == QuotaNotificationIdentityBadgeMode::brandmarkOnly) {
        layers.push_back(QuotaBrandMarkTile{size, cornerRadius, 0}.body());
    } else {
        std::optional<QuotaCustomIcon> emoji;
        if (badgeText && !badgeText->empty() && containsEmoji(*badgeText)) {
            emoji = QuotaCustomIcon{QuotaCustomIconKind::emoji, *badgeText};
        }
        layers.push_back(QuotaBrandIcon(style, std::move(emoji), size, cornerRadius));
    }
    if (mode == QuotaNotificationIdentityBadgeMode::stacked) {
        const double offset = size * brandmarkOffsetRatio;
        // The minimums keep the small tile readable. At size 160 with ratio 0.4 it is 64 wide with
        // radius 16 and border 8. At size 20 it grows to 12 wide with radius 4 and border 1.5. It
        // is pushed last, so it draws above the provider's icon.
        layers.push_back(QuotaBrandMarkTile{std::max(size * brandmarkSizeRatio, 12.0), std::max(size * 0.1, 4.0),
                                            std::max(size * 0.05, 1.5)}
                             .body()
                             .offset(offset, offset));
    }
    // Bottom-trailing alignment anchors the small tile in the corner, and the offset then moves it
    // right and down by size × offset ratio; the stack itself stays size × size.
    return ZStack(std::move(layers), Alignment::bottomTrailing()).frame(size, size);
}

} // namespace brinkvault
