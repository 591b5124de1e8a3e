#pragma once
// Fails the file system's write-side steps (platform::FileSystem::WriteStep) the way
// SQLite's I/O-error tests fail the Nth call of their VFS: the chosen step fails with an
// errno, and, when the fault is persistent, every step after it too, as though the process
// had been killed there and left the disk as it was. While the object lives it is the
// platform's write-step hook; the count starts at its creation and is process-wide.

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/FileSystem.h"

namespace brinkvault::testsupport {

class WriteStepFault {
public:
    using Step = platform::FileSystem::WriteStep;

    // `failingStep` counts from 1; 0 fails nothing and only counts. Every swap of two
    // items answers `exchangeError` instead when it is set (EINVAL: a file system that
    // cannot swap), without being counted.
    explicit WriteStepFault(std::int64_t failingStep, bool persistent = false, int error = EIO,
                            std::optional<int> exchangeError = std::nullopt)
        : state_(std::make_shared<State>()) {
        state_->failingStep = failingStep;
        platform::FileSystem::setWriteStepHookForTesting(
            [state = state_, persistent, error, exchangeError](Step step, const std::filesystem::path&) {
                if (exchangeError && step == Step::exchangeItems) return *exchangeError;
                const std::lock_guard<std::mutex> lock(state->mutex);
                const std::int64_t number = ++state->steps;
                if (state->failingStep <= 0 || number < state->failingStep) return 0;
                if (number > state->failingStep && !persistent) return 0;
                state->fired = true;
                return error;
            });
    }
    ~WriteStepFault() { platform::FileSystem::setWriteStepHookForTesting(nullptr); }
    WriteStepFault(const WriteStepFault&) = delete;
    WriteStepFault& operator=(const WriteStepFault&) = delete;

    // Whether the chosen step was reached (and failed).
    bool fired() const {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->fired;
    }
    // The steps counted so far.
    std::int64_t steps() const {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->steps;
    }

private:
    struct State {
        std::mutex mutex;
        std::int64_t failingStep = 0;
        std::int64_t steps = 0;
        bool fired = false;
    };
    std::shared_ptr<State> state_;
};

// Runs `prepare` and then `operation` under a fault at step 1, 2, … until the operation
// ends without reaching it, calling `check` after each run with the step and whether the
// operation threw. Returns how many steps the operation took unhindered. A sweep that
// does not end within `limit` runs stops there (and answers `limit`).
inline std::int64_t sweepWriteSteps(bool persistent, const std::function<void()>& prepare,
                                    const std::function<void()>& operation,
                                    const std::function<void(std::int64_t step, bool threw)>& check,
                                    std::optional<int> exchangeError = std::nullopt, std::int64_t limit = 500) {
    for (std::int64_t step = 1; step <= limit; ++step) {
        prepare();
        bool threw = false;
        bool fired = false;
        {
            const WriteStepFault fault(step, persistent, EIO, exchangeError);
            try {
                operation();
            } catch (...) {
                threw = true;
            }
            fired = fault.fired();
        }
        check(step, threw);
        if (!fired) return step - 1;
    }
    return limit;
}

} // namespace brinkvault::testsupport
