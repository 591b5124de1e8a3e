#pragma once
// Timelines: the entries a provider hands the host and when to ask again.

#include <vector>

#include "platform/Date.h"

namespace brinkvault::platform::widgetkit {

struct TimelineReloadPolicy {
    enum class Kind { atEnd, after, never };

    Kind kind = Kind::atEnd;
    Date date{}; // meaningful for `after`

    static TimelineReloadPolicy atEnd() { return {Kind::atEnd, {}}; }
    static TimelineReloadPolicy after(Date date) { return {Kind::after, date}; }
    static TimelineReloadPolicy never() { return {Kind::never, {}}; }
};

template <typename Entry>
struct Timeline {
    std::vector<Entry> entries;
    TimelineReloadPolicy policy;
};

} // namespace brinkvault::platform::widgetkit
