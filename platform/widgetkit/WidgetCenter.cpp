/*
 * Records each reload request with the time it was made. Under the mutex it appends the request to
 * a log, which reloadLog copies out and clearReloadLog empties. It then hands the request to the
 * observer, if one is set.
 */
#include "platform/widgetkit/WidgetCenter.h"

#include "platform/Clock.h"

namespace brinkvault::platform::widgetkit {

WidgetCenter& WidgetCenter::shared() {
    // Lives until exit: intents may reload from any thread at any time.
    static auto* center = new WidgetCenter();
    return *center;
}

void WidgetCenter::reloadTimelines(const std::string& kind) { record({kind, Clock::now()}); }

void WidgetCenter::reloadAllTimelines() { record({std::nullopt, Clock::now()}); }

std::vector<WidgetReloadRequest> WidgetCenter::reloadLog() const {
    std::lock_guard lock(mutex_);
    return log_;
}

void WidgetCenter::clearReloadLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

void WidgetCenter::setObserver(Observer observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void WidgetCenter::record(WidgetReloadRequest request) {
    Observer observer;
    {
        std::lock_guard lock(mutex_);
        log_.push_back(request);
        // The observer is copied under the lock, so a setObserver call racing this one cannot
        // replace the function while it runs.
        observer = observer_;
    }
    if (observer) observer(request);
}

} // namespace brinkvault::platform::widgetkit
