/*
 * Blocks the caller on a local mutex and condition variable until the submitted wrapper has run
 * `work`, then rethrows any exception the wrapper caught.
 */
#include "platform/SynchronousWork.h"

#include <condition_variable>
#include <exception>
#include <mutex>

namespace brinkvault::platform {

void submitAndWait(const std::function<void(std::function<void()>)>& submit, const std::function<void()>& work) {
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    std::exception_ptr failure;
    // The wrapper refers to these locals, so this function must not return before done is set.
    submit([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(doneMutex);
        done = true;
        doneSignal.notify_all();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
    if (failure) std::rethrow_exception(failure);
}

} // namespace brinkvault::platform
