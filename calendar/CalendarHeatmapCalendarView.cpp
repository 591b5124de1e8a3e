/*
 * Draws the month grid. The header shows the month name, the year and two chevrons. Below it, a
 * seven-column lazy grid holds the weekday letters, then leading blanks, the days, and trailing
 * blanks, with counts from cellCounts(). dayCell shades each day by its heat level, as a coloured
 * tile or, in the fill-line palette, as a bar rising from the bottom; today is drawn in blue.
 */
#include "calendar/CalendarHeatmapCalendarView.h"

#include <algorithm>
#include <cmath>

#include "platform/DateFormatting.h"
#include "platform/ui/Image.h"
#include "platform/ui/Shapes.h"
#include "platform/ui/Text.h"

namespace brinkvault {

using namespace platform::ui;

namespace calendar_heatmap_calendar_view {
namespace {

// The letters begin on Sunday, so they line up with leadingBlankDays only for a calendar whose
// weeks start on Sunday.
constexpr const char* weekdayLetters[7] = {"S", "M", "T", "W", "T", "F", "S"};

Shape dayShape() {
    return RoundedRectangle(4, RoundedCornerStyle::continuous);
}

Text dayNumber(std::string text, FontWeight weight, const Color& color) {
    return Text::verbatim(std::move(text)).font(Font::system(8.5, weight)).monospacedDigit().foregroundColor(color);
}

} // namespace
} // namespace calendar_heatmap_calendar_view

std::vector<GridItem> CalendarHeatmapCalendarView::columns() {
    // Seven flexible columns, each at least 10 wide, with a spacing of 2.
    return std::vector<GridItem>(7, GridItem::flexible(10, infinity, 2));
}

CalendarHeatmapCalendarView::CellCounts CalendarHeatmapCalendarView::cellCounts() const {
    CellCounts counts;
    counts.leadingBlanks = data.leadingBlankDays(calendar);
    // A non-finite anchor skips the calendar query and gives 0 days, which then falls to thirty.
    const int days =
        std::isfinite(data.monthAnchor.timeIntervalSinceReferenceDate()) ? calendar.daysInMonth(data.monthAnchor) : 0;
    // A calendar that gives no month length counts thirty days.
    counts.days = days >= 1 && days <= 31 ? days : 30;
    // Clamped at zero: a month that needs more cells than gridCellCount gets no trailing blanks
    // instead of a negative count.
    counts.trailingBlanks = std::max(gridCellCount - counts.leadingBlanks - counts.days, 0);
    return counts;
}

std::string CalendarHeatmapCalendarView::monthName() const {
    // The POSIX locale keeps the standalone month name in English whatever the user's locale is.
    return platform::DateFormatter::withPattern("LLLL").locale("en_US_POSIX").format(data.monthAnchor);
}

std::string CalendarHeatmapCalendarView::yearText() const {
    // The year is formatted the same way, so its digits do not change with the locale either.
    return platform::DateFormatter::withPattern("yyyy").locale("en_US_POSIX").format(data.monthAnchor);
}

View CalendarHeatmapCalendarView::header() const {
    const auto chevron = [](const char* name) {
        return View(Image::systemName(name))
            .font(Font::system(7, FontWeight::bold))
            .foregroundColor(CalendarHeatmapTheme::textSecondary());
    };
    const View title = HStack({Text::verbatim(monthName())
                                   .font(Font::system(13, FontWeight::semibold))
                                   .foregroundColor(CalendarHeatmapTheme::textPrimary()),
                               Text::verbatim(yearText())
                                   .font(Font::system(13, FontWeight::semibold))
                                   .foregroundColor(CalendarHeatmapTheme::accentRed())},
                              VerticalAlignment::center, 4);
    // The chevrons are drawn only; nothing in this view attaches an action to them.
    return HStack({title, Spacer(0), chevron("chevron.left"), chevron("chevron.right")}, VerticalAlignment::center, 4)
        .padding(EdgeSet::horizontal(), 2);
}

View CalendarHeatmapCalendarView::dayCell(int day) const {
    namespace parts = calendar_heatmap_calendar_view;
    // Day 1 reads index 0; days beyond the heat levels read level 0.
    const std::size_t index = std::size_t(day - 1);
    const int level = index < data.heatLevels.size() ? data.heatLevels[index] : 0;
    const bool isToday = data.todayDayOfMonth && *data.todayDayOfMonth == day;
    // Numbers are semibold for level 3 and above, and for today.
    const FontWeight weight = level >= 3 || isToday ? FontWeight::semibold : FontWeight::medium;
    const std::string label = std::to_string(day);

    // Outside the fill-line palette, the whole tile takes the level colour and the number the
    // matching foreground; today is blue with a white number.
    if (!usesFillLine(palette)) {
        return ZStack({parts::dayShape().fill(isToday ? CalendarHeatmapTheme::accentBlue()
                                                      : cellBackground(palette, level)),
                       parts::dayNumber(label, weight, isToday ? Color::white() : cellForeground(palette, level))})
            .aspectRatio(1, ContentMode::fit);
    }

    std::vector<View> layers{
        parts::dayShape().fill(isToday ? CalendarHeatmapTheme::accentBlue() : Color::white(1, 0.04))};
    // The bar is drawn only for days other than today that have a level above zero.
    if (!isToday && level > 0) {
        const double barHeight = fillLineBarHeight(level);
        const Color barColor = fillLineBarColor(level);
        // The reader supplies the cell height. For example, a bar fraction of 0.5 in a 20-point
        // cell gives a 10-point bar, inset by 1.5.
        layers.push_back(GeometryReader([barHeight, barColor](const GeometryProxy& proxy) {
            return VStack({Spacer(0), RoundedRectangle(2, RoundedCornerStyle::continuous)
                                          .fill(barColor)
                                          .frame(std::nullopt, proxy.size.height * barHeight)},
                          HorizontalAlignment::center, 0)
                .padding(1.5);
        }));
    }
    // The shadow lifts the number off a bar; today and empty days have none to lift from.
    const Color shadow = level >= 1 && !isToday ? Color::black().opacity(0.55) : Color::clear();
    layers.push_back(
        View(parts::dayNumber(label, weight, Color::white())).shadow(shadow, 1, 0, 0.5).padding(Edge::bottom, 1.5));
    return ZStack(std::move(layers), Alignment::bottom()).aspectRatio(1, ContentMode::fit);
}

View CalendarHeatmapCalendarView::blankCell() const {
    namespace parts = calendar_heatmap_calendar_view;
    // Blank cells carry an empty label so they size like day cells.
    const View label = parts::dayNumber("", FontWeight::medium, Color::white(1, 0.18));
    if (!usesFillLine(palette)) {
        return ZStack({parts::dayShape().fill(Color::clear()), label}).aspectRatio(1, ContentMode::fit);
    }
    // The fill-line blank repeats the day cell's shadow and padding, so blanks and days align in
    // the grid.
    return ZStack({parts::dayShape().fill(Color::clear()),
                   label.shadow(Color::clear(), 1, 0, 0.5).padding(Edge::bottom, 1.5)},
                  Alignment::bottom())
        .aspectRatio(1, ContentMode::fit);
}

View CalendarHeatmapCalendarView::body() const {
    namespace parts = calendar_heatmap_calendar_view;
    const CellCounts counts = cellCounts();
    std::vector<View> cells;
    // The reserve covers the seven letters plus gridCellCount cells.
    cells.reserve(std::size_t(7 + gridCellCount));
    for (const char* letter : parts::weekdayLetters) {
        cells.push_back(Text::verbatim(letter)
                            .font(Font::system(7, FontWeight::medium))
                            .foregroundColor(CalendarHeatmapTheme::textTertiary())
                            .frame(FrameLimits{.maxWidth = infinity})
                            .frame(std::nullopt, 10));
    }
    for (int blank = 0; blank < counts.leadingBlanks; ++blank) cells.push_back(blankCell());
    // Day ids depend only on the day number, so the same day keeps its id when the data changes.
    for (int day = 1; day <= counts.days; ++day) cells.push_back(dayCell(day).id("day-" + std::to_string(day)));
    for (int blank = 0; blank < counts.trailingBlanks; ++blank) cells.push_back(blankCell());
    return VStack({header(), LazyVGrid(columns(), std::move(cells), HorizontalAlignment::center, 2)},
                  HorizontalAlignment::leading, 5);
}

} // namespace brinkvault
