#pragma once
// What a list layout shows in place of a provider that has no window to choose (its
// windows list is empty): the provider's identity and its status line (the credits, the
// model or "Connected, but this source does not provide quota windows."), so the
// provider the user selected does not silently vanish. A value built for every render.

#include "core/ProviderQuota.h"
#include "core/QuotaLanguagePreference.h"
#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace brinkvault {

struct WidgetProviderStatusRow {
    ProviderQuota provider;
    double iconSize;
    platform::ui::Font titleFont;
    QuotaLanguagePreference language;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); } // NOLINT: a view wherever one is expected
};

} // namespace brinkvault
