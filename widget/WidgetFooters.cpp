/*
 * Builds the paging footers. footerStack puts a previous and a next arrow button around a middle
 * view. The page footer and the source footer differ only in that middle: the page counter alone,
 * or the source label stacked over the counter. Each arrow button runs a
 * ChangeQuotaWidgetPageIntent with the widget key, its direction and the page count, and picks its
 * label from the rendering mode it reads at render time. sourceOrSingleSourceFooter chooses among
 * the source footer, a plain footer text and nothing.
 */
#include "widget/WidgetFooters.h"

#include <utility>
#include <vector>

#include "platform/intents/IntentButton.h"
#include "platform/ui/Image.h"
#include "platform/ui/Shapes.h"
#include "platform/ui/Stacks.h"
#include "platform/ui/Text.h"
#include "widget/ChangeQuotaWidgetPageIntent.h"

namespace brinkvault {

using namespace platform::ui;

namespace widget_footers {
namespace {

// The constants one arrow needs: the intent's direction, the system symbol drawn when accented,
// the localizable glyph drawn otherwise, and the identity that keeps the two buttons apart.
struct Arrow {
    QuotaWidgetPageDirectionIntent direction;
    const char* symbolName;
    const char* glyph;
    const char* identity;
};

constexpr Arrow previousArrow{QuotaWidgetPageDirectionIntent::previous, "chevron.left", "<", "previous"};
constexpr Arrow nextArrow{QuotaWidgetPageDirectionIntent::next, "chevron.right", ">", "next"};

// Accented: a bare chevron the host tints. Otherwise the localizable glyph on a faint
// circle; the compact variant takes the larger caption font in the smaller frame.
View arrowLabel(bool compact, WidgetRenderingMode mode, const Arrow& arrow) {
    const double side = compact ? 18 : 22;
    if (mode == WidgetRenderingMode::accented) {
        return Image::systemName(arrow.symbolName)
            .font(Font::system(compact ? 11 : 12, FontWeight::semibold))
            .frame(side, side);
    }
    return Text(LocalizedStringKey(arrow.glyph))
        .font((compact ? Font::caption() : Font::caption2()).weight(FontWeight::semibold))
        .frame(side, side)
        .background(Circle().fill(Color::primary().opacity(0.1)));
}

View arrowButton(const std::string& widgetKey, std::int64_t pageCount, bool compact, const Arrow& arrow) {
    const ChangeQuotaWidgetPageIntent intent(widgetKey, arrow.direction, pageCount);
    // The label sits inside an environment reader, so the rendering mode is read where the button
    // is drawn, not when the footer value is built. The arrow is captured by value; its strings
    // are literals.
    return platform::intents::Button(intent, EnvironmentReader([compact, arrow](const Environment& environment) {
                                         return arrowLabel(compact, environment.widgetRenderingMode, arrow);
                                     }))
        .buttonStyle(ButtonStyle::plain)
        .id(arrow.identity);
}

// "2/3" for the second of three pages; the numbers are arguments, never part of the key.
View pageCounter(std::int64_t currentPage, std::int64_t pageCount) {
    // One is added because currentPage counts from 0. Both numbers are widened to long long to
    // match the %lld placeholders.
    return Text(LocalizedStringKey("%lld/%lld", {static_cast<long long>(currentPage) + 1, static_cast<long long>(pageCount)}))
        .font(Font::caption2().monospacedDigit())
        .foregroundStyle(ShapeStyle::secondary())
        .id("page-counter");
}

View footerStack(const std::string& widgetKey, std::int64_t pageCount, bool compact, View middle) {
    // Zero-minimum spacers on both sides of the middle push the arrows to the edges and centre the
    // middle between them. The stack spacing is 10 when compact and 12 otherwise.
    return HStack({arrowButton(widgetKey, pageCount, compact, previousArrow), Spacer(0), std::move(middle), Spacer(0),
                   arrowButton(widgetKey, pageCount, compact, nextArrow)},
                  VerticalAlignment::center, compact ? 10 : 12)
        .foregroundStyle(ShapeStyle::primary());
}

} // namespace
} // namespace widget_footers

View WidgetPageFooter::body() const {
    return widget_footers::footerStack(widgetKey, pageCount, compact, widget_footers::pageCounter(currentPage, pageCount))
        .id("page-footer");
}

WidgetSourceFooter WidgetSourceFooter::of(const WidgetSourcePagerState& state, bool compact) {
    return WidgetSourceFooter{state.widgetKey, state.pageCount, state.currentPage, state.sourceLabel, compact};
}

View WidgetSourceFooter::body() const {
    const View middle = VStack({Text::verbatim(sourceLabel)
                                    .font(Font::caption2().weight(FontWeight::semibold))
                                    .foregroundStyle(ShapeStyle::primary())
                                    .lineLimit(1)
                                    .minimumScaleFactor(0.75)
                                    .widgetAccentable()
                                    .id("source-label"),
                                widget_footers::pageCounter(currentPage, pageCount)},
                               HorizontalAlignment::center, 2);
    return widget_footers::footerStack(widgetKey, pageCount, compact, middle).id("source-footer");
}

View sourceOrSingleSourceFooter(const std::optional<WidgetSourcePagerState>& sourcePagerState,
                                const std::optional<std::string>& singleSourceFooterText) {
    // The pager wins when both are given, so a single-source text is then ignored. The source
    // footer built here is never compact.
    if (sourcePagerState) return WidgetSourceFooter::of(*sourcePagerState, false);
    if (!singleSourceFooterText) return EmptyView();
    // A frame keeps even an empty text's line, so the layout does not jump.
    return Text::verbatim(*singleSourceFooterText)
        .font(Font::caption2().weight(FontWeight::semibold))
        .foregroundStyle(ShapeStyle::secondary())
        .frame(FrameLimits{.maxWidth = infinity, .alignment = Alignment::center()})
        .id("footer-text");
}

} // namespace brinkvault
