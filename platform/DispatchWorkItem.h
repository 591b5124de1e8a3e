#pragma once
// A unit of work that can be cancelled before it runs (the handle of delayed work).
// Shared through std::shared_ptr; cancel() and isCancelled() may be called from any thread.

#include <atomic>
#include <functional>
#include <memory>

namespace brinkvault::platform {

class DispatchWorkItem {
public:
    explicit DispatchWorkItem(std::function<void()> work) : work_(std::move(work)) {}
    DispatchWorkItem(const DispatchWorkItem&) = delete;
    DispatchWorkItem& operator=(const DispatchWorkItem&) = delete;

    static std::shared_ptr<DispatchWorkItem> make(std::function<void()> work) {
        return std::make_shared<DispatchWorkItem>(std::move(work));
    }

    // Runs the work on the calling thread unless the item was cancelled.
    void perform() {
        if (!cancelled_.load() && work_) work_();
    }

    // Keeps the work from starting; a run already under way goes on to its end.
    void cancel() { cancelled_.store(true); }
    bool isCancelled() const { return cancelled_.load(); }

private:
    std::function<void()> work_;
    std::atomic<bool> cancelled_{false};
};

} // namespace brinkvault::platform
