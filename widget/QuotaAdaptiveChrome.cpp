/*
 * Builds the mode-adaptive chrome. The background and the brand icon each read the rendering mode
 * from the environment at layout time and hand it to a per-mode body, so callers never pass the
 * mode themselves. The identity header puts a provider icon beside a title and an optional model
 * line, and its icons adapt the same way.
 */
#include "widget/QuotaAdaptiveChrome.h"

#include <algorithm>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/Stacks.h"
#include "platform/ui/Text.h"
#include "widget/QuotaBrandCatalog.h"
#include "widget/QuotaBrandIcon.h"

namespace brinkvault {

using namespace platform::ui;

namespace {

bool isAccented(WidgetRenderingMode mode) { return mode == WidgetRenderingMode::accented; }

} // namespace

View QuotaAdaptiveWidgetBackground::body(const View& content) const {
    // Captures the content by value, since the reader runs during layout.
    return EnvironmentReader([content](const Environment& environment) {
        return body(content, environment.widgetRenderingMode);
    });
}

View QuotaAdaptiveWidgetBackground::body(const View& content, WidgetRenderingMode mode) {
    // Accented: the container background is clear, so the host's own backdrop shows through.
    if (isAccented(mode)) return content.containerBackground(View(Color::clear()), Alignment::center());
    return content.containerBackground(ShapeStyle::background(2));
}

View QuotaAdaptiveBrandIcon::body() const {
    // A copy of the icon goes into the reader, which outlives this call.
    const QuotaAdaptiveBrandIcon icon = *this;
    return EnvironmentReader([icon](const Environment& environment) { return icon.body(environment.widgetRenderingMode); });
}

View QuotaAdaptiveBrandIcon::body(WidgetRenderingMode mode) const {
    if (isAccented(mode)) {
        return Image::systemName(style.symbolName)
            .font(Font::system(size * 0.72, FontWeight::semibold))
            .symbolRenderingMode(SymbolRenderingMode::monochrome)
            .frame(size, size);
    }
    // Non-accented modes draw the brand tile, passing the corner radius on as stored.
    return QuotaBrandIcon(style, std::nullopt, size, cornerRadius);
}

// Example: icon size 24 gives 11.04, which is raised to 14; icon size 40 gives 18.4.
double QuotaAdaptiveIdentityHeader::modelIconSize(double iconSize) { return std::max(iconSize * 0.46, 14.0); }

View QuotaAdaptiveIdentityHeader::body() const {
    std::vector<View> lines{
        Text::verbatim(provider.displayName).font(titleFont).lineLimit(1).minimumScaleFactor(0.8).widgetAccentable().id("title")};
    // The model line appears only for a present, non-empty model name. Its icon is added only when
    // the catalog returns a style for the model, drawn with corner radius 5.
    if (provider.modelDisplayName && !provider.modelDisplayName->empty()) {
        std::vector<View> modelLine;
        if (auto modelStyle = QuotaBrandCatalog::modelStyle(provider.modelID, provider.modelDisplayName)) {
            modelLine.push_back(
                View(QuotaAdaptiveBrandIcon{std::move(*modelStyle), modelIconSize(iconSize), 5}).id("model-icon"));
        }
        modelLine.push_back(Text::verbatim(*provider.modelDisplayName)
                                .font(subtitleFont)
                                .foregroundStyle(ShapeStyle::secondary())
                                .lineLimit(1)
                                .minimumScaleFactor(0.7)
                                .id("model"));
        lines.push_back(HStack(std::move(modelLine), VerticalAlignment::center, 6));
    }
    // The provider icon passes no corner radius and takes its style from the catalog by id and
    // display name.
    return HStack({View(QuotaAdaptiveBrandIcon{QuotaBrandCatalog::providerStyle(provider.id, provider.displayName),
                                               iconSize, std::nullopt})
                       .id("icon"),
                   VStack(std::move(lines), HorizontalAlignment::leading, 2)},
                  VerticalAlignment::center, 10);
}

} // namespace brinkvault
