#pragma once
// Turns the product's alerts and notify envelopes into local notification requests of the
// process's UserNotificationCenter (platform::UserNotificationCenter::current()).
//
// One manager is shared by whoever posts through it. Its only state is the set of
// identifiers its immediate pipeline reserved; a serial queue guards that set, and no code
// holds the queue while calling the centre or the inbox. The pipeline's later steps run in
// the centre's completion handlers on the centre's thread and keep the state alive
// themselves, so the manager may go before they finish. Every member may be called from
// any thread.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/ProviderQuota.h"
#include "core/QuotaSnapshot.h"
#include "notifications/QuotaLocalNotification.h"
#include "notifications/QuotaNotificationError.h"
#include "notifications/QuotaRefreshEvent.h"
#include "notifications/QuotaThresholdCrossing.h"
#include "notify/QuotaNotifyEnvelope.h"
#include "notify/QuotaNotifyInboxStore.h"
#include "platform/SerialQueue.h"
#include "platform/UserNotificationCenter.h"
#include "preferences/QuotaAlertSurface.h"
#include "preferences/QuotaPreferencesStore.h"
#include "preferences/QuotaUserPreferences.h"

namespace brinkvault {

class QuotaNotificationManager {
public:
    enum class QuotaBridgeEventSoundOutcome { played, mutedByPreference, lookupFailed };

    static constexpr const char* communicationCategoryIdentifier = "quota.communication";
    static constexpr const char* artworkAttachmentIdentifier = "quota.notification.artwork";
    static constexpr const char* providerThreadPrefix = "quota.provider.";
    static constexpr const char* identifierPrefix = "quota.";
    static constexpr const char* immediateQueueLabel = "brinkvault.notification.immediate";

    QuotaNotificationManager(QuotaPreferencesStore preferencesStore, QuotaNotifyInboxStore notifyInboxStore,
                             QuotaAlertSurface surface);
    QuotaNotificationManager(const QuotaNotificationManager&) = delete;
    QuotaNotificationManager& operator=(const QuotaNotificationManager&) = delete;

    const QuotaPreferencesStore& preferencesStore() const { return preferencesStore_; }
    const QuotaNotifyInboxStore& notifyInboxStore() const { return notifyInboxStore_; }
    QuotaAlertSurface surface() const { return surface_; }

    // Returns at once; asks for permission in the background when none was decided.
    void requestAuthorizationIfNeeded();
    // Returns at once; removes the pending and delivered requests whose identifiers begin
    // "quota.", making no remove call when there are none.
    void clearScheduledNotifications();

    // Drops repeated identifiers (the first wins) and those this manager reserved before,
    // then, in the centre's completions, skips what is pending or delivered, archives the
    // rest in the notify inbox and adds each as a request firing after 1 s, unless
    // Do-Not-Disturb is on. Posted identifiers stay reserved for the manager's life; a
    // skipped, suppressed or failed one is released.
    void postImmediateNotifications(const std::vector<QuotaLocalNotification>& notifications,
                                    const QuotaUserPreferences& preferences);

    // Completes a content whose title, body and sound are set: artwork, body with source
    // line, thread, target content identifier, category. Returns the same content.
    static platform::NotificationContent& composeNotificationContent(platform::NotificationContent& content,
                                                                     const QuotaLocalNotification& notification);

    // Blocking forms of the centre's calls: each returns once the centre's completion ran.
    // add throws the centre's error as platform::UserNotificationError.
    static void add(const platform::NotificationRequest& request, platform::UserNotificationCenter& center);
    static platform::NotificationSettings notificationSettings();
    static bool requestAuthorization();
    static std::vector<platform::NotificationRequest> pendingNotificationRequests(platform::UserNotificationCenter& center);

    // Loads the preferences and rebuilds the scheduled reset alerts and renewal reminders
    // (every call); when the previous snapshot is of another time, also archives the
    // refresh events between the two and posts the threshold, imminent-reset,
    // reset-complete and provider-recovery alerts in one immediate call. Returns once
    // the work is queued: scheduling runs on this manager's scheduling queue, one run
    // at a time, and a run starts only after the previous run's requests reached the
    // centre, so the last snapshot processed decides what stays pending. The immediate
    // call follows on the same queue, so it sees the scheduled alerts of its snapshot.
    void process(const QuotaSnapshot& snapshot, const std::optional<QuotaSnapshot>& previousSnapshot);
    // Returns once every scheduling run queued so far has handed its requests to the
    // centre (tests, benchmarks, and callers about to exit).
    void waitUntilSchedulingIdle();

    // The highest threshold each selected window of each enabled provider crossed: the
    // previous usage strictly below it, the current at least it. The flag changes nothing.
    static std::vector<QuotaThresholdCrossing> thresholdEvents(QuotaAlertSurface surface, const QuotaSnapshot& current,
                                                               const QuotaSnapshot& previous,
                                                               const QuotaUserPreferences& preferences,
                                                               bool respectsProviderNotificationSettings);
    static std::string thresholdAlertTitle(std::string_view providerDisplayName, QuotaLanguagePreference language,
                                           double usedPercent);
    std::vector<QuotaLocalNotification> thresholdNotifications(const QuotaSnapshot& current,
                                                               const QuotaSnapshot& previous,
                                                               const QuotaUserPreferences& preferences) const;
    std::vector<QuotaLocalNotification> providerRecoveryNotifications(const std::vector<QuotaRefreshEvent>& events,
                                                                      const std::optional<QuotaSnapshotSource>& source,
                                                                      const QuotaUserPreferences& preferences) const;
    // Writes each event's envelope to the notify inbox; a failed write skips that event.
    void archiveRefreshEvents(const std::vector<QuotaRefreshEvent>& events,
                              const std::optional<QuotaSnapshotSource>& source,
                              const QuotaUserPreferences& preferences) const;

    // Reset alerts. The immediate builders compare the two snapshots against now (Clock);
    // the scheduled one reads one snapshot. Texts are fixed when a list is built.
    std::vector<QuotaLocalNotification> imminentResetNotifications(const QuotaSnapshot& current,
                                                                   const QuotaSnapshot& previous,
                                                                   const QuotaUserPreferences& preferences) const;
    std::vector<QuotaLocalNotification> resetCompleteNotifications(const QuotaSnapshot& current,
                                                                   const QuotaSnapshot& previous,
                                                                   const QuotaUserPreferences& preferences) const;
    std::vector<QuotaLocalNotification> scheduledResetNotifications(const QuotaSnapshot& snapshot,
                                                                    const QuotaUserPreferences& preferences) const;
    // Withdraws every pending reset alert, then schedules and archives the list, unless
    // Do-Not-Disturb is on. Intervals count from now (Clock) at this call.
    void reconcileScheduledResetAlerts(const std::vector<platform::NotificationRequest>& pending,
                                       const std::vector<QuotaLocalNotification>& requests,
                                       platform::UserNotificationCenter& center,
                                       const QuotaUserPreferences& preferences) const;

    // Renewal reminders: withdraws pending "quota.renewal." requests the list no longer
    // holds, leaves those it holds untouched, schedules the new ones (never archived).
    void reconcileRenewalReminders(const std::vector<platform::NotificationRequest>& pending,
                                   const std::vector<QuotaLocalNotification>& requests,
                                   platform::UserNotificationCenter& center,
                                   const QuotaUserPreferences& preferences) const;

    // Test alerts: ask for permission when nobody has yet (QuotaNotificationError when it
    // is refused), ignore the alert switches, post under a new identifier after 1 s and
    // return the body shown (without posting under Do-Not-Disturb). Throw the centre's add
    // error. They run on the main queue, so a thread other than the main one needs it pumped.
    std::string sendTestNotification(const ProviderQuota& provider, const std::optional<QuotaSnapshotSource>& source,
                                     const std::optional<QuotaUserPreferences>& preferences);
    std::string sendTestRenewalNotification(const std::string& providerID, const std::string& providerDisplayName,
                                            const ProviderSubscriptionProfile& profile,
                                            const std::optional<QuotaUserPreferences>& preferences);

    // Shows the envelope as "quota.notify.<surface>.<id>", replacing an earlier one, and
    // returns that identifier (also under Do-Not-Disturb, when nothing is posted). Throws
    // QuotaNotificationError when permission is denied and the centre's add error.
    // Composition runs on the main queue, so a thread other than the main one needs the
    // main queue pumped.
    std::string deliver(const QuotaNotifyEnvelope& envelope);
    std::string deliveryIdentifier(const QuotaNotifyEnvelope& envelope) const;

    // With extras: "qn.envelope_id", the non-empty trimmed provider and source ids, then
    // every extra under "qn." + key; the reserved keys are written last, so an extra cannot
    // replace them. An extra "category_id" becomes the category only when it is one of
    // `registeredCategories`. Without extras only the reserved keys are set.
    static platform::NotificationContent applyEnvelopeUserInfo(
        const platform::NotificationContent& content, const QuotaNotifyEnvelope& envelope,
        const std::set<platform::NotificationCategory>& registeredCategories);

    // Plays a bridge event's sound through the desktop sound player; never copies files.
    static QuotaBridgeEventSoundOutcome playBridgeEventSound(QuotaNotificationSoundEvent event,
                                                             const std::optional<std::string>& bridgeSourceRawValue,
                                                             const QuotaPreferencesStore& preferencesStore);

    // Whether the immediate pipeline holds the identifier reserved (tests, diagnostics).
    bool isReserved(const std::string& identifier) const;

    struct ImmediateState;

private:
    QuotaPreferencesStore preferencesStore_;
    QuotaNotifyInboxStore notifyInboxStore_;
    QuotaAlertSurface surface_;
    std::shared_ptr<ImmediateState> immediateState_;
    // Last, so it is torn down (running what is queued) while the fields above still live.
    std::unique_ptr<platform::SerialQueue> schedulingQueue_;

    // Builds nothing; reads the centre's pending requests on the scheduling queue and
    // hands them to `reconcile`.
    void scheduleOnQueue(std::vector<QuotaLocalNotification> requests, const QuotaUserPreferences& preferences,
                         void (QuotaNotificationManager::*reconcile)(const std::vector<platform::NotificationRequest>&,
                                                                     const std::vector<QuotaLocalNotification>&,
                                                                     platform::UserNotificationCenter&,
                                                                     const QuotaUserPreferences&) const);
};

std::string_view toString(QuotaNotificationManager::QuotaBridgeEventSoundOutcome outcome);

} // namespace brinkvault
