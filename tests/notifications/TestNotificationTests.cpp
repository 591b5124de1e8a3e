/*
 * Covers the manager's test-alert calls, sendTestNotification and sendTestRenewalNotification.
 * Each call builds one immediate request and returns its body text, and the tests check titles,
 * bodies, identifiers and triggers against the centre's pending list. The fixture starts
 * authorized with empty preferences. The permission, Do Not Disturb and refusal tests then change
 * the centre or the defaults to see when a call posts, returns without posting, or throws.
 */
#include <gtest/gtest.h>

#include "SnapshotAlertTestSupport.h"
#include "platform/Text.h"

namespace brinkvault::notificationstest {
namespace test_notification_tests {

class TestNotificationTest : public SnapshotAlertTest {
protected:
    // Authorized by default so the text tests post; the permission test sets its own status for
    // each case.
    TestNotificationTest() { center->setAuthorizationStatus(platform::AuthorizationStatus::authorized); }

    // The host and surface fields are appended to each body as "studio.local · macOS".
    const QuotaSnapshotSource source{"src", "Studio", "studio.local", "macOS"};
    std::optional<QuotaUserPreferences> preferences = QuotaUserPreferences::empty();
};

TEST_F(TestNotificationTest, TestAlertTexts) {
    struct AlertCase {
        std::string name;
        ProviderQuota provider;
        std::string title;
        std::string body;
    };
    auto withCredits = providerQuota("alpha", "Alpha", {});
    withCredits.creditsRemaining = 12.5;
    const std::vector<AlertCase> cases{
        {"almost full", providerQuota("alpha", "Alpha", {quotaWindow("w", 90, at(600))}),
         "Alpha test alert · quota almost full", "w · refresh in 10 min · 3/1, 12:10\u202FPM · studio.local · macOS"},
        {"exhausted", providerQuota("alpha", "Alpha", {quotaWindow("w", 100, std::nullopt)}),
         "Alpha test alert · quota exhausted", "w · - · studio.local · macOS"},
        {"plain", providerQuota("alpha", "Alpha", {quotaWindow("w", 89.9, std::nullopt)}),
         "Alpha test alert · quota alert", "w · - · studio.local · macOS"},
        {"credits, no windows", withCredits, "Alpha test alert", "Credits 12.50 · studio.local · macOS"},
        {"neither", providerQuota("alpha", "Alpha", {}), "Alpha test alert",
         "Connected, but this source does not provide quota windows. · studio.local · macOS"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        center->removeAllPendingNotificationRequests();
        // The returned text is the body that was posted.
        EXPECT_EQ(manager.sendTestNotification(testCase.provider, source, preferences), testCase.body);
        const auto requests = pending();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].request.content.title, testCase.title);
        EXPECT_EQ(requests[0].request.content.body, testCase.body);
    }
}

// Each test alert gets a new identifier, so a second one never replaces the first in the centre.
TEST_F(TestNotificationTest, EveryTestIsANewRequestOutsideTheInboxAndReservations) {
    const auto provider = providerQuota("alpha", "Alpha", {quotaWindow("w", 50, std::nullopt)});
    manager.sendTestNotification(provider, std::nullopt, preferences);
    manager.sendTestNotification(provider, std::nullopt, preferences);
    const auto requests = pending();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].request.identifier, requests[1].request.identifier);
    for (const auto& entry : requests) {
        const auto& identifier = entry.request.identifier;
        ASSERT_TRUE(identifier.starts_with("quota.test.macOS.alpha."));
        // After the surface and provider prefix comes a 36-character id, checked to be uppercase.
        const std::string uuid = identifier.substr(std::string("quota.test.macOS.alpha.").size());
        EXPECT_EQ(uuid.size(), 36u);
        EXPECT_EQ(uuid, platform::uppercased(uuid));
        EXPECT_EQ(entry.request.trigger, (platform::TimeIntervalNotificationTrigger{1.0, false}));
        EXPECT_EQ(entry.request.content.threadIdentifier, "quota.provider.alpha");
        EXPECT_FALSE(manager.isReserved(identifier));
    }
    EXPECT_TRUE(inboxStore().loadAllEntries().empty());
}

// Authorized and provisional post whatever the answer would be, and denied never posts.
// Not-determined posts only when the authorization request is granted. A refusal throws
// QuotaNotificationError and leaves nothing pending.
TEST_F(TestNotificationTest, PermissionDecidesBeforeAnythingIsBuilt) {
    struct PermissionCase {
        platform::AuthorizationStatus status;
        bool answer;
        bool posts;
    };
    const auto provider = providerQuota("alpha", "Alpha", {});
    ProviderSubscriptionProfile profile;
    for (const auto& [status, answer, posts] : std::vector<PermissionCase>{
             {platform::AuthorizationStatus::authorized, false, true},
             {platform::AuthorizationStatus::provisional, false, true},
             {platform::AuthorizationStatus::denied, true, false},
             {platform::AuthorizationStatus::notDetermined, true, true},
             {platform::AuthorizationStatus::notDetermined, false, false},
         }) {
        SCOPED_TRACE(std::string(toString(status)) + (answer ? " granted" : " refused"));
        // The renewal test path and the quota test path go through the same permission gate.
        for (const bool renewal : {false, true}) {
            center->removeAllPendingNotificationRequests();
            center->setAuthorizationStatus(status);
            center->setAuthorizationAnswer(answer);
            const auto send = [&] {
                return renewal ? manager.sendTestRenewalNotification("alpha", "Alpha", profile, preferences)
                               : manager.sendTestNotification(provider, std::nullopt, preferences);
            };
            if (posts) {
                EXPECT_NO_THROW(send());
                EXPECT_EQ(pending().size(), 1u);
            } else {
                EXPECT_THROW(send(), QuotaNotificationError);
                EXPECT_TRUE(pending().empty());
            }
        }
    }
}

// With the Do Not Disturb default on, the call returns "w · -", without the source suffix shown in
// the other bodies, and posts nothing.
TEST_F(TestNotificationTest, DoNotDisturbReturnsTheBodyWithoutPosting) {
    setStandardDefault("mac.workbench.header.dnd.on", true);
    const auto provider = providerQuota("alpha", "Alpha", {quotaWindow("w", 95, std::nullopt)});
    EXPECT_EQ(manager.sendTestNotification(provider, source, preferences), "w · -");
    EXPECT_TRUE(pending().empty());
}

// A refused add in the centre reaches the caller as platform::UserNotificationError, not
// QuotaNotificationError; the hook is cleared afterwards.
TEST_F(TestNotificationTest, CentreRefusalReachesTheCaller) {
    center->failAddsForTesting("refused");
    EXPECT_THROW(manager.sendTestNotification(providerQuota("alpha", "Alpha", {}), std::nullopt, preferences),
                 platform::UserNotificationError);
    center->failAddsForTesting(std::nullopt);
}

// The body shows the cycle label, then the amount as dollars or "-" when it is unset or negative,
// then the renewal at 9:00 AM. Turning reminders off still allows a test alert. The lifetime cycle
// gives a renewal one month ahead instead of on a set day.
TEST_F(TestNotificationTest, TestRenewalTexts) {
    struct RenewalCase {
        std::string name;
        std::function<void(ProviderSubscriptionProfile&)> change;
        std::string body;
    };
    const std::vector<RenewalCase> cases{
        {"monthly on the 10th", [](ProviderSubscriptionProfile& p) { p.billingAmount = 20; p.renewalDay = 10; },
         "Monthly $20 · renews Mar 10, 2025 at 9:00\u202FAM"},
        {"no amount, reminders off", [](ProviderSubscriptionProfile& p) { p.renewalDay = 10; p.renewalReminderEnabled = false; },
         "Monthly - · renews Mar 10, 2025 at 9:00\u202FAM"},
        {"negative amount", [](ProviderSubscriptionProfile& p) { p.billingAmount = -5; p.renewalDay = 10; },
         "Monthly - · renews Mar 10, 2025 at 9:00\u202FAM"},
        {"lifetime: one month ahead", [](ProviderSubscriptionProfile& p) { p.billingAmount = 99; p.billingCycle = QuotaBillingCycle::lifetime; },
         "Lifetime $99 · renews Apr 1, 2025 at 9:00\u202FAM"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        center->removeAllPendingNotificationRequests();
        ProviderSubscriptionProfile profile;
        testCase.change(profile);
        EXPECT_EQ(manager.sendTestRenewalNotification("alpha", "Alpha", profile, preferences), testCase.body);
        const auto requests = pending();
        ASSERT_EQ(requests.size(), 1u);
        // Renewal identifiers use their own test prefix, so they never collide with quota test
        // alerts.
        EXPECT_EQ(requests[0].request.content.title, "Alpha renews soon");
        EXPECT_TRUE(requests[0].request.identifier.starts_with("quota.renewal.test.macOS.alpha."));
    }
}

} // namespace test_notification_tests
} // namespace brinkvault::notificationstest
