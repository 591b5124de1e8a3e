#pragma once
// The quota widget's timeline provider and its entry. Every request reads afresh; the
// provider keeps nothing between requests.

#include <vector>

#include "core/QuotaSnapshot.h"
#include "persistence/QuotaSourceSnapshotRecord.h"
#include "platform/Date.h"
#include "platform/JSON.h"
#include "platform/intents/AppIntent.h"
#include "platform/widgetkit/Timeline.h"
#include "platform/widgetkit/Widget.h"
#include "platform/widgetkit/WidgetFamily.h"
#include "preferences/QuotaUserPreferences.h"
#include "widget/QuotaWidgetConfigurationIntent.h"
#include "widget/QuotaWidgetStateLoader.h"

namespace brinkvault {

struct DialkiteQuotaEntry {
    platform::Date date;
    QuotaSnapshot snapshot;
    std::vector<QuotaSourceSnapshotRecord> sourceRecords;
    QuotaUserPreferences preferences;
    QuotaWidgetConfigurationIntent configuration;

    // The configuration travels as its parameter values.
    void encode(platform::JSONEncodingContainer& container) const;
    static DialkiteQuotaEntry decode(const platform::JSONDecodingContainer& container);
};

class DialkiteQuotaProvider final
    : public platform::widgetkit::AppIntentTimelineProvider<QuotaWidgetConfigurationIntent, DialkiteQuotaEntry> {
public:
    explicit DialkiteQuotaProvider(QuotaWidgetStateLoader stateLoader) : stateLoader(std::move(stateLoader)) {}

    QuotaWidgetStateLoader stateLoader;

    // Reads the local and key-value snapshots and the preferences file directly; no dates
    // are compared and the request context is not read. Reads nothing (the samples stand in)
    // while the bundle's property list cannot be read.
    DialkiteQuotaEntry placeholder(const platform::widgetkit::TimelineProviderContext& context) const override;
    // A preview is built as if no source or provider were locked.
    DialkiteQuotaEntry snapshot(const QuotaWidgetConfigurationIntent& configuration,
                                const platform::widgetkit::TimelineProviderContext& context) const override;
    // One entry; the next request comes at the earlier of now + refresh interval and the
    // snapshot's next reset, even when that reset is already past.
    platform::widgetkit::Timeline<DialkiteQuotaEntry>
    timeline(const QuotaWidgetConfigurationIntent& configuration,
             const platform::widgetkit::TimelineProviderContext& context) const override;
    std::vector<platform::intents::AppIntentRecommendation<QuotaWidgetConfigurationIntent>>
    recommendations() const override;

    // A copy with the source and provider locks cleared when `isPreview`; the caller's
    // configuration is never touched.
    static QuotaWidgetConfigurationIntent previewConfiguration(const QuotaWidgetConfigurationIntent& configuration,
                                                               bool isPreview);

    // Six providers with one window each; every time is relative to the moment of the
    // call, so two calls differ by the time between them. Never cached.
    static QuotaSnapshot sampleSnapshot();
    // The empty preferences document with four subscription profiles.
    static QuotaUserPreferences samplePreferences();
};

} // namespace brinkvault
