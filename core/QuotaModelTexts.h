#pragma once
// The texts under which a window or a provider is shown: a window's widget and
// localized labels, and the status line and short subtitle of a provider that reports
// no windows. Computed on demand from the value's fields; pure, any thread.
//
// They are free functions beside the model types rather than members, so the model
// headers stay free of the preferences' language type.

#include <string>

#include "core/ProviderQuota.h"
#include "core/QuotaLanguagePreference.h"
#include "core/QuotaWindow.h"

namespace brinkvault {

// Language-independent: the model slug, the producer's label for category, model and
// credit windows, else the length ("5h") for rolling and fixed windows, else the
// trimmed label or the length.
std::string widgetLabel(const QuotaWindow& window);

// "Session 5h", "Cycle 7d", "Credits", the producer's label, or the generic label.
std::string localizedLabel(const QuotaWindow& window, QuotaLanguagePreference language);

// The label of a generic window: "Primary", "Secondary" or "Extra" when its id or
// label names one of them, else the label unchanged.
std::string genericLocalizedLabel(const QuotaWindow& window, QuotaLanguagePreference language);

// The credits text, else the model name, else a note that the source has no windows.
std::string compatibilityStatusText(const ProviderQuota& provider, QuotaLanguagePreference language);
// The same with the Chinese texts, whatever the user's preference.
std::string compatibilityStatusText(const ProviderQuota& provider);

// The credits text, else the trimmed model name (its first 13 user-perceived
// characters and "…" from 15 characters on), else "API billed" / "按调用计费".
std::string watchCompactSubtitle(const ProviderQuota& provider, QuotaLanguagePreference language);

} // namespace brinkvault
