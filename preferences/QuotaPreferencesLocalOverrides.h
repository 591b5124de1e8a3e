#pragma once
// The five settings a device may choose for itself without syncing them: the interface
// language, mapped image icons, the conversation theme and the two notification groups.
// Built on each read from the app group's user defaults (QuotaPreferencesStore) and not
// kept. A plain value; absent means no override.

#include <optional>

#include "core/QuotaLanguagePreference.h"
#include "preferences/QuotaNotificationSoundSettings.h"
#include "preferences/QuotaResetNotificationSettings.h"
#include "preferences/QuotaSessionConversationTheme.h"
#include "preferences/QuotaUserPreferences.h"

namespace brinkvault {

struct QuotaPreferencesLocalOverrides {
    std::optional<QuotaLanguagePreference> appLanguage;
    std::optional<bool> preferMappedImageIcons;
    std::optional<QuotaSessionConversationTheme> conversationTheme;
    std::optional<QuotaResetNotificationSettings> resetNotifications;
    std::optional<QuotaNotificationSoundSettings> notificationSoundSettings;

    // The document with every present override in place of its field (groups as a whole).
    QuotaUserPreferences applying(const QuotaUserPreferences& preferences) const;

    // `preferences` with every overridden field taken from `fallback` (groups as a whole);
    // only whether an override is present matters, not its value.
    QuotaUserPreferences restoringPersistedValues(const QuotaUserPreferences& preferences,
                                                  const QuotaUserPreferences& fallback) const;

    // At least one of the five is present.
    bool hasPersistenceSensitiveOverrides() const;
};

} // namespace brinkvault
