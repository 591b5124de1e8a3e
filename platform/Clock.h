#pragma once
// Where "now" comes from. Code reads Clock::now(); tests install a ManualClock so
// nothing ever depends on the wall clock or sleeps.
// Thread-safe: now() may be called from any thread while a test moves its clock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Date.h"

namespace brinkvault::platform {

class TimeSource {
public:
    virtual ~TimeSource() = default;
    virtual Date now() const = 0;
};

class Clock {
public:
    static Date now();

    // Replaces the system clock for the whole process; nullptr restores it.
    static void setTimeSource(std::shared_ptr<const TimeSource> source);
    static std::shared_ptr<const TimeSource> timeSource();

    // Change observers learn that "now" may have jumped (a ManualClock moved or another
    // source was installed), so work waiting for a deadline can look again instead of
    // sleeping. Observers run on the thread that moved the clock, one at a time; an
    // observer must not add or remove observers. After removeChangeObserver returns,
    // the observer is never called again.
    using ChangeObserverToken = std::uint64_t;
    static ChangeObserverToken addChangeObserver(std::function<void()> observer);
    static void removeChangeObserver(ChangeObserverToken token);
    static void notifyChanged();
};

// A clock that only moves when told to.
class ManualClock final : public TimeSource {
public:
    explicit ManualClock(Date start = Date(0)) : now_(start.timeIntervalSinceReferenceDate()) {}

    Date now() const override;
    // Both notify Clock's change observers, whether or not this clock is installed.
    void set(Date date);
    void advance(double seconds);

private:
    std::atomic<double> now_;
};

// Installs a ManualClock for the lifetime of the scope (tests).
class ScopedManualClock {
public:
    explicit ScopedManualClock(Date start = Date(0));
    ~ScopedManualClock();
    ScopedManualClock(const ScopedManualClock&) = delete;
    ScopedManualClock& operator=(const ScopedManualClock&) = delete;

    ManualClock& clock() { return *clock_; }
    Date now() const { return clock_->now(); }
    void advance(double seconds) { clock_->advance(seconds); }
    void set(Date date) { clock_->set(date); }

private:
    std::shared_ptr<ManualClock> clock_;
    std::shared_ptr<const TimeSource> previous_;
};

} // namespace brinkvault::platform
