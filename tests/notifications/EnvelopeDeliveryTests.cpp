/*
 * Tests QuotaNotificationManager::deliver on the iOS surface against the fake notification center
 * that NotificationsTest provides. Each test builds an envelope, delivers it, and reads the posted
 * request back through pending() or delivered(). The tests cover the identifier, trigger and
 * trimmed texts, how extras enter the user info, the choice of category, replacing a repeated
 * delivery, the permission paths, do-not-disturb, sound fallback and a failing add. The fixture
 * authorizes the center before each test, and tests that need another status override it.
 */
#include <gtest/gtest.h>

#include "NotificationsTestSupport.h"

namespace brinkvault::notificationstest {
namespace envelope_delivery_tests {

// Fixed texts and ids for the tests. The source id carries surrounding spaces so a test can check
// that it reaches the user info trimmed to "mac-1".
QuotaNotifyEnvelope envelope(std::string id) {
    QuotaNotifyEnvelope result;
    result.id = std::move(id);
    result.title = "Build finished";
    result.body = "All green";
    result.providerID = "claude";
    result.sourceID = " mac-1 ";
    result.sourceName = "Studio";
    return result;
}

class EnvelopeDeliveryTest : public NotificationsTest {
protected:
    // Authorized by default, so deliver posts without asking; the permission tests replace this
    // status before they deliver.
    EnvelopeDeliveryTest() { center->setAuthorizationStatus(platform::AuthorizationStatus::authorized); }

    // Built on the fixture's stores with the iOS surface, which is why the expected identifiers
    // begin "quota.notify.iOS.".
    QuotaNotificationManager manager{preferencesStore(), inboxStore(), QuotaAlertSurface::iOS};

    // Records a failure when the count is not exactly one, but still returns an empty request on
    // an empty list, so the following EXPECTs fail instead of the test crashing.
    platform::NotificationRequest onlyPending() {
        const auto requests = pending();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? platform::NotificationRequest{} : requests.front().request;
    }

    // Saves preferences that start from empty() with only the default sound name set.
    void saveDefaultSoundName(const std::string& name) {
        QuotaUserPreferences preferences = QuotaUserPreferences::empty();
        preferences.notificationSoundSettings.defaultSoundName = name;
        preferencesStore().save(preferences);
    }
};

// The returned identifier is also the request and target-content identifier. The trigger fires
// once after 1 s. The subtitle comes back trimmed, and a badge of 0 is kept rather than treated as
// unset. " · " plus the source name is appended to the body, and with no sound named the system
// default is used.
TEST_F(EnvelopeDeliveryTest, PostsUnderTheSurfaceIdentifierWithItsTexts) {
    auto delivered = envelope("e1");
    delivered.subtitle = "  step 3  ";
    delivered.badge = 0;
    EXPECT_EQ(manager.deliver(delivered), "quota.notify.iOS.e1");
    const auto request = onlyPending();
    EXPECT_EQ(request.identifier, "quota.notify.iOS.e1");
    EXPECT_EQ(request.trigger, (platform::TimeIntervalNotificationTrigger{1.0, false}));
    EXPECT_EQ(request.content.subtitle, "step 3");
    EXPECT_EQ(request.content.badge, 0);
    EXPECT_EQ(request.content.body, delivered.notificationBody() + " · Studio");
    EXPECT_EQ(request.content.threadIdentifier, delivered.threadIdentifier());
    EXPECT_EQ(request.content.targetContentIdentifier, "quota.notify.iOS.e1");
    EXPECT_EQ(request.content.categoryIdentifier, "quota.communication");
    EXPECT_EQ(request.content.sound, platform::NotificationSound::defaultSound());
}

// A whitespace-only subtitle ends up empty, and an envelope without a badge posts none.
TEST_F(EnvelopeDeliveryTest, BlankSubtitleAndAbsentBadgeStayUnset) {
    auto delivered = envelope("e2");
    delivered.subtitle = " \n ";
    manager.deliver(delivered);
    const auto request = onlyPending();
    EXPECT_EQ(request.content.subtitle, "");
    EXPECT_EQ(request.content.badge, std::nullopt);
}

// A blank provider id leaves "qn.provider_id" out, while the envelope id and the trimmed source id
// are always present, giving exactly two keys.
TEST_F(EnvelopeDeliveryTest, IdentifiersAreInTheUserInfoEvenWithoutExtras) {
    auto delivered = envelope("e3");
    delivered.providerID = "   ";
    manager.deliver(delivered);
    const auto request = onlyPending();
    EXPECT_EQ(request.content.userInfo, (std::map<std::string, std::string>{{"qn.envelope_id", "e3"}, {"qn.source_id", "mac-1"}}));
    EXPECT_EQ(request.content.categoryIdentifier, "quota.communication");
}

// Extras gain the "qn." prefix. Extras named after envelope fields lose to the envelope's own
// values, so both "forged" values disappear while "run" survives.
TEST_F(EnvelopeDeliveryTest, ExtrasArePrefixedButCannotReplaceTheEnvelopesIdentifiers) {
    auto delivered = envelope("e4");
    delivered.extras = {{"envelope_id", "forged"}, {"provider_id", "forged"}, {"run", "42"}};
    manager.deliver(delivered);
    const auto userInfo = onlyPending().content.userInfo;
    EXPECT_EQ(userInfo, (std::map<std::string, std::string>{
                            {"qn.envelope_id", "e4"}, {"qn.provider_id", "claude"}, {"qn.run", "42"}, {"qn.source_id", "mac-1"}}));
}

// Only "bridge.approval" is registered. A registered category is used, while an unknown or empty
// one falls back to "quota.communication". In all three cases the raw extra is still copied into
// the user info. Earlier cases stay pending, so the loop checks only the request with this case's
// identifier, after waitUntilIdle lets the add land.
TEST_F(EnvelopeDeliveryTest, ExtraCategoryAppliesOnlyWhenRegistered) {
    center->setNotificationCategories({{"bridge.approval"}});
    struct Case {
        const char* id;
        const char* category;
        const char* expected;
    };
    for (const Case& item : {Case{"r", "bridge.approval", "bridge.approval"}, Case{"u", "unknown.category", "quota.communication"},
                             Case{"e", "", "quota.communication"}}) {
        SCOPED_TRACE(item.category);
        auto delivered = envelope(item.id);
        delivered.extras = {{"category_id", item.category}};
        const auto identifier = manager.deliver(delivered);
        center->waitUntilIdle();
        for (const auto& entry : center->snapshot().pending) {
            if (entry.request.identifier != identifier) continue;
            EXPECT_EQ(entry.request.content.categoryIdentifier, item.expected);
            EXPECT_EQ(entry.request.content.userInfo.at("qn.category_id"), item.category);
        }
    }
}

// Advancing 5 s past the 1 s trigger moves the first request to delivered. The second delivery
// under the same id clears it there and leaves a single pending request.
TEST_F(EnvelopeDeliveryTest, DeliveringTwiceLeavesOneNotification) {
    manager.deliver(envelope("twice"));
    clock.advance(5);
    EXPECT_EQ(delivered().size(), 1u);
    manager.deliver(envelope("twice"));
    EXPECT_TRUE(delivered().empty());
    EXPECT_EQ(pending().size(), 1u);
}

// The first delivery succeeds while authorized. The loop then tries a denied status, and an
// undetermined status whose prompt is answered no. Both must throw and leave that earlier request
// pending.
TEST_F(EnvelopeDeliveryTest, PermissionDeniedOrDeclinedThrowsAndRemovesNothing) {
    manager.deliver(envelope("kept"));
    for (const bool askFirst : {false, true}) {
        SCOPED_TRACE(askFirst);
        if (askFirst) {
            center->setAuthorizationStatus(platform::AuthorizationStatus::notDetermined);
            center->setAuthorizationAnswer(false);
        } else {
            center->setAuthorizationStatus(platform::AuthorizationStatus::denied);
        }
        EXPECT_THROW(manager.deliver(envelope("kept")), QuotaNotificationError);
        EXPECT_EQ(pending().size(), 1u);
    }
}

// With the status undetermined and no answer scripted, the test expects the request to go through.
TEST_F(EnvelopeDeliveryTest, UndecidedPermissionGrantedGoesOn) {
    center->setAuthorizationStatus(platform::AuthorizationStatus::notDetermined);
    EXPECT_EQ(manager.deliver(envelope("asked")), "quota.notify.iOS.asked");
    EXPECT_EQ(pending().size(), 1u);
}

// With the do-not-disturb default on, deliver still returns the identifier but nothing is posted.
TEST_F(EnvelopeDeliveryTest, DoNotDisturbReturnsTheIdentifierAndPostsNothing) {
    setStandardDefault("mac.workbench.header.dnd.on", true);
    EXPECT_EQ(manager.deliver(envelope("quiet")), "quota.notify.iOS.quiet");
    EXPECT_TRUE(pending().empty());
}

// Chime.caf is in the sound library and saved as the default name. "silent" gives no sound, and an
// unknown name falls back to the saved default. No name gives the system default, and "chime"
// finds Chime.caf despite the different case. Each case uses a distinct id so it adds a new
// request, which the test reads as the last pending one.
TEST_F(EnvelopeDeliveryTest, SoundFollowsTheFallbackChainAndTheSwitch) {
    addSound(libraryFolder(), "Chime.caf");
    saveDefaultSoundName("Chime");
    struct Case {
        std::optional<std::string> sound;
        std::optional<platform::NotificationSound> expected;
    };
    const Case cases[] = {
        {"silent", std::nullopt},
        {"nowhere-to-be-found", platform::NotificationSound::named("Chime.caf")},
        {std::nullopt, platform::NotificationSound::defaultSound()},
        {"chime", platform::NotificationSound::named("Chime.caf")},
    };
    int index = 0;
    for (const auto& item : cases) {
        SCOPED_TRACE(item.sound.value_or("<none>"));
        auto delivered = envelope("s" + std::to_string(index++));
        delivered.sound = item.sound;
        manager.deliver(delivered);
        EXPECT_EQ(pending().back().request.content.sound, item.expected);
    }

    // When the saved default is missing as well, an unknown name falls through to the system
    // default sound.
    saveDefaultSoundName("also-missing");
    auto fallback = envelope("fallback");
    fallback.sound = "nowhere-to-be-found";
    manager.deliver(fallback);
    EXPECT_EQ(pending().back().request.content.sound, platform::NotificationSound::defaultSound());

    // With the sound switch off, no sound is set even though the named sound exists.
    setStandardDefault("mac.workbench.header.sound.on", false);
    auto switchedOff = envelope("off");
    switchedOff.sound = "chime";
    manager.deliver(switchedOff);
    EXPECT_EQ(pending().back().request.content.sound, std::nullopt);
}

// An add refused by the center surfaces to the caller as UserNotificationError, and nothing stays
// pending.
TEST_F(EnvelopeDeliveryTest, FailedAddReachesTheCaller) {
    center->failAddsForTesting("centre full");
    EXPECT_THROW(manager.deliver(envelope("refused")), platform::UserNotificationError);
    EXPECT_TRUE(pending().empty());
}

}  // namespace envelope_delivery_tests
} // namespace brinkvault::notificationstest
