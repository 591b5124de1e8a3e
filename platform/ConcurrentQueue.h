#pragma once
// A concurrent queue: a small pool of threads that run work as it comes, several items at
// once and in no promised order. Delayed work is timed by platform::Clock, as on
// SerialQueue, so under a ManualClock it becomes due only when the test moves the clock.
// Every member may be called from any thread.
//
// Destruction drops delayed work whose time has not come, lets the threads finish what is
// due, then joins them. A queue must not be destroyed by its own work.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/DispatchWorkItem.h"
#include "platform/WorkSchedule.h"

namespace brinkvault::platform {

class ConcurrentQueue {
public:
    // Threads start on first use, up to `width` of them.
    ConcurrentQueue(std::string label, std::size_t width);
    ~ConcurrentQueue();
    ConcurrentQueue(const ConcurrentQueue&) = delete;
    ConcurrentQueue& operator=(const ConcurrentQueue&) = delete;

    // The process-wide queue of utility priority; never destroyed.
    static ConcurrentQueue& utility();

    const std::string& label() const { return label_; }

    // Work that throws is reported on standard error with the queue's label.
    void async(std::function<void()> work);

    // Runs the work `delaySeconds` from now (by Clock) unless it is cancelled first.
    std::shared_ptr<DispatchWorkItem> asyncAfter(double delaySeconds, std::function<void()> work);

    // Delayed items still waiting for their deadline (cancelled ones included until then).
    std::size_t delayedCount() const;

private:
    void submitLocked(bool delayed);
    void run();
    void clockChanged();

    const std::string label_;
    const std::size_t width_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    WorkSchedule schedule_;
    std::size_t idleThreads_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
    Clock::ChangeObserverToken clockObservation_;
};

} // namespace brinkvault::platform
