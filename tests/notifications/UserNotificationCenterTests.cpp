/*
 * Tests the platform notification centre by itself, driven by the fixture's manual clock. Requests
 * are replaced by identifier and move from pending to delivered when the clock reaches their fire
 * date. Completions run on other threads, the first authorization answer is kept, and state lives
 * in a folder that a second centre can read. Corrupt state files are quarantined, and attachments
 * accept images only. The helpers build one-second requests and turn the callback-based add into a
 * blocking call.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "NotificationsTestSupport.h"
#include "platform/FileQuarantine.h"

namespace brinkvault::notificationstest {
namespace user_notification_center_tests {

using platform::NotificationRequest;

// Builds a non-repeating interval trigger of one second unless told otherwise.
NotificationRequest request(std::string identifier, std::string title = "Title", double interval = 1.0) {
    NotificationRequest result;
    result.identifier = std::move(identifier);
    result.content.title = std::move(title);
    result.trigger = {interval, false};
    return result;
}

// Blocks on the future until the completion runs, so the stack-held promise outlives the callback.
// Returns nullopt when the add is accepted and the error text otherwise.
std::optional<std::string> addAndWait(platform::UserNotificationCenter& center, NotificationRequest added) {
    std::promise<std::optional<std::string>> answer;
    center.add(std::move(added), [&answer](std::optional<std::string> error) { answer.set_value(error); });
    return answer.get_future().get();
}

std::vector<std::string> identifiersOf(const std::vector<platform::PendingNotification>& entries) {
    std::vector<std::string> identifiers;
    for (const auto& entry : entries) identifiers.push_back(entry.request.identifier);
    return identifiers;
}

using UserNotificationCenterTest = NotificationsTest;

// Adding "a" again leaves one entry, now after "b", with the newer title.
TEST_F(UserNotificationCenterTest, SameIdentifierReplacesThePendingRequest) {
    EXPECT_EQ(addAndWait(*center, request("a", "first")), std::nullopt);
    EXPECT_EQ(addAndWait(*center, request("b")), std::nullopt);
    EXPECT_EQ(addAndWait(*center, request("a", "second")), std::nullopt);
    const auto entries = pending();
    EXPECT_EQ(identifiersOf(entries), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(entries.back().request.content.title, "second");
}

// Half a second in, both requests are pending. At exactly 1 s, "soon" is delivered, dated at the
// clock's current time, while "later", due at 60 s, stays pending.
TEST_F(UserNotificationCenterTest, PendingBecomesDeliveredAtTheFireDate) {
    addAndWait(*center, request("soon", "Title", 1.0));
    addAndWait(*center, request("later", "Title", 60.0));
    clock.advance(0.5);
    EXPECT_EQ(pending().size(), 2u);
    EXPECT_TRUE(delivered().empty());

    clock.advance(0.5);
    EXPECT_EQ(identifiersOf(pending()), (std::vector<std::string>{"later"}));
    const auto shown = delivered();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].request.identifier, "soon");
    EXPECT_EQ(shown[0].date.timeIntervalSinceReferenceDate(), clock.now().timeIntervalSinceReferenceDate());
}

// "one" and "two" are delivered after a second, while "three" is added later and stays pending.
// The unknown "missing" is ignored.
TEST_F(UserNotificationCenterTest, RemovalByIdentifierTouchesOnlyThoseNamed) {
    addAndWait(*center, request("one"));
    addAndWait(*center, request("two"));
    clock.advance(1);
    addAndWait(*center, request("three"));
    center->removeDeliveredNotifications({"one", "missing"});
    center->removePendingNotificationRequests({"three"});
    EXPECT_TRUE(pending().empty());
    const auto shown = delivered();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].request.identifier, "two");
}

// Each future blocks until its completion has run, then the thread ids are compared with the
// caller's.
TEST_F(UserNotificationCenterTest, CompletionsRunOffTheCallersThread) {
    const auto caller = std::this_thread::get_id();
    std::promise<std::thread::id> settingsThread, addThread, pendingThread;
    center->getNotificationSettings([&](platform::NotificationSettings) { settingsThread.set_value(std::this_thread::get_id()); });
    center->add(request("x"), [&](std::optional<std::string>) { addThread.set_value(std::this_thread::get_id()); });
    center->getPendingNotificationRequests(
        [&](std::vector<NotificationRequest>) { pendingThread.set_value(std::this_thread::get_id()); });
    EXPECT_NE(settingsThread.get_future().get(), caller);
    EXPECT_NE(addThread.get_future().get(), caller);
    EXPECT_NE(pendingThread.get_future().get(), caller);
}

// Zero, negative and NaN intervals are refused with some error text, and the hook's refusal
// returns the hook's own text. After the hook is cleared, a normal add succeeds again.
TEST_F(UserNotificationCenterTest, RefusedAddsLeaveNothingPending) {
    struct Case {
        const char* name;
        double interval;
        bool hookFails;
    };
    for (const Case& refused : {Case{"zero", 0.0, false}, Case{"negative", -5.0, false},
                                Case{"not a number", std::nan(""), false}, Case{"hook", 1.0, true}}) {
        SCOPED_TRACE(refused.name);
        center->failAddsForTesting(refused.hookFails ? std::optional<std::string>("no room") : std::nullopt);
        const auto error = addAndWait(*center, request("refused", "Title", refused.interval));
        ASSERT_TRUE(error.has_value());
        if (refused.hookFails) {
            EXPECT_EQ(*error, "no room");
        }
        EXPECT_TRUE(pending().empty());
    }
    center->failAddsForTesting(std::nullopt);
    EXPECT_EQ(addAndWait(*center, request("accepted")), std::nullopt);
}

// The first answer, false, fixes the status as denied; later calls report false even after the
// answer is set to true.
TEST_F(UserNotificationCenterTest, AuthorizationAnswerIsTheDeviceSettingAndIsKept) {
    center->setAuthorizationAnswer(false);
    std::promise<bool> first;
    center->requestAuthorization([&](bool granted, std::optional<std::string>) { first.set_value(granted); });
    EXPECT_FALSE(first.get_future().get());
    // Decided once: a changed answer no longer matters.
    center->setAuthorizationAnswer(true);
    std::promise<bool> second;
    center->requestAuthorization([&](bool granted, std::optional<std::string>) { second.set_value(granted); });
    EXPECT_FALSE(second.get_future().get());
    EXPECT_EQ(center->snapshot().authorizationStatus, platform::AuthorizationStatus::denied);
}

// setNotificationCategories has no completion; waitUntilIdle makes sure it is written before the
// second centre reads the same folder.
TEST_F(UserNotificationCenterTest, AnotherCentreOnTheSameFolderSeesTheState) {
    addAndWait(*center, request("shared"));
    center->setNotificationCategories({{"quota.communication"}});
    center->waitUntilIdle();
    platform::UserNotificationCenter other(center->folder());
    const auto snapshot = other.snapshot();
    EXPECT_EQ(identifiersOf(snapshot.pending), (std::vector<std::string>{"shared"}));
    EXPECT_EQ(snapshot.categories, (std::set<platform::NotificationCategory>{{"quota.communication"}}));
}

// The unreadable state file does not stop the add. The centre starts from empty and keeps exactly
// one quarantined copy of the bad file.
TEST_F(UserNotificationCenterTest, CorruptStateIsSetAsideAndTheCentreGoesOn) {
    std::filesystem::create_directories(center->folder());
    writeFile(center->folder() / "notifications.json", "{not json");
    EXPECT_EQ(addAndWait(*center, request("after")), std::nullopt);
    EXPECT_EQ(identifiersOf(pending()), (std::vector<std::string>{"after"}));
    EXPECT_EQ(platform::FileQuarantine::copiesOf(center->folder() / "notifications.json").size(), 1u);
}

// The file starts with the PNG header bytes. make keeps its own copy, so the attachment's file
// still exists after the source is removed, and it keeps the .png extension.
TEST_F(UserNotificationCenterTest, AttachmentsAcceptImagesOnlyAndKeepACopy) {
    const auto png = home.path() / "picture.png";
    writeFile(png, std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
    const auto attachment = platform::NotificationAttachment::make("art", png);
    std::filesystem::remove(png);
    EXPECT_TRUE(std::filesystem::is_regular_file(attachment.url));
    EXPECT_EQ(attachment.url.extension(), ".png");

    const auto text = home.path() / "notes.txt";
    writeFile(text, "just text");
    // A text file, a path that does not exist and a directory are each refused with
    // UserNotificationError.
    for (const auto& refused : {text, home.path() / "missing.png", home.path()}) {
        SCOPED_TRACE(refused.string());
        EXPECT_THROW(platform::NotificationAttachment::make("art", refused), platform::UserNotificationError);
    }
}

}  // namespace user_notification_center_tests
} // namespace brinkvault::notificationstest
