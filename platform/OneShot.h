#pragma once
// A value handed from a completion callback to a thread that waits for it, at most
// once: a second resume is refused and the first value stays, so a waiter can never
// be woken twice or see its value change.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace brinkvault::platform {

template <class Value>
class OneShot {
public:
    // False, and nothing changes, when a value was already given.
    bool resume(Value value) {
        {
            std::lock_guard lock(mutex_);
            if (value_) return false;
            value_.emplace(std::move(value));
        }
        ready_.notify_all();
        return true;
    }

    // Blocks until resumed; then hands over the value. Call once.
    Value wait() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return value_.has_value(); });
        return std::move(*value_);
    }

    bool isResumed() const {
        std::lock_guard lock(mutex_);
        return value_.has_value();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<Value> value_;
};

} // namespace brinkvault::platform
