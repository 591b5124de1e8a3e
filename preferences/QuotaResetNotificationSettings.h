#pragma once
// Which quota notifications the user wants (document field "resetNotifications"):
// threshold alerts, imminent-reset and reset-complete notices, provider recovery;
// per provider on or off, per provider the windows that count, per surface the
// thresholds. A plain value.
//
// The setters keep the stored lists normalised; decoding and assigning a map directly
// do not, so every reading operation normalises again.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/JSON.h"
#include "preferences/ProviderSubscriptionProfile.h"
#include "preferences/QuotaAlertSurface.h"

namespace brinkvault {

struct QuotaResetNotificationSettings {
    // The default member values are `defaultValue()`, and what missing keys decode to.
    bool isEnabled = true;
    bool playSound = true;          // older sound switch, source of the sound settings' legacy default
    std::string soundName = "default"; // older sound name, likewise
    bool thresholdAlertsEnabled = true;
    bool imminentResetEnabled = false;
    bool resetCompleteEnabled = false;
    bool providerRecoveryEnabled = true;
    std::map<std::string, bool> providerOverrides;
    // No entry: every window of the provider counts.
    std::map<std::string, std::vector<std::string>> providerWindowSelections;
    // Keyed by a surface's stored text; no entry: the surface default [90].
    std::map<std::string, std::vector<std::int64_t>> surfaceThresholds;
    // Keyed by a priority level written as decimal text.
    std::map<std::string, std::vector<std::int64_t>> priorityThresholds;

    QuotaResetNotificationSettings() = default;
    QuotaResetNotificationSettings(bool isEnabled, bool playSound, std::string soundName, bool thresholdAlertsEnabled,
                                   bool imminentResetEnabled, bool resetCompleteEnabled, bool providerRecoveryEnabled,
                                   std::map<std::string, bool> providerOverrides,
                                   std::map<std::string, std::vector<std::string>> providerWindowSelections,
                                   std::map<std::string, std::vector<std::int64_t>> surfaceThresholds,
                                   std::map<std::string, std::vector<std::int64_t>> priorityThresholds);

    static const QuotaResetNotificationSettings& defaultValue();

    // Levels "0" to "4"; nothing copies it into priorityThresholds.
    static const std::map<std::string, std::vector<std::int64_t>>& defaultPriorityThresholds();

    // Whether notifications apply to a provider (named apart from the field isEnabled,
    // the master switch). An override (exact identifier) can switch a provider off, or
    // on only while the master switch is on; without one, paid plans are notified and
    // the rest are not.
    bool isEnabledFor(std::string_view providerID, const ProviderSubscriptionProfile& profile) const;

    // The normalised stored entry (possibly empty: no threshold alerts), else [90].
    std::vector<std::int64_t> thresholds(QuotaAlertSurface surface) const;
    // "80, 90, 95", or "off" when there are none.
    std::string thresholdText(QuotaAlertSurface surface) const;
    // Stores the normalised list; the surface default [90] is stored as no entry.
    void setThresholds(const std::vector<std::int64_t>& values, QuotaAlertSurface surface);

    std::vector<std::string> selectedWindowIDs(std::string_view providerID) const;
    // True when no window is selected for the provider, else when `windowID` (as
    // given, untrimmed) is among the selected ones.
    bool isWindowEnabled(std::string_view windowID, std::string_view providerID) const;
    // Stores the normalised list, or removes the entry when nothing is left.
    void setSelectedWindowIDs(const std::vector<std::string>& ids, std::string_view providerID);

    // Trimmed, blanks dropped, duplicates removed, sorted by text.
    static std::vector<std::string> normalizedWindowIDs(const std::vector<std::string>& ids);
    // Values 1…100, duplicates removed, ascending.
    static std::vector<std::int64_t> normalizedThresholds(const std::vector<std::int64_t>& values);

    // Every key is optional when reading (missing or null takes the default) and taken
    // as stored; all eleven are always written.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaResetNotificationSettings decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
