/*
 * Serialises main-thread work into one process-wide WorkSchedule behind a mutex. Any thread may
 * submit work. A pump takes one ready item at a time under the lock and runs it with the lock
 * released. A thread-local depth counter lets a pumping thread count as the main thread for
 * synchronous calls.
 */
#include "platform/MainQueue.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "platform/SynchronousWork.h"
#include "platform/WorkSchedule.h"

namespace brinkvault::platform {
namespace {

struct MainState {
    std::mutex mutex;
    WorkSchedule schedule;
};

// Never destroyed: work may be submitted from threads that outlive static destruction.
MainState& mainState() {
    // Deliberately leaked, so the state outlives static destruction.
    static MainState* const state = new MainState;
    return *state;
}

// A counter rather than a flag, because a work item may itself call runUntilIdle; the thread stays
// "main" until the outermost pump returns.
thread_local int pumpDepth = 0;

void reportFailure(const char* what) { std::fprintf(stderr, "MainQueue: work item threw: %s\n", what); }

} // namespace

void MainQueue::async(std::function<void()> work) { async(DispatchWorkItem::make(std::move(work))); }

void MainQueue::async(std::shared_ptr<DispatchWorkItem> item) {
    std::lock_guard lock(mainState().mutex);
    mainState().schedule.promoteDue();
    mainState().schedule.enqueue(std::move(item));
}

std::shared_ptr<DispatchWorkItem> MainQueue::asyncAfter(double delaySeconds, std::function<void()> work) {
    auto item = DispatchWorkItem::make(std::move(work));
    asyncAfter(delaySeconds, item);
    return item;
}

void MainQueue::asyncAfter(double delaySeconds, std::shared_ptr<DispatchWorkItem> item) {
    std::lock_guard lock(mainState().mutex);
    mainState().schedule.enqueueAfter(delaySeconds, std::move(item));
}

std::size_t MainQueue::runUntilIdle() {
    std::size_t ran = 0;
    ++pumpDepth;
    while (true) {
        std::shared_ptr<DispatchWorkItem> item;
        {
            std::lock_guard lock(mainState().mutex);
            // Delayed items that are now due are promoted on each pass, so they run in the same
            // pump as ready work.
            mainState().schedule.promoteDue();
            item = mainState().schedule.popReady();
        }
        // The lock is already released here, so the item may submit more work without deadlocking;
        // such work is picked up on a later pass.
        if (!item) break;
        try {
            item->perform();
        } catch (const std::exception& error) {
            reportFailure(error.what());
        } catch (...) {
            reportFailure("unknown exception");
        }
        ++ran;
    }
    --pumpDepth;
    return ran;
}

std::optional<Date> MainQueue::nextDeadline() {
    std::lock_guard lock(mainState().mutex);
    return mainState().schedule.nextDeadline();
}

bool MainQueue::isMainThread() {
    // On Linux the initial thread's id equals the process id, so this compares the kernel thread
    // id against it.
    return pumpDepth > 0 || static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
}

void MainQueue::reset() {
    std::lock_guard lock(mainState().mutex);
    mainState().schedule.clear();
}

void MainQueue::runSynchronously(const std::function<void()>& work) {
    // On the main thread the work runs inline; waiting for a pump on the very thread that must do
    // the pumping would never finish.
    if (isMainThread()) {
        work();
        return;
    }
    submitAndWait([](std::function<void()> submitted) { async(std::move(submitted)); }, work);
}

} // namespace brinkvault::platform
