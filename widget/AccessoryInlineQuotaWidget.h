#pragma once
// The quota widget in the accessory inline family: one line of text with a symbol at its
// start, for one provider: a waiting word without a provider, a billing word for a
// provider without windows, else the short name with the main percentage and either the
// reset caption or the second window's percentage. The accessory inline host styles the
// line. A value built for every render on the main thread; the caption reads the clock.

#include <optional>
#include <string>
#include <string_view>

#include "core/ProviderQuota.h"
#include "core/QuotaLanguagePreference.h"
#include "platform/ui/Text.h"
#include "platform/ui/View.h"
#include "widget/QuotaWidgetConfigurationIntent.h"

namespace brinkvault {

// The short provider name of the accessory views: the trimmed name when it has fewer
// than 6 characters (grapheme clusters); its first 4 when it holds any CJK character;
// the upper-cased initials of its first two words when it has two or more; else its
// first 5 characters.
std::string abbreviatedLabel(std::string_view displayName);

struct AccessoryInlineQuotaWidget {
    std::optional<ProviderQuota> provider;
    QuotaWidgetConfigurationIntent configuration; // read for metricMode and windowScope
    QuotaLanguagePreference language;             // picks the status words

    // The one line, before the background.
    platform::ui::Text line() const;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); } // NOLINT: a view wherever one is expected
};

} // namespace brinkvault
