#pragma once
// The process-wide state of same-account notify publishing: the gate that runs one
// publish at a time in arrival order, the end of the local rate-limit window, and the
// start of the last expiry run with the queue expiry runs go on.
// Each has one shared instance, created on first use and never destroyed; all members
// are thread-safe.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Date.h"

namespace brinkvault {

class QuotaNotifyCloudEventPublishGate {
public:
    static QuotaNotifyCloudEventPublishGate& shared();

    // Runs the operation on the calling thread once every operation that reached the gate
    // earlier has finished (succeeded or thrown); returns its result or rethrows its error.
    std::string run(const std::function<std::string()>& operation);

private:
    QuotaNotifyCloudEventPublishGate() = default;

    std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t nextTicket_ = 0;
    std::uint64_t serving_ = 0;
};

class QuotaNotifyCloudEventRateLimitState {
public:
    static QuotaNotifyCloudEventRateLimitState& shared();

    std::optional<platform::Date> until() const;
    // The later of the stored date and `date` (`date` when none is stored).
    void extend(platform::Date date);
    void clear();

private:
    QuotaNotifyCloudEventRateLimitState() = default;

    mutable std::mutex mutex_;
    std::optional<platform::Date> until_;
};

class QuotaNotifyCloudEventCleanupGate {
public:
    static QuotaNotifyCloudEventCleanupGate& shared();

    std::optional<platform::Date> lastCleanupAt() const;
    void setLastCleanupAt(platform::Date date);

    // Queues an expiry run in the background; the caller does not wait.
    void launch(std::function<void()> run);
    // Waits until every run launched so far has finished (tests, shutdown).
    void drain();

private:
    QuotaNotifyCloudEventCleanupGate() = default;
    friend void resetQuotaNotifyCloudEventProcessState();

    mutable std::mutex mutex_;
    std::optional<platform::Date> lastCleanupAt_;
};

// Puts the process-wide state back as at process start (tests): no window, no stamp;
// launched runs are drained first.
void resetQuotaNotifyCloudEventProcessState();

} // namespace brinkvault
