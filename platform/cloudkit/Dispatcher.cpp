/*
 * Runs submitted work on a pool that grows on demand. Workers take items under the mutex but run
 * them unlocked, so the work itself may submit more. The destructor sets stopping_, wakes every
 * worker and joins them, and workers empty the queue before they return.
 */
#include "platform/cloudkit/Dispatcher.h"

namespace brinkvault::platform::cloudkit {

Dispatcher& Dispatcher::shared() {
    // Destroyed at exit, after the work still queued has run.
    static Dispatcher dispatcher;
    return dispatcher;
}

void Dispatcher::submit(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    // Example: with one idle thread and the queue now holding two items, a new thread starts; with
    // two idle threads, one is woken instead.
    if (idleThreads_ < queue_.size()) {
        threads_.emplace_back([this] { runWorker(); });
    } else {
        available_.notify_one();
    }
}

void Dispatcher::runWorker() {
    std::unique_lock lock(mutex_);
    while (true) {
        ++idleThreads_;
        available_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idleThreads_;
        if (queue_.empty()) return;  // stopping, and nothing left to run
        auto work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        work();
        lock.lock();
    }
}

Dispatcher::~Dispatcher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    available_.notify_all();
    for (auto& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

} // namespace brinkvault::platform::cloudkit
