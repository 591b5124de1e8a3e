/*
 * Runs the manager's immediate pipeline and blocking wrappers around the process's notification
 * centre. postImmediateNotifications drops repeated identifiers and reserves new ones in
 * ImmediateState on its serial queue. It then asks the centre for pending requests, then for
 * delivered ones. postReserved runs in the last completion: it releases identifiers already
 * present, archives the rest in the notify inbox and adds each as a request unless Do-Not-Disturb
 * is on. A reservation is released on a skip, a suppression or a refused add, and kept otherwise.
 * The static wrappers turn the centre's completion-style calls into returning calls through
 * waitForCompletion.
 */
#include "notifications/QuotaNotificationManager.h"

#include <future>
#include <iostream>
#include <unordered_set>

#include "notifications/QuotaNotificationContentModel.h"
#include "notifications/QuotaNotificationSounds.h"
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"

namespace brinkvault {

// Held through a shared_ptr, so completion handlers that captured it keep the queue and the set
// alive after the manager is gone.
struct QuotaNotificationManager::ImmediateState {
    platform::SerialQueue queue{immediateQueueLabel};
    std::set<std::string> reservedImmediateNotificationIdentifiers; // only touched on `queue`

    // Keeps, in order, the records whose identifier was not reserved yet and reserves them.
    std::vector<QuotaLocalNotification> reserveImmediateNotificationIdentifiers(
        std::vector<QuotaLocalNotification> notifications) {
        // Example: with "a" already reserved, the input [a, b] returns [b] and the set becomes {a,
        // b}. Records that are kept are moved out of the local vector.
        return queue.sync([this, &notifications] {
            std::vector<QuotaLocalNotification> kept;
            for (auto& notification : notifications) {
                // insert both tests and reserves in one step on the queue, so two concurrent posts
                // of the same identifier cannot both keep it.
                if (reservedImmediateNotificationIdentifiers.insert(notification.identifier).second) {
                    kept.push_back(std::move(notification));
                }
            }
            return kept;
        });
    }

    // Erasing an identifier that is not reserved does nothing, so releasing twice is harmless.
    void releaseImmediateNotificationIdentifiers(const std::vector<std::string>& identifiers) {
        queue.sync([this, &identifiers] {
            for (const auto& identifier : identifiers) reservedImmediateNotificationIdentifiers.erase(identifier);
        });
    }
};

namespace notification_manager {
namespace {

// Algorithm of the immediate pipeline's sound: the record's event sound, else the
// preferences' default name with "default" behind it.
std::optional<platform::NotificationSound> immediateSound(const QuotaLocalNotification& notification,
                                                          const QuotaUserPreferences& preferences) {
    // A record with playSound off stays silent whatever its event or the preferences say.
    if (!notification.playSound) return std::nullopt;
    if (notification.soundEvent) return notificationSound(*notification.soundEvent, preferences);
    return notificationSound(preferences.notificationSoundSettings.defaultSoundName, std::string("default"));
}

// Steps 4 to 6 of the pipeline, run in the centre's completion handler once the pending
// and delivered identifiers are known.
void postReserved(const std::shared_ptr<QuotaNotificationManager::ImmediateState>& state,
                  const QuotaNotifyInboxStore& inbox, const std::vector<QuotaLocalNotification>& reserved,
                  const QuotaUserPreferences& preferences, const std::unordered_set<std::string>& existing,
                  const std::shared_ptr<platform::UserNotificationCenter>& center) {
    // Pointers into `reserved`, which is the vector shared by the completion lambdas and stays
    // alive for this call.
    std::vector<const QuotaLocalNotification*> remaining;
    std::vector<std::string> skipped;
    for (const auto& notification : reserved) {
        if (existing.contains(notification.identifier)) {
            skipped.push_back(notification.identifier);
        } else {
            remaining.push_back(&notification);
        }
    }
    // Released so that a later post may reserve the identifier again once the pending or delivered
    // request is gone.
    if (!skipped.empty()) state->releaseImmediateNotificationIdentifiers(skipped);

    QuotaNotifyInboxStore store = inbox;
    for (const auto* notification : remaining) {
        // Archiving happens before the Do-Not-Disturb check, so a suppressed record still gets its
        // inbox row. Records without an archive entry are posted but not archived.
        if (const auto& entry = notification->archiveEntry) {
            try {
                store.upsert(entry->envelope, entry->origin, entry->deliveredVia, entry->pairingToken,
                             entry->mailboxRecordName);
            } catch (const std::exception&) {
                // The alert is still shown; the inbox misses one row.
            }
        }
        platform::NotificationContent content;
        content.title = notification->title;
        content.body = notification->body;
        const auto chosenSound = immediateSound(*notification, preferences);
        // Defaults are read again for each record. Without a standard store, Do-Not-Disturb counts
        // as off and sound as on.
        const auto defaults = platform::UserDefaults::standard();
        const bool doNotDisturb = defaults && isWorkbenchDoNotDisturbOn(*defaults);
        const bool soundEnabled = !defaults || isWorkbenchSoundEnabled(*defaults);
        // Example: Do-Not-Disturb off with sound disabled posts a silent alert; Do-Not-Disturb on
        // drops the sound and the alert below.
        content.sound = !doNotDisturb && soundEnabled ? chosenSound : std::nullopt;
        if (doNotDisturb) {
            // Freed so the same identifier can be posted once Do-Not-Disturb is off again.
            state->releaseImmediateNotificationIdentifiers({notification->identifier});
            continue;
        }
        QuotaNotificationManager::composeNotificationContent(content, *notification);
        // The request fires after an interval of 1 s.
        platform::NotificationRequest request{notification->identifier, std::move(content), {1.0, false}};
        // A refused add frees the identifier, so a later post can try again.
        center->add(std::move(request), [state, identifier = notification->identifier](std::optional<std::string> error) {
            // On success the identifier stays reserved, so any later post under it is dropped at
            // reservation.
            if (!error) return;
            std::cerr << "brinkvault.notification: adding " << identifier << " failed: " << *error << "\n";
            state->releaseImmediateNotificationIdentifiers({identifier});
        });
    }
}

// Blocks the calling thread until `start` calls the completion it is given. The completion must be
// called exactly once: a second call makes std::promise throw std::future_error, and none leaves
// get waiting for ever.
template <class Result, class Start>
Result waitForCompletion(Start&& start) {
    std::promise<Result> answer;
    auto future = answer.get_future();
    // Capturing `answer` by reference works because this frame stays in future.get until set_value
    // has run.
    start([&answer](Result result) { answer.set_value(std::move(result)); });
    return future.get();
}

} // namespace
} // namespace notification_manager

using namespace notification_manager;

// Each manager gets its own ImmediateState and scheduling queue, so reservations are not shared
// between managers.
QuotaNotificationManager::QuotaNotificationManager(QuotaPreferencesStore preferencesStore,
                                                   QuotaNotifyInboxStore notifyInboxStore, QuotaAlertSurface surface)
    : preferencesStore_(std::move(preferencesStore)),
      notifyInboxStore_(std::move(notifyInboxStore)),
      surface_(surface),
      immediateState_(std::make_shared<ImmediateState>()),
      schedulingQueue_(std::make_unique<platform::SerialQueue>("brinkvault.notification.scheduling")) {}

void QuotaNotificationManager::requestAuthorizationIfNeeded() {
    auto center = platform::UserNotificationCenter::current();
    center->getNotificationSettings([center](platform::NotificationSettings settings) {
        // Only an undecided status triggers the request; granted or denied leaves the centre
        // untouched, and the answer is ignored.
        if (settings.authorizationStatus != platform::AuthorizationStatus::notDetermined) return;
        center->requestAuthorization([](bool, std::optional<std::string>) {});
    });
}

void QuotaNotificationManager::clearScheduledNotifications() {
    auto center = platform::UserNotificationCenter::current();
    // The pending and delivered queries run independently, so neither removal waits for the other.
    center->getPendingNotificationRequests([center](std::vector<platform::NotificationRequest> pending) {
        std::vector<std::string> identifiers;
        for (const auto& request : pending) {
            // Example: "quota.renewal.x" is removed and "other.y" is kept. Reserved immediate
            // identifiers are not released here, so reposting a cleared identifier is still
            // dropped.
            if (request.identifier.starts_with(identifierPrefix)) identifiers.push_back(request.identifier);
        }
        if (!identifiers.empty()) center->removePendingNotificationRequests(std::move(identifiers));
    });
    center->getDeliveredNotifications([center](std::vector<platform::DeliveredNotification> delivered) {
        std::vector<std::string> identifiers;
        for (const auto& notification : delivered) {
            if (notification.request.identifier.starts_with(identifierPrefix)) {
                identifiers.push_back(notification.request.identifier);
            }
        }
        if (!identifiers.empty()) center->removeDeliveredNotifications(std::move(identifiers));
    });
}

void QuotaNotificationManager::postImmediateNotifications(const std::vector<QuotaLocalNotification>& notifications,
                                                          const QuotaUserPreferences& preferences) {
    // An empty batch returns without touching the queue or the centre.
    if (notifications.empty()) return;
    std::vector<QuotaLocalNotification> unique;
    std::unordered_set<std::string> seen;
    for (const auto& notification : notifications) {
        // The first record under an identifier wins: [a, b, a'] becomes [a, b].
        if (seen.insert(notification.identifier).second) unique.push_back(notification);
    }
    auto reserved = immediateState_->reserveImmediateNotificationIdentifiers(std::move(unique));
    // When every identifier was already reserved, the centre is not queried at all.
    if (reserved.empty()) return;

    auto center = platform::UserNotificationCenter::current();
    // One shared vector serves both nested completions without copying the records again. The
    // preferences are captured by value, so the caller's object may go.
    auto shared = std::make_shared<const std::vector<QuotaLocalNotification>>(std::move(reserved));
    center->getPendingNotificationRequests([state = immediateState_, inbox = notifyInboxStore_, shared, preferences,
                                            center](std::vector<platform::NotificationRequest> pending) {
        auto existing = std::make_shared<std::unordered_set<std::string>>();
        for (const auto& request : pending) existing->insert(request.identifier);
        // The delivered query starts only inside the pending completion, so postReserved sees both
        // sets merged into `existing`.
        center->getDeliveredNotifications([state, inbox, shared, preferences, center,
                                           existing](std::vector<platform::DeliveredNotification> delivered) {
            for (const auto& notification : delivered) existing->insert(notification.request.identifier);
            postReserved(state, inbox, *shared, preferences, *existing, center);
        });
    });
}

platform::NotificationContent& QuotaNotificationManager::composeNotificationContent(
    platform::NotificationContent& content, const QuotaLocalNotification& notification) {
    // Any attachments already on the content are replaced by the single artwork attachment.
    if (notification.artworkURL) {
        try {
            content.attachments = {platform::NotificationAttachment::make(artworkAttachmentIdentifier, *notification.artworkURL)};
        } catch (const std::exception&) {
            // A missing or unreadable picture costs the attachment, never the notification.
            content.attachments.clear();
        }
    }
    content.body = QuotaNotificationContentModel::resolvedBody(content.body, notification.sourceLine);
    // Without a resolved thread, the content keeps whatever thread identifier it already had.
    if (auto thread = QuotaNotificationContentModel::resolvedThreadIdentifier(notification.threadIdentifier,
                                                                               notification.providerID)) {
        content.threadIdentifier = std::move(*thread);
    }
    // The target content identifier and the category are always set, replacing earlier values.
    content.targetContentIdentifier = QuotaNotificationContentModel::resolvedTargetContentIdentifier(notification.identifier);
    content.categoryIdentifier = communicationCategoryIdentifier;
    return content;
}

void QuotaNotificationManager::add(const platform::NotificationRequest& request,
                                   platform::UserNotificationCenter& center) {
    // The request and the centre are captured by reference; they must stay valid until the
    // centre's completion has run, which this call waits for.
    const auto error = waitForCompletion<std::optional<std::string>>(
        [&](auto completion) { center.add(request, std::move(completion)); });
    // An empty optional is success; any error text becomes the exception's payload.
    if (error) throw platform::UserNotificationError(*error);
}

platform::NotificationSettings QuotaNotificationManager::notificationSettings() {
    auto center = platform::UserNotificationCenter::current();
    return waitForCompletion<platform::NotificationSettings>(
        [&](auto completion) { center->getNotificationSettings(std::move(completion)); });
}

bool QuotaNotificationManager::requestAuthorization() {
    auto center = platform::UserNotificationCenter::current();
    return waitForCompletion<bool>([&](auto completion) {
        // The centre's error text is dropped; only the granted flag comes back.
        center->requestAuthorization(
            [completion = std::move(completion)](bool granted, std::optional<std::string>) { completion(granted); });
    });
}

std::vector<platform::NotificationRequest> QuotaNotificationManager::pendingNotificationRequests(
    platform::UserNotificationCenter& center) {
    return waitForCompletion<std::vector<platform::NotificationRequest>>(
        [&](auto completion) { center.getPendingNotificationRequests(std::move(completion)); });
}

bool QuotaNotificationManager::isReserved(const std::string& identifier) const {
    // Answers for the instant of the check; another thread may reserve or release the identifier
    // right after.
    return immediateState_->queue.sync(
        [this, &identifier] { return immediateState_->reservedImmediateNotificationIdentifiers.contains(identifier); });
}

std::string_view toString(QuotaNotificationManager::QuotaBridgeEventSoundOutcome outcome) {
    switch (outcome) {
    case QuotaNotificationManager::QuotaBridgeEventSoundOutcome::played:
        return "played";
    case QuotaNotificationManager::QuotaBridgeEventSoundOutcome::mutedByPreference:
        return "mutedByPreference";
    case QuotaNotificationManager::QuotaBridgeEventSoundOutcome::lookupFailed:
        // The break falls through to the final return, so lookupFailed and any value outside the
        // enum both map to "lookupFailed".
        break;
    }
    return "lookupFailed";
}

} // namespace brinkvault
