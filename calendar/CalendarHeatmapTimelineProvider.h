#pragma once
// The timeline of the five calendar widgets: one provider, fixed per widget by its
// layout style and widget key, answers with one entry that holds the month and is
// reloaded after the quota widgets' refresh interval. Every request builds fresh
// stores and reads afresh; the provider keeps nothing between requests.

#include <memory>
#include <string>

#include "calendar/CalendarHeatmapConfigurationIntent.h"
#include "calendar/CalendarHeatmapData.h"
#include "calendar/CalendarHeatmapPalette.h"
#include "platform/Date.h"
#include "platform/JSON.h"
#include "platform/ui/View.h"
#include "platform/widgetkit/Widget.h"
#include "widget/QuotaWidgetLayoutStyleIntent.h"
#include "widget/QuotaWidgetStateLoader.h"

namespace brinkvault {

struct CalendarHeatmapTimelineEntry {
    platform::Date date;
    QuotaWidgetLayoutStyleIntent layoutStyle = QuotaWidgetLayoutStyleIntent::calendarHero;
    std::string widgetKey;
    CalendarHeatmapPalette palette = CalendarHeatmapPalette::fillLine;
    CalendarHeatmapData data;
};

// The month as the host prints it beside the entry.
platform::JSONValue calendarHeatmapDataJSON(const CalendarHeatmapData& data,
                                            const platform::JSONCodingSettings& settings);

class CalendarHeatmapTimelineProvider final
    : public platform::widgetkit::AppIntentTimelineProvider<CalendarHeatmapConfigurationIntent,
                                                            CalendarHeatmapTimelineEntry> {
public:
    // Builds the quota widgets' state loader over the shared configuration; tests pass
    // their own.
    using StateLoaderFactory = std::function<QuotaWidgetStateLoader()>;

    CalendarHeatmapTimelineProvider(QuotaWidgetLayoutStyleIntent layoutStyle, std::string widgetKey,
                                    StateLoaderFactory makeStateLoader = nullptr);

    QuotaWidgetLayoutStyleIntent layoutStyle;
    std::string widgetKey;

    // The sample month in `fillLine`; reads nothing.
    CalendarHeatmapTimelineEntry
    placeholder(const platform::widgetkit::TimelineProviderContext& context) const override;
    CalendarHeatmapTimelineEntry snapshot(const CalendarHeatmapConfigurationIntent& configuration,
                                          const platform::widgetkit::TimelineProviderContext& context) const override;
    // Exactly one entry; the next request after the refresh interval (300 s with an
    // enabled paired source, else 600 s), never moved to a window reset.
    platform::widgetkit::Timeline<CalendarHeatmapTimelineEntry>
    timeline(const CalendarHeatmapConfigurationIntent& configuration,
             const platform::widgetkit::TimelineProviderContext& context) const override;

    // The sample month for a preview, else the month of the stored offset of `key` built
    // from the resolved quota state and one read of the session catalog.
    CalendarHeatmapData loadData(bool isPreview, const std::string& key) const;

private:
    QuotaWidgetStateLoader makeStateLoader() const;
    StateLoaderFactory makeStateLoader_;
};

// The body of the calendar widgets: the widget view made from the entry.
struct CalendarHeatmapStandaloneEntryView {
    CalendarHeatmapTimelineEntry entry;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); }  // NOLINT: a view wherever one is expected
};

} // namespace brinkvault

template <>
struct brinkvault::platform::JSONCoder<brinkvault::CalendarHeatmapTimelineEntry> {
    static JSONValue encode(const brinkvault::CalendarHeatmapTimelineEntry& entry, const JSONCodingSettings& settings,
                            const JSONCodingPath& path);
};
