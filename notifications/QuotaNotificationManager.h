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

#include "notifications/QuotaLocalNotification.h"
#include "notifications/QuotaNotificationError.h"
#include "notify/QuotaNotifyEnvelope.h"
#include "notify/QuotaNotifyInboxStore.h"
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
};

std::string_view toString(QuotaNotificationManager::QuotaBridgeEventSoundOutcome outcome);

} // namespace brinkvault
