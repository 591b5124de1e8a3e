#include "platform/Clock.h"

#include <chrono>
#include <map>
#include <mutex>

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
    if (auto source = timeSource()) return source->now();
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return Date::fromTimeIntervalSince1970(std::chrono::duration<double>(sinceEpoch).count());
}

void Clock::setTimeSource(std::shared_ptr<const TimeSource> source) {
    {
        std::lock_guard lock(state().sourceMutex);
        state().source = std::move(source);
    }
    notifyChanged();
}

std::shared_ptr<const TimeSource> Clock::timeSource() {
    std::lock_guard lock(state().sourceMutex);
    return state().source;
}

Clock::ChangeObserverToken Clock::addChangeObserver(std::function<void()> observer) {
    std::lock_guard lock(state().observerMutex);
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
    for (const auto& [token, observer] : state().observers) observer();
}

Date ManualClock::now() const { return Date(now_.load()); }

void ManualClock::set(Date date) {
    now_.store(date.timeIntervalSinceReferenceDate());
    Clock::notifyChanged();
}

void ManualClock::advance(double seconds) {
    double current = now_.load();
    while (!now_.compare_exchange_weak(current, current + seconds)) {
    }
    Clock::notifyChanged();
}

ScopedManualClock::ScopedManualClock(Date start)
    : clock_(std::make_shared<ManualClock>(start)), previous_(Clock::timeSource()) {
    Clock::setTimeSource(clock_);
}

ScopedManualClock::~ScopedManualClock() { Clock::setTimeSource(previous_); }

} // namespace brinkvault::platform
