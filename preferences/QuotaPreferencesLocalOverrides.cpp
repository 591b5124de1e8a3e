/*
 * Applies or undoes one device's overrides on a preferences document, field by field, each method
 * working on a copy of its input. applying puts the override values in; restoringPersistedValues
 * puts back another document's values for the same fields, so a document shown with overrides can
 * be persisted without them.
 */
#include "preferences/QuotaPreferencesLocalOverrides.h"

namespace brinkvault {

QuotaUserPreferences QuotaPreferencesLocalOverrides::applying(const QuotaUserPreferences& preferences) const {
    QuotaUserPreferences result = preferences;
    // Each optional is checked on its own; an absent one leaves the document's value untouched.
    if (appLanguage) result.appLanguage = *appLanguage;
    if (preferMappedImageIcons) result.preferMappedImageIcons = *preferMappedImageIcons;
    if (conversationTheme) result.conversationTheme = *conversationTheme;
    if (resetNotifications) result.resetNotifications = *resetNotifications;
    if (notificationSoundSettings) result.notificationSoundSettings = *notificationSoundSettings;
    return result;
}

QuotaUserPreferences QuotaPreferencesLocalOverrides::restoringPersistedValues(
    const QuotaUserPreferences& preferences, const QuotaUserPreferences& fallback) const {
    QuotaUserPreferences result = preferences;
    // The override's own value is never read here: a present override of false still restores the
    // fallback's field.
    if (appLanguage) result.appLanguage = fallback.appLanguage;
    if (preferMappedImageIcons) result.preferMappedImageIcons = fallback.preferMappedImageIcons;
    if (conversationTheme) result.conversationTheme = fallback.conversationTheme;
    if (resetNotifications) result.resetNotifications = fallback.resetNotifications;
    if (notificationSoundSettings) result.notificationSoundSettings = fallback.notificationSoundSettings;
    return result;
}

// When this is false, both methods above return a copy equal to their input.
bool QuotaPreferencesLocalOverrides::hasPersistenceSensitiveOverrides() const {
    return appLanguage || preferMappedImageIcons || conversationTheme || resetNotifications ||
           notificationSoundSettings;
}

} // namespace brinkvault
