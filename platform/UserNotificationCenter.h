#pragma once
// Local notifications of this device: authorization, registered categories, pending
// requests and delivered notifications, kept in $BRINKVAULT_HOME/UserNotifications so every
// process of the device (and `brinkvault-widgets notifications`) sees the same centre.
//
// One centre per process (current()), which tests may replace. Every member may be called
// from any thread. Work runs in submission order on the centre's own serial queue and
// completion handlers run there too, never on the caller's thread. A pending request is
// delivered once its add time plus its interval (by platform::Clock) has passed; the state
// file is read, brought up to date and written under one file lock per operation.
//
// Not to be confused with NotificationCenter, the in-process observers by name.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "platform/Error.h"
#include "platform/SerialQueue.h"

namespace brinkvault::platform {

enum class AuthorizationStatus { notDetermined, denied, authorized, provisional, ephemeral };
std::string_view toString(AuthorizationStatus status);
bool fromString(std::string_view text, AuthorizationStatus& status);

struct NotificationSettings {
    AuthorizationStatus authorizationStatus = AuthorizationStatus::notDetermined;
};

// The platform's default sound, or a sound file by name (name with extension).
struct NotificationSound {
    std::optional<std::string> name; // none: the default sound

    static NotificationSound defaultSound() { return {}; }
    static NotificationSound named(std::string fileName) { return {std::move(fileName)}; }
    bool isDefault() const { return !name.has_value(); }
    bool operator==(const NotificationSound&) const = default;
};

// Thrown by NotificationAttachment::make and reported by add().
class UserNotificationError : public Error {
public:
    using Error::Error;
};

// An image shown with a notification. Making one copies the file into the centre's
// attachment folder, so the original may go away afterwards.
struct NotificationAttachment {
    std::string identifier;
    std::filesystem::path url; // the centre's copy

    // Largest image accepted.
    static constexpr std::uint64_t maximumBytes = 10 * 1024 * 1024;

    // Throws UserNotificationError when the file is missing, not a regular file, too large,
    // or not a PNG, JPEG or GIF image (by its first bytes), or when the copy fails.
    static NotificationAttachment make(const std::string& identifier, const std::filesystem::path& url);
    bool operator==(const NotificationAttachment&) const = default;
};

struct NotificationContent {
    std::string title;
    std::string subtitle;
    std::string body;
    std::optional<NotificationSound> sound; // none: silent
    std::vector<NotificationAttachment> attachments;
    std::string threadIdentifier;
    std::string targetContentIdentifier;
    std::string categoryIdentifier;
    std::optional<std::int64_t> badge;
    std::map<std::string, std::string> userInfo;

    bool operator==(const NotificationContent&) const = default;
};

struct TimeIntervalNotificationTrigger {
    double timeInterval = 1.0;
    bool repeats = false;
    bool operator==(const TimeIntervalNotificationTrigger&) const = default;
};

struct NotificationRequest {
    std::string identifier;
    NotificationContent content;
    TimeIntervalNotificationTrigger trigger;
    bool operator==(const NotificationRequest&) const = default;
};

// A pending request as the centre keeps it.
struct PendingNotification {
    NotificationRequest request;
    Date fireDate;
};

struct DeliveredNotification {
    NotificationRequest request;
    Date date;
};

struct NotificationCategory {
    std::string identifier;
    bool operator<(const NotificationCategory& other) const { return identifier < other.identifier; }
    bool operator==(const NotificationCategory&) const = default;
};

class UserNotificationCenter {
public:
    // A centre kept in `folder` (created 0700 when needed).
    explicit UserNotificationCenter(std::filesystem::path folder);
    ~UserNotificationCenter();
    UserNotificationCenter(const UserNotificationCenter&) = delete;
    UserNotificationCenter& operator=(const UserNotificationCenter&) = delete;

    // $BRINKVAULT_HOME/UserNotifications, read when current() first makes the centre.
    static std::filesystem::path defaultFolder();
    // The process's centre; a test replaces it with setCurrent (nullptr: a new default one
    // on next use).
    static std::shared_ptr<UserNotificationCenter> current();
    static void setCurrent(std::shared_ptr<UserNotificationCenter> center);

    const std::filesystem::path& folder() const { return folder_; }

    void getNotificationSettings(std::function<void(NotificationSettings)> completion);
    // Alert, badge and sound. While the status is not determined, the answer is the device's
    // authorization answer (setAuthorizationAnswer; granted unless set) and becomes the
    // status; once decided, the decision is repeated.
    void requestAuthorization(std::function<void(bool granted, std::optional<std::string> error)> completion);

    void setNotificationCategories(std::set<NotificationCategory> categories);
    void getNotificationCategories(std::function<void(std::set<NotificationCategory>)> completion);

    // A pending request with the same identifier is replaced. An interval that is not above
    // 0 (or not finite) is refused, as is any add while failAddsForTesting holds; the error
    // text goes to the completion, which may be empty.
    void add(NotificationRequest request, std::function<void(std::optional<std::string> error)> completion = {});
    void getPendingNotificationRequests(std::function<void(std::vector<NotificationRequest>)> completion);
    void getDeliveredNotifications(std::function<void(std::vector<DeliveredNotification>)> completion);
    void removePendingNotificationRequests(std::vector<std::string> identifiers);
    void removeDeliveredNotifications(std::vector<std::string> identifiers);
    void removeAllPendingNotificationRequests();
    void removeAllDeliveredNotifications();

    // Device settings (the user's answer in the system's settings), written at once.
    void setAuthorizationStatus(AuthorizationStatus status);
    void setAuthorizationAnswer(bool granted);

    // Test hook: every later add fails with `message` until it is cleared (nullopt).
    void failAddsForTesting(std::optional<std::string> message);
    // Test hook: while held, operations queue up unanswered (no state change, no
    // completion); releasing runs them all, in submission order.
    void holdAnswersForTesting(bool hold);

    // Returns once everything submitted so far has run, including what that work submitted
    // in turn (tests, and callers that need a barrier).
    void waitUntilIdle();

    // The state as every process sees it, brought up to date by the clock: the pending and
    // the delivered entries, oldest first. Reads and writes under the file lock.
    struct Snapshot {
        AuthorizationStatus authorizationStatus = AuthorizationStatus::notDetermined;
        std::set<NotificationCategory> categories;
        std::vector<PendingNotification> pending;
        std::vector<DeliveredNotification> delivered;
    };
    Snapshot snapshot();

    // The snapshot as JSON text with every content field (the host's listing).
    static std::string snapshotJSON(const Snapshot& snapshot, bool pretty);

private:
    struct State;
    // One read-modify-write of the state file under the lock; `change` returns whether it
    // changed anything that must be written.
    void mutate(const std::function<bool(State&)>& change);
    void submit(std::function<void()> work);

    // An operation on the state and what runs once it was written (with the failure of
    // the whole read-modify-write, if any).
    struct Operation {
        std::function<bool(State&)> apply;
        std::function<void(const std::optional<std::string>&)> after;
    };
    void enqueue(std::function<bool(State&)> apply, std::function<void(const std::optional<std::string>&)> after);
    void runOperations();

    const std::filesystem::path folder_;
    std::optional<std::string> addFailure_;
    bool holdingAnswers_ = false; // guarded by hookLock_
    std::mutex hookLock_;
    std::mutex operationsLock_;
    std::vector<Operation> operations_;
    std::atomic<int> outstanding_{0};
    SerialQueue queue_;
};

} // namespace brinkvault::platform
