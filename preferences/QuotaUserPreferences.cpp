/*
 * Implements the settings document's lookups, in-place changes and JSON coding. Reset-notification
 * and sound changes are handed to their own settings types, while the hidden and archived
 * identifier lists go through two local helpers that keep one copy, newest first. decode starts
 * from the private missing-key document and replaces each field key by key; the sound settings'
 * fallback is built from the reset-notification settings decoded just before, so those two steps
 * must stay in that order. encode writes each field under the key decode reads, and empty() builds
 * its shared document once.
 */
#include "preferences/QuotaUserPreferences.h"

#include <algorithm>
#include <utility>

#include "platform/Text.h"

namespace brinkvault {

namespace {

// Removes every copy, then puts the identifier first when it is to be in the list.
void setMembership(std::vector<std::string>& list, bool member, std::string_view identifier) {
    // std::erase drops every element equal to the identifier, duplicates included; e.g.
    // {"a","b","a"} hidden again as "a" becomes {"b"} and then {"a","b"}, and unhidden becomes
    // {"b"}.
    std::erase(list, identifier);
    // Front insertion shifts the whole list; the identifier just added is always first.
    if (member) list.insert(list.begin(), std::string(identifier));
}

bool contains(const std::vector<std::string>& list, std::string_view identifier) {
    return std::find(list.begin(), list.end(), identifier) != list.end();
}

std::string trimmedSoundName(std::string_view name) {
    // An empty trimmed result becomes the literal "default", so a blank name never clears the
    // sound; any other name is kept in its trimmed form.
    std::string trimmed = platform::trimmed(name);
    return trimmed.empty() ? std::string("default") : trimmed;
}

// A required-type value that may be missing or null (the missing-key value then).
template <typename T>
T decodeOr(const platform::JSONDecodingContainer& container, std::string_view key, T fallback) {
    auto decoded = container.decodeIfPresent<T>(key);
    // Moves out whichever value wins, so neither the decoded value nor a moved-in fallback is
    // copied.
    return decoded ? std::move(*decoded) : std::move(fallback);
}

} // namespace

// Members are initialised in declaration order, and resetNotifications comes before
// notificationSoundSettings; the sound fallback therefore reads this->resetNotifications, the
// member already filled, because the parameter of that name has just been moved from. Every other
// argument is stored as given, with no normalising of phone tabs or sound names.
QuotaUserPreferences::QuotaUserPreferences(
    std::int64_t version, platform::Date updatedAt, std::map<std::string, ProviderSubscriptionProfile> providerProfiles,
    QuotaResetNotificationSettings resetNotifications,
    std::optional<QuotaNotificationSoundSettings> notificationSoundSettings, std::string displayCurrencyCode,
    QuotaBillingDisplayScope billingDisplayScope, std::map<std::string, double> exchangeRatesToUSD,
    QuotaLanguagePreference appLanguage, QuotaPhoneTabSettings phoneTabs, QuotaFocusedQuotaSettings focusedQuota,
    std::vector<std::string> pinnedSourceIDs, std::vector<std::string> hiddenSourceRecordIDs,
    std::vector<std::string> pinnedProviderIDs, std::map<std::string, std::int64_t> providerPriorities,
    std::map<std::string, std::int64_t> windowPriorities, std::map<std::string, std::string> widgetPreferredWindows,
    std::vector<std::string> hiddenProviderIDs, std::vector<std::string> archivedProviderIDs,
    QuotaBillingProductSort billingProductSort, std::optional<std::string> widgetTargetSourceID,
    std::optional<std::string> widgetTargetProviderID, QuotaSessionConversationTheme conversationTheme,
    QuotaUserProfileSettings userProfile, QuotaRenewalReminderSchedule renewalReminderSchedule,
    QuotaMetadataRefreshSettings metadataRefresh, QuotaDesktopBehaviorSettings desktopBehavior,
    bool preferStackedNotificationIcons, bool preferMappedImageIcons, bool crossAccountPairingEnabled,
    std::vector<std::string> mutedSessionSyncSourceIDs, std::int64_t historyRetentionDays,
    std::vector<std::string> iOSDashboardProviderOrder, QuotaWatchFaceStyle watchFaceStyle)
    : version(version),
      updatedAt(updatedAt),
      providerProfiles(std::move(providerProfiles)),
      resetNotifications(std::move(resetNotifications)),
      notificationSoundSettings(notificationSoundSettings
                                    ? std::move(*notificationSoundSettings)
                                    : QuotaNotificationSoundSettings::legacyDefault(this->resetNotifications)),
      displayCurrencyCode(std::move(displayCurrencyCode)),
      billingDisplayScope(billingDisplayScope),
      exchangeRatesToUSD(std::move(exchangeRatesToUSD)),
      appLanguage(appLanguage),
      phoneTabs(std::move(phoneTabs)),
      focusedQuota(std::move(focusedQuota)),
      pinnedSourceIDs(std::move(pinnedSourceIDs)),
      hiddenSourceRecordIDs(std::move(hiddenSourceRecordIDs)),
      pinnedProviderIDs(std::move(pinnedProviderIDs)),
      providerPriorities(std::move(providerPriorities)),
      windowPriorities(std::move(windowPriorities)),
      widgetPreferredWindows(std::move(widgetPreferredWindows)),
      hiddenProviderIDs(std::move(hiddenProviderIDs)),
      archivedProviderIDs(std::move(archivedProviderIDs)),
      billingProductSort(billingProductSort),
      widgetTargetSourceID(std::move(widgetTargetSourceID)),
      widgetTargetProviderID(std::move(widgetTargetProviderID)),
      conversationTheme(conversationTheme),
      userProfile(std::move(userProfile)),
      renewalReminderSchedule(renewalReminderSchedule),
      metadataRefresh(std::move(metadataRefresh)),
      desktopBehavior(desktopBehavior),
      preferStackedNotificationIcons(preferStackedNotificationIcons),
      preferMappedImageIcons(preferMappedImageIcons),
      crossAccountPairingEnabled(crossAccountPairingEnabled),
      mutedSessionSyncSourceIDs(std::move(mutedSessionSyncSourceIDs)),
      historyRetentionDays(historyRetentionDays),
      iOSDashboardProviderOrder(std::move(iOSDashboardProviderOrder)),
      watchFaceStyle(watchFaceStyle) {}

const QuotaUserPreferences& QuotaUserPreferences::empty() {
    // A function-local static is initialised once, on the first call, and concurrent first calls
    // wait for that initialisation to finish.
    static const QuotaUserPreferences document = [] {
        QuotaUserPreferences result;
        // Newer than the migration's own version on purpose: the migration never lowers it.
        result.version = 21;
        // Differs from the missing-key value, classic, so a fresh document shows the provider
        // stack while a decoded document without the key shows classic.
        result.watchFaceStyle = QuotaWatchFaceStyle::providerStack;
        return result;
    }();
    // The reference is const, so any change needs a copy first.
    return document;
}

ProviderSubscriptionProfile QuotaUserPreferences::profile(std::string_view providerID) const {
    // The map's keys are std::string with the default comparator, so the view is turned into a
    // string for find; the match is exact and case-sensitive.
    if (const auto entry = providerProfiles.find(std::string(providerID)); entry != providerProfiles.end()) {
        return entry->second;
    }
    // An unknown provider gets a default-constructed profile rather than an error.
    return ProviderSubscriptionProfile();
}

void QuotaUserPreferences::setProfile(const ProviderSubscriptionProfile& profile, std::string_view providerID) {
    // Empty profiles are erased instead of stored, so this setter never adds an empty entry;
    // erasing an identifier that is not there does nothing.
    if (profile.isEmpty()) {
        providerProfiles.erase(std::string(providerID));
    } else {
        providerProfiles.insert_or_assign(std::string(providerID), profile);
    }
}

bool QuotaUserPreferences::isResetNotificationEnabled(std::string_view providerID) const {
    // The reset settings decide from the provider identifier together with its stored or default
    // profile.
    return resetNotifications.isEnabledFor(providerID, profile(providerID));
}

bool QuotaUserPreferences::isResetNotificationEnabled(std::string_view providerID, std::string_view windowID) const {
    // The window is only asked about once the provider as a whole is enabled.
    if (!isResetNotificationEnabled(providerID)) return false;
    return resetNotifications.isWindowEnabled(windowID, providerID);
}

void QuotaUserPreferences::setResetNotificationEnabled(bool enabled, std::string_view providerID) {
    // Always records an explicit override, true or false; no method here removes an override once
    // it exists.
    resetNotifications.providerOverrides.insert_or_assign(std::string(providerID), enabled);
}

// This and the next three setters each change one flag on the reset settings and leave the
// per-provider overrides alone.
void QuotaUserPreferences::setThresholdAlertsEnabled(bool enabled) {
    resetNotifications.thresholdAlertsEnabled = enabled;
}

void QuotaUserPreferences::setImminentResetAlertsEnabled(bool enabled) {
    resetNotifications.imminentResetEnabled = enabled;
}

void QuotaUserPreferences::setResetCompleteAlertsEnabled(bool enabled) {
    resetNotifications.resetCompleteEnabled = enabled;
}

void QuotaUserPreferences::setProviderRecoveryAlertsEnabled(bool enabled) {
    resetNotifications.providerRecoveryEnabled = enabled;
}

std::vector<std::int64_t> QuotaUserPreferences::resetNotificationThresholds(QuotaAlertSurface surface) const {
    // Reads and writes for one alert surface go straight to the reset settings, with no checks at
    // this level.
    return resetNotifications.thresholds(surface);
}

void QuotaUserPreferences::setResetNotificationThresholds(const std::vector<std::int64_t>& values,
                                                          QuotaAlertSurface surface) {
    // Values are handed on unchanged; no range check or sorting happens here.
    resetNotifications.setThresholds(values, surface);
}

std::vector<std::string> QuotaUserPreferences::resetNotificationWindowIDs(std::string_view providerID) const {
    // Window selections, read or written, are passed through to the reset settings unchanged,
    // order and duplicates included.
    return resetNotifications.selectedWindowIDs(providerID);
}

void QuotaUserPreferences::setResetNotificationWindowIDs(const std::vector<std::string>& ids,
                                                         std::string_view providerID) {
    resetNotifications.setSelectedWindowIDs(ids, providerID);
}

void QuotaUserPreferences::setResetNotificationSoundName(std::string_view name) {
    // The older single name and the newer default sound stay in step.
    const std::string soundName = trimmedSoundName(name);
    // Both fields get the same trimmed value; e.g. an empty name stores "default" in each.
    resetNotifications.soundName = soundName;
    notificationSoundSettings.defaultSoundName = soundName;
}

void QuotaUserPreferences::setNotificationSoundsMasterEnabled(bool enabled) {
    // Only the master switch changes; group, event and bridge-source names are kept.
    notificationSoundSettings.masterEnabled = enabled;
}

void QuotaUserPreferences::setNotificationDefaultSoundName(std::string_view name) {
    // Unlike setResetNotificationSoundName, this leaves resetNotifications.soundName as it was, so
    // the older name and the default sound can differ afterwards.
    notificationSoundSettings.defaultSoundName = trimmedSoundName(name);
}

void QuotaUserPreferences::setNotificationSoundName(std::optional<std::string_view> name,
                                                    QuotaNotificationSoundGroup group) {
    // The name goes on untrimmed; what an empty optional means is decided by setGroupSoundName.
    notificationSoundSettings.setGroupSoundName(name, group);
}

void QuotaUserPreferences::setNotificationSoundName(std::optional<std::string_view> name,
                                                    QuotaNotificationSoundEvent event) {
    // Same as the group overload for a single event; the enum type of the second argument picks
    // the overload.
    notificationSoundSettings.setEventSoundName(name, event);
}

void QuotaUserPreferences::setBridgeSourceNotificationSoundName(std::optional<std::string_view> name,
                                                                std::string_view bridgeSourceRawValue) {
    // The bridge source is named by its raw text, passed on exactly as received.
    notificationSoundSettings.setBridgeSourceSoundName(name, bridgeSourceRawValue);
}

bool QuotaUserPreferences::isSourceHidden(std::string_view recordID) const {
    return contains(hiddenSourceRecordIDs, recordID);
}

void QuotaUserPreferences::setSourceHidden(bool hidden, std::string_view recordID) {
    setMembership(hiddenSourceRecordIDs, hidden, recordID);
}

bool QuotaUserPreferences::isProviderHidden(std::string_view providerID) const {
    return contains(hiddenProviderIDs, providerID);
}

void QuotaUserPreferences::setProviderHidden(bool hidden, std::string_view providerID) {
    setMembership(hiddenProviderIDs, hidden, providerID);
}

// Archived and hidden are separate lists, so a provider can be in both.
bool QuotaUserPreferences::isProviderArchived(std::string_view providerID) const {
    return contains(archivedProviderIDs, providerID);
}

void QuotaUserPreferences::setProviderArchived(bool archived, std::string_view providerID) {
    setMembership(archivedProviderIDs, archived, providerID);
}

double QuotaUserPreferences::exchangeRateToUSD(std::string_view currencyCode) const {
    // Upper-casing happens before the "USD" check, so "usd" and "Usd" also give 1.0; surrounding
    // spaces are kept and make the lookup miss.
    const std::string code = platform::uppercased(currencyCode);
    // USD answers 1.0 before the map is read, so a stored "USD" entry with another rate is never
    // used.
    if (code == "USD") return 1.0;
    // e.g. "eur" becomes "EUR" and returns the rate stored under "EUR", if there is one.
    if (const auto rate = exchangeRatesToUSD.find(code); rate != exchangeRatesToUSD.end()) return rate->second;
    // A missing rate also gives 1.0, so callers cannot tell an unknown currency from one priced at
    // par.
    return 1.0;
}

void QuotaUserPreferences::encode(platform::JSONEncodingContainer& container) const {
    // Each field is written even when it holds its missing-key value, so the output does not
    // shrink for defaults; historyCloudSyncEnabledKey is not among the keys written.
    container.encode("version", version);
    container.encode("updatedAt", updatedAt);
    container.encode("providerProfiles", providerProfiles);
    container.encode("resetNotifications", resetNotifications);
    container.encode("notificationSoundSettings", notificationSoundSettings);
    container.encode("displayCurrencyCode", displayCurrencyCode);
    container.encode("billingDisplayScope", billingDisplayScope);
    container.encode("exchangeRatesToUSD", exchangeRatesToUSD);
    container.encode("appLanguage", appLanguage);
    // Written normalised, whatever list the value holds.
    container.encode("phoneTabs", QuotaPhoneTabSettings(phoneTabs.normalized()));
    container.encode("focusedQuota", focusedQuota);
    container.encode("pinnedSourceIDs", pinnedSourceIDs);
    container.encode("hiddenSourceRecordIDs", hiddenSourceRecordIDs);
    container.encode("pinnedProviderIDs", pinnedProviderIDs);
    container.encode("providerPriorities", providerPriorities);
    container.encode("windowPriorities", windowPriorities);
    container.encode("widgetPreferredWindows", widgetPreferredWindows);
    container.encode("hiddenProviderIDs", hiddenProviderIDs);
    container.encode("archivedProviderIDs", archivedProviderIDs);
    container.encode("billingProductSort", billingProductSort);
    // An unset target leaves the key out instead of writing null; decode turns a missing key back
    // into an unset target.
    container.encodeIfPresent("widgetTargetSourceID", widgetTargetSourceID);
    container.encodeIfPresent("widgetTargetProviderID", widgetTargetProviderID);
    container.encode("conversationTheme", conversationTheme);
    container.encode("userProfile", userProfile);
    container.encode("renewalReminderSchedule", renewalReminderSchedule);
    container.encode("metadataRefresh", metadataRefresh);
    container.encode("desktopBehavior", desktopBehavior);
    container.encode("preferStackedNotificationIcons", preferStackedNotificationIcons);
    container.encode("preferMappedImageIcons", preferMappedImageIcons);
    container.encode("crossAccountPairingEnabled", crossAccountPairingEnabled);
    container.encode("mutedSessionSyncSourceIDs", mutedSessionSyncSourceIDs);
    container.encode("historyRetentionDays", historyRetentionDays);
    container.encode("iOSDashboardProviderOrder", iOSDashboardProviderOrder);
    container.encode("watchFaceStyle", watchFaceStyle);
}

QuotaUserPreferences QuotaUserPreferences::decode(const platform::JSONDecodingContainer& container) {
    // Starts from the missing-key values; every present, non-null key replaces its field.
    QuotaUserPreferences document;
    // The stored version is taken as it is, whatever its number; nothing is migrated here.
    document.version = decodeOr(container, "version", document.version);
    // A missing or null date keeps the distant past, so the document counts as never changed.
    document.updatedAt = decodeOr(container, "updatedAt", document.updatedAt);
    // The field is moved into the fallback and then reassigned from the result, so the moved-from
    // member is never read; every movable field below follows the same pattern.
    document.providerProfiles = decodeOr(container, "providerProfiles", std::move(document.providerProfiles));
    // Moving this below the sound settings would base their fallback on the default reset settings
    // instead of the document's own.
    document.resetNotifications = decodeOr(container, "resetNotifications", std::move(document.resetNotifications));
    // Older documents carry only the reset-notification switch and name; their sounds
    // follow from what was just read, not from the defaults.
    document.notificationSoundSettings =
        decodeOr(container, "notificationSoundSettings",
                 QuotaNotificationSoundSettings::legacyDefault(document.resetNotifications));
    document.displayCurrencyCode = decodeOr(container, "displayCurrencyCode", std::move(document.displayCurrencyCode));
    document.billingDisplayScope = decodeOr(container, "billingDisplayScope", document.billingDisplayScope);
    document.exchangeRatesToUSD = decodeOr(container, "exchangeRatesToUSD", std::move(document.exchangeRatesToUSD));
    document.appLanguage = decodeOr(container, "appLanguage", document.appLanguage);
    // The decoded or default tab settings are held in a local first, then rebuilt from their
    // normalised list.
    const auto phoneTabs = decodeOr(container, "phoneTabs", std::move(document.phoneTabs));
    document.phoneTabs = QuotaPhoneTabSettings(phoneTabs.normalized());
    document.focusedQuota = decodeOr(container, "focusedQuota", std::move(document.focusedQuota));
    document.pinnedSourceIDs = decodeOr(container, "pinnedSourceIDs", std::move(document.pinnedSourceIDs));
    document.hiddenSourceRecordIDs =
        decodeOr(container, "hiddenSourceRecordIDs", std::move(document.hiddenSourceRecordIDs));
    document.pinnedProviderIDs = decodeOr(container, "pinnedProviderIDs", std::move(document.pinnedProviderIDs));
    document.providerPriorities = decodeOr(container, "providerPriorities", std::move(document.providerPriorities));
    document.windowPriorities = decodeOr(container, "windowPriorities", std::move(document.windowPriorities));
    document.widgetPreferredWindows =
        decodeOr(container, "widgetPreferredWindows", std::move(document.widgetPreferredWindows));
    document.hiddenProviderIDs = decodeOr(container, "hiddenProviderIDs", std::move(document.hiddenProviderIDs));
    document.archivedProviderIDs = decodeOr(container, "archivedProviderIDs", std::move(document.archivedProviderIDs));
    document.billingProductSort = decodeOr(container, "billingProductSort", document.billingProductSort);
    // decodeIfPresent is used directly: a missing or null key leaves the target unset, which is
    // also its missing-key value.
    document.widgetTargetSourceID = container.decodeIfPresent<std::string>("widgetTargetSourceID");
    document.widgetTargetProviderID = container.decodeIfPresent<std::string>("widgetTargetProviderID");
    document.conversationTheme = decodeOr(container, "conversationTheme", document.conversationTheme);
    document.userProfile = decodeOr(container, "userProfile", std::move(document.userProfile));
    document.renewalReminderSchedule = decodeOr(container, "renewalReminderSchedule", document.renewalReminderSchedule);
    document.metadataRefresh = decodeOr(container, "metadataRefresh", std::move(document.metadataRefresh));
    document.desktopBehavior = decodeOr(container, "desktopBehavior", document.desktopBehavior);
    document.preferStackedNotificationIcons =
        decodeOr(container, "preferStackedNotificationIcons", document.preferStackedNotificationIcons);
    document.preferMappedImageIcons = decodeOr(container, "preferMappedImageIcons", document.preferMappedImageIcons);
    document.crossAccountPairingEnabled =
        decodeOr(container, "crossAccountPairingEnabled", document.crossAccountPairingEnabled);

    // Newer fields that older writers may have filled with anything: never fatal.
    document.mutedSessionSyncSourceIDs =
        container.decodeLenient("mutedSessionSyncSourceIDs", std::move(document.mutedSessionSyncSourceIDs));
    // Any unreadable value keeps -1, the missing-key value.
    document.historyRetentionDays = container.decodeLenient("historyRetentionDays", document.historyRetentionDays);
    document.iOSDashboardProviderOrder =
        container.decodeLenient("iOSDashboardProviderOrder", std::move(document.iOSDashboardProviderOrder));
    // An unknown style name gives classic here, not the providerStack of empty().
    document.watchFaceStyle = container.decodeLenient("watchFaceStyle", document.watchFaceStyle);
    // The result keeps the version read from the document, or 1 when the key is missing, not the
    // 21 of empty().
    return document;
}

} // namespace brinkvault
