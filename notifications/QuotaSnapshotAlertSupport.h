#pragma once
// Steps that the threshold and reset alert builders share: which windows of a provider
// count, and which window of the previous snapshot a window is compared with.

#include <optional>
#include <string>
#include <vector>

#include "core/ProviderQuota.h"
#include "core/QuotaSnapshot.h"
#include "preferences/QuotaResetNotificationSettings.h"

namespace brinkvault::snapshotalerts {

// The first provider of the snapshot with exactly this id.
inline const ProviderQuota* findProvider(const QuotaSnapshot& snapshot, const std::string& providerID) {
    for (const auto& provider : snapshot.providers) {
        if (provider.id == providerID) return &provider;
    }
    return nullptr;
}

// The previous provider's first window with the same id, else its top window; none when
// it has no windows.
inline std::optional<QuotaWindow> comparedWindow(const ProviderQuota& previousProvider, const std::string& windowID) {
    for (const auto& window : previousProvider.windows) {
        if (window.id == windowID) return window;
    }
    return previousProvider.topWindow();
}

// The provider's normalised window selection; empty lets every window through.
inline std::vector<std::string> windowSelection(const QuotaResetNotificationSettings& settings,
                                                const std::string& providerID) {
    const auto entry = settings.providerWindowSelections.find(providerID);
    if (entry == settings.providerWindowSelections.end()) return {};
    return QuotaResetNotificationSettings::normalizedWindowIDs(entry->second);
}

inline bool isSelected(const std::vector<std::string>& selection, const std::string& windowID) {
    if (selection.empty()) return true;
    for (const auto& selected : selection) {
        if (selected == windowID) return true;
    }
    return false;
}

} // namespace brinkvault::snapshotalerts
