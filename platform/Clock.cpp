/*
 * Holds the process-wide time source and an observer list behind separate mutexes. now() reads the
 * installed TimeSource, or the system clock when none is set. Installing a source, and
 * ManualClock's set and advance, call notifyChanged so observers run after each change.
 * ScopedManualClock installs a ManualClock and puts back the previous source when destroyed.
 * Sleeper sends waits through an installable hook, which ScopedRecordingSleeper uses to record
 * waits and advance a ManualClock instead of sleeping.
 */
#include "platform/Clock.h"

#include <chrono>
#include <map>
#include <cmath>
#include <mutex>
#include <thread>

namespace brinkvault::platform {
namespace {

// Process-lifetime state, never destroyed: queue threads that outlive static
// destruction may still ask for the time at exit.
struct ClockState {
    std::mutex sourceMutex;
    std::shared_ptr<const TimeSource> source;

    std::mutex observerMutex;
    std::map<Clock::ChangeObserverToken, std::function<void()>> observers;
    Clock::ChangeObserverToken nextToken = 1;
};

ClockState& state() {
    static ClockState* const instance = new ClockState;
    return *instance;
}

} // namespace

Date Clock::now() {
    // The source is copied under the lock and called outside it, so a source replaced by another
    // thread stays alive during its now().
    if (auto source = timeSource()) return source->now();
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return Date::fromTimeIntervalSince1970(std::chrono::duration<double>(sinceEpoch).count());
}

void Clock::setTimeSource(std::shared_ptr<const TimeSource> source) {
    {
        std::lock_guard lock(state().sourceMutex);
        state().source = std::move(source);
    }
    // Called after sourceMutex is released, so an observer that calls Clock::now() does not block
    // on it.
    notifyChanged();
}

std::shared_ptr<const TimeSource> Clock::timeSource() {
    std::lock_guard lock(state().sourceMutex);
    return state().source;
}

Clock::ChangeObserverToken Clock::addChangeObserver(std::function<void()> observer) {
    std::lock_guard lock(state().observerMutex);
    // Tokens start at 1 and increase by one per call, so removing one token leaves the other
    // observers registered.
    const auto token = state().nextToken++;
    state().observers.emplace(token, std::move(observer));
    return token;
}

void Clock::removeChangeObserver(ChangeObserverToken token) {
    std::lock_guard lock(state().observerMutex);
    state().observers.erase(token);
}

void Clock::notifyChanged() {
    // Held while observers run, so removal waits for a running notification.
    std::lock_guard lock(state().observerMutex);
    // observerMutex is not recursive, so an observer must not add or remove observers from inside
    // this call.
    for (const auto& [token, observer] : state().observers) observer();
}

// now_ is an atomic holding seconds since the reference date, so reads need no lock.
Date ManualClock::now() const { return Date(now_.load()); }

void ManualClock::set(Date date) {
    now_.store(date.timeIntervalSinceReferenceDate());
    Clock::notifyChanged();
}

void ManualClock::advance(double seconds) {
    double current = now_.load();
    // A compare-exchange loop makes the addition atomic: on failure current is reloaded with the
    // latest value and the sum is retried.
    while (!now_.compare_exchange_weak(current, current + seconds)) {
    }
    Clock::notifyChanged();
}

ScopedManualClock::ScopedManualClock(Date start)
    : clock_(std::make_shared<ManualClock>(start)), previous_(Clock::timeSource()) {
    Clock::setTimeSource(clock_);
}

ScopedManualClock::~ScopedManualClock() { Clock::setTimeSource(previous_); }

namespace clock_sleeper {
namespace {

struct SleeperState {
    std::mutex mutex;
    Sleeper::Wait wait;
};

SleeperState& sleeperState() {
    // Never destroyed: retry loops on other threads may still wait while the process exits.
    static SleeperState* const instance = new SleeperState;
    return *instance;
}

} // namespace
} // namespace clock_sleeper

void Sleeper::sleep(double seconds) {
    // Zero, negative, NaN or infinite durations return at once without calling the hook.
    if (!std::isfinite(seconds) || seconds <= 0) return;
    Wait wait;
    {
        auto& state = clock_sleeper::sleeperState();
        std::lock_guard lock(state.mutex);
        // The hook is copied under the lock and run outside it, so a long wait does not block
        // setWait on another thread.
        wait = state.wait;
    }
    if (wait) {
        wait(seconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void Sleeper::setWait(Wait wait) {
    auto& state = clock_sleeper::sleeperState();
    std::lock_guard lock(state.mutex);
    state.wait = std::move(wait);
}

struct ScopedRecordingSleeper::State {
    mutable std::mutex mutex;
    std::vector<double> waits;
};

ScopedRecordingSleeper::ScopedRecordingSleeper(ManualClock* clock) : state_(std::make_shared<State>()) {
    // The lambda shares ownership of state, so recording works even while the hook runs after this
    // object goes away; the raw clock pointer must outlive the hook.
    Sleeper::setWait([state = state_, clock](double seconds) {
        {
            std::lock_guard lock(state->mutex);
            state->waits.push_back(seconds);
        }
        // With a null clock waits are only recorded and time does not move.
        if (clock) clock->advance(seconds);
    });
}

// Clears the hook instead of restoring an earlier one, so later sleeps fall back to the real
// thread sleep.
ScopedRecordingSleeper::~ScopedRecordingSleeper() { Sleeper::setWait(nullptr); }

std::vector<double> ScopedRecordingSleeper::waits() const {
    std::lock_guard lock(state_->mutex);
    // Returns a copy taken under the lock, so callers can read it while waits keep being recorded.
    return state_->waits;
}

} // namespace brinkvault::platform
