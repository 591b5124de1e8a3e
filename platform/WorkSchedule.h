#pragma once
// Internal to SerialQueue and MainQueue: the FIFO of work ready to run and the delayed
// work ordered by deadline. Not thread-safe; its owner guards it.

#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "platform/Clock.h"
#include "platform/DispatchWorkItem.h"

namespace brinkvault::platform {

class WorkSchedule {
public:
    void enqueue(std::shared_ptr<DispatchWorkItem> item) { ready_.push_back(std::move(item)); }

    // A NaN or negative delay means "as soon as possible"; an infinite one never comes.
    void enqueueAfter(double delaySeconds, std::shared_ptr<DispatchWorkItem> item) {
        if (std::isnan(delaySeconds) || delaySeconds < 0) delaySeconds = 0;
        const double deadline = Clock::now().timeIntervalSinceReferenceDate() + delaySeconds;
        delayed_.emplace(std::make_pair(deadline, nextSequence_++), std::move(item));
    }

    // Moves delayed work whose deadline has come to the end of the FIFO, earliest first
    // (equal deadlines in submission order). Cancelled items are dropped on the way.
    void promoteDue() {
        if (delayed_.empty()) return;
        const double now = Clock::now().timeIntervalSinceReferenceDate();
        while (!delayed_.empty() && delayed_.begin()->first.first <= now) {
            auto item = std::move(delayed_.begin()->second);
            delayed_.erase(delayed_.begin());
            if (!item->isCancelled()) ready_.push_back(std::move(item));
        }
    }

    std::shared_ptr<DispatchWorkItem> popReady() {
        if (ready_.empty()) return nullptr;
        auto item = std::move(ready_.front());
        ready_.pop_front();
        return item;
    }

    bool hasReady() const { return !ready_.empty(); }

    // Seconds (by Clock) until the earliest delayed item, if any.
    std::optional<double> secondsUntilNextDeadline() const {
        if (delayed_.empty()) return std::nullopt;
        return delayed_.begin()->first.first - Clock::now().timeIntervalSinceReferenceDate();
    }

    std::optional<Date> nextDeadline() const {
        if (delayed_.empty()) return std::nullopt;
        return Date(delayed_.begin()->first.first);
    }

    std::size_t delayedCount() const { return delayed_.size(); }

    void clear() {
        ready_.clear();
        delayed_.clear();
    }

    void clearDelayed() { delayed_.clear(); }

private:
    std::deque<std::shared_ptr<DispatchWorkItem>> ready_;
    std::multimap<std::pair<double, std::uint64_t>, std::shared_ptr<DispatchWorkItem>> delayed_;
    std::uint64_t nextSequence_ = 0;
};

} // namespace brinkvault::platform
