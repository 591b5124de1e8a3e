#pragma once
// The logo list layout of the medium and large families: a header, one card per
// provider (three in the medium family, four in the large one; the configured provider
// count is not read and nothing pages) and at most one footer. A card puts the brand
// icon, name and model beside the main figure and below them one labelled bar per shown
// window. Values built for every render on the main thread; nothing is read from a store.

#include <optional>
#include <string>
#include <vector>

#include "core/ProviderQuota.h"
#include "core/QuotaLanguagePreference.h"
#include "core/QuotaSnapshot.h"
#include "persistence/QuotaSourceSnapshotRecord.h"
#include "platform/ui/View.h"
#include "platform/widgetkit/WidgetFamily.h"
#include "preferences/QuotaUserPreferences.h"
#include "widget/BrinkvaultQuotaWidgetEntryView.h"
#include "widget/QuotaWidgetConfigurationIntent.h"
#include "widget/WidgetMetricPresentation.h"

namespace brinkvault {

// A window's short label beside its bar; the metric's percent text is not shown.
struct WindowMetricBarRow {
    std::string title;
    WidgetMetricPresentation metric;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); } // NOLINT: a view wherever one is expected
};

struct LogoListQuotaRow {
    ProviderQuota provider;
    QuotaWidgetConfigurationIntent configuration; // read for windowScope and metricMode
    bool alertEnabled;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); } // NOLINT
};

struct LogoListQuotaWidget {
    QuotaSnapshot snapshot;
    std::vector<ProviderQuota> providers; // chosen and ordered by the entry view
    QuotaUserPreferences preferences;
    QuotaWidgetConfigurationIntent configuration;
    platform::widgetkit::WidgetFamily family; // passed by the entry view, not read from the environment
    QuotaLanguagePreference language;          // not read here
    std::vector<QuotaSourceSnapshotRecord> sourceRecords; // not read here
    std::optional<WidgetSourcePagerState> sourcePagerState;
    std::optional<std::string> singleSourceFooterText;

    // The first four in the large family, three in every other.
    std::vector<ProviderQuota> visibleProviders() const;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); } // NOLINT
};

} // namespace brinkvault
