#pragma once
// The left half of every calendar widget: the month and year over a Sunday-first grid
// of 7 weekday letters and 42 day or blank cells, each day coloured (or barred, under
// `fillLine`) by its heat level, today in blue. A pure view; it reads no store and its
// chevrons are glyphs only. The body belongs to the main thread.

#include <string>
#include <vector>

#include "calendar/CalendarHeatmapData.h"
#include "calendar/CalendarHeatmapPalette.h"
#include "platform/Calendar.h"
#include "platform/ui/Stacks.h"
#include "platform/ui/View.h"

namespace brinkvault {

struct CalendarHeatmapCalendarView {
    CalendarHeatmapData data;
    std::string widgetKey; // the hosting widget's key; nothing drawn reads it
    CalendarHeatmapPalette palette = CalendarHeatmapPalette::fillLine;
    platform::Calendar calendar = platform::Calendar::current().withFirstWeekday(1);

    // Seven flexible columns, at least 10 points wide, 2 points apart.
    static std::vector<platform::ui::GridItem> columns();
    static constexpr int gridCellCount = 42;

    // Leading blanks (0...6), days (30 when the calendar gives no length) and trailing
    // blanks filling six week rows.
    struct CellCounts {
        int leadingBlanks = 0;
        int days = 0;
        int trailingBlanks = 0;
        friend bool operator==(const CellCounts&, const CellCounts&) = default;
    };
    CellCounts cellCounts() const;

    // "December" and "2026": English whatever the user's locale.
    std::string monthName() const;
    std::string yearText() const;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); }  // NOLINT: a view wherever one is expected

    platform::ui::View header() const;
    platform::ui::View dayCell(int day) const;
    platform::ui::View blankCell() const;
};

} // namespace brinkvault
