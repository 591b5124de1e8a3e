#pragma once
// Reload requests from intents and apps to the widget host. Thread-safe; every request
// is logged in order, and observers (the host) hear of each one as it is made.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Date.h"

namespace brinkvault::platform::widgetkit {

struct WidgetReloadRequest {
    std::optional<std::string> kind; // none: every kind
    Date requestedAt;
};

class WidgetCenter {
public:
    static WidgetCenter& shared();

    void reloadTimelines(const std::string& kind);
    void reloadAllTimelines();

    std::vector<WidgetReloadRequest> reloadLog() const;
    void clearReloadLog();

    // Called after each request, outside the center's lock.
    using Observer = std::function<void(const WidgetReloadRequest&)>;
    void setObserver(Observer observer);

private:
    void record(WidgetReloadRequest request);

    mutable std::mutex mutex_;
    std::vector<WidgetReloadRequest> log_;
    Observer observer_;
};

} // namespace brinkvault::platform::widgetkit
