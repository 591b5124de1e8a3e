// Renewal reminders: built from the subscription profiles, kept in step with the centre's
// pending requests.

#include "notifications/QuotaRenewalReminders.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "core/QuotaExperience.h"
#include "core/QuotaFormatting.h"
#include "notifications/QuotaNotificationManager.h"
#include "notifications/QuotaNotificationSounds.h"
#include "notifications/QuotaNotificationTexts.h"
#include "notifications/QuotaRefreshEventText.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "preferences/QuotaProductCatalog.h"
#include "usage/QuotaBillingEngine.h"

namespace brinkvault {

namespace notification_renewal_reminders {
namespace {

// Used both to build reminder identifiers and to pick the pending requests that
// reconcileRenewalReminders manages.
constexpr const char* renewalPrefix = "quota.renewal.";

} // namespace
} // namespace notification_renewal_reminders

using namespace notification_renewal_reminders;

std::vector<QuotaLocalNotification> renewalReminderNotifications(const QuotaSnapshot& snapshot,
                                                                 const QuotaUserPreferences& preferences) {
    // Read once, so every reminder in one call is measured against the same instant and calendar.
    const platform::Date now = platform::Clock::now();
    const platform::Calendar calendar = platform::Calendar::current();
    std::map<std::string, std::string> displayNames;
    // emplace keeps the first display name when the snapshot lists a provider id twice.
    for (const auto& provider : snapshot.providers) displayNames.emplace(provider.id, provider.displayName);

    const auto language = preferences.appLanguage;
    const auto& schedule = preferences.renewalReminderSchedule;
    std::vector<QuotaLocalNotification> reminders;
    for (const auto& [key, profile] : preferences.providerProfiles) {
        // NaN compares false, so it never qualifies.
        if (!profile.billingAmount || !(*profile.billingAmount > 0) || !profile.renewalReminderEnabled) continue;
        const auto renewalDate = QuotaBillingEngine::nextChargeDate(profile, now, calendar);
        if (!renewalDate) continue;
        // A count beyond the calendar's range cannot be computed: the renewal day is used.
        const std::int64_t daysBefore = std::max<std::int64_t>(profile.renewalReminderDays, 0);
        const platform::Date reminderDay =
            calendar.adding(platform::CalendarComponent::day, -daysBefore, *renewalDate).value_or(*renewalDate);
        const platform::Date dayStart = calendar.startOfDay(reminderDay);
        // Example: a 09:30 schedule on the 7th gives 09:30 on the 7th. If the time cannot be
        // built, midnight of that day is used.
        const platform::Date fireAt = timeOfDay(schedule.hour, schedule.minute, dayStart, calendar).value_or(dayStart);
        // A fire time at or before now is skipped. Example: a reminder due today at 09:30 and
        // checked at 10:00 produces nothing.
        if (!(fireAt > now)) continue;

        const auto listed = displayNames.find(key);
        // A provider missing from the snapshot falls back to the catalog's name for the key and
        // the profile's custom name.
        const std::string displayName = listed != displayNames.end()
                                            ? listed->second
                                            : QuotaProductCatalog::displayName(key, profile.customDisplayName);
        const std::string amountText =
            QuotaFormatting::compactCurrency(profile.billingAmount, profile.currencyCode).value_or("-");
        const std::string cycleName = QuotaExperience::billingCycleDisplayName(profile.billingCycle, language);
        const std::string timeText =
            renewalTimeText(schedule.hour, schedule.minute, calendar);

        QuotaLocalNotification reminder;
        // The renewal date is part of the identifier, so a moved renewal yields a new identifier,
        // and reconciliation withdraws the old one as stale.
        reminder.identifier = renewalPrefix + key + "." + refreshEventISOText(*renewalDate);
        reminder.title = suffixedTitle(displayName, language, " renews soon", " 即将续费");
        reminder.body = joinedBodyParts({cycleName + " " + amountText, renewalLine(*renewalDate, timeText, language)});
        // Whether a reminder plays sound follows the reset notification setting.
        reminder.playSound = preferences.resetNotifications.playSound;
        reminder.fireAt = fireAt;
        reminder.soundEvent = QuotaNotificationSoundEvent::billingRenewalReminder;
        reminder.providerID = key;
        reminder.providerDisplayName = displayName;
        reminders.push_back(std::move(reminder));
    }
    return reminders;
}

void QuotaNotificationManager::reconcileRenewalReminders(const std::vector<platform::NotificationRequest>& pending,
                                                         const std::vector<QuotaLocalNotification>& requests,
                                                         platform::UserNotificationCenter& center,
                                                         const QuotaUserPreferences& preferences) const {
    std::set<std::string> pendingIdentifiers;
    for (const auto& request : pending) {
        if (request.identifier.starts_with(renewalPrefix)) pendingIdentifiers.insert(request.identifier);
    }
    std::set<std::string> newIdentifiers;
    for (const auto& reminder : requests) newIdentifiers.insert(reminder.identifier);
    std::vector<std::string> stale;
    // Both sets are ordered, as set_difference needs. Example: pending {a, b} and new {b, c} give
    // stale {a}; b is left untouched and c is added.
    std::set_difference(pendingIdentifiers.begin(), pendingIdentifiers.end(), newIdentifiers.begin(),
                        newIdentifiers.end(), std::back_inserter(stale));
    // Stale reminders are withdrawn even when Do-Not-Disturb later stops new ones from being
    // added.
    if (!stale.empty()) center.removePendingNotificationRequests(std::move(stale));

    for (const auto& reminder : requests) {
        // A pending reminder keeps its time and texts: the renewal it names has not moved.
        if (pendingIdentifiers.contains(reminder.identifier)) continue;
        // Measured against now at this call, not at build time, so a reminder whose time passed
        // meanwhile is skipped.
        const double interval = reminder.fireAt.timeIntervalSince(platform::Clock::now());
        if (!(interval > 0)) continue;
        // The switches are read again for each reminder, so Do-Not-Disturb turning on mid-loop
        // stops the rest.
        const auto switches = QuotaWorkbenchSwitches::current();
        if (switches.doNotDisturb) continue;
        std::optional<platform::NotificationSound> sound;
        if (reminder.playSound) sound = notificationSound(QuotaNotificationSoundEvent::billingRenewalReminder, preferences);
        platform::NotificationContent content = switches.content(reminder.title, reminder.body, sound);
        composeNotificationContent(content, reminder);
        // The interval is at least 1 s: a reminder due in 0.3 s is added with 1.0.
        center.add(platform::NotificationRequest{reminder.identifier, std::move(content), {std::max(interval, 1.0), false}});
    }
}

} // namespace brinkvault
