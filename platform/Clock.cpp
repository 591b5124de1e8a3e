#include "platform/Clock.h"

#include <chrono>
#include <mutex>

namespace brinkvault::platform {
namespace {

std::mutex sourceMutex;
std::shared_ptr<const TimeSource>& installedSource() {
    static std::shared_ptr<const TimeSource> source;
    return source;
}

} // namespace

Date Clock::now() {
    if (auto source = timeSource()) return source->now();
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return Date::fromTimeIntervalSince1970(std::chrono::duration<double>(sinceEpoch).count());
}

void Clock::setTimeSource(std::shared_ptr<const TimeSource> source) {
    std::lock_guard lock(sourceMutex);
    installedSource() = std::move(source);
}

std::shared_ptr<const TimeSource> Clock::timeSource() {
    std::lock_guard lock(sourceMutex);
    return installedSource();
}

Date ManualClock::now() const { return Date(now_.load()); }
void ManualClock::set(Date date) { now_.store(date.timeIntervalSinceReferenceDate()); }
void ManualClock::advance(double seconds) {
    double current = now_.load();
    while (!now_.compare_exchange_weak(current, current + seconds)) {
    }
}

ScopedManualClock::ScopedManualClock(Date start)
    : clock_(std::make_shared<ManualClock>(start)), previous_(Clock::timeSource()) {
    Clock::setTimeSource(clock_);
}

ScopedManualClock::~ScopedManualClock() { Clock::setTimeSource(previous_); }

} // namespace brinkvault::platform
