#pragma once
// Where "now" comes from. Code reads Clock::now(); tests install a ManualClock so
// nothing ever depends on the wall clock or sleeps.
// Thread-safe: now() may be called from any thread while a test moves its clock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Date.h"
#include "platform/Error.h"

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

// A wait that was cancelled before its time was up.
class CancellationError : public Error {
public:
    CancellationError() : Error("The wait was cancelled.") {}
};

// Every retry, backoff and jitter wait goes through here, so tests never sleep: they
// install a wait that records the seconds or advances a ManualClock.
// Thread-safe; the installed wait runs on the waiting thread.
class Sleeper {
public:
    using Wait = std::function<void(double seconds)>;

    // Blocks for `seconds` (nothing for zero, a negative or a non-finite value).
    // Throws CancellationError when the installed wait reports a cancelled wait.
    static void sleep(double seconds);

    // Replaces the real sleep for the whole process; nullptr restores it.
    static void setWait(Wait wait);
};

// Installs, for the lifetime of the scope, a wait that records each wait and moves
// the installed ManualClock (if any) by it (tests).
class ScopedRecordingSleeper {
public:
    explicit ScopedRecordingSleeper(ManualClock* clock = nullptr);
    ~ScopedRecordingSleeper();
    ScopedRecordingSleeper(const ScopedRecordingSleeper&) = delete;
    ScopedRecordingSleeper& operator=(const ScopedRecordingSleeper&) = delete;

    std::vector<double> waits() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace brinkvault::platform
