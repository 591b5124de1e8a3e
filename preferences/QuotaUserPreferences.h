#pragma once
// The user's settings document, shared by the product's programs on every device of the
// user: subscriptions, notification choices, display and behaviour settings. Kept as the
// file "quota-preferences.json" and in the key-value store; its JSON form is an interchange
// format that the product's other programs read and write too.
//
// A plain value: copies own everything and any thread may use its own copy. The operations
// below never touch `updatedAt` or `version`; whoever persists a change sets the date.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/QuotaLanguagePreference.h"
#include "platform/Date.h"
#include "platform/JSON.h"
#include "preferences/ProviderSubscriptionProfile.h"
#include "preferences/QuotaAlertSurface.h"
#include "preferences/QuotaBillingDisplayScope.h"
#include "preferences/QuotaBillingProductSort.h"
#include "preferences/QuotaDesktopBehaviorSettings.h"
#include "preferences/QuotaFocusedQuotaSettings.h"
#include "preferences/QuotaMetadataRefreshSettings.h"
#include "preferences/QuotaNotificationSoundSettings.h"
#include "preferences/QuotaPhoneTabSettings.h"
#include "preferences/QuotaRenewalReminderSchedule.h"
#include "preferences/QuotaResetNotificationSettings.h"
#include "preferences/QuotaSessionConversationTheme.h"
#include "preferences/QuotaUserProfileSettings.h"
#include "preferences/QuotaWatchFaceStyle.h"

namespace brinkvault {

struct QuotaUserPreferences {
    // Default member values are what a document takes for a missing key; `empty()`
    // differs in `version` (21) and `watchFaceStyle` (providerStack).
    std::int64_t version = 1;
    // The distant past marks a document that was never changed.
    platform::Date updatedAt = platform::Date::distantPast();
    std::map<std::string, ProviderSubscriptionProfile> providerProfiles;
    QuotaResetNotificationSettings resetNotifications = QuotaResetNotificationSettings::defaultValue();
    QuotaNotificationSoundSettings notificationSoundSettings =
        QuotaNotificationSoundSettings::legacyDefault(QuotaResetNotificationSettings::defaultValue());
    std::string displayCurrencyCode = "USD";
    QuotaBillingDisplayScope billingDisplayScope = QuotaBillingDisplayScope::selectedSource;
    std::map<std::string, double> exchangeRatesToUSD{{"USD", 1.0}};
    QuotaLanguagePreference appLanguage = QuotaLanguagePreference::system;
    QuotaPhoneTabSettings phoneTabs = QuotaPhoneTabSettings::defaultValue();
    QuotaFocusedQuotaSettings focusedQuota{std::nullopt, QuotaFocusedQuotaScope::both, QuotaMetricMode::usedPercent,
                                           false, false};
    std::vector<std::string> pinnedSourceIDs; // orders the widget's automatic source choice
    std::vector<std::string> hiddenSourceRecordIDs;
    std::vector<std::string> pinnedProviderIDs;
    std::map<std::string, std::int64_t> providerPriorities;
    std::map<std::string, std::int64_t> windowPriorities;
    std::map<std::string, std::string> widgetPreferredWindows;
    std::vector<std::string> hiddenProviderIDs;
    std::vector<std::string> archivedProviderIDs;
    QuotaBillingProductSort billingProductSort = QuotaBillingProductSort::monthlyFeeDescending;
    std::optional<std::string> widgetTargetSourceID;
    std::optional<std::string> widgetTargetProviderID;
    QuotaSessionConversationTheme conversationTheme = QuotaSessionConversationTheme::discord;
    QuotaUserProfileSettings userProfile;
    QuotaRenewalReminderSchedule renewalReminderSchedule = QuotaRenewalReminderSchedule::defaultValue();
    QuotaMetadataRefreshSettings metadataRefresh = QuotaMetadataRefreshSettings::defaultValue();
    QuotaDesktopBehaviorSettings desktopBehavior;
    bool preferStackedNotificationIcons = true;
    bool preferMappedImageIcons = true;
    bool crossAccountPairingEnabled = false;
    std::vector<std::string> mutedSessionSyncSourceIDs;
    std::int64_t historyRetentionDays = -1;
    std::vector<std::string> iOSDashboardProviderOrder;
    QuotaWatchFaceStyle watchFaceStyle = QuotaWatchFaceStyle::classic;

    // All 34 fields in declaration order. Absent sound settings become the legacy default
    // of the reset-notification settings passed in.
    QuotaUserPreferences(std::int64_t version, platform::Date updatedAt,
                         std::map<std::string, ProviderSubscriptionProfile> providerProfiles,
                         QuotaResetNotificationSettings resetNotifications,
                         std::optional<QuotaNotificationSoundSettings> notificationSoundSettings,
                         std::string displayCurrencyCode, QuotaBillingDisplayScope billingDisplayScope,
                         std::map<std::string, double> exchangeRatesToUSD, QuotaLanguagePreference appLanguage,
                         QuotaPhoneTabSettings phoneTabs, QuotaFocusedQuotaSettings focusedQuota,
                         std::vector<std::string> pinnedSourceIDs, std::vector<std::string> hiddenSourceRecordIDs,
                         std::vector<std::string> pinnedProviderIDs,
                         std::map<std::string, std::int64_t> providerPriorities,
                         std::map<std::string, std::int64_t> windowPriorities,
                         std::map<std::string, std::string> widgetPreferredWindows,
                         std::vector<std::string> hiddenProviderIDs, std::vector<std::string> archivedProviderIDs,
                         QuotaBillingProductSort billingProductSort, std::optional<std::string> widgetTargetSourceID,
                         std::optional<std::string> widgetTargetProviderID,
                         QuotaSessionConversationTheme conversationTheme, QuotaUserProfileSettings userProfile,
                         QuotaRenewalReminderSchedule renewalReminderSchedule,
                         QuotaMetadataRefreshSettings metadataRefresh, QuotaDesktopBehaviorSettings desktopBehavior,
                         bool preferStackedNotificationIcons, bool preferMappedImageIcons,
                         bool crossAccountPairingEnabled, std::vector<std::string> mutedSessionSyncSourceIDs,
                         std::int64_t historyRetentionDays, std::vector<std::string> iOSDashboardProviderOrder,
                         QuotaWatchFaceStyle watchFaceStyle);

    // The document shown when nothing can be read. Built once, thread-safe.
    static const QuotaUserPreferences& empty();

    // ---- Subscriptions ----------------------------------------------------------------

    // The profile stored under exactly that identifier, else the default profile.
    ProviderSubscriptionProfile profile(std::string_view providerID) const;
    // An empty profile removes the provider's entry instead of storing it.
    void setProfile(const ProviderSubscriptionProfile& profile, std::string_view providerID);

    // ---- Reset notifications ------------------------------------------------------------

    bool isResetNotificationEnabled(std::string_view providerID) const;
    // False when the provider is off; else whether the window counts for it.
    bool isResetNotificationEnabled(std::string_view providerID, std::string_view windowID) const;
    void setResetNotificationEnabled(bool enabled, std::string_view providerID);
    void setThresholdAlertsEnabled(bool enabled);
    void setImminentResetAlertsEnabled(bool enabled);
    void setResetCompleteAlertsEnabled(bool enabled);
    void setProviderRecoveryAlertsEnabled(bool enabled);
    std::vector<std::int64_t> resetNotificationThresholds(QuotaAlertSurface surface) const;
    void setResetNotificationThresholds(const std::vector<std::int64_t>& values, QuotaAlertSurface surface);
    std::vector<std::string> resetNotificationWindowIDs(std::string_view providerID) const;
    void setResetNotificationWindowIDs(const std::vector<std::string>& ids, std::string_view providerID);

    // ---- Notification sounds ------------------------------------------------------------

    // Trimmed, "default" when blank; stored as the older sound name and as the default sound.
    void setResetNotificationSoundName(std::string_view name);
    void setNotificationSoundsMasterEnabled(bool enabled);
    void setNotificationDefaultSoundName(std::string_view name);
    void setNotificationSoundName(std::optional<std::string_view> name, QuotaNotificationSoundGroup group);
    void setNotificationSoundName(std::optional<std::string_view> name, QuotaNotificationSoundEvent event);
    void setBridgeSourceNotificationSoundName(std::optional<std::string_view> name,
                                              std::string_view bridgeSourceRawValue);

    // ---- Hidden and archived identifiers -------------------------------------------------
    // Hiding moves the identifier to the front and keeps one copy; unhiding removes all copies.

    bool isSourceHidden(std::string_view recordID) const;
    void setSourceHidden(bool hidden, std::string_view recordID);
    bool isProviderHidden(std::string_view providerID) const;
    void setProviderHidden(bool hidden, std::string_view providerID);
    bool isProviderArchived(std::string_view providerID) const;
    void setProviderArchived(bool archived, std::string_view providerID);

    // ---- Currencies -----------------------------------------------------------------------

    // The rate stored under the upper-cased code (untrimmed); 1.0 for "USD" and for
    // codes without a rate. A key stored in lower case is never found.
    double exchangeRateToUSD(std::string_view currencyCode) const;

    // ---- JSON -------------------------------------------------------------------------------
    // Fields 1–30 are strict: a wrong type, an unknown case name or a settings group that
    // does not decode fails the whole document. The last four are lenient: anything
    // unreadable takes the missing-key value. Dates follow the coder's date strategy; the
    // store's coders use seconds since 2001, so an ISO text there fails the document.
    // Nothing is migrated on reading. The phone tabs are normalised on reading and writing.

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaUserPreferences decode(const platform::JSONDecodingContainer& container);

    // Read by nobody; listed so the key set stays complete, and never written.
    static constexpr std::string_view historyCloudSyncEnabledKey = "historyCloudSyncEnabled";

private:
    // The missing-key values.
    QuotaUserPreferences() = default;
};

} // namespace brinkvault
