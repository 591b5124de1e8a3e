#pragma once
// The chrome every quota widget layout is built from, adapted to the host's rendering
// mode: the widget's background, a provider or model icon and a provider's identity
// header. Only the accented mode is told apart (a clear background, monochrome symbols
// the host tints); full colour and vibrant look the same. The views read the mode
// through the environment while they are laid out; values built for every render on the
// main thread.

#include <optional>

#include "core/ProviderQuota.h"
#include "platform/ui/Font.h"
#include "platform/ui/View.h"
#include "platform/widgetkit/WidgetFamily.h"
#include "widget/QuotaBrandStyle.h"

namespace brinkvault {

// Applied to a layout's outermost view, after its padding.
struct QuotaAdaptiveWidgetBackground {
    platform::ui::View body(const platform::ui::View& content) const;
    // The content with the background of one mode: clear when accented, else the system
    // background at its tertiary level.
    static platform::ui::View body(const platform::ui::View& content, platform::widgetkit::WidgetRenderingMode mode);
};

struct QuotaAdaptiveBrandIcon {
    QuotaBrandStyle style;
    double size;
    // Of the full-colour tile; none means 0.28 of the size, at least 8.
    std::optional<double> cornerRadius;

    platform::ui::View body() const;
    // Accented: the style's symbol at 0.72 of the size, semibold, monochrome, in a square
    // of the size. Otherwise the full-colour brand tile.
    platform::ui::View body(platform::widgetkit::WidgetRenderingMode mode) const;
    operator platform::ui::View() const { return body(); } // NOLINT: a view wherever one is expected
};

// The provider's icon beside its name and, when the provider names a model, a line with
// the model's small icon (when it has a style) and name.
struct QuotaAdaptiveIdentityHeader {
    ProviderQuota provider;
    double iconSize;
    platform::ui::Font titleFont;
    platform::ui::Font subtitleFont;

    // The model icon's side: 0.46 of the provider icon, at least 14.
    static double modelIconSize(double iconSize);

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); } // NOLINT
};

} // namespace brinkvault
