/*
 * Gives each calendar heatmap palette its colours for activity levels 1 to 4, its bar heights and
 * bar colours for fill-line cells, its peak-bar gradient and its name as a string, and defines the
 * fixed theme colours. Each level table holds four level colours plus one colour for every other
 * level. A name maps back to its palette by trying each entry of allCalendarHeatmapPalettes
 * against toString, so a new palette has to go into that list and into every switch.
 */
#include "calendar/CalendarHeatmapPalette.h"

#include <cstdint>
#include <string>

namespace brinkvault {

namespace {

using platform::ui::Color;

// Components are given as 0–255 integers and divided by 255.0 so the division is in floating
// point; 255 gives 1.0 and 128 about 0.502.
constexpr Color paletteRGB(int red, int green, int blue, double opacity = 1) {
    return Color::rgb(red / 255.0, green / 255.0, blue / 255.0, opacity);
}

struct PaletteLevelColors {
    Color level1, level2, level3, level4, other;

    // Any level other than 1 to 4, including 0, negatives and 5 or more, gets the other colour.
    Color at(int level) const {
        switch (level) {
        case 1: return level1;
        case 2: return level2;
        case 3: return level3;
        case 4: return level4;
        default: return other;
        }
    }
};

constexpr Color paletteWhite5 = Color::white(1, 0.05);
constexpr Color paletteWhite48 = Color::white(1, 0.48);

// Used both as the fill-line background table and by fillLineBarColor; its other colour is clear,
// so a fill-line cell at level 0 shows neither bar nor fill.
constexpr PaletteLevelColors fillLineBars{paletteRGB(93, 192, 124), paletteRGB(110, 230, 156),
                                          paletteRGB(143, 236, 104), paletteRGB(180, 255, 190), Color::clear()};

PaletteLevelColors backgroundsOf(CalendarHeatmapPalette palette) {
    switch (palette) {
    case CalendarHeatmapPalette::fillLine: return fillLineBars;
    case CalendarHeatmapPalette::classic:
        return {paletteRGB(58, 52, 18), paletteRGB(106, 90, 30), paletteRGB(163, 137, 42), paletteRGB(107, 181, 69),
                paletteWhite5};
    case CalendarHeatmapPalette::thermal:
        return {paletteRGB(22, 58, 90), paletteRGB(31, 138, 112), paletteRGB(240, 178, 58), paletteRGB(255, 90, 46),
                paletteWhite5};
    case CalendarHeatmapPalette::monoGreen:
        return {paletteRGB(14, 41, 24), paletteRGB(29, 90, 50), paletteRGB(47, 165, 85), paletteRGB(107, 242, 150),
                paletteWhite5};
    }
    // Reached only for a value outside the enumerators, which then falls back to the fill-line
    // colours.
    return fillLineBars;
}

PaletteLevelColors foregroundsOf(CalendarHeatmapPalette palette) {
    switch (palette) {
    // Fill-line breaks out to the all-white table below, so every level of a fill-line cell, other
    // included, draws white text.
    case CalendarHeatmapPalette::fillLine: break;
    case CalendarHeatmapPalette::classic:
        return {paletteRGB(215, 198, 132), paletteRGB(250, 230, 163), paletteRGB(26, 22, 0), paletteRGB(12, 38, 17),
                paletteWhite48};
    case CalendarHeatmapPalette::thermal:
        return {paletteRGB(90, 161, 209), paletteRGB(192, 241, 216), paletteRGB(30, 19, 0), Color::white(),
                paletteWhite48};
    case CalendarHeatmapPalette::monoGreen:
        return {paletteRGB(59, 123, 80), paletteRGB(127, 203, 154), paletteRGB(5, 42, 20), paletteRGB(4, 36, 20),
                paletteWhite48};
    }
    return {Color::white(), Color::white(), Color::white(), Color::white(), Color::white()};
}

} // namespace

const std::vector<CalendarHeatmapPalette>& allCalendarHeatmapPalettes() {
    static const std::vector<CalendarHeatmapPalette> all{CalendarHeatmapPalette::fillLine,
                                                         CalendarHeatmapPalette::classic,
                                                         CalendarHeatmapPalette::thermal,
                                                         CalendarHeatmapPalette::monoGreen};
    return all;
}

std::string_view toString(CalendarHeatmapPalette palette) {
    switch (palette) {
    case CalendarHeatmapPalette::fillLine: return "fillLine";
    case CalendarHeatmapPalette::classic: return "classic";
    case CalendarHeatmapPalette::thermal: return "thermal";
    case CalendarHeatmapPalette::monoGreen: return "monoGreen";
    }
    return "fillLine";
}

// The match is exact and case-sensitive; on no match value is left as it was and false is
// returned.
bool fromString(std::string_view text, CalendarHeatmapPalette& value) {
    for (const auto palette : allCalendarHeatmapPalettes()) {
        if (toString(palette) == text) {
            value = palette;
            return true;
        }
    }
    return false;
}

// "thermal" gives thermal, while "Thermal" or an empty string gives nullopt.
std::optional<CalendarHeatmapPalette> calendarHeatmapPalette(std::string_view rawValue) {
    CalendarHeatmapPalette palette{};
    if (!fromString(rawValue, palette)) return std::nullopt;
    return palette;
}

bool usesFillLine(CalendarHeatmapPalette palette) {
    return palette == CalendarHeatmapPalette::fillLine;
}

// Heights rise by 0.24 per level from 0.22 at level 1 to 0.94 at level 4; any other level gives 0,
// so no bar is drawn.
double fillLineBarHeight(int level) {
    switch (level) {
    case 1: return 0.22;
    case 2: return 0.46;
    case 3: return 0.70;
    case 4: return 0.94;
    default: return 0;
    }
}

Color fillLineBarColor(int level) {
    return fillLineBars.at(level);
}

Color cellBackground(CalendarHeatmapPalette palette, int level) {
    return backgroundsOf(palette).at(level);
}

Color cellForeground(CalendarHeatmapPalette palette, int level) {
    return foregroundsOf(palette).at(level);
}

std::pair<Color, Color> peakBarGradient(CalendarHeatmapPalette palette) {
    switch (palette) {
    case CalendarHeatmapPalette::classic: return {paletteRGB(106, 90, 30), paletteRGB(107, 181, 69)};
    case CalendarHeatmapPalette::thermal: return {paletteRGB(31, 138, 112), paletteRGB(255, 90, 46)};
    // Fill-line and monoGreen both fall through to the green gradient below, the same colours as
    // monoGreen's levels 3 and 4.
    case CalendarHeatmapPalette::fillLine:
    case CalendarHeatmapPalette::monoGreen: break;
    }
    return {paletteRGB(47, 165, 85), paletteRGB(107, 242, 150)};
}

namespace CalendarHeatmapTheme {

// Each colour is built once, on the first call, as a function-local static, which C++ initialises
// only once even when several threads call at the same time.
#define BV_CALENDAR_THEME_COLOUR(name, value)      \
    const Color& name() {                          \
        static const Color colour = value;         \
        return colour;                             \
    }

BV_CALENDAR_THEME_COLOUR(backgroundTop, paletteRGB(0x1E, 0x1E, 0x21))
BV_CALENDAR_THEME_COLOUR(backgroundBottom, paletteRGB(0x13, 0x13, 0x16))
BV_CALENDAR_THEME_COLOUR(accentBlue, paletteRGB(0x2E, 0x7C, 0xFF))
BV_CALENDAR_THEME_COLOUR(accentGreen, paletteRGB(0x6B, 0xB5, 0x45))
BV_CALENDAR_THEME_COLOUR(accentAmber, paletteRGB(0xF0, 0xB2, 0x3A))
BV_CALENDAR_THEME_COLOUR(accentRed, paletteRGB(0xFF, 0x3D, 0x2E))
BV_CALENDAR_THEME_COLOUR(accentOrange, paletteRGB(0xFF, 0x8A, 0x3C))
BV_CALENDAR_THEME_COLOUR(textPrimary, paletteRGB(0xF0, 0xF0, 0xF3))
BV_CALENDAR_THEME_COLOUR(textSecondary, paletteRGB(0xF0, 0xF0, 0xF3, 0.55))
BV_CALENDAR_THEME_COLOUR(textTertiary, paletteRGB(0xF0, 0xF0, 0xF3, 0.32))
BV_CALENDAR_THEME_COLOUR(hairline, Color::white(1, 0.08))

#undef BV_CALENDAR_THEME_COLOUR

} // namespace CalendarHeatmapTheme

} // namespace brinkvault
