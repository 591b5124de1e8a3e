/*
 * Checks that QuotaNotificationManager posts each identifier at most once: within one list, across
 * threads and across later calls. It also checks that the reserved identifier is released when the
 * post is skipped for an already pending request, for do-not-disturb or for a failed add, while
 * archive entries still reach the inbox store. Other tests cover the sound switch, content
 * composition, the content model's body, thread and target rules, clearing, authorization requests
 * and localized error text. Each post waits for the centre to go idle so the snapshots reflect it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "NotificationsTestSupport.h"
#include "notifications/QuotaNotificationContentModel.h"
#include "platform/Text.h"

namespace brinkvault::notificationstest {
namespace quota_notification_manager_tests {

QuotaLocalNotification alert(std::string identifier, std::string title = "Title", std::string body = "Body") {
    QuotaLocalNotification notification;
    notification.identifier = std::move(identifier);
    notification.title = std::move(title);
    notification.body = std::move(body);
    return notification;
}

// The archive envelope id is "env-" plus the identifier, which is what the inbox contains() checks
// look up.
QuotaLocalNotification archivedAlert(std::string identifier) {
    auto notification = alert(identifier);
    QuotaNotifyArchiveEntry entry;
    entry.envelope.id = "env-" + identifier;
    entry.envelope.title = "Archived";
    entry.envelope.body = "Body";
    entry.envelope.createdAt = platform::Clock::now();
    entry.archivedAt = platform::Clock::now();
    entry.origin = QuotaNotifyArchiveOrigin::localQuotaRefreshAlert;
    entry.deliveredVia = {"mac_local"};
    notification.archiveEntry = entry;
    return notification;
}

class QuotaNotificationManagerTest : public NotificationsTest {
protected:
    // The inbox is the home's inbox.sqlite, and the surface is macOS.
    QuotaNotificationManager manager{preferencesStore(), inboxStore(), QuotaAlertSurface::macOS};
    const QuotaUserPreferences& preferences = QuotaUserPreferences::empty();

    void post(const std::vector<QuotaLocalNotification>& notifications) {
        manager.postImmediateNotifications(notifications, preferences);
        center->waitUntilIdle();
    }
};

// Within one list, the first content for an identifier wins and later repeats are dropped. Posts
// use a one-second, non-repeating trigger.
TEST_F(QuotaNotificationManagerTest, RepeatedIdentifierInOneListPostsTheFirstContent) {
    post({alert("quota.threshold.a", "first"), alert("quota.threshold.b"), alert("quota.threshold.a", "second")});
    const auto requests = pending();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].request.identifier, "quota.threshold.a");
    EXPECT_EQ(requests[0].request.content.title, "first");
    EXPECT_EQ(requests[0].request.trigger, (platform::TimeIntervalNotificationTrigger{1.0, false}));
}

// The threads do not wait; pending() waits for idle before counting.
TEST_F(QuotaNotificationManagerTest, OneIdentifierFromTwoThreadsPostsOnce) {
    std::thread first([&] { manager.postImmediateNotifications({alert("quota.test.same")}, preferences); });
    std::thread second([&] { manager.postImmediateNotifications({alert("quota.test.same")}, preferences); });
    first.join();
    second.join();
    EXPECT_EQ(pending().size(), 1u);
}

TEST_F(QuotaNotificationManagerTest, OverlappingPostsFromFourThreadsPostEachIdentifierOnce) {
    // Each thread posts a window of identifiers overlapping its neighbours', while the
    // centre's completions of earlier calls are still running.
    std::vector<std::thread> threads;
    // Thread t posts identifiers 3t to 3t+5, so thread 0 covers 0–5 and thread 3 covers 9–14. The
    // union is 0–14, which is 15 identifiers, each posted by up to two threads over five rounds.
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([this, thread] {
            for (int round = 0; round < 5; ++round) {
                std::vector<QuotaLocalNotification> notifications;
                for (int index = thread * 3; index < thread * 3 + 6; ++index) {
                    notifications.push_back(archivedAlert("quota.threshold." + std::to_string(index)));
                }
                manager.postImmediateNotifications(notifications, preferences);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::multiset<std::string> posted;
    for (const auto& entry : pending()) posted.insert(entry.request.identifier);
    // Equal multiset and set sizes of 15 mean each identifier was added exactly once.
    EXPECT_EQ(posted.size(), 15u);
    EXPECT_EQ(std::set<std::string>(posted.begin(), posted.end()).size(), 15u);
}

TEST_F(QuotaNotificationManagerTest, PostedIdentifierIsNeverPostedAgainByThisManager) {
    post({alert("quota.reset-complete.x")});
    // Advancing past the one-second trigger lets the centre deliver the request, which is then
    // removed. The repost is still refused because the identifier stays reserved.
    clock.advance(2);
    center->removeDeliveredNotifications({"quota.reset-complete.x"});
    post({alert("quota.reset-complete.x")});
    EXPECT_TRUE(pending().empty());
    EXPECT_TRUE(delivered().empty());
    EXPECT_TRUE(manager.isReserved("quota.reset-complete.x"));
}

TEST_F(QuotaNotificationManagerTest, AlreadyPendingIsSkippedReleasedAndNotArchived) {
    // The request already pending at one hour keeps its identifier. The manager skips it, releases
    // its reservation and writes no inbox row for it, while the other alert is posted and
    // archived.
    platform::NotificationRequest scheduled{"quota.imminent-reset.p", {}, {3600, false}};
    scheduled.content.title = "scheduled";
    center->add(scheduled);
    post({archivedAlert("quota.imminent-reset.p"), archivedAlert("quota.threshold.q")});
    const auto requests = pending();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].request.content.title, "scheduled");
    EXPECT_FALSE(manager.isReserved("quota.imminent-reset.p"));
    EXPECT_TRUE(manager.isReserved("quota.threshold.q"));
    EXPECT_FALSE(inboxStore().contains("env-quota.imminent-reset.p"));
    EXPECT_TRUE(inboxStore().contains("env-quota.threshold.q"));
}

TEST_F(QuotaNotificationManagerTest, DoNotDisturbAddsNothingReleasesAllAndStillArchives) {
    // With this default on, nothing reaches the centre and every identifier is released. Archive
    // entries are still written to the inbox.
    setStandardDefault("mac.workbench.header.dnd.on", true);
    post({archivedAlert("quota.threshold.a"), alert("quota.threshold.b")});
    EXPECT_TRUE(pending().empty());
    EXPECT_FALSE(manager.isReserved("quota.threshold.a"));
    EXPECT_FALSE(manager.isReserved("quota.threshold.b"));
    EXPECT_TRUE(inboxStore().contains("env-quota.threshold.a"));
}

TEST_F(QuotaNotificationManagerTest, FailedAddFreesTheIdentifierAndKeepsTheInboxRow) {
    // A failing add releases the identifier but keeps the inbox row. Once adds work again, the
    // same identifier can be posted.
    center->failAddsForTesting("centre full");
    post({archivedAlert("quota.threshold.a")});
    EXPECT_TRUE(pending().empty());
    EXPECT_FALSE(manager.isReserved("quota.threshold.a"));
    EXPECT_TRUE(inboxStore().contains("env-quota.threshold.a"));
    center->failAddsForTesting(std::nullopt);
    post({alert("quota.threshold.a")});
    EXPECT_EQ(pending().size(), 1u);
}

// The default sound is used while the switch is unset. Switching it off removes the sound, and
// playSound false removes it even after the switch is removed again.
TEST_F(QuotaNotificationManagerTest, SoundSwitchDecidesWhetherTheChosenSoundPlays) {
    post({alert("quota.threshold.with-sound")});
    setStandardDefault("mac.workbench.header.sound.on", false);
    post({alert("quota.threshold.without-sound")});
    auto silent = alert("quota.threshold.no-play");
    silent.playSound = false;
    platform::UserDefaults::standard()->removeObject("mac.workbench.header.sound.on");
    post({silent});
    const auto requests = pending();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].request.content.sound, platform::NotificationSound::defaultSound());
    EXPECT_EQ(requests[1].request.content.sound, std::nullopt);
    EXPECT_EQ(requests[2].request.content.sound, std::nullopt);
}

TEST_F(QuotaNotificationManagerTest, ComposedContentCarriesThreadTargetCategoryAndSourceLine) {
    // The padded identifier, provider and source line show that composition trims each of them.
    // The missing artwork file yields no attachment.
    auto notification = alert("  quota.threshold.c  ", "Title", " 90% used ");
    notification.providerID = "  claude ";
    notification.sourceLine = " Studio Mac ";
    notification.artworkURL = home.path() / "missing.png";
    platform::NotificationContent content;
    content.body = notification.body;
    QuotaNotificationManager::composeNotificationContent(content, notification);
    EXPECT_EQ(content.body, "90% used · Studio Mac");
    EXPECT_EQ(content.threadIdentifier, "quota.provider.claude");
    EXPECT_EQ(content.targetContentIdentifier, "quota.threshold.c");
    EXPECT_EQ(content.categoryIdentifier, "quota.communication");
    EXPECT_TRUE(content.attachments.empty());
    EXPECT_TRUE(content.userInfo.empty());
    EXPECT_EQ(content.badge, std::nullopt);
}

TEST(QuotaNotificationContentModelTest, BodyRules) {
    struct Case {
        const char* body;
        std::optional<std::string> sourceLine;
        const char* expected;
    };
    // The body is trimmed, and a blank source line is ignored. A source line already contained in
    // the body, by case-sensitive match, is not appended; a blank body leaves the source line
    // alone.
    const Case cases[] = {
        {" body ", " Mac ", "body · Mac"},
        {" body ", std::nullopt, "body"},
        {" body ", "  ", "body"},
        {"body from Mac mini", " Mac mini ", "body from Mac mini"},
        {"body from mac mini", "Mac mini", "body from mac mini · Mac mini"}, // case-sensitive
        {"   ", " Mac ", "Mac"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.body);
        EXPECT_EQ(QuotaNotificationContentModel::resolvedBody(item.body, item.sourceLine), item.expected);
    }
}

TEST(QuotaNotificationContentModelTest, ThreadAndTargetRules) {
    using QuotaNotificationContentModel::resolvedThreadIdentifier;
    // A non-blank explicit thread wins. Otherwise the trimmed provider gets the "quota.provider."
    // prefix, and when both are blank there is no thread.
    EXPECT_EQ(resolvedThreadIdentifier(std::nullopt, "  codex "), "quota.provider.codex");
    EXPECT_EQ(resolvedThreadIdentifier(" explicit ", "codex"), "explicit");
    EXPECT_EQ(resolvedThreadIdentifier("  ", "codex"), "quota.provider.codex");
    EXPECT_EQ(resolvedThreadIdentifier("  ", " "), std::nullopt);
    EXPECT_EQ(resolvedThreadIdentifier(std::nullopt, std::nullopt), std::nullopt);

    // A blank target produces a new 36-character uppercase identifier on each call, so two calls
    // differ.
    const std::string generated = QuotaNotificationContentModel::resolvedTargetContentIdentifier("  ");
    EXPECT_EQ(generated.size(), 36u);
    EXPECT_EQ(generated, platform::uppercased(generated));
    EXPECT_NE(generated, QuotaNotificationContentModel::resolvedTargetContentIdentifier(""));
}

TEST_F(QuotaNotificationManagerTest, ClearingRemovesOnlyTheProductsRequests) {
    for (const char* identifier : {"quota.threshold.a", "other.app", "quotax"}) {
        // These three use the one-second trigger, so advancing one second moves them to delivered.
        // The later two stay pending.
        center->add({identifier, {}, {1.0, false}});
    }
    center->waitUntilIdle();
    clock.advance(1);
    for (const char* identifier : {"quota.renewal.b", "other.later"}) center->add({identifier, {}, {60, false}});
    // Only identifiers with the "quota." prefix are removed, from both pending and delivered.
    // "quotax" and other apps' requests remain.
    manager.clearScheduledNotifications();
    const auto remainingPending = pending();
    ASSERT_EQ(remainingPending.size(), 1u);
    EXPECT_EQ(remainingPending[0].request.identifier, "other.later");
    std::set<std::string> remainingDelivered;
    for (const auto& entry : delivered()) remainingDelivered.insert(entry.request.identifier);
    EXPECT_EQ(remainingDelivered, (std::set<std::string>{"other.app", "quotax"}));
}

TEST_F(QuotaNotificationManagerTest, AuthorizationIsAskedOnlyWhileUndecided) {
    // While the status is undecided, the manager asks, and the centre's false answer makes the
    // status denied. An existing provisional status is left as it is.
    center->setAuthorizationAnswer(false);
    manager.requestAuthorizationIfNeeded();
    center->waitUntilIdle();
    EXPECT_EQ(center->snapshot().authorizationStatus, platform::AuthorizationStatus::denied);

    center->setAuthorizationStatus(platform::AuthorizationStatus::provisional);
    manager.requestAuthorizationIfNeeded();
    center->waitUntilIdle();
    EXPECT_EQ(center->snapshot().authorizationStatus, platform::AuthorizationStatus::provisional);
}

TEST(QuotaNotificationErrorTest, MessageFollowsTheLanguage) {
    // message() follows the language passed in, while description() gives the English text.
    const auto error = QuotaNotificationError::authorizationDenied();
    EXPECT_EQ(error.message(QuotaLanguagePreference::chineseSimplified), "通知权限已关闭。");
    EXPECT_EQ(error.message(QuotaLanguagePreference::english), "Notification permission is disabled.");
    EXPECT_EQ(error.description(), "Notification permission is disabled.");
}

}  // namespace quota_notification_manager_tests
} // namespace brinkvault::notificationstest
