#pragma once
// A published property: a value whose every write first tells the owner's observers that
// it will change, then stores the value, then hands it to the value's subscribers, as the
// platform's observable objects do. Every write notifies, even one of an equal value.
// Subscriptions end when their handle goes. Thread-safe; observers run on the writing
// thread, outside the lock, and must not subscribe or unsubscribe from inside a notice.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace brinkvault::platform {

// Ends a subscription when destroyed (or reset); movable, not copyable.
class PublishedSubscription {
public:
    PublishedSubscription() = default;
    explicit PublishedSubscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    PublishedSubscription(PublishedSubscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
    PublishedSubscription& operator=(PublishedSubscription&& other) noexcept {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, {});
        }
        return *this;
    }
    PublishedSubscription(const PublishedSubscription&) = delete;
    PublishedSubscription& operator=(const PublishedSubscription&) = delete;
    ~PublishedSubscription() { reset(); }

    void reset() {
        if (cancel_) std::exchange(cancel_, {})();
    }

private:
    std::function<void()> cancel_;
};

template <typename T>
class Published {
public:
    explicit Published(T initial) : shared_(std::make_shared<Shared>(std::move(initial))) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    T value() const {
        const std::lock_guard lock(shared_->mutex);
        return shared_->value;
    }

    void set(T newValue) {
        for (const auto& [token, notice] : snapshot(&Shared::willChange)) notice();
        {
            const std::lock_guard lock(shared_->mutex);
            shared_->value = newValue;
        }
        for (const auto& [token, subscriber] : snapshot(&Shared::subscribers)) subscriber(newValue);
    }

    // The owner's will-change notice, told before every write.
    PublishedSubscription onWillChange(std::function<void()> notice) {
        return add(&Shared::willChange, std::move(notice));
    }
    // Each written value, after it is stored.
    PublishedSubscription subscribe(std::function<void(const T&)> subscriber) {
        return add(&Shared::subscribers, std::move(subscriber));
    }

private:
    struct Shared {
        explicit Shared(T initial) : value(std::move(initial)) {}
        std::mutex mutex;
        T value;
        std::uint64_t nextToken = 0;
        std::map<std::uint64_t, std::function<void()>> willChange;
        std::map<std::uint64_t, std::function<void(const T&)>> subscribers;
    };

    template <typename Callback>
    std::map<std::uint64_t, Callback> snapshot(std::map<std::uint64_t, Callback> Shared::*member) const {
        const std::lock_guard lock(shared_->mutex);
        return (*shared_).*member;
    }

    template <typename Callback>
    PublishedSubscription add(std::map<std::uint64_t, Callback> Shared::*member, Callback callback) {
        std::uint64_t token = 0;
        {
            const std::lock_guard lock(shared_->mutex);
            token = shared_->nextToken++;
            ((*shared_).*member).emplace(token, std::move(callback));
        }
        // The handle may outlive the property: it holds the shared state weakly.
        std::weak_ptr<Shared> weak = shared_;
        return PublishedSubscription([weak, member, token] {
            if (auto shared = weak.lock()) {
                const std::lock_guard lock(shared->mutex);
                ((*shared).*member).erase(token);
            }
        });
    }

    std::shared_ptr<Shared> shared_;
};

} // namespace brinkvault::platform
