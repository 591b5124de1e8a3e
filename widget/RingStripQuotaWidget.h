#pragma once
// The ring strip layout of the medium and large families: one row of ring columns, the
// first three providers in the medium family and four in the large one, with no header,
// no footer and no paging. A column shows the chosen window's ring, the brand icon, the
// name, the window's label and the time to its reset. Values built for every render on
// the main thread; nothing is read from a store.

#include <vector>

#include "core/ProviderQuota.h"
#include "core/QuotaLanguagePreference.h"
#include "core/QuotaWindow.h"
#include "platform/ui/View.h"
#include "platform/widgetkit/WidgetFamily.h"
#include "widget/QuotaWidgetConfigurationIntent.h"

namespace brinkvault {

struct RingStripItem {
    ProviderQuota provider;
    QuotaWindow window;
    QuotaWidgetConfigurationIntent configuration; // read for the metric mode only
    QuotaLanguagePreference language;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); } // NOLINT: a view wherever one is expected
};

struct RingStripQuotaWidget {
    std::vector<ProviderQuota> providers;
    QuotaWidgetConfigurationIntent configuration;
    platform::widgetkit::WidgetFamily family;
    QuotaLanguagePreference language;

    bool isLarge() const;
    // The first four when large, three otherwise; the provider count is not read.
    std::vector<ProviderQuota> visibleProviders() const;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); } // NOLINT
};

} // namespace brinkvault
