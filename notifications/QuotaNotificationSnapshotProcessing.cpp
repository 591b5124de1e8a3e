// The entry point for each new snapshot: scheduling, archiving of refresh events, and
// the threshold and provider-recovery alerts.

#include "notifications/QuotaNotificationManager.h"

#include "core/QuotaExperience.h"
#include "core/QuotaFormatting.h"
#include "core/QuotaModelTexts.h"
#include "notifications/QuotaNotificationTexts.h"
#include "notifications/QuotaRefreshEventDetector.h"
#include "notifications/QuotaRenewalReminders.h"
#include "notifications/QuotaSnapshotAlertSupport.h"
#include "platform/Clock.h"
#include "platform/TimeZone.h"

namespace brinkvault {

// Runs scheduling reconciliation for every snapshot. Only when a previous snapshot exists with a
// different generatedAt does it also archive refresh events and queue immediate alerts. All
// scheduling and posting is queued on schedulingQueue_ and may run after this call returns.
// Preferences are loaded once and copied into each queued task, so every step of one call sees the
// same settings.
void QuotaNotificationManager::process(const QuotaSnapshot& snapshot,
                                       const std::optional<QuotaSnapshot>& previousSnapshot) {
    const QuotaUserPreferences preferences = preferencesStore_.loadOrEmpty();
    // Reset alerts are queued before renewal reminders, and both before the immediate alerts
    // below, so the queue runs them in that order.
    scheduleOnQueue(scheduledResetNotifications(snapshot, preferences), preferences,
                    &QuotaNotificationManager::reconcileScheduledResetAlerts);
    scheduleOnQueue(renewalReminderNotifications(snapshot, preferences), preferences,
                    &QuotaNotificationManager::reconcileRenewalReminders);
    // A matching generatedAt means the same snapshot was seen again, and skipping stops its alerts
    // and archive rows being made twice. A first snapshot, with no previous one, only schedules.
    if (!previousSnapshot || previousSnapshot->generatedAt == snapshot.generatedAt) return;

    const auto earlyRenewEvents = QuotaRefreshEventDetector::windowEarlyRenewEvents(snapshot, *previousSnapshot);
    // Recovery events are derived from the early-renew events: both lists are archived, but only
    // the recovery events feed the recovery alerts below.
    const auto recoveryEvents = QuotaRefreshEventDetector::providerRecoveryEvents(earlyRenewEvents);
    // The archive gets early-renew events first, then recovery events; for example, two renewals
    // that yield one recovery archive three rows in that order.
    std::vector<QuotaRefreshEvent> archived = earlyRenewEvents;
    archived.insert(archived.end(), recoveryEvents.begin(), recoveryEvents.end());
    archiveRefreshEvents(archived, snapshot.source, preferences);

    // Alerts are gathered in this order: threshold, imminent reset, reset complete, provider
    // recovery.
    std::vector<QuotaLocalNotification> alerts = thresholdNotifications(snapshot, *previousSnapshot, preferences);
    for (auto&& list : {imminentResetNotifications(snapshot, *previousSnapshot, preferences),
                        resetCompleteNotifications(snapshot, *previousSnapshot, preferences),
                        providerRecoveryNotifications(recoveryEvents, snapshot.source, preferences)}) {
        alerts.insert(alerts.end(), list.begin(), list.end());
    }
    // Posted behind this call's scheduling runs, so an immediate alert always finds a
    // scheduled twin of the same identifier already pending, instead of racing it.
    schedulingQueue_->async([this, alerts = std::move(alerts), preferences] {
        postImmediateNotifications(alerts, preferences);
    });
}

// reconcile is a member pointer, so one queueing path serves both reconcilers; it is called on
// this with the pending requests, the wanted requests, the centre and the preferences.
void QuotaNotificationManager::scheduleOnQueue(
    std::vector<QuotaLocalNotification> requests, const QuotaUserPreferences& preferences,
    void (QuotaNotificationManager::*reconcile)(const std::vector<platform::NotificationRequest>&,
                                                const std::vector<QuotaLocalNotification>&,
                                                platform::UserNotificationCenter&, const QuotaUserPreferences&) const) {
    // Reading pending, reconciling and adding run as one step per run: two runs that both
    // read pending before either acted would leave the older snapshot's alerts behind.
    // The centre applies its operations in submission order, so the next run's read sees
    // this run's removals and adds.
    schedulingQueue_->async([this, requests = std::move(requests), preferences, reconcile,
                             center = platform::UserNotificationCenter::current()] {
        // The centre was captured when the task was queued, but pending is read inside the task,
        // so it reflects every run queued before this one.
        const auto pending = pendingNotificationRequests(*center);
        (this->*reconcile)(pending, requests, *center, preferences);
    });
}

// An empty sync task returns only after every task queued before it has run, so a caller can wait
// here for scheduling to finish.
void QuotaNotificationManager::waitUntilSchedulingIdle() {
    schedulingQueue_->sync([] {});
}

// Gives at most one crossing per selected window: the last threshold, in list order, for which
// previous < threshold ≤ current. When the list ascends, that is the highest. Example: thresholds
// 50, 80, 90 with previous 45 and current 85; 50 and 80 both pass, 90 does not, so 80 is kept.
std::vector<QuotaThresholdCrossing> QuotaNotificationManager::thresholdEvents(
    QuotaAlertSurface surface, const QuotaSnapshot& current, const QuotaSnapshot& previous,
    const QuotaUserPreferences& preferences, bool respectsProviderNotificationSettings) {
    // Applying the provider rule once per provider or once per window excludes the same
    // providers, so the flag only says where the rule is asked.
    (void)respectsProviderNotificationSettings;
    std::vector<QuotaThresholdCrossing> crossings;
    const auto& settings = preferences.resetNotifications;
    // Disabled threshold alerts, or no thresholds for this surface, give no crossings.
    if (!settings.thresholdAlertsEnabled) return crossings;
    const auto thresholds = settings.thresholds(surface);
    if (thresholds.empty()) return crossings;
    for (const auto& provider : current.providers) {
        if (!preferences.isResetNotificationEnabled(provider.id)) continue;
        const ProviderQuota* previousProvider = snapshotalerts::findProvider(previous, provider.id);
        // A provider new in this snapshot has nothing to compare with, so it cannot cross.
        if (!previousProvider) continue;
        const auto selection = snapshotalerts::windowSelection(settings, provider.id);
        for (const auto& window : provider.windows) {
            if (!snapshotalerts::isSelected(selection, window.id)) continue;
            const auto previousWindow = snapshotalerts::comparedWindow(*previousProvider, window.id);
            // Likewise, a window with no previous counterpart gives no crossing.
            if (!previousWindow) continue;
            std::optional<std::int64_t> highest;
            for (const std::int64_t threshold : thresholds) {
                const double value = static_cast<double>(threshold);
                // The value must be strictly below the threshold before and at or above it now. A
                // window that stays at 80 does not alert again at 80, and a drop never alerts.
                if (previousWindow->usedPercent < value && value <= window.usedPercent) highest = threshold;
            }
            if (highest) crossings.push_back({provider.id, provider.displayName, window, *highest});
        }
    }
    return crossings;
}

// At 100 percent or more the title says the quota is exhausted instead of giving a percentage;
// below that, it appends the formatted percent.
std::string QuotaNotificationManager::thresholdAlertTitle(std::string_view providerDisplayName,
                                                          QuotaLanguagePreference language, double usedPercent) {
    const bool chinese = QuotaExperience::usesChinese(language);
    std::string title(providerDisplayName);
    if (usedPercent >= 100) return title + (chinese ? " 额度已耗尽" : " quota exhausted");
    return title + (chinese ? " 已达 " : " reached ") + QuotaFormatting::percent(usedPercent);
}

std::vector<QuotaLocalNotification> QuotaNotificationManager::thresholdNotifications(
    const QuotaSnapshot& current, const QuotaSnapshot& previous, const QuotaUserPreferences& preferences) const {
    std::vector<QuotaLocalNotification> alerts;
    const auto language = preferences.appLanguage;
    const platform::Date now = platform::Clock::now();
    for (const auto& crossing : thresholdEvents(surface_, current, previous, preferences, true)) {
        const QuotaWindow& window = crossing.window;
        QuotaLocalNotification alert;
        // The identifier includes the threshold and the reset key, so repeats of one threshold
        // within a reset period share one identifier, and a later period gets a new one.
        alert.identifier = "quota.threshold." + crossing.providerID + "." + window.id + "." +
                           std::to_string(crossing.threshold) + "." + resetKey(window.resetsAt);
        alert.title = thresholdAlertTitle(crossing.providerDisplayName, language, window.usedPercent);
        alert.body = joinedBodyParts({localizedLabel(window, language), resetSummaryText(window.resetsAt, language)});
        // Sound follows the master sound switch, unlike recovery alerts, which use the
        // reset-notification sound setting.
        alert.playSound = preferences.notificationSoundSettings.masterEnabled;
        alert.fireAt = now;
        alert.soundEvent = QuotaNotificationSoundEvent::quotaThreshold;
        alert.providerID = crossing.providerID;
        alert.providerDisplayName = crossing.providerDisplayName;
        alert.sourceLine = sourceLine(current.source);
        alerts.push_back(std::move(alert));
    }
    return alerts;
}

std::vector<QuotaLocalNotification> QuotaNotificationManager::providerRecoveryNotifications(
    const std::vector<QuotaRefreshEvent>& events, const std::optional<QuotaSnapshotSource>& source,
    const QuotaUserPreferences& preferences) const {
    std::vector<QuotaLocalNotification> alerts;
    // When recovery alerts are disabled or there are no events, an empty list is returned before
    // the clock is read.
    if (!preferences.resetNotifications.providerRecoveryEnabled || events.empty()) return alerts;
    const platform::Date now = platform::Clock::now();
    const auto line = sourceLine(source);
    for (const auto& event : events) {
        if (!preferences.isResetNotificationEnabled(event.providerID)) continue;
        const QuotaNotifyEnvelope envelope =
            event.makeNotificationEnvelope(preferences.appLanguage, platform::TimeZone::current(), line);
        QuotaLocalNotification alert;
        // Built from the surface and the envelope ID, so the same event on the same surface always
        // maps to one notification identifier.
        alert.identifier = "quota.notify." + std::string(toString(surface_)) + "." + event.envelopeID();
        // The title is the envelope's trimmed title when it is non-empty; otherwise it is the
        // provider display name the envelope resolves.
        alert.title = firstNonEmptyTrimmed({envelope.title}).value_or(envelope.resolvedProviderDisplayName());
        alert.body = envelope.notificationBody();
        alert.playSound = preferences.resetNotifications.playSound;
        alert.fireAt = now;
        alert.soundEvent = QuotaNotificationSoundEvent::quotaResetComplete;
        alert.providerID = event.providerID;
        alert.providerDisplayName = event.providerDisplayName;
        alert.threadIdentifier = "notify." + envelope.resolvedGroupKey();
        // Prefers the envelope's source line and falls back to its source name.
        alert.sourceLine = envelope.sourceLine ? envelope.sourceLine : envelope.sourceName;
        alerts.push_back(std::move(alert));
    }
    return alerts;
}

// Upserts one envelope per event through a local copy of notifyInboxStore_. Each row is tagged as
// a local refresh alert delivered through this surface's local channel, with no further details.
void QuotaNotificationManager::archiveRefreshEvents(const std::vector<QuotaRefreshEvent>& events,
                                                    const std::optional<QuotaSnapshotSource>& source,
                                                    const QuotaUserPreferences& preferences) const {
    const auto line = sourceLine(source);
    const std::vector<std::string> deliveredVia{localDeliveryChannel(surface_)};
    QuotaNotifyInboxStore inbox = notifyInboxStore_;
    for (const auto& event : events) {
        // The try covers a single event, so one failed upsert skips only that row.
        try {
            inbox.upsert(event.makeNotificationEnvelope(preferences.appLanguage, platform::TimeZone::current(), line),
                         QuotaNotifyArchiveOrigin::localQuotaRefreshAlert, deliveredVia, std::nullopt, std::nullopt);
        } catch (const std::exception&) {
            // One missing row; the next event is still archived.
        }
    }
}

} // namespace brinkvault
