#pragma once
// The service threads that run operations and their callbacks; code that must
// answer "as CloudKit would", on a service thread, can submit work here too.
// A pool that grows when every thread is busy, so a callback that waits for
// another operation (a blocking call made from a completion) never starves the
// operation it waits for.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brinkvault::platform::cloudkit {

class Dispatcher {
public:
    static Dispatcher& shared();

    // Runs `work` on a service thread, never on the caller's.
    void submit(std::function<void()> work);

    ~Dispatcher();

private:
    Dispatcher() = default;
    void runWorker();

    std::mutex mutex_;
    std::condition_variable available_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    std::size_t idleThreads_ = 0;
    bool stopping_ = false;
};

} // namespace brinkvault::platform::cloudkit
