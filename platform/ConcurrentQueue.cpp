#include "platform/ConcurrentQueue.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

namespace brinkvault::platform {
namespace concurrent_queue {
namespace {

// As on SerialQueue: deadlines are rechecked on every wake-up, so this only bounds how
// stale a sleep can be after the system clock jumps.
constexpr double longestWaitSeconds = 60.0;

// Threads start only when every running one is busy, so the width costs nothing until work
// blocks; like the platform's pool limit, it lets a caller that waits on the queue from the
// queue's own work (a blocking probe run there) leave threads for the work it waits for.
constexpr std::size_t utilityWidth = 64;

void reportFailure(const std::string& label, const char* what) {
    std::fprintf(stderr, "ConcurrentQueue %s: work item threw: %s\n", label.c_str(), what);
}

} // namespace
} // namespace concurrent_queue

ConcurrentQueue::ConcurrentQueue(std::string label, std::size_t width)
    : label_(std::move(label)), width_(std::max<std::size_t>(width, 1)) {
    clockObservation_ = Clock::addChangeObserver([this] { clockChanged(); });
}

ConcurrentQueue::~ConcurrentQueue() {
    Clock::removeChangeObserver(clockObservation_);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        schedule_.clearDelayed();
    }
    wake_.notify_all();
    for (auto& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

ConcurrentQueue& ConcurrentQueue::utility() {
    static ConcurrentQueue& shared = *new ConcurrentQueue("utility", concurrent_queue::utilityWidth);
    return shared;
}

void ConcurrentQueue::async(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        schedule_.promoteDue();
        schedule_.enqueue(DispatchWorkItem::make(std::move(work)));
        submitLocked(false);
    }
    wake_.notify_all();
}

std::shared_ptr<DispatchWorkItem> ConcurrentQueue::asyncAfter(double delaySeconds, std::function<void()> work) {
    auto item = DispatchWorkItem::make(std::move(work));
    {
        std::lock_guard lock(mutex_);
        schedule_.enqueueAfter(delaySeconds, item);
        submitLocked(true);
    }
    wake_.notify_all();
    return item;
}

// Starts another thread when every running one is busy, up to the width; delayed work
// only needs one thread to watch its deadline.
void ConcurrentQueue::submitLocked(bool delayed) {
    if (stopping_ || threads_.size() >= width_) return;
    const bool needsThread = delayed ? threads_.empty() : idleThreads_ == 0;
    if (needsThread) threads_.emplace_back([this] { run(); });
}

void ConcurrentQueue::clockChanged() {
    {
        std::lock_guard lock(mutex_);
        schedule_.promoteDue();
        if (!schedule_.hasReady()) return;
        submitLocked(false);
    }
    wake_.notify_all();
}

std::size_t ConcurrentQueue::delayedCount() const {
    std::lock_guard lock(mutex_);
    return schedule_.delayedCount();
}

void ConcurrentQueue::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        schedule_.promoteDue();
        if (auto item = schedule_.popReady()) {
            // Others may be due as well: let an idle thread take the next one.
            if (schedule_.hasReady()) {
                submitLocked(false);
                wake_.notify_one();
            }
            lock.unlock();
            try {
                item->perform();
            } catch (const std::exception& error) {
                concurrent_queue::reportFailure(label_, error.what());
            } catch (...) {
                concurrent_queue::reportFailure(label_, "unknown exception");
            }
            item.reset(); // release what the work captured before taking the lock again
            lock.lock();
            continue;
        }
        if (stopping_) break;
        ++idleThreads_;
        if (const auto remaining = schedule_.secondsUntilNextDeadline()) {
            const double wait = std::clamp(*remaining, 0.0, concurrent_queue::longestWaitSeconds);
            wake_.wait_for(lock, std::chrono::duration<double>(wait));
        } else {
            wake_.wait(lock);
        }
        --idleThreads_;
    }
}

} // namespace brinkvault::platform
