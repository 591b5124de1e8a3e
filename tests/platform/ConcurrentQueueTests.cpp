/*
 * Exercises ConcurrentQueue's worker threads, with a OneShot as the hand-off that the test thread
 * blocks on. Immediate work must run in parallel and keep going after an item throws. Delayed work
 * must follow the manual clock, skip cancelled items, and be dropped when the queue is destroyed
 * first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

#include "platform/Clock.h"
#include "platform/ConcurrentQueue.h"
#include "platform/OneShot.h"

namespace concurrent_queue_tests {

using namespace brinkvault::platform;

TEST(ConcurrentQueueTests, RunsItemsAtTheSameTime) {
    // Each item waits until all three have started: only concurrent threads get there.
    std::mutex mutex;
    std::condition_variable allStarted;
    int started = 0;
    std::atomic<int> finished{0};
    OneShot<bool> done;
    ConcurrentQueue queue("pool", 3); // joined before the state its work uses goes away
    for (int index = 0; index < 3; ++index) {
        queue.async([&] {
            std::unique_lock lock(mutex);
            ++started;
            allStarted.notify_all();
            // wait releases the mutex while blocked; with fewer than three threads the third item
            // could never start and done.wait() would hang.
            allStarted.wait(lock, [&] { return started == 3; });
            // finished is atomic and only the third item to finish sees 3, so done is resumed
            // once.
            if (++finished == 3) done.resume(true);
        });
    }
    EXPECT_TRUE(done.wait());
}

TEST(ConcurrentQueueTests, DelayedWorkWaitsForTheManualClockAndCancelledWorkNeverRuns) {
    ScopedManualClock clock(Date(0));
    ConcurrentQueue queue("deadlines", 2);
    // Shared ownership keeps the OneShot alive for the closures on worker threads, whichever side
    // lets go last.
    auto fired = std::make_shared<OneShot<int>>();
    queue.asyncAfter(2.0, [fired] { fired->resume(2); });
    const auto withdrawn = queue.asyncAfter(1.0, [fired] { fired->resume(1); });
    withdrawn->cancel();

    // At 1.999 the cancelled item's 1.0 deadline has passed without firing, and only one delayed
    // item is still counted.
    clock.set(Date(1.999));
    EXPECT_EQ(queue.delayedCount(), 1u);
    EXPECT_FALSE(fired->isResumed());
    clock.set(Date(2.0));
    EXPECT_EQ(fired->wait(), 2);
    EXPECT_EQ(queue.delayedCount(), 0u);
}

TEST(ConcurrentQueueTests, ThrowingWorkDoesNotStopTheQueue) {
    OneShot<bool> ran;
    ConcurrentQueue queue("throws", 1);
    queue.async([] { throw std::runtime_error("boom"); });
    queue.async([&] { ran.resume(true); });
    EXPECT_TRUE(ran.wait());
}

TEST(ConcurrentQueueTests, DestructionDropsDelayedWorkThatIsNotDue) {
    ScopedManualClock clock(Date(0));
    auto ran = std::make_shared<std::atomic<bool>>(false);
    {
        ConcurrentQueue queue("dropped", 2);
        queue.asyncAfter(5.0, [ran] { *ran = true; });
    }
    // The clock moves only after the queue is gone, so the 5-second item was never due while the
    // queue existed.
    clock.advance(10);
    EXPECT_FALSE(*ran);
}

}  // namespace concurrent_queue_tests
