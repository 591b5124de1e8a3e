#pragma once
// The colour styles of the calendar widgets and the colours each gives a day cell by its
// heat level (0 none, 1...4 rising quartile bands; any other level counts as none).
// Every function is a pure lookup.

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/Color.h"

namespace brinkvault {

enum class CalendarHeatmapPalette { fillLine, classic, thermal, monoGreen };

inline constexpr CalendarHeatmapPalette defaultCalendarHeatmapPalette = CalendarHeatmapPalette::fillLine;

// Declaration order.
const std::vector<CalendarHeatmapPalette>& allCalendarHeatmapPalettes();

std::string_view toString(CalendarHeatmapPalette palette);
// Exact raw value only ("FillLine" is no palette); anything else leaves `value` alone and
// gives false. JSON coding uses the raw value as a bare string.
bool fromString(std::string_view text, CalendarHeatmapPalette& value);
std::optional<CalendarHeatmapPalette> calendarHeatmapPalette(std::string_view rawValue);

// `fillLine` draws a rising bar in a dark cell; the others fill the whole cell.
bool usesFillLine(CalendarHeatmapPalette palette);

// Height of the fill-line bar as a fraction of the cell; 0 for levels outside 1...4.
double fillLineBarHeight(int level);
// The fill-line bar's colour, the same under every palette; clear outside 1...4.
platform::ui::Color fillLineBarColor(int level);

platform::ui::Color cellBackground(CalendarHeatmapPalette palette, int level);
// The day number's colour on a filled cell.
platform::ui::Color cellForeground(CalendarHeatmapPalette palette, int level);
// Start and end colours of the peak-day bars.
std::pair<platform::ui::Color, platform::ui::Color> peakBarGradient(CalendarHeatmapPalette palette);

// The fixed colours every calendar view shares.
namespace CalendarHeatmapTheme {
const platform::ui::Color& backgroundTop();
const platform::ui::Color& backgroundBottom();
const platform::ui::Color& accentBlue();
const platform::ui::Color& accentGreen();
const platform::ui::Color& accentAmber();
const platform::ui::Color& accentRed();
const platform::ui::Color& accentOrange();
const platform::ui::Color& textPrimary();
const platform::ui::Color& textSecondary();
const platform::ui::Color& textTertiary();
const platform::ui::Color& hairline();
} // namespace CalendarHeatmapTheme

} // namespace brinkvault
