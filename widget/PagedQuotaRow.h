#pragma once
// One provider line of the paged list: the identity header with a one-line summary
// (plan, monthly fee, renewal day, window and reset, the second window's use) on the
// left and, on the right, an optional alert bell and the window's percentage as a
// badge. The layout chooses the window and passes the profile; the row only formats and
// draws. A value built for every render on the main thread; the summary reads the clock.

#include <string>

#include "core/ProviderQuota.h"
#include "core/QuotaLanguagePreference.h"
#include "core/QuotaWindow.h"
#include "platform/ui/View.h"
#include "platform/widgetkit/WidgetFamily.h"
#include "preferences/ProviderSubscriptionProfile.h"
#include "widget/QuotaWidgetConfigurationIntent.h"

namespace brinkvault {

struct PagedQuotaRow {
    ProviderQuota provider;
    QuotaWindow window;
    ProviderSubscriptionProfile profile;
    QuotaWidgetConfigurationIntent configuration;
    bool alertEnabled;
    QuotaLanguagePreference language;

    // The parts that show, joined by " · ". The fee is always given in dollars whatever
    // the profile's currency, as the layouts do everywhere.
    std::string summaryText() const;

    platform::ui::View body() const;
    // The percentage badge: plain primary text in the accented mode, else white on the
    // band's colour.
    platform::ui::View badge(platform::widgetkit::WidgetRenderingMode mode) const;
    operator platform::ui::View() const { return body(); } // NOLINT: a view wherever one is expected
};

} // namespace brinkvault
