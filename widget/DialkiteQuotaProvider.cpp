/*
 * Supplies the quota widget's entries to the host's timeline machinery and turns an entry into
 * JSON and back. The placeholder reads the shared sync configuration and then, on its own, the
 * local snapshot, the key-value snapshot and the preferences file, swallowing any thrown error and
 * falling back to the sample data. The snapshot and timeline requests hand the reading to the
 * state loader and pass it the sample snapshot factory. Only the snapshot request clears the
 * provider and source locks for a preview; the timeline uses the configuration as given. The
 * recommendations offer four preset configurations.
 */
#include "widget/DialkiteQuotaProvider.h"

#include <memory>
#include <optional>
#include <utility>

#include "core/QuotaSyncDefaults.h"
#include "persistence/QuotaSnapshotStore.h"
#include "platform/Clock.h"
#include "platform/KeyValueStore.h"
#include "preferences/QuotaPreferencesStore.h"

namespace brinkvault {

using platform::widgetkit::Timeline;
using platform::widgetkit::TimelineProviderContext;
using platform::widgetkit::TimelineReloadPolicy;

// The configuration is written as raw JSON built from its parameter values rather than through an
// encoder of its own, and decode reads it back under the same key.
void DialkiteQuotaEntry::encode(platform::JSONEncodingContainer& container) const {
    container.encode("date", date);
    container.encode("snapshot", snapshot);
    container.encode("sourceRecords", sourceRecords);
    container.encode("preferences", preferences);
    container.encodeRaw("configuration", configuration.parameterValuesJSON());
}

DialkiteQuotaEntry DialkiteQuotaEntry::decode(const platform::JSONDecodingContainer& container) {
    QuotaWidgetConfigurationIntent configuration;
    // A missing "configuration" key leaves the intent at its defaults instead of failing the
    // decode; the other four keys are decoded unconditionally.
    if (const platform::JSONValue* values = container.find("configuration")) {
        configuration.setParameterValuesJSON(*values);
    }
    return DialkiteQuotaEntry{container.decode<platform::Date>("date"), container.decode<QuotaSnapshot>("snapshot"),
                              container.decode<std::vector<QuotaSourceSnapshotRecord>>("sourceRecords"),
                              container.decode<QuotaUserPreferences>("preferences"), std::move(configuration)};
}

DialkiteQuotaEntry DialkiteQuotaProvider::placeholder(const TimelineProviderContext&) const {
    // A read of the key-value snapshot records an observation in the app group: while the
    // bundle's property list cannot be read nothing is read, as if every read failed.
    const std::optional<QuotaSyncConfiguration> configuration = QuotaSyncDefaults::resolvedShared();

    // Each of the three reads has its own try block, so a throwing local read still lets the
    // key-value and preferences reads run; a failed read leaves only its own part empty.
    QuotaSnapshot local = QuotaSnapshot::empty();
    try {
        if (configuration) local = QuotaSnapshotStore(*configuration).loadLocal();
    } catch (...) {
        local = QuotaSnapshot::empty();
    }
    QuotaSnapshot cloud = QuotaSnapshot::empty();
    try {
        // With no default key-value store the cloud snapshot stays empty, just as it does without
        // a configuration.
        std::shared_ptr<platform::KeyValueStore> store = platform::AccountKeyValueStore::defaultStore();
        if (configuration && store) {
            cloud = QuotaSnapshotStore(*configuration).loadFromUbiquitousStore(*store, "placeholder(in:)");
        }
    } catch (...) {
        cloud = QuotaSnapshot::empty();
    }
    // No dates compared: a local snapshot with providers wins over a newer cloud copy.
    QuotaSnapshot chosen = !local.providers.empty()   ? std::move(local)
                           : !cloud.providers.empty() ? std::move(cloud)
                                                      : sampleSnapshot();

    QuotaUserPreferences preferences = QuotaUserPreferences::empty();
    try {
        if (configuration) preferences = QuotaPreferencesStore(*configuration).loadOrEmpty();
    } catch (...) {
        preferences = QuotaUserPreferences::empty();
    }
    // A preferences document with no subscription profiles, whether read from the file or left
    // empty by a failure, is replaced whole by the sample preferences, so any other settings read
    // from the file are dropped.
    if (preferences.providerProfiles.empty()) preferences = samplePreferences();

    // The entry carries no source records and a default configuration.
    return DialkiteQuotaEntry{platform::Clock::now(), std::move(chosen), {}, std::move(preferences),
                              QuotaWidgetConfigurationIntent()};
}

QuotaWidgetConfigurationIntent
DialkiteQuotaProvider::previewConfiguration(const QuotaWidgetConfigurationIntent& configuration, bool isPreview) {
    QuotaWidgetConfigurationIntent result = configuration;
    // Outside a preview the copy is returned unchanged.
    if (!isPreview) return result;
    result.targetSourceID = std::nullopt;
    result.targetProviderSelection = std::nullopt;
    result.targetProviderSelection2 = std::nullopt;
    result.targetProviderSelection3 = std::nullopt;
    result.targetProviderSelection4 = std::nullopt;
    return result;
}

DialkiteQuotaEntry DialkiteQuotaProvider::snapshot(const QuotaWidgetConfigurationIntent& configuration,
                                                   const TimelineProviderContext& context) const {
    // The cleared copy is used both to load the state and to fill the entry, so the entry view
    // sees no locks either.
    QuotaWidgetConfigurationIntent effective = previewConfiguration(configuration, context.isPreview);
    WidgetResolvedState state = stateLoader.loadResolvedState(effective, context.family, &sampleSnapshot);
    return DialkiteQuotaEntry{platform::Clock::now(), std::move(state.snapshot), std::move(state.sourceRecords),
                              std::move(state.preferences), std::move(effective)};
}

Timeline<DialkiteQuotaEntry> DialkiteQuotaProvider::timeline(const QuotaWidgetConfigurationIntent& configuration,
                                                             const TimelineProviderContext& context) const {
    // No preview clearing here: the caller's configuration is loaded and stored as given.
    WidgetResolvedState state = stateLoader.loadResolvedState(configuration, context.family, &sampleSnapshot);
    const double interval = stateLoader.refreshInterval();
    const std::optional<platform::Date> next = state.snapshot.nextResetAt();
    const platform::Date now = platform::Clock::now();
    // If the interval were 900 s and the next reset 300 s away, the reload falls at the reset;
    // with no reset, or one 3600 s away, it falls at now + 900 s.
    const platform::Date candidate = now.addingTimeInterval(interval);
    // A reset already past stays past: the host asks again right away.
    const platform::Date reload = (!next || candidate < *next) ? candidate : *next;

    Timeline<DialkiteQuotaEntry> result;
    result.entries.push_back(DialkiteQuotaEntry{now, std::move(state.snapshot), std::move(state.sourceRecords),
                                                std::move(state.preferences), configuration});
    // The reload date is the only scheduling hint; the timeline holds one entry dated now.
    result.policy = TimelineReloadPolicy::after(reload);
    return result;
}

std::vector<platform::intents::AppIntentRecommendation<QuotaWidgetConfigurationIntent>>
DialkiteQuotaProvider::recommendations() const {
    // Each row becomes one recommendation; all four share the both-windows scope and differ only
    // in layout and provider count.
    const struct {
        const char* description;
        QuotaWidgetLayoutStyleIntent layout;
        QuotaWidgetProviderCountIntent count;
    } rows[] = {
        {"Brinkvault", QuotaWidgetLayoutStyleIntent::overview, QuotaWidgetProviderCountIntent::two},
        {"Brinkvault \u00B7 Focus", QuotaWidgetLayoutStyleIntent::ringFocus, QuotaWidgetProviderCountIntent::one},
        {"Brinkvault \u00B7 Compact list", QuotaWidgetLayoutStyleIntent::minimalList,
         QuotaWidgetProviderCountIntent::four},
        {"Brinkvault \u00B7 Logo list", QuotaWidgetLayoutStyleIntent::logoList, QuotaWidgetProviderCountIntent::four},
    };
    std::vector<platform::intents::AppIntentRecommendation<QuotaWidgetConfigurationIntent>> result;
    for (const auto& row : rows) {
        QuotaWidgetConfigurationIntent intent;
        intent.layoutStyle = row.layout;
        intent.providerCount = row.count;
        intent.windowScope = QuotaWidgetWindowScopeIntent::both;
        // The intent is paired with the row's description as a localized string resource.
        result.push_back({std::move(intent), platform::intents::LocalizedStringResource(row.description)});
    }
    return result;
}

} // namespace brinkvault
