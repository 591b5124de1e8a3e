#pragma once
// The per-provider block of the overview: the identity line with the percent figure,
// an optional line of subscription tags, the main bar, a thin bar and a one-line
// summary when a second window shows, and the window's label with its reset time. The
// overview passes the comfortable density in the large family, compact otherwise. A
// value built for every render on the main thread; the reset caption reads the clock.

#include <string>
#include <vector>

#include "core/ProviderQuota.h"
#include "core/QuotaLanguagePreference.h"
#include "core/QuotaWindow.h"
#include "platform/ui/View.h"
#include "preferences/ProviderSubscriptionProfile.h"
#include "widget/QuotaWidgetConfigurationIntent.h"

namespace brinkvault {

enum class WidgetRowDensity { compact, comfortable };

struct CompactQuotaRow {
    ProviderQuota provider;
    QuotaWindow window;
    ProviderSubscriptionProfile profile;
    QuotaWidgetConfigurationIntent configuration;
    WidgetRowDensity density;
    bool alertEnabled;
    QuotaLanguagePreference language;

    // The account level and fee as their switches allow, then the renewal day only when
    // its switch is explicitly on; at most 2 in compact density, 3 in comfortable.
    std::vector<std::string> tagTexts() const;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); } // NOLINT: a view wherever one is expected
};

} // namespace brinkvault
