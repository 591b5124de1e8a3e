#pragma once
// One provider shown large: the ring of its main window with its brand icon, name,
// window label, the long cycle's used share and the reset time. The compact form fills
// the small family, the full form the medium and large ones. A provider without windows
// gets a billing card, no provider a one-line empty state. A value built for every
// render on the main thread; the reset caption reads the clock.

#include <optional>

#include "core/ProviderQuota.h"
#include "core/QuotaLanguagePreference.h"
#include "platform/ui/Font.h"
#include "platform/ui/View.h"
#include "widget/QuotaWidgetConfigurationIntent.h"

namespace brinkvault {

struct RingFocusQuotaWidget {
    std::optional<ProviderQuota> provider;
    QuotaWidgetConfigurationIntent configuration; // read for windowScope and metricMode
    bool compact;                                 // the small family's form
    QuotaLanguagePreference language;

    // The sizes of one form.
    struct Metrics {
        double spacing;
        double padding;
        double ringDiameter;
        double ringLineWidth;
        double ringIconSize;
        double billingIconSize;
        double billingIconCornerRadius;
        platform::ui::Font nameFont;
        platform::ui::Font resetFont;
    };
    Metrics metrics() const;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); } // NOLINT: a view wherever one is expected
};

} // namespace brinkvault
