#pragma once
// Four watch-style faces for the accessory circular family: a usage ring around the
// provider's initial (C1), the percentage in large digits (C2), up to three concentric
// rings (C3) and the days left until the latest reset with a cycle ring (C5). Values
// built for every render on the main thread; C5 reads the clock while it is built.
// `language` is carried for the entry view and not read.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/ProviderQuota.h"
#include "core/QuotaLanguagePreference.h"
#include "core/QuotaWindow.h"
#include "platform/Date.h"
#include "platform/ui/Color.h"
#include "platform/ui/View.h"
#include "widget/QuotaWidgetConfigurationIntent.h"

namespace brinkvault {

// The smallest arc a ring with a window draws, so an unused window still shows its colour.
inline constexpr double watchSmallestArc = 0.02;

struct WatchBottomC1LogoRing {
    std::optional<ProviderQuota> provider;
    QuotaWidgetConfigurationIntent configuration;
    QuotaLanguagePreference language;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); } // NOLINT: a view wherever one is expected
};

struct WatchBottomC2NumberXXL {
    std::optional<ProviderQuota> provider;
    QuotaWidgetConfigurationIntent configuration;
    QuotaLanguagePreference language;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); } // NOLINT
};

struct WatchBottomC3Activity {
    // One ring: its colour and the fraction of the turn it draws.
    struct Resolved {
        platform::ui::Color color;
        double progress = 0;
    };

    std::vector<ProviderQuota> providers;
    QuotaWidgetConfigurationIntent configuration;
    QuotaLanguagePreference language;

    // The rings of the first three providers, outermost first.
    std::vector<Resolved> resolvedRings() const;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); } // NOLINT
};

struct WatchBottomC5DaysRemaining {
    // What the face shows at one moment.
    struct Countdown {
        std::int64_t daysRemaining = 0;
        std::int64_t cycleDays = 30;
        double arc = 1; // the part of the cycle that has passed, at least the smallest arc
        platform::ui::Color color;
    };

    std::optional<ProviderQuota> provider;
    QuotaWidgetConfigurationIntent configuration;
    QuotaLanguagePreference language;

    // The window with the latest reset, in stored order, ties to the earlier one; a
    // window without a reset date counts as the distant past.
    std::optional<QuotaWindow> daysWindow() const;
    // None without a window with a reset date (or with an unreadable one); whole days
    // rounded up, 0 once the reset has passed, saturating far in the future.
    std::optional<Countdown> countdown(platform::Date now) const;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); } // NOLINT
};

} // namespace brinkvault
