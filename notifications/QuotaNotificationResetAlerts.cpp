// Imminent-reset and reset-complete alerts: the immediate ones from two snapshots, the
// scheduled ones from one, and the reconciliation that replaces the pending set.

#include "notifications/QuotaNotificationManager.h"

#include "core/QuotaExperience.h"
#include "core/QuotaModelTexts.h"
#include "notifications/QuotaNotificationSounds.h"
#include "notifications/QuotaNotificationTexts.h"
#include "notifications/QuotaSnapshotAlertSupport.h"
#include "platform/Clock.h"

namespace brinkvault {

namespace notification_reset_alerts {
namespace {

// Lead of 900 seconds before a reset. An immediate imminent alert needs the reset to cross inside
// this lead between two snapshots, and a scheduled imminent alert fires this long before
// `resetsAt`.
constexpr double imminentLeadSeconds = 900;
// Imminent alerts, whether immediate or scheduled, only cover windows used at least this many
// percent. At 49.9 a window gets none; at 50 it qualifies.
constexpr double imminentUsageFloor = 50.0;
// Percentage points that usage must fall between snapshots to count as a completed reset. A drop
// from 72 to 62 qualifies; a drop from 72 to 63 does not.
constexpr double resetCompleteDrop = 10.0;
// Used when the imminent moment has already passed but the reset is still ahead: the alert fires
// this many seconds from now instead of being dropped.
constexpr double catchUpDelaySeconds = 5;
// A scheduled reset-complete alert fires this many seconds after `resetsAt`, not at the reset
// instant itself.
constexpr double resetCompleteDelaySeconds = 5;
// Floor for the trigger interval in reconcileScheduledResetAlerts. A positive interval below one
// second is raised to one.
constexpr double minimumTriggerInterval = 1.0;

// Chooses the identifier builder, the sound event and the `canonical_event_kind` extra inside
// resetAlert.
enum class ResetAlertKind { imminent, complete };

// The four text lines of one alert. The local notification body joins all four, while the archived
// envelope moves `label` into its subtitle and joins the other two.
struct ResetAlertTexts {
    std::string title;
    std::string label;
    std::string usage;
    std::string closing; // the reset summary, or the new-cycle text of a scheduled reset-complete alert
};

// Remaining share is 100 minus used, clamped at zero. Used 37.5 gives 62.5 remaining; used 112
// gives 0 rather than a negative phrase.
std::string remainingText(const QuotaWindow& window, QuotaLanguagePreference language) {
    const double remaining = 100.0 - window.usedPercent;
    return percentPhrase(remaining < 0 ? 0 : remaining, language, " remaining", "剩余 ");
}

std::string usedText(const QuotaWindow& window, QuotaLanguagePreference language) {
    return percentPhrase(window.usedPercent, language, " used", "已用 ");
}

std::string newCycleText(QuotaLanguagePreference language) {
    return QuotaExperience::usesChinese(language) ? "新周期已开始" : "new cycle started";
}

// The record and its archive entry; the envelope is the alert without its label line.
QuotaLocalNotification resetAlert(ResetAlertKind kind, QuotaAlertSurface surface, const QuotaSnapshot& snapshot,
                                  const ProviderQuota& provider, const QuotaWindow& window,
                                  const ResetAlertTexts& texts, platform::Date fireAt,
                                  const QuotaUserPreferences& preferences) {
    // The key comes from the reset time, so each reset of the same window gets its own identifier.
    // reconcileScheduledResetAlerts withdraws pending alerts by identifier prefix, so these
    // builders and that prefix check must stay in agreement.
    const std::string key = resetKey(window.resetsAt);
    const bool imminent = kind == ResetAlertKind::imminent;
    QuotaLocalNotification alert;
    alert.identifier = imminent ? imminentResetIdentifier(provider.id, window.id, key)
                                : resetCompleteIdentifier(provider.id, window.id, key);
    alert.title = texts.title;
    // Empty parts are left to joinedBodyParts; the envelope body at the same step omits the label
    // because it becomes the subtitle.
    alert.body = joinedBodyParts({texts.label, texts.usage, texts.closing});
    // This only records the preference; reconcileScheduledResetAlerts plays a sound only when
    // `soundEvent` is also set.
    alert.playSound = preferences.resetNotifications.playSound;
    alert.fireAt = fireAt;
    alert.soundEvent = imminent ? QuotaNotificationSoundEvent::quotaImminentReset
                                : QuotaNotificationSoundEvent::quotaResetComplete;
    alert.providerID = provider.id;
    alert.providerDisplayName = provider.displayName;
    alert.sourceLine = sourceLine(snapshot.source);

    QuotaNotifyEnvelope envelope;
    envelope.id = alert.identifier;
    // The archive row is stamped with the snapshot time, not `fireAt`. A scheduled alert's row
    // therefore carries the time it was planned, not the time it fires.
    envelope.createdAt = snapshot.generatedAt;
    envelope.title = alert.title;
    envelope.subtitle = texts.label;
    envelope.body = joinedBodyParts({texts.usage, texts.closing});
    // Without a source, the source ID and name stay unset, while `sourceLine` is still copied from
    // the alert.
    if (snapshot.source) {
        envelope.sourceID = snapshot.source->sourceID;
        envelope.sourceName = snapshot.source->sourceName;
    }
    envelope.sourceLine = alert.sourceLine;
    envelope.providerID = provider.id;
    envelope.providerDisplayName = provider.displayName;
    envelope.groupID = provider.id;
    envelope.iconHint = provider.id;
    envelope.autoCopy = false;
    envelope.isArchive = true;
    envelope.category = QuotaNotifyMessageCategory::quotaRefresh;
    // Should this envelope pass through QuotaNotificationRouter::sameAccountPublishMode,
    // "cloudkit_private_only" is none of its fallback values and reads as strict.
    envelope.extras = {{"canonical_event_kind", imminent ? "quota_reset_imminent" : "quota_reset_completed"},
                       {"same_account_mode", "cloudkit_private_only"}};

    QuotaNotifyArchiveEntry entry;
    entry.envelope = std::move(envelope);
    entry.archivedAt = snapshot.generatedAt;
    entry.origin = QuotaNotifyArchiveOrigin::localQuotaRefreshAlert;
    // Exactly one delivery label, derived from the manager's surface.
    entry.deliveredVia = {localDeliveryChannel(surface)};
    alert.archiveEntry = std::move(entry);
    return alert;
}

// Calls `visit(provider, window, previousWindow)` for each eligible, selected window that
// has a window to compare with in the previous snapshot.
template <class Visit>
void forEachComparedWindow(const QuotaSnapshot& current, const QuotaSnapshot& previous,
                           const QuotaUserPreferences& preferences, Visit&& visit) {
    for (const auto& provider : current.providers) {
        if (!preferences.isResetNotificationEnabled(provider.id)) continue;
        // A provider missing from the previous snapshot yields no window, so a newly appeared
        // provider gets no immediate reset alerts.
        const ProviderQuota* previousProvider = snapshotalerts::findProvider(previous, provider.id);
        if (!previousProvider) continue;
        const auto selection = snapshotalerts::windowSelection(preferences.resetNotifications, provider.id);
        for (const auto& window : provider.windows) {
            if (!snapshotalerts::isSelected(selection, window.id)) continue;
            // Windows are matched by ID through comparedWindow. An unmatched window is skipped
            // rather than compared with nothing.
            const auto previousWindow = snapshotalerts::comparedWindow(*previousProvider, window.id);
            if (!previousWindow) continue;
            visit(provider, window, *previousWindow);
        }
    }
}

} // namespace
} // namespace notification_reset_alerts

using namespace notification_reset_alerts;

std::vector<QuotaLocalNotification> QuotaNotificationManager::imminentResetNotifications(
    const QuotaSnapshot& current, const QuotaSnapshot& previous, const QuotaUserPreferences& preferences) const {
    std::vector<QuotaLocalNotification> alerts;
    // The global imminent switch is checked once, before any provider or window is visited.
    if (!preferences.resetNotifications.imminentResetEnabled) return alerts;
    // The clock is read once, so every alert in this batch shares the same `fireAt` and the same
    // reference for `lead`.
    const platform::Date now = platform::Clock::now();
    const auto language = preferences.appLanguage;
    forEachComparedWindow(current, previous, preferences,
                          [&](const ProviderQuota& provider, const QuotaWindow& window, const QuotaWindow& previousWindow) {
        if (!window.resetsAt || !previousWindow.resetsAt) return;
        // The two leads are measured against different times: `lead` against now, and
        // `previousLead` against the previous snapshot's generation time.
        const double lead = window.resetsAt->timeIntervalSince(now);
        const double previousLead = previousWindow.resetsAt->timeIntervalSince(previous.generatedAt);
        // The alert fires only when the 900-second line was crossed between snapshots. Take a
        // previous snapshot at 10:00 with reset at 10:20 (lead 1200) and now 10:10 (lead 600) at
        // 80% used: the alert fires. A later refresh has `previousLead` ≤ 900 and stays silent.
        if (!(previousLead > imminentLeadSeconds && lead > 0 && lead <= imminentLeadSeconds &&
              window.usedPercent >= imminentUsageFloor)) {
            return;
        }
        const ResetAlertTexts texts{imminentResetTitle(provider.displayName, language), localizedLabel(window, language),
                                    usedText(window, language), resetSummaryText(window.resetsAt, language)};
        // `fireAt` is now: this alert is meant for immediate delivery, not scheduling.
        alerts.push_back(resetAlert(ResetAlertKind::imminent, surface_, current, provider, window, texts, now, preferences));
    });
    return alerts;
}

std::vector<QuotaLocalNotification> QuotaNotificationManager::resetCompleteNotifications(
    const QuotaSnapshot& current, const QuotaSnapshot& previous, const QuotaUserPreferences& preferences) const {
    std::vector<QuotaLocalNotification> alerts;
    if (!preferences.resetNotifications.resetCompleteEnabled) return alerts;
    const platform::Date now = platform::Clock::now();
    const auto language = preferences.appLanguage;
    forEachComparedWindow(current, previous, preferences,
                          [&](const ProviderQuota& provider, const QuotaWindow& window, const QuotaWindow& previousWindow) {
        // Both absent is no change; one absent is.
        if (window.resetsAt == previousWindow.resetsAt) return;
        // Besides a changed reset time, usage must have fallen by at least 10 points. From 85 to 5
        // alerts (5 + 10 ≤ 85); from 40 to 35 does not (45 > 40).
        if (!(window.usedPercent + resetCompleteDrop <= previousWindow.usedPercent)) return;
        const ResetAlertTexts texts{suffixedTitle(provider.displayName, language, " refreshed", " 已刷新"),
                                    localizedLabel(window, language), remainingText(window, language),
                                    resetSummaryText(window.resetsAt, language)};
        // The text closes with the new reset summary and reports remaining rather than used share,
        // unlike the imminent alert.
        alerts.push_back(resetAlert(ResetAlertKind::complete, surface_, current, provider, window, texts, now, preferences));
    });
    return alerts;
}

std::vector<QuotaLocalNotification> QuotaNotificationManager::scheduledResetNotifications(
    const QuotaSnapshot& snapshot, const QuotaUserPreferences& preferences) const {
    std::vector<QuotaLocalNotification> alerts;
    const auto& settings = preferences.resetNotifications;
    // With both kinds switched off, nothing is scheduled, and a caller that reconciles with this
    // empty list only withdraws.
    if (!settings.imminentResetEnabled && !settings.resetCompleteEnabled) return alerts;
    const platform::Date now = platform::Clock::now();
    const auto language = preferences.appLanguage;
    for (const auto& provider : snapshot.providers) {
        if (!preferences.isResetNotificationEnabled(provider.id)) continue;
        const auto selection = snapshotalerts::windowSelection(settings, provider.id);
        for (const auto& window : provider.windows) {
            // Unlike the immediate alerts, only one snapshot is needed. Windows without a reset
            // time cannot be scheduled and are skipped.
            if (!snapshotalerts::isSelected(selection, window.id) || !window.resetsAt) continue;
            const platform::Date resetsAt = *window.resetsAt;
            if (settings.imminentResetEnabled && window.usedPercent >= imminentUsageFloor) {
                // Suppose reset is at 12:00. At 11:30 the candidate 11:45 lies ahead and is used.
                // At 11:50 the candidate has passed but the reset has not, so the alert fires at
                // 11:50:05. At 12:01 no imminent alert is made.
                const platform::Date candidate = resetsAt.addingTimeInterval(-imminentLeadSeconds);
                std::optional<platform::Date> fireAt;
                if (candidate > now) {
                    fireAt = candidate;
                } else if (resetsAt > now) {
                    fireAt = now.addingTimeInterval(catchUpDelaySeconds);
                }
                if (fireAt) {
                    const ResetAlertTexts texts{imminentResetTitle(provider.displayName, language),
                                                localizedLabel(window, language), usedText(window, language),
                                                resetSummaryText(window.resetsAt, language)};
                    alerts.push_back(resetAlert(ResetAlertKind::imminent, surface_, snapshot, provider, window, texts,
                                                *fireAt, preferences));
                }
            }
            if (settings.resetCompleteEnabled) {
                // No usage floor applies here. Only a firing moment already in the past drops the
                // alert; for example, a reset at 12:00 seen at 11:59:58 is still scheduled for
                // 12:00:05.
                const platform::Date fireAt = resetsAt.addingTimeInterval(resetCompleteDelaySeconds);
                if (fireAt > now) {
                    // The usage shown is the one before the reset: what the new cycle frees.
                    const ResetAlertTexts texts{suffixedTitle(provider.displayName, language, " refreshed", " 已刷新"),
                                                localizedLabel(window, language), remainingText(window, language),
                                                newCycleText(language)};
                    alerts.push_back(resetAlert(ResetAlertKind::complete, surface_, snapshot, provider, window, texts,
                                                fireAt, preferences));
                }
            }
        }
    }
    return alerts;
}

void QuotaNotificationManager::reconcileScheduledResetAlerts(const std::vector<platform::NotificationRequest>& pending,
                                                             const std::vector<QuotaLocalNotification>& requests,
                                                             platform::UserNotificationCenter& center,
                                                             const QuotaUserPreferences& preferences) const {
    // Every pending request carrying either prefix is withdrawn, including those absent from
    // `requests`. The pending set is replaced, not merged.
    std::vector<std::string> withdrawn;
    for (const auto& request : pending) {
        if (request.identifier.starts_with("quota.imminent-reset.") ||
            request.identifier.starts_with("quota.reset-complete.")) {
            withdrawn.push_back(request.identifier);
        }
    }
    // The center is only called when something matched.
    if (!withdrawn.empty()) center.removePendingNotificationRequests(std::move(withdrawn));

    // Upserts go through a local copy of `notifyInboxStore_`; the member itself is not assigned
    // here.
    QuotaNotifyInboxStore inbox = notifyInboxStore_;
    for (const auto& alert : requests) {
        // The clock is re-read for each alert. A `fireAt` already reached is skipped, and the
        // negated test also skips a NaN interval.
        double interval = alert.fireAt.timeIntervalSince(platform::Clock::now());
        if (!(interval > 0)) continue;
        // The switches are read per alert. With do-not-disturb on, the alert is neither scheduled
        // nor archived, and since the old alerts were already withdrawn, the pending set ends
        // empty.
        const auto switches = QuotaWorkbenchSwitches::current();
        if (switches.doNotDisturb) continue;
        std::optional<platform::NotificationSound> sound;
        // A sound needs both the stored preference and a sound event; the sound itself is resolved
        // from the preferences.
        if (alert.playSound && alert.soundEvent) sound = notificationSound(*alert.soundEvent, preferences);
        platform::NotificationContent content = switches.content(alert.title, alert.body, sound);
        // The clamp follows the positivity check, so only positive sub-second intervals are
        // raised. An alert 0.4 s away fires after 1 s.
        if (interval < minimumTriggerInterval) interval = minimumTriggerInterval;
        composeNotificationContent(content, alert);
        platform::NotificationRequest request{alert.identifier, std::move(content), {interval, false}};
        // The inbox row is written when the alert is scheduled, before the alert fires, and before
        // the request is added to the center.
        if (const auto& entry = alert.archiveEntry) {
            try {
                inbox.upsert(entry->envelope, entry->origin, entry->deliveredVia, entry->pairingToken,
                             entry->mailboxRecordName);
            } catch (const std::exception&) {
                // The alert is still scheduled; the inbox misses one row.
            }
        }
        // The add follows the upsert attempt, so an inbox failure never blocks scheduling.
        center.add(std::move(request));
    }
}

} // namespace brinkvault
