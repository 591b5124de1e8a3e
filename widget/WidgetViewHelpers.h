#pragma once
// The choices every layout of the quota widget shares: which windows of a provider it
// shows for the configured cycle range, the caption of a window's reset, the header's
// source labels and the headline of the minimal list's compact card. Pure functions of
// their arguments (and of the current time, for the reset caption); main thread or any.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/ProviderQuota.h"
#include "core/QuotaFormatting.h"
#include "core/QuotaLanguagePreference.h"
#include "core/QuotaSnapshot.h"
#include "core/QuotaWindow.h"
#include "preferences/ProviderSubscriptionProfile.h"
#include "widget/QuotaWidgetConfigurationIntent.h"

namespace brinkvault {

// Provider identifier to window identifier. The widget always passes an empty map, so
// the choice follows the cycle range alone.
using WidgetPreferredWindows = std::map<std::string, std::string>;

// The metric-mode flag of the helpers: true only for remainingPercent.
bool usesRemainingPercent(const QuotaWidgetConfigurationIntent& configuration);
// The configured cycle range; both when unset.
QuotaWidgetWindowScopeIntent configuredWindowScope(const QuotaWidgetConfigurationIntent& configuration);

// The window a map entry names (trimmed), when the provider has one; otherwise of the
// sorted distinct windows the last for longCycle, the first for shortCycle and both.
std::optional<QuotaWindow> preferredWindow(const ProviderQuota& provider, QuotaWidgetWindowScopeIntent scope,
                                           const WidgetPreferredWindows& preferences);
// The mapped window as above; otherwise, for both only, the second distinct window.
std::optional<QuotaWindow> secondaryWindow(const ProviderQuota& provider, QuotaWidgetWindowScopeIntent scope,
                                           const WidgetPreferredWindows& preferences);
// The mapped window as above; otherwise, for both only, the third distinct window.
std::optional<QuotaWindow> tertiaryWindow(const ProviderQuota& provider, QuotaWidgetWindowScopeIntent scope,
                                          const WidgetPreferredWindows& preferences);

// The relative reset text from now, followed by " · " and the absolute time or date when
// the style asks for one; "-" without a reset date.
std::string resetCaption(std::optional<platform::Date> resetsAt, QuotaLanguagePreference language,
                         QuotaFormatting::ResetRelativeStyle relativeStyle,
                         QuotaFormatting::ResetAbsoluteStyle absoluteStyle);

// The snapshot source's host name and platform label, each when its tag is on (or
// unset) and not empty, joined by " · "; none when neither shows.
std::optional<std::string> joinedSourceLabels(const QuotaSnapshot& snapshot,
                                              const QuotaWidgetConfigurationIntent& configuration);

// The subscription tags the rows and tiles share, in order: the account level (its
// switch on or unset, the level not empty, untrimmed) and the monthly fee (its switch on
// or unset: the amount, a twelfth of a yearly one, none for lifetime, as "$" and whole
// dollars, none when not above 0). The fee is in dollars whatever the profile's
// currency, a known limitation every layout shares.
std::vector<std::string> accountLevelAndFeeTags(const ProviderSubscriptionProfile& profile,
                                                const QuotaWidgetConfigurationIntent& configuration);

// Labels joined on one line by " · ".
std::string joinedWithMiddleDot(const std::vector<std::string>& parts);

// The large value of the minimal list's compact card: the compact reset caption once
// the main window is at least 99.5 % used, else its percentage in the configured mode.
std::string minimalCompactHeadlineValueText(const QuotaWindow& primaryWindow,
                                            const QuotaWidgetConfigurationIntent& configuration,
                                            QuotaLanguagePreference language);

// Writes a line to standard error when called off the main thread, where a view body
// must not run; the body goes on, as the check reports rather than refuses.
void reportIfViewBodyOffMainThread(const char* viewName);

} // namespace brinkvault
