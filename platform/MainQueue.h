#pragma once
// The main queue: work for the main thread, run when the host program or a test pumps
// it with runUntilIdle(). Delayed work is timed by platform::Clock like SerialQueue's.
// Submission may happen from any thread; pumping belongs to the main thread.

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "platform/Date.h"
#include "platform/DispatchWorkItem.h"
#include "platform/SynchronousWork.h"

namespace brinkvault::platform {

class MainQueue {
public:
    MainQueue() = delete;

    static void async(std::function<void()> work);
    static void async(std::shared_ptr<DispatchWorkItem> item);
    static std::shared_ptr<DispatchWorkItem> asyncAfter(double delaySeconds, std::function<void()> work);
    static void asyncAfter(double delaySeconds, std::shared_ptr<DispatchWorkItem> item);

    // On the main thread the work runs at once; elsewhere the caller waits until a pump
    // runs it (so some thread must be pumping). Its exception reaches the caller.
    template <class Work>
    static std::invoke_result_t<Work&> sync(Work&& work) {
        return invokeSynchronously([](const std::function<void()>& run) { runSynchronously(run); },
                                   std::forward<Work>(work));
    }

    // Runs work that is ready, delayed work whose time has come, and whatever they submit
    // in turn, until nothing is ready; returns how many items ran. Work that throws is
    // reported on standard error and the pump goes on. The calling thread counts as the
    // main thread while it pumps.
    static std::size_t runUntilIdle();

    // When the earliest delayed item comes due, if there is one (the host sleeps until then).
    static std::optional<Date> nextDeadline();

    // The process's initial thread, or a thread that is pumping the queue right now.
    static bool isMainThread();

    // Drops all pending work (tests start from an empty queue).
    static void reset();

private:
    static void runSynchronously(const std::function<void()>& work);
};

} // namespace brinkvault::platform
