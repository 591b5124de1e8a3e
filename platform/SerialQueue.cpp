/*
 * Runs each SerialQueue's work one item at a time on a worker thread that the first submission
 * starts. Submissions and the clock observer change a shared WorkSchedule under mutex_, then
 * notify wake_. run() promotes due delayed items and performs ready ones with the lock released.
 * The destructor ends the clock observation, sets stopping_ and joins, so ready work drains before
 * the worker clears the rest.
 */
#include "platform/SerialQueue.h"

#include "platform/SynchronousWork.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace brinkvault::platform {
namespace {

// The longest a worker sleeps before looking at the clock again; deadlines are rechecked
// on wake-up, so this only bounds how stale a sleep can be after the system clock jumps.
constexpr double longestWaitSeconds = 60.0;

// Set only by run() on the worker, so isCurrent() is true just for code that the queue itself
// runs.
thread_local const SerialQueue* currentQueue = nullptr;

void reportFailure(const std::string& label, const char* what) {
    std::fprintf(stderr, "SerialQueue %s: work item threw: %s\n", label.c_str(), what);
}

} // namespace

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    // The observer captures this, which is why the destructor removes it before anything else.
    clockObservation_ = Clock::addChangeObserver([this] { clockChanged(); });
}

SerialQueue::~SerialQueue() {
    Clock::removeChangeObserver(clockObservation_);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

// Made with new and never deleted, so its destructor and join never run.
SerialQueue& SerialQueue::makeProcessLifetime(std::string label) { return *new SerialQueue(std::move(label)); }

void SerialQueue::startLocked() {
    // Called with mutex_ held; once stopping_ is set, no thread is started.
    if (!thread_.joinable() && !stopping_) {
        thread_ = std::thread([this] { run(); });
    }
}

void SerialQueue::async(std::function<void()> work) { async(DispatchWorkItem::make(std::move(work))); }

void SerialQueue::async(std::shared_ptr<DispatchWorkItem> item) {
    {
        std::lock_guard lock(mutex_);
        // Delayed work already due goes first: it was due before this submission.
        schedule_.promoteDue();
        schedule_.enqueue(std::move(item));
        startLocked();
    }
    wake_.notify_all();
}

std::shared_ptr<DispatchWorkItem> SerialQueue::asyncAfter(double delaySeconds, std::function<void()> work) {
    auto item = DispatchWorkItem::make(std::move(work));
    asyncAfter(delaySeconds, item);
    return item;
}

void SerialQueue::asyncAfter(double delaySeconds, std::shared_ptr<DispatchWorkItem> item) {
    {
        std::lock_guard lock(mutex_);
        schedule_.enqueueAfter(delaySeconds, std::move(item));
        startLocked();
    }
    wake_.notify_all();
}

void SerialQueue::clockChanged() {
    {
        std::lock_guard lock(mutex_);
        schedule_.promoteDue();
        // With nothing ready, no one needs waking; the worker's timed wait already covers the next
        // deadline.
        if (!schedule_.hasReady()) return;
    }
    wake_.notify_all();
}

bool SerialQueue::isCurrent() const { return currentQueue == this; }

std::size_t SerialQueue::delayedCount() const {
    std::lock_guard lock(mutex_);
    return schedule_.delayedCount();
}

void SerialQueue::runSynchronously(const std::function<void()>& work) {
    if (isCurrent()) {
        work();
        return;
    }
    // From any other thread the work goes through async, and the caller blocks until the worker
    // has run it.
    submitAndWait([this](std::function<void()> submitted) { async(std::move(submitted)); }, work);
}

void SerialQueue::run() {
    currentQueue = this;
    std::unique_lock lock(mutex_);
    while (true) {
        schedule_.promoteDue();
        if (auto item = schedule_.popReady()) {
            lock.unlock();
            try {
                item->perform();
            } catch (const std::exception& error) {
                reportFailure(label_, error.what());
            } catch (...) {
                reportFailure(label_, "unknown exception");
            }
            item.reset(); // release what the work captured before taking the lock again
            lock.lock();
            continue;
        }
        if (stopping_) break;
        if (const auto remaining = schedule_.secondsUntilNextDeadline()) {
            // A past deadline gives a negative remainder, clamped to 0 so the loop rechecks at
            // once; 300 seconds left sleeps 60, then recomputes.
            const double wait = std::clamp(*remaining, 0.0, longestWaitSeconds);
            wake_.wait_for(lock, std::chrono::duration<double>(wait));
        } else {
            wake_.wait(lock);
        }
    }
    schedule_.clear();
    currentQueue = nullptr;
}

} // namespace brinkvault::platform
