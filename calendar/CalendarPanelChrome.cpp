/*
 * Builds the shared frame of the calendar side panels from platform view primitives: styled text,
 * a footer row with a top hairline, a divider, and the list panel. The list panel stacks header,
 * divider, rows, spacer and footer. No state is kept; every call builds a new view.
 */
#include "calendar/CalendarPanelChrome.h"

#include "calendar/CalendarHeatmapPalette.h"
#include "platform/ui/Shapes.h"
#include "platform/ui/Stacks.h"

namespace brinkvault {

using namespace platform::ui;

Text calendarText(std::string text, double size, FontWeight weight, const Color& color, FontDesign design) {
    return Text::verbatim(std::move(text)).font(Font::system(size, weight, design)).foregroundColor(color);
}

View calendarFooterRow(std::vector<View> children, double topPadding, std::optional<double> spacing) {
    return HStack(std::move(children), VerticalAlignment::center, spacing)
        .padding(Edge::top, topPadding)
        .overlay(Rectangle().fill(CalendarHeatmapTheme::hairline()).frame(std::nullopt, 1), Alignment::top());
}

View calendarHairlineDivider() {
    return Divider().background(CalendarHeatmapTheme::hairline());
}

View calendarListPanel(View header, std::vector<View> rows, double rowSpacing, View footer) {
    // The outer stack keeps a fixed 2 points between header, divider, row stack, spacer and
    // footer; `rowSpacing` applies only between rows inside the inner stack.
    return VStack({std::move(header), calendarHairlineDivider(),
                   VStack(std::move(rows), HorizontalAlignment::leading, rowSpacing), Spacer(0), std::move(footer)},
                  HorizontalAlignment::leading, 2);
}

} // namespace brinkvault
