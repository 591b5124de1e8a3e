/*
 * Serves the calendar widgets' timeline requests and encodes their entries as JSON. Both
 * `snapshot` and `timeline` resolve the palette from the intent and call `loadData`. For real
 * data, `loadData` builds a fresh state loader, reads the resolved quota state and hands it to
 * `CalendarHeatmapDataBuilder` together with the session catalog and the stored month offset.
 * `timeline` also builds a second loader, used only for its refresh interval, to set the reload
 * date. The JSON coder writes the entry's own fields and passes the month to
 * `calendarHeatmapDataJSON`, which turns each nested row list into an array of keyed objects.
 */
#include "calendar/CalendarHeatmapTimelineProvider.h"

#include <optional>

#include "calendar/CalendarHeatmapDataBuilder.h"
#include "calendar/CalendarHeatmapMonthState.h"
#include "calendar/CalendarHeatmapWidgetView.h"
#include "core/QuotaSyncDefaults.h"
#include "platform/Clock.h"
#include "platform/KeyValueStore.h"
#include "sessions/QuotaSessionCatalogStore.h"
#include "widget/QuotaWidgetConfigurationIntent.h"

namespace brinkvault {

using platform::JSONValue;

namespace calendar_heatmap_timeline_provider {
namespace {

// Encodes with the caller's settings, so the dates inside the month come out in the same form as
// the entry's own `date`.
JSONValue dateJSON(platform::Date date, const platform::JSONCodingSettings& settings) {
    return platform::encodeJSONValue(date, settings);
}

} // namespace
} // namespace calendar_heatmap_timeline_provider

// Built by hand, key for key with the data's field names: the four row lists become arrays of
// objects, and scalars and plain arrays go in directly.
JSONValue calendarHeatmapDataJSON(const CalendarHeatmapData& data, const platform::JSONCodingSettings& settings) {
    using calendar_heatmap_timeline_provider::dateJSON;
    JSONValue providerRows = JSONValue::array();
    for (const auto& row : data.providerRows) {
        providerRows.push_back({{"id", row.id}, {"displayName", row.displayName}, {"usage", row.usage}});
    }
    JSONValue modelMix = JSONValue::array();
    for (const auto& segment : data.modelMix) {
        modelMix.push_back({{"id", segment.id},
                            {"displayName", segment.displayName},
                            {"share", segment.share},
                            {"providerID", segment.providerID}});
    }
    JSONValue peakDays = JSONValue::array();
    for (const auto& peak : data.peakDays) {
        peakDays.push_back({{"dayOfMonth", peak.dayOfMonth},
                            {"date", dateJSON(peak.date, settings)},
                            {"spend", peak.spend},
                            {"barRatio", peak.barRatio}});
    }
    JSONValue costFeed = JSONValue::array();
    for (const auto& entry : data.costFeed) {
        costFeed.push_back({{"id", entry.id},
                            {"modelID", entry.modelID},
                            {"modelDisplayName", entry.modelDisplayName},
                            {"providerID", entry.providerID},
                            {"costDelta", entry.costDelta}});
    }
    JSONValue json{{"monthAnchor", dateJSON(data.monthAnchor, settings)},
                   {"isCurrentMonth", data.isCurrentMonth},
                   {"heatLevels", data.heatLevels},
                   {"todaySpend", data.todaySpend},
                   {"sparkline7d", data.sparkline7d},
                   {"todayTokens", data.todayTokens},
                   {"todaySessions", data.todaySessions},
                   {"cacheHitRate", data.cacheHitRate},
                   {"providerRows", std::move(providerRows)},
                   {"hostLabel", data.hostLabel},
                   {"providersPageCount", data.providersPageCount},
                   {"modelMix", std::move(modelMix)},
                   {"peakDays", std::move(peakDays)},
                   {"monthTotalSpend", data.monthTotalSpend},
                   {"costFeed", std::move(costFeed)},
                   {"costFeedOverflow", data.costFeedOverflow}};
    // The optional fields are only added when present, so an absent value leaves its key out
    // instead of writing a null.
    if (data.todayDayOfMonth) json["todayDayOfMonth"] = *data.todayDayOfMonth;
    if (data.deltaVsPrev) json["deltaVsPrev"] = *data.deltaVsPrev;
    return json;
}

CalendarHeatmapTimelineProvider::CalendarHeatmapTimelineProvider(QuotaWidgetLayoutStyleIntent layoutStyle,
                                                                 std::string widgetKey,
                                                                 StateLoaderFactory makeStateLoader)
    : layoutStyle(layoutStyle), widgetKey(std::move(widgetKey)), makeStateLoader_(std::move(makeStateLoader)) {}

// A factory given to the constructor always wins, so tests never reach the shared configuration or
// the default key-value store.
QuotaWidgetStateLoader CalendarHeatmapTimelineProvider::makeStateLoader() const {
    if (makeStateLoader_) return makeStateLoader_();
    // Exactly as the quota widget builds its own, so both show the same state. Its reads
    // store (observations, new database files) under the configuration's names: while the
    // bundle's property list cannot be read there is no store to read, as if each failed.
    const std::optional<QuotaSyncConfiguration> configuration = QuotaSyncDefaults::resolvedShared();
    // An unresolved configuration gives a default-constructed loader, not an error.
    if (!configuration) return QuotaWidgetStateLoader();
    return QuotaWidgetStateLoader::standard(*configuration, platform::AccountKeyValueStore::defaultStore());
}

CalendarHeatmapTimelineEntry
CalendarHeatmapTimelineProvider::placeholder(const platform::widgetkit::TimelineProviderContext&) const {
    // The context is ignored and the palette is fixed, since no configuration intent reaches a
    // placeholder.
    return {platform::Clock::now(), layoutStyle, widgetKey, CalendarHeatmapPalette::fillLine,
            CalendarHeatmapData::placeholder()};
}

CalendarHeatmapData CalendarHeatmapTimelineProvider::loadData(bool isPreview, const std::string& key) const {
    // A preview returns before any loader, catalog or month-state read.
    if (isPreview) return CalendarHeatmapData::placeholder();
    const QuotaWidgetStateLoader loader = makeStateLoader();
    // The state is resolved with this fallback snapshot, a default-constructed intent and the
    // medium family, the only family the calendar widgets support.
    const QuotaSnapshot fallback(1, platform::Clock::now(), std::nullopt, {});
    const QuotaWidgetConfigurationIntent configuration;
    const WidgetResolvedState state =
        loader.loadResolvedState(configuration, platform::widgetkit::WidgetFamily::systemMedium, fallback);

    CalendarHeatmapDataBuilder builder;
    builder.snapshot = state.snapshot;
    builder.sourceRecords = state.sourceRecords;
    builder.preferences = state.preferences;
    // The intent is default-constructed, so this passes its default `targetSourceID` value.
    builder.targetSourceID = explicitTargetSourceID(configuration.targetSourceID.value);
    // Opening the catalog creates it: none of the built-in group's (an empty catalog).
    if (const auto catalogConfiguration = QuotaSyncDefaults::resolvedShared()) {
        builder.catalogStore = std::make_shared<const QuotaSessionCatalogStore>(*catalogConfiguration);
    }
    // `key` is the widget key, which the calendar widgets set to their kind, so every placed copy
    // of one widget reads the same offset.
    builder.monthOffsetOverride = CalendarHeatmapMonthState::read(key);
    // The same first-weekday setting the widget view gives its grid, so the builder's weeks line
    // up with the drawn cells.
    builder.calendar = platform::Calendar::current().withFirstWeekday(1);
    return builder.build();
}

CalendarHeatmapTimelineEntry
CalendarHeatmapTimelineProvider::snapshot(const CalendarHeatmapConfigurationIntent& configuration,
                                          const platform::widgetkit::TimelineProviderContext& context) const {
    const CalendarHeatmapPalette palette = calendarHeatmapPalette(configuration.palette.value);
    // `snapshot` and `timeline` load the month identically; only `timeline` adds a reload policy.
    CalendarHeatmapData data = loadData(context.isPreview, widgetKey);
    // The entry's date is taken once the month is ready.
    return {platform::Clock::now(), layoutStyle, widgetKey, palette, std::move(data)};
}

platform::widgetkit::Timeline<CalendarHeatmapTimelineEntry>
CalendarHeatmapTimelineProvider::timeline(const CalendarHeatmapConfigurationIntent& configuration,
                                          const platform::widgetkit::TimelineProviderContext& context) const {
    const CalendarHeatmapPalette palette = calendarHeatmapPalette(configuration.palette.value);
    // A separate loader from the one `loadData` builds, used only for `refreshInterval()`, so each
    // timeline request makes two loaders.
    const QuotaWidgetStateLoader intervalLoader = makeStateLoader();
    CalendarHeatmapData data = loadData(context.isPreview, widgetKey);
    const platform::Date now = platform::Clock::now();
    // The reload time is the entry's time plus the interval: with a 600 s interval, the next
    // request comes 600 s after `now`.
    const platform::Date reload = now.addingTimeInterval(intervalLoader.refreshInterval());
    platform::widgetkit::Timeline<CalendarHeatmapTimelineEntry> result;
    // The single entry is dated `now`, the same instant the reload time is counted from.
    result.entries.push_back({now, layoutStyle, widgetKey, palette, std::move(data)});
    result.policy = platform::widgetkit::TimelineReloadPolicy::after(reload);
    return result;
}

// The view needs only the entry's fields; the entry's date is not passed on.
platform::ui::View CalendarHeatmapStandaloneEntryView::body() const {
    return CalendarHeatmapWidgetView{entry.layoutStyle, entry.data, entry.widgetKey, entry.palette};
}

} // namespace brinkvault

// The enums are written as their raw string values, and the coding path is not used.
brinkvault::platform::JSONValue brinkvault::platform::JSONCoder<brinkvault::CalendarHeatmapTimelineEntry>::encode(
    const brinkvault::CalendarHeatmapTimelineEntry& entry, const JSONCodingSettings& settings, const JSONCodingPath&) {
    return JSONValue{{"date", encodeJSONValue(entry.date, settings)},
                     {"layoutStyle", std::string(toString(entry.layoutStyle))},
                     {"widgetKey", entry.widgetKey},
                     {"palette", std::string(toString(entry.palette))},
                     {"data", brinkvault::calendarHeatmapDataJSON(entry.data, settings)}};
}
