#pragma once
// The quota widget in the accessory rectangular family: one provider's name, its main
// figure with the reset caption, a line naming both windows when a second one is shown,
// and a capacity bar; a billing card for a provider without windows and "No Data"
// without a provider, on the accessory plate. Reads no rendering mode and marks nothing
// accentable. A value built for every render on the main thread; the caption reads the
// clock.

#include <optional>

#include "core/ProviderQuota.h"
#include "core/QuotaLanguagePreference.h"
#include "platform/ui/Color.h"
#include "platform/ui/View.h"
#include "widget/QuotaWidgetConfigurationIntent.h"

namespace brinkvault {

struct AccessoryQuotaWidget {
    std::optional<ProviderQuota> provider;
    QuotaWidgetConfigurationIntent configuration; // read for windowScope and metricMode
    QuotaLanguagePreference language;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); } // NOLINT: a view wherever one is expected
};

// The content centred on the system's accessory plate, as every accessory view of the
// quota widget is drawn.
platform::ui::View onAccessoryWidgetBackground(const platform::ui::View& content);

// The named symbol, 22 points bold in the secondary style, on the accessory plate: what
// the circular faces show when they have nothing to draw.
platform::ui::View accessoryPlaceholderSymbol(const char* symbolName);

// A track round the full circle (butt caps) in the colour at `trackOpacity` and over it
// the arc from 12 o'clock clockwise to `fraction` of the turn (round caps). The caller
// decides the smallest arc.
platform::ui::View accessoryProgressRing(const platform::ui::Color& color, double fraction, double lineWidth,
                                         double trackOpacity);

} // namespace brinkvault
