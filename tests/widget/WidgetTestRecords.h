/*
 * Builds widget test data with only the fields a case sets, leaving the rest at fixed defaults.
 * window, provider and providerWithModel make quota windows and providers. snapshot wraps
 * providers with a generation time and optional source. Record collects fields through chained
 * setters and converts implicitly to a QuotaSourceSnapshotRecord, building the snapshot from its
 * own generatedAt, source and providers at each conversion. The two configuration helpers clear
 * every intent parameter before setting the few a test needs.
 */
#pragma once
// Small builders for the widget tests: windows, providers, snapshots and source records
// with only the fields a test cares about.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ProviderQuota.h"
#include "core/QuotaSnapshot.h"
#include "core/QuotaWindow.h"
#include "persistence/QuotaSourceSnapshotRecord.h"
#include "platform/Date.h"
#include "widget/QuotaWidgetConfigurationIntent.h"

namespace brinkvault::widgettest {

// Callers pass full ISO 8601 timestamps such as "2025-03-01T09:00:00Z", and the parsed date is
// used directly.
inline platform::Date at(const char* iso) { return *platform::ISO8601::parse(iso); }

// The label defaults to empty and resetsAt to none. An unset windowMinutes together with a blank
// label is how the tests build a window whose label is a dash.
inline QuotaWindow window(std::string id, double usedPercent, std::optional<std::int64_t> windowMinutes,
                          std::int64_t importance, std::optional<platform::Date> resetsAt = std::nullopt,
                          std::string label = "") {
    QuotaWindow result;
    result.id = std::move(id);
    result.label = std::move(label);
    result.usedPercent = usedPercent;
    result.windowMinutes = windowMinutes;
    result.importance = importance;
    result.resetsAt = resetsAt;
    return result;
}

// Keeps the windows in the order given.
inline ProviderQuota provider(std::string id, std::vector<QuotaWindow> windows = {},
                              std::optional<double> creditsRemaining = std::nullopt, std::string displayName = "") {
    // An empty display name falls back to the id, so provider("claude") is shown as "claude".
    if (displayName.empty()) displayName = id;
    // Only the id, name and credits come from the caller. The remaining constructor arguments are
    // empty or none, the strategy is unknown, and the windows are set afterward so their order is
    // kept.
    ProviderQuota result(std::move(id), std::move(displayName), std::nullopt, std::nullopt, std::nullopt,
                         creditsRemaining, {}, QuotaProviderStrategy::unknown, std::nullopt, std::nullopt);
    result.windows = std::move(windows);
    return result;
}

// A provider naming its model; keeps the windows in the order given.
inline ProviderQuota providerWithModel(std::string id, std::string name, std::optional<std::string> modelID,
                                       std::optional<std::string> modelName, std::vector<QuotaWindow> windows) {
    // Same as provider, but the model id and name are passed through and credits stay unset.
    ProviderQuota result(std::move(id), std::move(name), std::move(modelID), std::move(modelName), std::nullopt,
                         std::nullopt, {}, QuotaProviderStrategy::unknown, std::nullopt, std::nullopt);
    result.windows = std::move(windows);
    return result;
}

// Every parameter unset, as a widget added before the parameters existed.
inline QuotaWidgetConfigurationIntent unsetConfiguration() {
    QuotaWidgetConfigurationIntent configuration;
    // Each parameter is cleared through the pointers parameters() returns, so the configuration
    // starts from a fully unset state.
    for (auto* parameter : configuration.parameters()) parameter->clear();
    return configuration;
}

// Every parameter unset but the cycle range (none leaves it unset) and, when asked, the
// remaining metric mode.
inline QuotaWidgetConfigurationIntent scopedConfiguration(std::optional<QuotaWidgetWindowScopeIntent> scope,
                                                          bool remaining = false) {
    QuotaWidgetConfigurationIntent configuration = unsetConfiguration();
    // Assigning the optional directly means a nullopt scope leaves the window scope unset.
    configuration.windowScope.value = scope;
    if (remaining) configuration.metricMode = QuotaWidgetMetricModeIntent::remainingPercent;
    return configuration;
}

inline QuotaSnapshot snapshot(platform::Date generatedAt, std::optional<QuotaSnapshotSource> source = std::nullopt,
                              std::vector<ProviderQuota> providers = {}) {
    // The providers are assigned after construction, keeping the order the caller gave.
    QuotaSnapshot result(1, generatedAt, std::move(source), {});
    result.providers = std::move(providers);
    return result;
}

// A source record built field by field; it converts to the record.
class Record {
public:
    Record& id(std::string value) { id_ = std::move(value); return *this; }
    Record& sourceID(std::string value) { sourceID_ = std::move(value); return *this; }
    Record& sourceName(std::string value) { sourceName_ = std::move(value); return *this; }
    Record& hostName(std::string value) { hostName_ = std::move(value); return *this; }
    Record& platformLabel(std::string value) { platformLabel_ = std::move(value); return *this; }
    Record& channel(QuotaSourceSyncChannel value) { channel_ = value; return *this; }
    Record& source(QuotaSnapshotSource value) { source_ = std::move(value); return *this; }
    Record& generatedAt(platform::Date value) { generatedAt_ = value; return *this; }
    Record& receivedAt(platform::Date value) { receivedAt_ = value; return *this; }
    Record& providers(std::vector<ProviderQuota> value) { providers_ = std::move(value); return *this; }

    // The host name and platform label stay optional, so an unset field and one set to "" reach
    // the record differently, which the key and label tests rely on. The snapshot is rebuilt on
    // every conversion.
    operator QuotaSourceSnapshotRecord() const {
        return QuotaSourceSnapshotRecord(id_, sourceID_, sourceName_, hostName_, platformLabel_, std::nullopt,
                                         channel_, snapshot(generatedAt_, source_, providers_), receivedAt_);
    }

private:
    // Every record defaults to the id "row", the kvs channel and 09:00 for both snapshot and
    // receipt times, so two records tie on time unless a test sets one.
    std::string id_ = "row";
    std::optional<std::string> sourceID_;
    std::string sourceName_;
    std::optional<std::string> hostName_;
    std::optional<std::string> platformLabel_;
    QuotaSourceSyncChannel channel_ = QuotaSourceSyncChannel::kvs;
    std::optional<QuotaSnapshotSource> source_;
    platform::Date generatedAt_ = at("2025-03-01T09:00:00Z");
    platform::Date receivedAt_ = at("2025-03-01T09:00:00Z");
    std::vector<ProviderQuota> providers_;
};

// Keeps the records' order so tests can assert both sorting and grouping by id.
inline std::vector<std::string> recordIDs(const std::vector<QuotaSourceSnapshotRecord>& records) {
    std::vector<std::string> ids;
    for (const auto& entry : records) ids.push_back(entry.id);
    return ids;
}

} // namespace brinkvault::widgettest
