// Playing a bridge event's sound directly through the desktop sound player.

#include "notifications/QuotaNotificationManager.h"

#include <mutex>

#include "notifications/QuotaNotificationSounds.h"
#include "platform/SoundPlayer.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"

namespace brinkvault {

namespace bridge_event_sound {
namespace {

// The sound playing now: playback runs on after the call returns, so the player must outlive it.
std::mutex currentPlayerLock;
std::shared_ptr<platform::SoundPlayer>& currentPlayer() {
    // The holder is allocated once and never deleted, so it is not destroyed at exit. The shown
    // code writes it only under currentPlayerLock.
    static auto* player = new std::shared_ptr<platform::SoundPlayer>();
    return *player;
}

} // namespace
} // namespace bridge_event_sound

using namespace bridge_event_sound;

QuotaNotificationManager::QuotaBridgeEventSoundOutcome QuotaNotificationManager::playBridgeEventSound(
    QuotaNotificationSoundEvent event, const std::optional<std::string>& bridgeSourceRawValue,
    const QuotaPreferencesStore& preferencesStore) {
    using Outcome = QuotaBridgeEventSoundOutcome;
    const QuotaUserPreferences preferences = preferencesStore.loadOrEmpty();
    const auto defaults = platform::UserDefaults::standard();
    // Without standard defaults, do-not-disturb counts as off and the workbench sound as on, so a
    // missing suite never mutes by itself.
    const bool doNotDisturb = defaults && isWorkbenchDoNotDisturbOn(*defaults);
    const bool soundEnabled = !defaults || isWorkbenchSoundEnabled(*defaults);
    const auto& settings = preferences.notificationSoundSettings;
    if (doNotDisturb || !settings.masterEnabled || !soundEnabled) return Outcome::mutedByPreference;

    std::optional<std::string_view> bridgeSource;
    if (bridgeSourceRawValue) bridgeSource = *bridgeSourceRawValue;
    // The name comes from the settings for this event and the optional bridge source, with the
    // reset notifications' sound name also passed in.
    const std::string name =
        settings.resolvedSoundName(event, bridgeSource, preferences.resetNotifications.soundName);
    if (isMutedSoundName(name)) return Outcome::mutedByPreference;
    // A name with no canonical form is used as given.
    const std::string canonical = canonicalSoundName(name).value_or(name);

    std::shared_ptr<platform::SoundPlayer> player;
    // Any casing of "default" plays the system sound "Glass". Other names need a playable URL, and
    // a missing URL or a failed play reports lookupFailed, not a mute.
    if (platform::lowercased(canonical) == "default") {
        player = platform::SoundPlayer::systemSound("Glass");
    } else if (const auto url = playableSoundURL(canonical)) {
        player = platform::SoundPlayer::contentsOf(*url);
    }
    if (!player) return Outcome::lookupFailed;

    if (player->isPlaying()) player->stop();
    if (!player->play()) return Outcome::lookupFailed;
    // Storing the started player keeps it alive while it plays and releases the previous one. The
    // lock serializes concurrent calls that swap it.
    std::lock_guard guard(currentPlayerLock);
    currentPlayer() = std::move(player);
    return Outcome::played;
}

} // namespace brinkvault
