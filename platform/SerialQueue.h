#pragma once
// A serial queue: work runs one item at a time, in submission order, on the queue's own
// thread (started on first use). Delayed work is timed by platform::Clock, so under a
// ManualClock it becomes due only when the test moves the clock, and it runs in the order
// of its deadlines, before work submitted after the clock moved.
// Every member may be called from any thread.
//
// Destruction runs everything already due (the FIFO drains), drops delayed work whose
// time has not come, then joins the thread. A queue must not be destroyed by its own work.
// An owner that lives until the process exits (a shared writer, say) is made with `new`
// and never deleted, e.g. `static Writer& shared = *new Writer;`, so its queue is never
// torn down by static destruction while work may still arrive.

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include "platform/Clock.h"
#include "platform/DispatchWorkItem.h"
#include "platform/SynchronousWork.h"
#include "platform/WorkSchedule.h"

namespace brinkvault::platform {

class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // A queue that is never destroyed, for process-lifetime owners.
    static SerialQueue& makeProcessLifetime(std::string label);

    const std::string& label() const { return label_; }

    // Work that throws is reported on standard error with the queue's label; the queue
    // goes on with the next item.
    void async(std::function<void()> work);
    void async(std::shared_ptr<DispatchWorkItem> item);

    // Runs the work `delaySeconds` from now (by Clock) unless it is cancelled first.
    std::shared_ptr<DispatchWorkItem> asyncAfter(double delaySeconds, std::function<void()> work);
    void asyncAfter(double delaySeconds, std::shared_ptr<DispatchWorkItem> item);

    // Runs the work on the queue after everything submitted before it and returns its
    // result; an exception it throws reaches the caller. Called from the queue's own work,
    // it runs at once on the calling thread (the platform would deadlock).
    template <class Work>
    std::invoke_result_t<Work&> sync(Work&& work) {
        return invokeSynchronously([this](const std::function<void()>& run) { runSynchronously(run); },
                                   std::forward<Work>(work));
    }

    // True when the caller is running on this queue.
    bool isCurrent() const;

    // Delayed items still waiting for their deadline (cancelled ones included until then).
    std::size_t delayedCount() const;

private:
    void runSynchronously(const std::function<void()>& work);
    void startLocked();
    void run();
    void clockChanged();

    const std::string label_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    WorkSchedule schedule_;
    bool stopping_ = false;
    std::thread thread_;
    Clock::ChangeObserverToken clockObservation_;
};

} // namespace brinkvault::platform
