// The two test alerts with which the user checks that notifications reach them.

#include "notifications/QuotaNotificationManager.h"

#include "core/QuotaExperience.h"
#include "core/QuotaFormatting.h"
#include "core/QuotaModelTexts.h"
#include "notifications/QuotaNotificationSounds.h"
#include "notifications/QuotaNotificationTexts.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/MainQueue.h"
#include "usage/QuotaBillingEngine.h"

namespace brinkvault {

namespace notification_test_alerts {
namespace {

// Permission first: asks when nobody has; anything but an allowing answer is a refusal.
void ensureAuthorized() {
    // The status is read from the notification settings at each call. All three allowing states
    // return without asking.
    switch (QuotaNotificationManager::notificationSettings().authorizationStatus) {
    case platform::AuthorizationStatus::authorized:
    case platform::AuthorizationStatus::provisional:
    case platform::AuthorizationStatus::ephemeral:
        return;
    case platform::AuthorizationStatus::notDetermined:
        // A true answer returns. A false answer breaks out to the same throw as denied.
        if (QuotaNotificationManager::requestAuthorization()) return;
        break;
    case platform::AuthorizationStatus::denied:
        break;
    }
    // The send methods call this before building any notification, so a refusal posts nothing.
    throw QuotaNotificationError::authorizationDenied();
}

// Posts the test under the workbench switches and returns the body shown; under
// Do-Not-Disturb nothing is posted and the uncomposed body comes back.
std::string postTest(QuotaLocalNotification notification, const std::optional<platform::NotificationSound>& sound) {
    // The switches are read from defaults at the call, so a change made by the user applies to the
    // next test.
    const auto switches = QuotaWorkbenchSwitches::current();
    if (switches.doNotDisturb) return notification.body;
    platform::NotificationContent content = switches.content(notification.title, notification.body, sound);
    // This is taken from the content rather than from `sound`, so a turned-off sound switch
    // records a silent alert even when a sound was resolved.
    notification.playSound = content.sound.has_value();
    QuotaNotificationManager::composeNotificationContent(content, notification);
    const platform::NotificationRequest request{notification.identifier, content, {1.0, false}};
    QuotaNotificationManager::add(request, *platform::UserNotificationCenter::current());
    // This is read after composeNotificationContent, so the caller gets the composed body rather
    // than notification.body.
    return content.body;
}

} // namespace
} // namespace notification_test_alerts

using namespace notification_test_alerts;

std::string QuotaNotificationManager::sendTestNotification(const ProviderQuota& provider,
                                                           const std::optional<QuotaSnapshotSource>& source,
                                                           const std::optional<QuotaUserPreferences>& preferences) {
    // The whole body runs through MainQueue::sync, and its returned body text becomes the result.
    return platform::MainQueue::sync([&] {
        // Passed preferences win; otherwise the stored ones are loaded, or empty ones when none
        // are stored.
        const QuotaUserPreferences resolved = preferences ? *preferences : preferencesStore_.loadOrEmpty();
        ensureAuthorized();
        const auto language = resolved.appLanguage;
        const auto topWindow = provider.topWindow();
        std::vector<std::string> parts;
        // A top window gives its label and reset summary. Otherwise remaining credits are used, or
        // "-" when they cannot be formatted. Otherwise the compatibility status text is used.
        if (topWindow) {
            parts = {localizedLabel(*topWindow, language), resetSummaryText(topWindow->resetsAt, language)};
        } else if (provider.creditsRemaining) {
            parts = {QuotaFormatting::credits(provider.creditsRemaining, language).value_or("-")};
        } else {
            parts = {compatibilityStatusText(provider, language)};
        }
        QuotaLocalNotification notification;
        // The form is "quota.test.<surface>.<providerID>.<UUID>". The fresh UUID means two tests
        // of one provider never share an identifier.
        notification.identifier = "quota.test." + std::string(toString(surface_)) + "." + provider.id + "." +
                                  platform::randomUUID();
        notification.title = testAlertTitle(provider.displayName,
                                            topWindow ? std::optional<double>(topWindow->usedPercent) : std::nullopt,
                                            language);
        notification.body = joinedBodyParts(parts);
        notification.fireAt = platform::Clock::now();
        notification.soundEvent = QuotaNotificationSoundEvent::quotaThreshold;
        notification.providerID = provider.id;
        notification.providerDisplayName = provider.displayName;
        // This is left empty when there is no source or both of its parts are empty. The renewal
        // test never sets a source line.
        notification.sourceLine = sourceLine(source);
        return postTest(std::move(notification), notificationSound(QuotaNotificationSoundEvent::quotaThreshold, resolved));
    });
}

std::string QuotaNotificationManager::sendTestRenewalNotification(const std::string& providerID,
                                                                  const std::string& providerDisplayName,
                                                                  const ProviderSubscriptionProfile& profile,
                                                                  const std::optional<QuotaUserPreferences>& preferences) {
    return platform::MainQueue::sync([&] {
        // Preferences are resolved the same way as in sendTestNotification, before authorization
        // is checked.
        const QuotaUserPreferences resolved = preferences ? *preferences : preferencesStore_.loadOrEmpty();
        ensureAuthorized();
        const auto language = resolved.appLanguage;
        const platform::Calendar calendar = platform::Calendar::current();
        const platform::Date now = platform::Clock::now();
        platform::Date renewalDate = now;
        // The renewal date is the engine's next charge date. Failing that, it is one calendar
        // month ahead. If both fail, it stays at now.
        if (const auto next = QuotaBillingEngine::nextChargeDate(profile, now, calendar)) {
            renewalDate = *next;
        } else if (const auto monthAhead = calendar.adding(platform::CalendarComponent::month, 1, now)) {
            renewalDate = *monthAhead;
        }
        // The amount shows "-" when there is no billing amount or when currency formatting yields
        // nothing.
        const std::string amountText =
            profile.billingAmount ? QuotaFormatting::compactCurrency(profile.billingAmount, profile.currencyCode).value_or("-")
                                  : "-";
        const auto& schedule = resolved.renewalReminderSchedule;
        // This uses the stored reminder hour and minute. An out-of-range value shows the current
        // time instead.
        const std::string timeText = renewalTimeText(schedule.hour, schedule.minute, calendar);
        QuotaLocalNotification notification;
        notification.identifier = "quota.renewal.test." + std::string(toString(surface_)) + "." + providerID + "." +
                                  platform::randomUUID();
        notification.title = suffixedTitle(providerDisplayName, language, " renews soon", " 即将续费");
        // The body reads "<cycle name> <amount> · renews <date> at <time>". An empty part is
        // dropped by joinedBodyParts.
        notification.body =
            joinedBodyParts({QuotaExperience::billingCycleDisplayName(profile.billingCycle, language) + " " + amountText,
                             renewalLine(renewalDate, timeText, language)});
        notification.fireAt = now;
        notification.soundEvent = QuotaNotificationSoundEvent::billingRenewalReminder;
        notification.providerID = providerID;
        notification.providerDisplayName = providerDisplayName;
        // The sound comes from the billingRenewalReminder event in the resolved preferences. It is
        // still subject to the workbench switches in postTest.
        return postTest(std::move(notification),
                        notificationSound(QuotaNotificationSoundEvent::billingRenewalReminder, resolved));
    });
}

} // namespace brinkvault
