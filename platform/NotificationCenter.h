#pragma once
// In-process notices by name: observers registered for a name run on the thread that
// posts it, one after another in registration order. Notices carry nothing but their name.
// Every member may be called from any thread; an observer may add or remove observers.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace brinkvault::platform {

class NotificationCenter {
public:
    using ObserverToken = std::uint64_t;

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process's default centre.
    static NotificationCenter& defaultCenter();

    ObserverToken addObserver(std::string name, std::function<void()> observer);
    // After it returns the observer is never called again by a later post.
    void removeObserver(ObserverToken token);

    // Runs the observers of `name` registered when the post starts.
    void post(const std::string& name);

private:
    struct Registration {
        ObserverToken token;
        std::string name;
        std::function<void()> observer;
    };

    std::mutex lock_;
    ObserverToken nextToken_ = 1;
    std::vector<Registration> registrations_;
};

// Removes its observer when it goes (tests, short-lived views).
class ScopedNotificationObserver {
public:
    ScopedNotificationObserver(NotificationCenter& center, std::string name, std::function<void()> observer)
        : center_(center), token_(center.addObserver(std::move(name), std::move(observer))) {}
    ~ScopedNotificationObserver() { center_.removeObserver(token_); }
    ScopedNotificationObserver(const ScopedNotificationObserver&) = delete;
    ScopedNotificationObserver& operator=(const ScopedNotificationObserver&) = delete;

private:
    NotificationCenter& center_;
    NotificationCenter::ObserverToken token_;
};

} // namespace brinkvault::platform
