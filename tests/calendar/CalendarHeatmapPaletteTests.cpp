/*
 * Checks CalendarHeatmapPalette: the exact raw names and their JSON form, the colour and
 * bar-height tables for each heat level, the theme colours, and the configuration intent's enum
 * that lets a widget choose a palette. Raw names must match exactly. Levels 1 to 4 index the
 * tables and any other level falls to a fixed fallback row. An unset intent palette maps to
 * fillLine.
 */
#include <gtest/gtest.h>

#include "calendar/CalendarHeatmapConfigurationIntent.h"
#include "calendar/CalendarHeatmapPalette.h"
#include "platform/JSON.h"

namespace brinkvault {
namespace calendar_heatmap_palette_tests {

using platform::ui::Color;
using Palette = CalendarHeatmapPalette;

// Takes 0–255 channel values and scales them to the 0–1 range Color::rgb expects, so 255 becomes
// 1.0.
Color rgb(int red, int green, int blue, double opacity = 1) {
    return Color::rgb(red / 255.0, green / 255.0, blue / 255.0, opacity);
}

TEST(CalendarHeatmapPaletteTests, RawValuesAreExactAndCodeAsBareStrings) {
    EXPECT_EQ(calendarHeatmapPalette("monoGreen"), Palette::monoGreen);
    // Matching is exact and case-sensitive, so "FillLine" and the empty string both give nullopt.
    EXPECT_EQ(calendarHeatmapPalette("FillLine"), std::nullopt);
    EXPECT_EQ(calendarHeatmapPalette(""), std::nullopt);
    EXPECT_EQ(defaultCalendarHeatmapPalette, Palette::fillLine);
    // The configuration intent's cases below follow this same order.
    EXPECT_EQ(allCalendarHeatmapPalettes(),
              (std::vector<Palette>{Palette::fillLine, Palette::classic, Palette::thermal, Palette::monoGreen}));
    for (const auto palette : allCalendarHeatmapPalettes()) {
        // usesFillLine holds for fillLine alone.
        EXPECT_EQ(usesFillLine(palette), palette == Palette::fillLine);
    }

    const platform::JSONEncoder encoder;
    // A palette encodes as its raw name in a bare JSON string, and decoding rejects a differently
    // cased name with DecodingError.
    EXPECT_EQ(encoder.encodeToString(Palette::thermal), "\"thermal\"");
    EXPECT_EQ(platform::JSONDecoder().decode<Palette>(std::string_view("\"thermal\"")), Palette::thermal);
    EXPECT_THROW(platform::JSONDecoder().decode<Palette>(std::string_view("\"Thermal\"")), platform::DecodingError);
}

TEST(CalendarHeatmapPaletteTests, LevelsOutsideOneToFourFallToTheOtherRow) {
    // 0, negative levels and anything above 4 all take the fallback row.
    for (const int level : {0, -1, 5, 100}) {
        EXPECT_EQ(fillLineBarHeight(level), 0) << level;
        EXPECT_EQ(fillLineBarColor(level), Color::clear()) << level;
        EXPECT_EQ(cellBackground(Palette::fillLine, level), Color::clear()) << level;
        EXPECT_EQ(cellForeground(Palette::fillLine, level), Color::white()) << level;
        for (const auto palette : {Palette::classic, Palette::thermal, Palette::monoGreen}) {
            // The other palettes fall back to translucent white: 5% opacity for the cell and 48%
            // for its text.
            EXPECT_EQ(cellBackground(palette, level), Color::white(1, 0.05)) << level;
            EXPECT_EQ(cellForeground(palette, level), Color::white(1, 0.48)) << level;
        }
    }
    // Heights rise by 0.24 per level, from 0.22 to 0.94, and are compared exactly.
    const double heights[] = {0.22, 0.46, 0.70, 0.94};
    for (int level = 1; level <= 4; ++level) {
        EXPECT_EQ(fillLineBarHeight(level), heights[level - 1]);
        EXPECT_EQ(cellForeground(Palette::fillLine, level), Color::white());
        // fillLine's backgrounds are its bar colours.
        EXPECT_EQ(cellBackground(Palette::fillLine, level), fillLineBarColor(level));
    }
}

TEST(CalendarHeatmapPaletteTests, TablesGiveTheExactChannelValues) {
    struct Case {
        Palette palette;
        int level;
        Color background;
        Color foreground;
    };
    // Foregrounds are plain white for fillLine at every level and for thermal at level 4;
    // elsewhere they come from the palette's own table.
    const Case cases[] = {
        {Palette::fillLine, 1, rgb(93, 192, 124), Color::white()},
        {Palette::fillLine, 4, rgb(180, 255, 190), Color::white()},
        {Palette::classic, 1, rgb(58, 52, 18), rgb(215, 198, 132)},
        {Palette::classic, 3, rgb(163, 137, 42), rgb(26, 22, 0)},
        {Palette::classic, 4, rgb(107, 181, 69), rgb(12, 38, 17)},
        {Palette::thermal, 2, rgb(31, 138, 112), rgb(192, 241, 216)},
        {Palette::thermal, 4, rgb(255, 90, 46), Color::white()},
        {Palette::monoGreen, 2, rgb(29, 90, 50), rgb(127, 203, 154)},
        {Palette::monoGreen, 4, rgb(107, 242, 150), rgb(4, 36, 20)},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(cellBackground(testCase.palette, testCase.level), testCase.background)
            << toString(testCase.palette) << " " << testCase.level;
        EXPECT_EQ(cellForeground(testCase.palette, testCase.level), testCase.foreground)
            << toString(testCase.palette) << " " << testCase.level;
    }
    // fillLine shares monoGreen's gradient, and each gradient ends on its palette's level-4
    // background.
    EXPECT_EQ(peakBarGradient(Palette::fillLine), peakBarGradient(Palette::monoGreen));
    EXPECT_EQ(peakBarGradient(Palette::monoGreen), std::make_pair(rgb(47, 165, 85), rgb(107, 242, 150)));
    EXPECT_EQ(peakBarGradient(Palette::classic), std::make_pair(rgb(106, 90, 30), rgb(107, 181, 69)));
    EXPECT_EQ(peakBarGradient(Palette::thermal), std::make_pair(rgb(31, 138, 112), rgb(255, 90, 46)));

    EXPECT_EQ(CalendarHeatmapTheme::backgroundTop(), rgb(30, 30, 33));
    EXPECT_EQ(CalendarHeatmapTheme::accentRed(), rgb(0xFF, 0x3D, 0x2E));
    // textSecondary is the only theme colour here that carries an opacity, 0.55.
    EXPECT_EQ(CalendarHeatmapTheme::textSecondary(), rgb(0xF0, 0xF0, 0xF3, 0.55));
    EXPECT_EQ(CalendarHeatmapTheme::hairline(), Color::white(1, 0.08));
}

TEST(CalendarHeatmapPaletteTests, ConfigurationIntentOffersTheFourStylesAndDefaultsToFillLine) {
    using platform::intents::AppEnumTraits;
    // The enum offers the four palettes in allCalendarHeatmapPalettes order, so Classic is second
    // and monoGreen fourth.
    const auto& cases = AppEnumTraits<CalendarHeatmapPaletteAppEnum>::cases();
    ASSERT_EQ(cases.size(), 4u);
    EXPECT_EQ(AppEnumTraits<CalendarHeatmapPaletteAppEnum>::typeDisplayName, "Calendar Style");
    EXPECT_EQ(cases[1].title.key(), "Classic (olive \u2192 green)");
    EXPECT_EQ(cases[3].rawValue, platform::intents::AppEnumRawValue(std::string("monoGreen")));

    CalendarHeatmapConfigurationIntent intent;
    EXPECT_EQ(intent.title().key(), "Calendar Style");
    // A new intent starts on fillLine.
    EXPECT_EQ(intent.palette.value, CalendarHeatmapPaletteAppEnum::fillLine);
    // Parameters are set from JSON by raw name; a wrongly cased name throws IntentParameterError
    // rather than falling back.
    intent.setParameterValuesJSON({{"palette", "thermal"}});
    EXPECT_EQ(calendarHeatmapPalette(intent.palette.value), Palette::thermal);
    EXPECT_THROW(intent.setParameterValuesJSON({{"palette", "Thermal"}}), platform::intents::IntentParameterError);

    // A configuration without a palette draws with fillLine.
    intent.palette.clear();
    EXPECT_EQ(calendarHeatmapPalette(intent.palette.value), Palette::fillLine);
    // The app-enum overload maps a set case straight to the matching palette.
    EXPECT_EQ(calendarHeatmapPalette(CalendarHeatmapPaletteAppEnum::monoGreen), Palette::monoGreen);
}

}  // namespace calendar_heatmap_palette_tests
} // namespace brinkvault
