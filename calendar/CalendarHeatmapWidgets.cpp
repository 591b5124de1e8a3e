/*
 * Defines the five calendar widgets and builds the configuration each one's `body()` returns. Each
 * definition pairs a kind with a layout style, a display name and a description.
 * `calendarWidgetConfiguration` makes a provider for that style, keyed by the kind it is given. It
 * renders each entry through the standalone entry view, sets the localized name and description,
 * and limits the widget to the medium family.
 */
#include "calendar/CalendarHeatmapWidgets.h"

#include <memory>

#include "calendar/CalendarHeatmapTimelineProvider.h"

namespace brinkvault {

// Each kind string is also the default `kind` of its widget struct, and so becomes the widget key
// used for month-offset storage.
const CalendarWidgetDefinition CalendarHeroWidget::definition{
    "brinkvault.calendar.hero", QuotaWidgetLayoutStyleIntent::calendarHero, "Calendar \u00B7 Hero",
    "Month heatmap + today's spend in one big number."};
const CalendarWidgetDefinition CalendarProvidersWidget::definition{
    "brinkvault.calendar.providers", QuotaWidgetLayoutStyleIntent::calendarProviders, "Calendar \u00B7 Providers",
    "Month heatmap + all 5 providers at a glance."};
const CalendarWidgetDefinition CalendarDonutWidget::definition{
    "brinkvault.calendar.donut", QuotaWidgetLayoutStyleIntent::calendarDonut, "Calendar \u00B7 Donut",
    "Month heatmap + today's spend split by model."};
const CalendarWidgetDefinition CalendarPeaksWidget::definition{
    "brinkvault.calendar.peaks", QuotaWidgetLayoutStyleIntent::calendarPeaks, "Calendar \u00B7 Peaks",
    "Month heatmap + top-3 biggest days this month."};
const CalendarWidgetDefinition CalendarCostWidget::definition{
    "brinkvault.calendar.cost", QuotaWidgetLayoutStyleIntent::calendarCost, "Calendar \u00B7 Cost",
    "Month heatmap + latest model charges ticker."};

platform::widgetkit::WidgetConfiguration calendarWidgetConfiguration(const CalendarWidgetDefinition& definition,
                                                                     const std::string& kind) {
    // The kind is passed as the widget key, so every copy of one widget shares its stored state
    // while the five widgets stay apart.
    auto provider = std::make_shared<const CalendarHeatmapTimelineProvider>(definition.layoutStyle, kind);
    platform::widgetkit::WidgetConfiguration configuration = platform::widgetkit::makeAppIntentConfiguration(
        kind, provider, [](const CalendarHeatmapTimelineEntry& entry) {
            // Each entry is drawn by the standalone entry view, which forwards the entry's style,
            // data, key and palette to the shared widget view.
            return CalendarHeatmapStandaloneEntryView{entry}.body();
        });
    configuration.displayName = platform::intents::LocalizedStringResource(definition.displayName);
    configuration.description = platform::intents::LocalizedStringResource(definition.description);
    // Medium is the only supported family, which matches the medium family `loadData` resolves
    // state for.
    configuration.supportedFamilies = {platform::widgetkit::WidgetFamily::systemMedium};
    // The view pads itself and draws its gradient to the edges.
    configuration.contentMarginsDisabled = true;
    return configuration;
}

} // namespace brinkvault
