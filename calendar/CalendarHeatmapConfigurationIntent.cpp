/*
 * Connects the widget's colour-style setting to the intents runtime and to the palette type. It
 * converts cases to and from strings through the registered case table, maps each case to its
 * palette, and lists the intent's single parameter. toString and fromString both go through that
 * case table, so they agree with each other only while every entry in it carries a string raw
 * value.
 */
#include "calendar/CalendarHeatmapConfigurationIntent.h"

#include <string>

namespace brinkvault {

std::string_view toString(CalendarHeatmapPaletteAppEnum value) {
    // Reads the case's raw value from the case table; std::get throws std::bad_variant_access if
    // that raw value does not hold a string.
    return std::get<std::string>(platform::intents::appEnumCase(value).rawValue);
}

bool fromString(std::string_view text, CalendarHeatmapPaletteAppEnum& value) {
    const auto found = platform::intents::fromRawValue<CalendarHeatmapPaletteAppEnum>(
        platform::intents::AppEnumRawValue(std::string(text)));
    // When text matches no raw value, value is left untouched and the return is false.
    if (found) value = *found;
    return found.has_value();
}

CalendarHeatmapPalette calendarHeatmapPalette(std::optional<CalendarHeatmapPaletteAppEnum> value) {
    if (!value) return CalendarHeatmapPalette::fillLine;
    switch (*value) {
    case CalendarHeatmapPaletteAppEnum::fillLine: return CalendarHeatmapPalette::fillLine;
    case CalendarHeatmapPaletteAppEnum::classic: return CalendarHeatmapPalette::classic;
    case CalendarHeatmapPaletteAppEnum::thermal: return CalendarHeatmapPalette::thermal;
    case CalendarHeatmapPaletteAppEnum::monoGreen: return CalendarHeatmapPalette::monoGreen;
    }
    // Reached only by a value outside the four enumerators, such as one cast from an integer; it
    // falls back to the same palette as having no value.
    return CalendarHeatmapPalette::fillLine;
}

CalendarHeatmapConfigurationIntent::CalendarHeatmapConfigurationIntent() {
    palette = CalendarHeatmapPaletteAppEnum::fillLine;
}

std::vector<platform::intents::AnyIntentParameter*> CalendarHeatmapConfigurationIntent::parameters() {
    // The runtime sees the intent's settings only through this list, so a parameter left out of it
    // is never offered or filled.
    return {&palette};
}

} // namespace brinkvault

using brinkvault::CalendarHeatmapPaletteAppEnum;
using CalendarStyleCase = brinkvault::platform::intents::AppEnumCase<CalendarHeatmapPaletteAppEnum>;

const std::vector<CalendarStyleCase>&
brinkvault::platform::intents::AppEnumTraits<CalendarHeatmapPaletteAppEnum>::cases() {
    // Built once on the first call and shared afterwards. Each entry pairs a case with its string
    // raw value, which toString returns and fromString matches, and with a display title.
    static const std::vector<CalendarStyleCase> all = {
        {CalendarHeatmapPaletteAppEnum::fillLine, std::string("fillLine"), "Fill-line bar (default)"},
        {CalendarHeatmapPaletteAppEnum::classic, std::string("classic"), "Classic (olive \u2192 green)"},
        {CalendarHeatmapPaletteAppEnum::thermal, std::string("thermal"), "Thermal (blue \u2192 red)"},
        {CalendarHeatmapPaletteAppEnum::monoGreen, std::string("monoGreen"), "Monochrome green"},
    };
    return all;
}
