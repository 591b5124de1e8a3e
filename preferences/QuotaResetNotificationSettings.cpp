/*
 * Implements the notification choices around two normalising helpers. The setters use them to
 * store cleaned lists and erase entries that mean the default. The readers use them to clean
 * whatever decode or a direct assignment left. thresholds feeds thresholdText, selectedWindowIDs
 * feeds isWindowEnabled, and decode starts from the member defaults and overwrites only the keys
 * it finds.
 */
#include "preferences/QuotaResetNotificationSettings.h"

#include <algorithm>
#include <utility>

#include "platform/Text.h"

namespace brinkvault {

// Stores every argument as given; the lists are not normalised here.
QuotaResetNotificationSettings::QuotaResetNotificationSettings(
    bool isEnabled, bool playSound, std::string soundName, bool thresholdAlertsEnabled, bool imminentResetEnabled,
    bool resetCompleteEnabled, bool providerRecoveryEnabled, std::map<std::string, bool> providerOverrides,
    std::map<std::string, std::vector<std::string>> providerWindowSelections,
    std::map<std::string, std::vector<std::int64_t>> surfaceThresholds,
    std::map<std::string, std::vector<std::int64_t>> priorityThresholds)
    : isEnabled(isEnabled),
      playSound(playSound),
      soundName(std::move(soundName)),
      thresholdAlertsEnabled(thresholdAlertsEnabled),
      imminentResetEnabled(imminentResetEnabled),
      resetCompleteEnabled(resetCompleteEnabled),
      providerRecoveryEnabled(providerRecoveryEnabled),
      providerOverrides(std::move(providerOverrides)),
      providerWindowSelections(std::move(providerWindowSelections)),
      surfaceThresholds(std::move(surfaceThresholds)),
      priorityThresholds(std::move(priorityThresholds)) {}

const QuotaResetNotificationSettings& QuotaResetNotificationSettings::defaultValue() {
    static const QuotaResetNotificationSettings settings;
    return settings;
}

// Built once on first call; isEnabledFor and the threshold readers never consult it.
const std::map<std::string, std::vector<std::int64_t>>& QuotaResetNotificationSettings::defaultPriorityThresholds() {
    static const std::map<std::string, std::vector<std::int64_t>> thresholds{
        {"0", {80, 90, 95}}, {"1", {85, 95}}, {"2", {90, 95}}, {"3", {95}}, {"4", {}},
    };
    return thresholds;
}

bool QuotaResetNotificationSettings::isEnabledFor(std::string_view providerID,
                                                  const ProviderSubscriptionProfile& profile) const {
    // The identifier is looked up exactly, with no trimming or case folding, so an override stored
    // under "Codex" does not apply to "codex". When an override exists the plan is not consulted:
    // an override of true on a free plan still notifies while the master switch is on.
    if (const auto override = providerOverrides.find(std::string(providerID)); override != providerOverrides.end()) {
        return isEnabled && override->second;
    }
    if (!isEnabled) return false;
    // With no override, free plans stay silent even when the master switch is on.
    return profile.isPaidPlan();
}

std::vector<std::int64_t> QuotaResetNotificationSettings::thresholds(QuotaAlertSurface surface) const {
    // A stored entry wins even when it is empty; a stored [95, 0, 80, 80] reads as [80, 95].
    if (const auto entry = surfaceThresholds.find(std::string(toString(surface))); entry != surfaceThresholds.end()) {
        return normalizedThresholds(entry->second);
    }
    // The default goes through the same normalisation as stored entries.
    return normalizedThresholds(defaultThresholds(surface));
}

std::string QuotaResetNotificationSettings::thresholdText(QuotaAlertSurface surface) const {
    const auto values = thresholds(surface);
    // An empty list, whether stored that way or normalised to empty like [0, 200], shows as "off".
    if (values.empty()) return "off";
    std::string text;
    for (const auto value : values) {
        // The separator goes before every value but the first: [80, 90] gives "80, 90".
        if (!text.empty()) text += ", ";
        text += std::to_string(value);
    }
    return text;
}

void QuotaResetNotificationSettings::setThresholds(const std::vector<std::int64_t>& values,
                                                   QuotaAlertSurface surface) {
    auto normalized = normalizedThresholds(values);
    const std::string key(toString(surface));
    // The comparison is made after normalising, so [90, 90, 150] also removes the entry and the
    // surface reads its default again.
    if (normalized == std::vector<std::int64_t>{90}) {
        surfaceThresholds.erase(key);
    } else {
        // An empty list is kept: it switches the surface's threshold alerts off.
        surfaceThresholds[key] = std::move(normalized);
    }
}

std::vector<std::string> QuotaResetNotificationSettings::selectedWindowIDs(std::string_view providerID) const {
    const auto entry = providerWindowSelections.find(std::string(providerID));
    if (entry == providerWindowSelections.end()) return {};
    return normalizedWindowIDs(entry->second);
}

bool QuotaResetNotificationSettings::isWindowEnabled(std::string_view windowID, std::string_view providerID) const {
    const auto selected = selectedWindowIDs(providerID);
    // No selection means every window counts, so a stored list of blanks such as [" "] also
    // enables all windows.
    if (selected.empty()) return true;
    return std::find(selected.begin(), selected.end(), windowID) != selected.end();
}

void QuotaResetNotificationSettings::setSelectedWindowIDs(const std::vector<std::string>& ids,
                                                          std::string_view providerID) {
    auto normalized = normalizedWindowIDs(ids);
    // Erasing instead of storing an empty list keeps "no entry" as the one way to say that all
    // windows count.
    if (normalized.empty()) {
        providerWindowSelections.erase(std::string(providerID));
    } else {
        providerWindowSelections[std::string(providerID)] = std::move(normalized);
    }
}

std::vector<std::string> QuotaResetNotificationSettings::normalizedWindowIDs(const std::vector<std::string>& ids) {
    std::vector<std::string> result;
    for (const auto& identifier : ids) {
        auto trimmedIdentifier = platform::trimmed(identifier);
        if (!trimmedIdentifier.empty()) result.push_back(std::move(trimmedIdentifier));
    }
    // std::unique only drops adjacent repeats, hence the sort first: [" b", "a", "b", ""] becomes
    // ["a", "b"].
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

std::vector<std::int64_t> QuotaResetNotificationSettings::normalizedThresholds(const std::vector<std::int64_t>& values) {
    std::vector<std::int64_t> result;
    for (const auto value : values) {
        // Both bounds are inclusive: [100, 0, 50, 50, 101] becomes [50, 100].
        if (value >= 1 && value <= 100) result.push_back(value);
    }
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

// Writes the lists as held, normalised or not, so un-normalised decoded data is kept through a
// save.
void QuotaResetNotificationSettings::encode(platform::JSONEncodingContainer& container) const {
    container.encode("isEnabled", isEnabled);
    container.encode("playSound", playSound);
    container.encode("soundName", soundName);
    container.encode("thresholdAlertsEnabled", thresholdAlertsEnabled);
    container.encode("imminentResetEnabled", imminentResetEnabled);
    container.encode("resetCompleteEnabled", resetCompleteEnabled);
    container.encode("providerRecoveryEnabled", providerRecoveryEnabled);
    container.encode("providerOverrides", providerOverrides);
    container.encode("providerWindowSelections", providerWindowSelections);
    container.encode("surfaceThresholds", surfaceThresholds);
    container.encode("priorityThresholds", priorityThresholds);
}

QuotaResetNotificationSettings QuotaResetNotificationSettings::decode(const platform::JSONDecodingContainer& container) {
    // Default-constructed first, so any key that decode skips keeps its member default.
    QuotaResetNotificationSettings settings;
    // The field's own type picks the decoded type, so one lambda serves the bools, the string and
    // the three map types.
    const auto read = [&container]<typename T>(std::string_view key, T& field) {
        if (auto value = container.decodeIfPresent<T>(key)) field = std::move(*value);
    };
    read("isEnabled", settings.isEnabled);
    read("playSound", settings.playSound);
    read("soundName", settings.soundName);
    read("thresholdAlertsEnabled", settings.thresholdAlertsEnabled);
    read("imminentResetEnabled", settings.imminentResetEnabled);
    read("resetCompleteEnabled", settings.resetCompleteEnabled);
    read("providerRecoveryEnabled", settings.providerRecoveryEnabled);
    read("providerOverrides", settings.providerOverrides);
    read("providerWindowSelections", settings.providerWindowSelections);
    read("surfaceThresholds", settings.surfaceThresholds);
    read("priorityThresholds", settings.priorityThresholds);
    return settings;
}

} // namespace brinkvault
