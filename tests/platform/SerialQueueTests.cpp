/*
 * Tests SerialQueue, which runs submitted work one item at a time in submission order, and
 * MainQueue, a process-wide queue that runs work only when the main thread pumps it.
 * ScopedManualClock replaces the clock for a test, so deadlines fall due only when the test
 * advances or sets it. sync waits for the queue, returns the work's result and rethrows its
 * exception, while async and asyncAfter return at once. MainQueueTests resets the main queue
 * before and after each test so pending items never cross tests.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/MainQueue.h"
#include "platform/SerialQueue.h"

namespace serial_queue_tests {

using namespace brinkvault::platform;

TEST(SerialQueueTests, RunsWorkInSubmissionOrderAndSyncWaitsForIt) {
    SerialQueue queue("com.plov.brinkvault.test");
    EXPECT_EQ(queue.label(), "com.plov.brinkvault.test");
    std::vector<int> order;
    // order is touched only by queue work, and it is read here only after sync, which runs behind
    // all 200 items.
    for (int index = 0; index < 200; ++index) queue.async([&order, index] { order.push_back(index); });
    const auto count = queue.sync([&] { return order.size(); });
    EXPECT_EQ(count, 200u);
    for (int index = 0; index < 200; ++index) EXPECT_EQ(order[static_cast<std::size_t>(index)], index);
}

TEST(SerialQueueTests, DelayedWorkWaitsForTheManualClockAndCancelledWorkNeverRuns) {
    ScopedManualClock clock(Date(1000));
    SerialQueue queue("com.plov.brinkvault.sync-obs-jsonl");
    std::vector<std::string> ran;
    const auto flush = queue.asyncAfter(2.0, [&] { ran.push_back("flush"); });
    const auto cancelled = queue.asyncAfter(5.0, [&] { ran.push_back("cancelled"); });
    // Cancelling before the deadline keeps the item from ever running.
    cancelled->cancel();
    EXPECT_TRUE(cancelled->isCancelled());
    EXPECT_FALSE(flush->isCancelled());

    // At 1001.999 the flush, due at 1002, is not yet due.
    clock.advance(1.999);
    queue.sync([] {});
    EXPECT_TRUE(ran.empty());

    // Reaching exactly 1002 makes the flush due, so the deadline is inclusive.
    clock.advance(0.001);
    // Moving the clock hands the due item to the queue at once; no submission is needed.
    EXPECT_EQ(queue.delayedCount(), 1u);
    queue.async([&] { ran.push_back("later"); });
    queue.sync([] {});
    // The flush became due before "later" was submitted, so it ran first.
    EXPECT_EQ(ran, (std::vector<std::string>{"flush", "later"}));

    // At 1102 the cancelled item's deadline has passed, so it is discarded without running and the
    // delayed count falls to 0.
    clock.advance(100);
    queue.sync([] {});
    EXPECT_EQ(ran, (std::vector<std::string>{"flush", "later"}));
    EXPECT_EQ(queue.delayedCount(), 0u);
}

TEST(SerialQueueTests, DelayedWorkRunsInDeadlineOrderThenSubmissionOrder) {
    ScopedManualClock clock(Date(0));
    SerialQueue queue("deadlines");
    std::vector<std::string> ran;
    // At clock 0 the deadlines are: c at 3, a and b at 1, item at 2, and now immediately.
    queue.asyncAfter(3, [&] { ran.push_back("c"); });
    queue.asyncAfter(1, [&] { ran.push_back("a"); });
    queue.asyncAfter(1, [&] { ran.push_back("b"); });
    queue.asyncAfter(-4, [&] { ran.push_back("now"); }); // a negative delay means at once
    auto item = DispatchWorkItem::make([&] { ran.push_back("item"); });
    queue.asyncAfter(2, item);
    queue.sync([] {});
    EXPECT_EQ(ran, std::vector<std::string>{"now"});
    clock.set(Date(10));
    queue.sync([] {});
    // Setting the clock to 10 makes all of them due together. They run by deadline, with a before
    // b because a was submitted first at the same deadline.
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "a", "b", "item", "c"}));
}

TEST(SerialQueueTests, FailuresOfWorkReachSyncCallersAndNeverStopTheQueue) {
    SerialQueue queue("failures");
    // The exception from async work reaches no caller and does not stop the queue, so the sync
    // below still runs.
    queue.async([] { throw std::runtime_error("lost batch"); });
    // sync rethrows the exception of its own work to the caller.
    EXPECT_THROW(queue.sync([]() -> int { throw std::logic_error("bad"); }), std::logic_error);
    EXPECT_EQ(queue.sync([] { return 7; }), 7);
}

TEST(SerialQueueTests, WorkKnowsItsQueueAndNestedSyncRunsInPlace) {
    SerialQueue queue("nested");
    SerialQueue other("other");
    EXPECT_FALSE(queue.isCurrent());
    const bool inside = queue.sync([&] { return queue.isCurrent() && !other.isCurrent(); });
    EXPECT_TRUE(inside);
    // A sync on the queue from its own work runs inline rather than waiting on itself, so 3 + 1
    // gives 4.
    const int nested = queue.sync([&] { return queue.sync([] { return 3; }) + 1; });
    EXPECT_EQ(nested, 4);
}

TEST(SerialQueueTests, DestructionDrainsReadyWorkAndDropsWorkNotYetDue) {
    ScopedManualClock clock(Date(0));
    std::atomic<int> ran{0};
    std::atomic<bool> delayedRan{false};
    auto captured = std::make_shared<int>(1);
    {
        SerialQueue queue("draining");
        // Destroying the queue at the end of this scope runs all 100 ready items first.
        for (int index = 0; index < 100; ++index) queue.async([&] { ++ran; });
        queue.asyncAfter(10, [&delayedRan, captured] { delayedRan = true; });
    }
    EXPECT_EQ(ran.load(), 100);
    EXPECT_FALSE(delayedRan.load());
    // The delayed item was dropped rather than run, and its closure was released with it, leaving
    // one owner of captured.
    EXPECT_EQ(captured.use_count(), 1); // the dropped work released what it held
}

TEST(SerialQueueTests, ProcessLifetimeQueuesKeepWorking) {
    // Returns a reference the caller does not own.
    SerialQueue& queue = SerialQueue::makeProcessLifetime("com.plov.brinkvault.lifetime");
    EXPECT_EQ(queue.sync([] { return 5; }), 5);
}

class MainQueueTests : public ::testing::Test {
protected:
    void SetUp() override { MainQueue::reset(); }
    void TearDown() override { MainQueue::reset(); }
};

TEST_F(MainQueueTests, PumpingRunsWorkAndWhatItSubmitsInOrder) {
    std::vector<int> order;
    MainQueue::async([&] {
        order.push_back(1);
        MainQueue::async([&] { order.push_back(3); });
    });
    MainQueue::async([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty()); // nothing runs until pumped
    // runUntilIdle also runs work submitted while pumping, here item 3, and returns how many items
    // ran.
    EXPECT_EQ(MainQueue::runUntilIdle(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(MainQueue::runUntilIdle(), 0u);
}

TEST_F(MainQueueTests, DelayedWorkRunsOnceTheClockReachesIt) {
    ScopedManualClock clock(Date(50));
    bool reloaded = false;
    MainQueue::asyncAfter(60, [&] { reloaded = true; });
    MainQueue::asyncAfter(30, [] {})->cancel();
    // At clock 50, delays of 60 and 30 give deadlines 110 and 80, and the cancelled item still
    // sets the next deadline.
    EXPECT_EQ(MainQueue::nextDeadline(), Date(80));
    // Nothing is due yet, so nothing runs.
    EXPECT_EQ(MainQueue::runUntilIdle(), 0u);
    clock.advance(59);
    MainQueue::runUntilIdle();
    EXPECT_FALSE(reloaded);
    clock.advance(1);
    // At 110 the reload is due and runs; the cancelled item is not counted, so 1 is reported.
    EXPECT_EQ(MainQueue::runUntilIdle(), 1u);
    EXPECT_TRUE(reloaded);
    // Both entries are gone once the clock has passed them.
    EXPECT_EQ(MainQueue::nextDeadline(), std::nullopt);
}

TEST_F(MainQueueTests, OtherThreadsReachTheMainThreadThroughSync) {
    // The test body runs on the thread MainQueue treats as main.
    EXPECT_TRUE(MainQueue::isMainThread());
    std::atomic<bool> done{false};
    bool workerIsMain = true;
    bool ranOnMain = false;
    std::thread worker([&] {
        workerIsMain = MainQueue::isMainThread();
        // The worker blocks here until the main thread pumps the queue, and the loop below does so
        // until the worker finishes.
        ranOnMain = MainQueue::sync([] { return MainQueue::isMainThread(); });
        done = true;
    });
    while (!done) {
        MainQueue::runUntilIdle();
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_FALSE(workerIsMain);
    // The plain bools are read only after join, once the worker's writes are complete.
    EXPECT_TRUE(ranOnMain);
}

}  // namespace serial_queue_tests
