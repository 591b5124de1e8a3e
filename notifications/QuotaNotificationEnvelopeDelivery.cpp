// Showing one notify envelope as a local notification on this device.

#include "notifications/QuotaNotificationManager.h"

#include <future>

#include "notifications/QuotaNotificationSounds.h"
#include "platform/Clock.h"
#include "platform/MainQueue.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"

namespace brinkvault {

namespace envelope_delivery {
namespace {

constexpr const char* userInfoPrefix = "qn.";

std::set<platform::NotificationCategory> registeredCategories(platform::UserNotificationCenter& center) {
    std::promise<std::set<platform::NotificationCategory>> answer;
    auto future = answer.get_future();
    center.getNotificationCategories(
        [&answer](std::set<platform::NotificationCategory> categories) { answer.set_value(std::move(categories)); });
    return future.get();
}

} // namespace
} // namespace envelope_delivery

using namespace envelope_delivery;

std::string QuotaNotificationManager::deliveryIdentifier(const QuotaNotifyEnvelope& envelope) const {
    return "quota.notify." + std::string(toString(surface_)) + "." + envelope.id;
}

std::string QuotaNotificationManager::deliver(const QuotaNotifyEnvelope& envelope) {
    // 1. Preferences, read afresh for every delivery.
    const QuotaUserPreferences preferences = preferencesStore_.loadOrEmpty();

    // 2. Permission.
    switch (notificationSettings().authorizationStatus) {
    case platform::AuthorizationStatus::authorized:
    case platform::AuthorizationStatus::provisional:
    case platform::AuthorizationStatus::ephemeral:
        break;
    case platform::AuthorizationStatus::notDetermined:
        if (!requestAuthorization()) throw QuotaNotificationError::authorizationDenied();
        break;
    case platform::AuthorizationStatus::denied:
        throw QuotaNotificationError::authorizationDenied();
    }

    // 3. The identifier: the same envelope on the same surface replaces itself.
    const std::string identifier = deliveryIdentifier(envelope);

    // 4. Texts.
    platform::NotificationContent content;
    content.title = envelope.notificationTitle();
    content.body = envelope.notificationBody();
    if (envelope.subtitle) {
        if (std::string subtitle = platform::trimmed(*envelope.subtitle); !subtitle.empty()) {
            content.subtitle = std::move(subtitle);
        }
    }

    // 5 and 6. Sound, then the workbench switches; the settings' master switch is not asked.
    const auto chosenSound =
        notificationSound(envelope.sound, preferences.notificationSoundSettings.defaultSoundName);
    const auto defaults = platform::UserDefaults::standard();
    const bool doNotDisturb = defaults && isWorkbenchDoNotDisturbOn(*defaults);
    const bool soundEnabled = !defaults || isWorkbenchSoundEnabled(*defaults);
    content.sound = !doNotDisturb && soundEnabled ? chosenSound : std::nullopt;

    // 7. Do-Not-Disturb answers as a delivery would, with nothing shown.
    if (doNotDisturb) return identifier;

    // 8. A badge of 0 is still a badge.
    if (envelope.badge) content.badge = *envelope.badge;

    // 9. The record composition reads.
    QuotaLocalNotification notification;
    notification.identifier = identifier;
    notification.title = content.title;
    notification.body = content.body;
    notification.playSound = content.sound.has_value();
    notification.fireAt = platform::Clock::now();
    notification.providerID = envelope.normalizedProviderID();
    notification.providerDisplayName = envelope.resolvedProviderDisplayName();
    notification.threadIdentifier = envelope.threadIdentifier();
    notification.sourceLine = envelope.sourceLine ? envelope.sourceLine : envelope.sourceName;

    // 10. Composition and user info, on the main queue.
    auto center = platform::UserNotificationCenter::current();
    const auto categories = registeredCategories(*center);
    content = platform::MainQueue::sync([&] {
        composeNotificationContent(content, notification);
        return applyEnvelopeUserInfo(content, envelope, categories);
    });

    // 11 to 13. Replace whatever this identifier showed before, then add.
    platform::NotificationRequest request{identifier, std::move(content), {1.0, false}};
    center->removePendingNotificationRequests({identifier});
    center->removeDeliveredNotifications({identifier});
    add(request, *center);
    return identifier;
}

platform::NotificationContent QuotaNotificationManager::applyEnvelopeUserInfo(
    const platform::NotificationContent& content, const QuotaNotifyEnvelope& envelope,
    const std::set<platform::NotificationCategory>& registeredCategories) {
    platform::NotificationContent result = content;
    // Another device names the category; only one this device registered can take effect.
    if (const auto category = envelope.extras.find("category_id");
        category != envelope.extras.end() && !category->second.empty() &&
        registeredCategories.contains(platform::NotificationCategory{category->second})) {
        result.categoryIdentifier = category->second;
    }
    for (const auto& [key, value] : envelope.extras) result.userInfo[userInfoPrefix + key] = value;
    // The envelope's own identifiers go last, so an extra cannot disguise which envelope a
    // tap belongs to, and they are set even without extras.
    result.userInfo["qn.envelope_id"] = envelope.id;
    if (envelope.providerID) {
        if (std::string provider = platform::trimmed(*envelope.providerID); !provider.empty()) {
            result.userInfo["qn.provider_id"] = std::move(provider);
        }
    }
    if (envelope.sourceID) {
        if (std::string source = platform::trimmed(*envelope.sourceID); !source.empty()) {
            result.userInfo["qn.source_id"] = std::move(source);
        }
    }
    return result;
}

} // namespace brinkvault
