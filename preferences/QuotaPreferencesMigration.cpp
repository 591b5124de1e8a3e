#include "preferences/QuotaPreferencesMigration.h"

#include <algorithm>

namespace brinkvault::QuotaPreferencesMigration {

QuotaUserPreferences normalized(const QuotaUserPreferences& preferences, platform::Date now) {
    QuotaUserPreferences result = preferences;

    // 1. Only the exact sentinel marks a document that was never changed.
    if (result.updatedAt == platform::Date::distantPast()) result.updatedAt = now;

    // 2. Cumulative steps, each keyed on the version as stored.
    const std::int64_t storedVersion = preferences.version;
    if (storedVersion <= 12 && result.conversationTheme == QuotaSessionConversationTheme::bubble) {
        result.conversationTheme = QuotaSessionConversationTheme::discord; // a
    }
    if (storedVersion <= 13) result.focusedQuota.scope = QuotaFocusedQuotaScope::both; // b
    if (storedVersion <= 14) result.renewalReminderSchedule = QuotaRenewalReminderSchedule::defaultValue(); // c
    if (storedVersion <= 15) result.preferMappedImageIcons = true; // d
    // e before f: a document of version 16 or lower always ends at 24 hours.
    if (storedVersion <= 16) result.metadataRefresh = QuotaMetadataRefreshSettings::defaultValue(); // e
    if (storedVersion <= 17) { // f
        auto& hours = result.metadataRefresh.refreshIntervalHours;
        hours = std::max<std::int64_t>(hours, 1);
    }
    if (storedVersion <= 18) { // g
        result.preferStackedNotificationIcons = true;
        result.version = currentVersion;
    }

    // 3. Whatever the version.
    result.phoneTabs.enabledTabs = result.phoneTabs.normalized();
    return result;
}

} // namespace brinkvault::QuotaPreferencesMigration
