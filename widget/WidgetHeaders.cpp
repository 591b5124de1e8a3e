/*
 * Builds the list layouts' headers. WidgetHeader and WidgetCompactBrandHeader each get their plain
 * body by capturing a copy of themselves in an environment reader, which hands the current
 * rendering mode to the body that takes a mode. That body returns an empty view when the mode is
 * accented. The full header stacks an identity row (the label with the name, a spacer, the
 * optional time) over optional title and subtitle lines. The compact header is that row alone,
 * with the mark and no name.
 */
#include "widget/WidgetHeaders.h"

#include <utility>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/Shapes.h"
#include "platform/ui/Stacks.h"
#include "platform/ui/Text.h"

namespace brinkvault {

using namespace platform::ui;

namespace widget_headers {
namespace {

// The time of day in the locale's time style: a snapshot from another day reads the
// same kind of text as one from today.
View generationTimeText(platform::Date generatedAt) {
    // Monospaced digits keep the text the same width as the time changes, so the row does not
    // shift.
    return Text(generatedAt, DateStyle::time)
        .font(Font::caption2().monospacedDigit())
        .foregroundStyle(ShapeStyle::secondary())
        .id("generated-at");
}

bool isAccented(WidgetRenderingMode mode) { return mode == WidgetRenderingMode::accented; }

} // namespace
} // namespace widget_headers

View WidgetAppIdentityLabel::body() const {
    // The mark is 14 points compact and 16 otherwise, clipped to a continuous rounded square with
    // corners of 4 or 5. Original rendering keeps the image's own colours instead of the
    // foreground tint.
    const double markSide = compact ? 14 : 16;
    std::vector<View> parts{Image::named("BrandMark")
                                .resizable()
                                .interpolation(ImageInterpolation::high)
                                .renderingMode(ImageRenderingMode::original)
                                .frame(markSide, markSide)
                                .clipShape(RoundedRectangle(compact ? 4 : 5, RoundedCornerStyle::continuous))
                                .id("brand-mark")};
    if (showName) {
        parts.push_back(Text("Brinkvault")
                            .font((compact ? Font::caption2() : Font::caption()).weight(FontWeight::semibold))
                            .foregroundStyle(ShapeStyle::primary())
                            .lineLimit(1)
                            .minimumScaleFactor(0.8)
                            .id("product-name"));
    }
    // One element for accessibility, named also when the name is not drawn.
    return HStack(std::move(parts), VerticalAlignment::center, compact ? 5 : 6)
        .accessibilityElement(AccessibilityChildBehavior::combine)
        .accessibilityLabel(Text("Brinkvault"));
}

View WidgetHeader::body() const {
    // A copy goes into the closure, so the closure owns its own title, subtitle and time.
    const WidgetHeader header = *this;
    return EnvironmentReader([header](const Environment& environment) { return header.body(environment.widgetRenderingMode); });
}

View WidgetHeader::body(WidgetRenderingMode mode) const {
    if (widget_headers::isAccented(mode)) return EmptyView();
    // The full header always uses the full-size label with the name. The spacer's minimum of 8
    // keeps the time apart from the name.
    std::vector<View> identityRow{WidgetAppIdentityLabel{false, true}, Spacer(8)};
    if (generatedAt) identityRow.push_back(widget_headers::generationTimeText(*generatedAt));
    std::vector<View> lines{HStack(std::move(identityRow), VerticalAlignment::firstTextBaseline, 8)};
    // A title that is present but empty draws no line.
    if (title && !title->empty()) {
        lines.push_back(Text::verbatim(*title)
                            .font(Font::caption().weight(FontWeight::semibold))
                            .lineLimit(1)
                            .minimumScaleFactor(0.75)
                            .id("title"));
    }
    // An empty subtitle draws no line either, yet it still raises the stack spacing from 4 to 5.
    if (subtitle && !subtitle->empty()) {
        lines.push_back(Text::verbatim(*subtitle)
                            .font(Font::caption2())
                            .foregroundStyle(ShapeStyle::secondary())
                            .lineLimit(1)
                            .minimumScaleFactor(0.75)
                            .id("subtitle"));
    }
    // The spacing tests for a subtitle at all: an empty one still spaces as if shown.
    return VStack(std::move(lines), HorizontalAlignment::leading, subtitle ? 5 : 4).id("header");
}

View WidgetCompactBrandHeader::body() const {
    const WidgetCompactBrandHeader header = *this;
    return EnvironmentReader([header](const Environment& environment) { return header.body(environment.widgetRenderingMode); });
}

View WidgetCompactBrandHeader::body(WidgetRenderingMode mode) const {
    if (widget_headers::isAccented(mode)) return EmptyView();
    // The compact mark without the name, with a narrower minimum spacer of 6.
    std::vector<View> row{WidgetAppIdentityLabel{true, false}, Spacer(6)};
    if (generatedAt) row.push_back(widget_headers::generationTimeText(*generatedAt));
    return HStack(std::move(row), VerticalAlignment::firstTextBaseline, 8).id("header");
}

} // namespace brinkvault
