#pragma once
// The one setting of every calendar widget, its colour style, as the intents runtime
// offers it; the timeline provider maps the chosen case onto CalendarHeatmapPalette.

#include <optional>
#include <string_view>
#include <vector>

#include "calendar/CalendarHeatmapPalette.h"
#include "platform/intents/AppEnum.h"
#include "platform/intents/AppIntent.h"
#include "platform/intents/IntentParameter.h"

namespace brinkvault {

// The configuration twin of CalendarHeatmapPalette: same cases, raw values and order.
enum class CalendarHeatmapPaletteAppEnum { fillLine, classic, thermal, monoGreen };

std::string_view toString(CalendarHeatmapPaletteAppEnum value);
bool fromString(std::string_view text, CalendarHeatmapPaletteAppEnum& value);

// Each case gives the palette of the same name; no value gives `fillLine`.
CalendarHeatmapPalette calendarHeatmapPalette(std::optional<CalendarHeatmapPaletteAppEnum> value);

class CalendarHeatmapConfigurationIntent final
    : public platform::intents::AppIntentBase<CalendarHeatmapConfigurationIntent,
                                              platform::intents::WidgetConfigurationIntent> {
public:
    static constexpr const char* intentTypeName = "CalendarHeatmapConfigurationIntent";
    static platform::intents::LocalizedStringResource intentTitle() { return "Calendar Style"; }

    platform::intents::IntentParameter<CalendarHeatmapPaletteAppEnum> palette{"palette", "Calendar Style"};

    // The palette starts at `fillLine`.
    CalendarHeatmapConfigurationIntent();

    std::vector<platform::intents::AnyIntentParameter*> parameters() override;
};

} // namespace brinkvault

template <>
struct brinkvault::platform::intents::AppEnumTraits<brinkvault::CalendarHeatmapPaletteAppEnum> {
    static constexpr std::string_view typeDisplayName = "Calendar Style";
    static const std::vector<AppEnumCase<brinkvault::CalendarHeatmapPaletteAppEnum>>& cases();
};
