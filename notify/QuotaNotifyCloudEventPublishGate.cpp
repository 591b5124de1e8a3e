/*
 * Implements the three process-wide objects behind cloud notify publishing. The publish gate is a
 * ticket lock: callers draw increasing tickets under one mutex, and each runs only when serving_
 * reaches its ticket. Operations therefore run one by one in arrival order, without holding the
 * mutex while they run. The rate-limit end and the cleanup stamp are optionals behind their own
 * mutexes, and expiry runs go on one serial queue.
 */
#include "notify/QuotaNotifyCloudEventPublishGate.h"

#include <algorithm>

#include "platform/SerialQueue.h"

namespace brinkvault {

QuotaNotifyCloudEventPublishGate& QuotaNotifyCloudEventPublishGate::shared() {
    // Allocated and never deleted, so references stay valid while other statics are destroyed at
    // exit.
    static QuotaNotifyCloudEventPublishGate* const gate = new QuotaNotifyCloudEventPublishGate;
    return *gate;
}

std::string QuotaNotifyCloudEventPublishGate::run(const std::function<std::string()>& operation) {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = nextTicket_++;
    // For example, the third caller draws ticket 2 and proceeds only after two earlier operations
    // have released.
    turn_.wait(lock, [&] { return serving_ == ticket; });
    // Unlocked before the operation so later callers can draw tickets in the meantime.
    lock.unlock();
    // The next caller's turn comes once this body has ended, however it ends.
    struct Release {
        QuotaNotifyCloudEventPublishGate& gate;
        ~Release() {
            {
                std::lock_guard guard(gate.mutex_);
                ++gate.serving_;
            }
            // notify_all is used because waiters hold different tickets and only the one equal to
            // serving_ may proceed. notify_one could wake a different waiter and leave the next in
            // line asleep.
            gate.turn_.notify_all();
        }
    } release{*this};
    return operation();
}

QuotaNotifyCloudEventRateLimitState& QuotaNotifyCloudEventRateLimitState::shared() {
    static QuotaNotifyCloudEventRateLimitState* const state = new QuotaNotifyCloudEventRateLimitState;
    return *state;
}

std::optional<platform::Date> QuotaNotifyCloudEventRateLimitState::until() const {
    std::lock_guard lock(mutex_);
    return until_;
}

void QuotaNotifyCloudEventRateLimitState::extend(platform::Date date) {
    std::lock_guard lock(mutex_);
    // The end only moves later; a date earlier than the stored one is ignored.
    if (!until_ || *until_ < date) until_ = date;
}

void QuotaNotifyCloudEventRateLimitState::clear() {
    std::lock_guard lock(mutex_);
    until_.reset();
}

namespace notify_cloud_event_gate {
namespace {

platform::SerialQueue& cleanupQueue() {
    static platform::SerialQueue& queue = platform::SerialQueue::makeProcessLifetime("brinkvault.notify.cloud_event.cleanup");
    return queue;
}

} // namespace
} // namespace notify_cloud_event_gate

QuotaNotifyCloudEventCleanupGate& QuotaNotifyCloudEventCleanupGate::shared() {
    static QuotaNotifyCloudEventCleanupGate* const gate = new QuotaNotifyCloudEventCleanupGate;
    return *gate;
}

std::optional<platform::Date> QuotaNotifyCloudEventCleanupGate::lastCleanupAt() const {
    std::lock_guard lock(mutex_);
    return lastCleanupAt_;
}

void QuotaNotifyCloudEventCleanupGate::setLastCleanupAt(platform::Date date) {
    std::lock_guard lock(mutex_);
    lastCleanupAt_ = date;
}

void QuotaNotifyCloudEventCleanupGate::launch(std::function<void()> run) {
    notify_cloud_event_gate::cleanupQueue().async(std::move(run));
}

void QuotaNotifyCloudEventCleanupGate::drain() {
    // An empty block run synchronously on the serial queue returns only after every block queued
    // before it has finished.
    notify_cloud_event_gate::cleanupQueue().sync([] {});
}

void resetQuotaNotifyCloudEventProcessState() {
    auto& cleanup = QuotaNotifyCloudEventCleanupGate::shared();
    // Drained first, so a queued run cannot write its start stamp after the reset.
    cleanup.drain();
    {
        std::lock_guard lock(cleanup.mutex_);
        cleanup.lastCleanupAt_.reset();
    }
    QuotaNotifyCloudEventRateLimitState::shared().clear();
}

} // namespace brinkvault
