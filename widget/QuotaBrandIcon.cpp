/*
 * Draws a brand tile and the two identity rows that place one beside a name. QuotaBrandIcon first
 * lets a built-in preset replace the given style, then picks the background. It chooses the
 * foreground by priority: a non-empty emoji, a picture that decodes, a mapped brand image, then
 * the style's system symbol. The title row and the header feed it providerStyle's result. The
 * header also adds a smaller model tile from modelStyle, which never receives the custom icon.
 */
#include "widget/QuotaBrandIcon.h"

#include <algorithm>

#include "platform/ui/Image.h"
#include "platform/ui/Shapes.h"
#include "platform/ui/Stacks.h"
#include "platform/ui/Text.h"
#include "widget/QuotaBrandCatalog.h"
#include "widget/QuotaBrandImageCatalog.h"

namespace brinkvault {

using namespace platform::ui;

// For example, size 40 gives 11.2, while size 20 gives 5.6, which is raised to 8.
double defaultBrandTileCornerRadius(double size) { return std::max(size * 0.28, 8.0); }

QuotaBrandIcon::QuotaBrandIcon(QuotaBrandStyle style, std::optional<QuotaCustomIcon> customIcon, double size,
                               std::optional<double> cornerRadius)
    : style(std::move(style)), customIcon(std::move(customIcon)), size(size),
      cornerRadius(cornerRadius.value_or(defaultBrandTileCornerRadius(size))) {}

View QuotaBrandIcon::body() const {
    // An empty value counts as no custom icon, so it falls through to the brand style.
    const auto customOfKind = [this](QuotaCustomIconKind kind) {
        return customIcon && customIcon->kind == kind && !customIcon->value.empty();
    };
    const std::optional<QuotaBrandStyle> preset =
        customOfKind(QuotaCustomIconKind::builtIn) ? QuotaBrandCatalog::builtInStyle(customIcon->value) : std::nullopt;
    const QuotaBrandStyle& effectiveStyle = preset ? *preset : style;

    // A picture tile stays a faint white plate whether or not its picture decodes.
    const ShapeStyle background = customOfKind(QuotaCustomIconKind::imageData)
                                      ? ShapeStyle(Color::white(1, 0.08))
                                      : ShapeStyle(Color::fromHex(effectiveStyle.backgroundHex));

    // The picture fills the tile less its 3-point inset; the frame keeps a picture of
    // another shape from spilling past the tile before the clip.
    const double pictureSide = std::max(size - 6, 0.0);
    // The inner corner is 2 points smaller than the tile's, at least 6. A tile radius of 11.2
    // gives 9.2, and the 3-point padding brings the side back to exactly `size`.
    const auto picture = [this, pictureSide](const Image& image) {
        return image.resizable()
            .scaledToFill()
            .frame(pictureSide, pictureSide)
            .clipShape(RoundedRectangle(std::max(cornerRadius - 2, 6.0), RoundedCornerStyle::continuous))
            .padding(3);
    };
    View foreground;
    // The branch order is the priority; each later branch runs only when every earlier one
    // produced nothing.
    if (customOfKind(QuotaCustomIconKind::emoji)) {
        // The value is shown as it is, emoji or not.
        foreground = Text::verbatim(customIcon->value).font(Font::system(size * 0.52));
    } else if (const auto decoded = customOfKind(QuotaCustomIconKind::imageData) ? customIconImage(customIcon->value)
                                                                                 : nullptr) {
        foreground = picture(Image::bitmap(decoded));
    } else if (const auto mapped = effectiveStyle.assetName && !effectiveStyle.assetName->empty()
                                       ? QuotaBrandImageCatalog::image(*effectiveStyle.assetName)
                                       : std::nullopt) {
        // image() returns none while mapped images are turned off, so the symbol is drawn instead.
        foreground = picture(*mapped);
    } else {
        // The symbol is 0.42 of the side, smaller than an emoji's 0.52.
        foreground = Image::systemName(effectiveStyle.symbolName)
                         .font(Font::system(size * 0.42, FontWeight::semibold))
                         .foregroundStyle(Color::fromHex(effectiveStyle.tintHex));
    }
    // The outer frame fixes the tile at `size` whatever the foreground measures.
    return ZStack({RoundedRectangle(cornerRadius, RoundedCornerStyle::continuous).fill(background), foreground})
        .frame(size, size);
}

View QuotaProviderTitleRow::body() const {
    // The radius passed here equals the tile's own default and is written out explicitly.
    return HStack({QuotaBrandIcon(QuotaBrandCatalog::providerStyle(providerID, displayName), customIcon, iconSize,
                                  defaultBrandTileCornerRadius(iconSize)),
                   Text::verbatim(displayName).font(titleFont).foregroundStyle(titleColor).lineLimit(1).minimumScaleFactor(0.8)},
                  VerticalAlignment::center, 10);
}

View QuotaIdentityHeader::body() const {
    std::vector<View> lines{Text::verbatim(provider.displayName).font(titleFont).lineLimit(1).minimumScaleFactor(0.8)};
    // The model line needs a non-empty display name. Its tile appears only when modelStyle yields
    // a style; iconSize 40 gives an 18.4-point tile with radius 5.
    if (provider.modelDisplayName && !provider.modelDisplayName->empty()) {
        std::vector<View> modelLine;
        if (auto modelStyle = QuotaBrandCatalog::modelStyle(provider.modelID, provider.modelDisplayName)) {
            modelLine.push_back(QuotaBrandIcon(std::move(*modelStyle), std::nullopt, std::max(iconSize * 0.46, 14.0), 5));
        }
        modelLine.push_back(Text::verbatim(*provider.modelDisplayName)
                                .font(subtitleFont)
                                .foregroundStyle(ShapeStyle::secondary())
                                .lineLimit(1)
                                .minimumScaleFactor(0.7));
        lines.push_back(HStack(std::move(modelLine), VerticalAlignment::center, 6));
    }
    // The user's custom icon applies to the provider tile only.
    return HStack({QuotaBrandIcon(QuotaBrandCatalog::providerStyle(provider.id, provider.displayName), customIcon, iconSize,
                                  defaultBrandTileCornerRadius(iconSize)),
                   VStack(std::move(lines), HorizontalAlignment::leading, 2)},
                  VerticalAlignment::center, 10);
}

} // namespace brinkvault
