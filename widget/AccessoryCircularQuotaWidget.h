#pragma once
// The quota widget's four faces for the accessory circular family: a gauge with the
// percentage and a short name (the default), a large percentage over the short name
// (minimal list), the brand icon inside a thin ring (logo list) and up to three
// concentric rings (paged list). Each sits on the accessory plate, reads no rendering
// mode, marks nothing accentable and has no buttons. Values built for every render on
// the main thread.

#include <optional>
#include <vector>

#include "core/ProviderQuota.h"
#include "core/QuotaLanguagePreference.h"
#include "platform/ui/View.h"
#include "widget/QuotaWidgetConfigurationIntent.h"
#include "widget/WidgetMetricPresentation.h"

namespace brinkvault {

// The metric of the provider's main window for the configured range and mode; none
// without a provider or for one without windows.
std::optional<WidgetMetricPresentation> accessoryMetric(const std::optional<ProviderQuota>& provider,
                                                        const QuotaWidgetConfigurationIntent& configuration);

struct AccessoryCircularQuotaWidget {
    std::optional<ProviderQuota> provider;
    QuotaWidgetConfigurationIntent configuration; // read for windowScope and metricMode
    QuotaLanguagePreference language;             // not read

    std::optional<WidgetMetricPresentation> metric() const { return accessoryMetric(provider, configuration); }

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); } // NOLINT: a view wherever one is expected
};

struct AccessoryCircularMinimalWidget {
    std::optional<ProviderQuota> provider;
    QuotaWidgetConfigurationIntent configuration;
    QuotaLanguagePreference language; // not read

    std::optional<WidgetMetricPresentation> metric() const { return accessoryMetric(provider, configuration); }

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); } // NOLINT
};

struct AccessoryCircularLogoWidget {
    std::optional<ProviderQuota> provider;
    QuotaWidgetConfigurationIntent configuration;
    QuotaLanguagePreference language; // not read

    std::optional<WidgetMetricPresentation> metric() const { return accessoryMetric(provider, configuration); }

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); } // NOLINT
};

struct AccessoryCircularStackWidget {
    struct ResolvedRing {
        ProviderQuota provider;
        std::optional<WidgetMetricPresentation> metric; // none for a provider without windows
    };

    std::vector<ProviderQuota> providers; // the entry view passes at most three
    QuotaWidgetConfigurationIntent configuration;
    QuotaLanguagePreference language; // not read

    // One ring for each of the first three providers, outermost first.
    std::vector<ResolvedRing> resolvedRings() const;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); } // NOLINT
};

} // namespace brinkvault
